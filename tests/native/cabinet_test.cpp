/*
 * Checks the cabinet builder end to end. A run builds from real files, checks the two count fields
 * in the cabinet header, and has the external cabextract tool list, test and unpack the result.
 * Failing builds must print one FCI error line on stdout and leave no out.cab behind. The name
 * mapping and error-text helpers are checked on their own. The work happens in a ScratchDir, so
 * each test starts from an empty directory.
 */
#include "native/CabinetBuilder.h"
#include "tests/native/NativeTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace plexiwand;
using namespace nativetest;

namespace {

// Runs of 5000 bytes alternate by the parity of i / 5000: bytes 0..4999 repeat the 15-character
// phrase, 5000..9999 come from the generator, and so on. The fixed seed gives the same bytes on
// every run.
std::vector<std::uint8_t> mixedBytes(std::size_t n, unsigned seed)
{
    // Half noise, half text, so that blocks both shrink and do not.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (i / 5000) % 2 ? static_cast<std::uint8_t>(rng())
                                : static_cast<std::uint8_t>("cabinet folder "[i % 15]);
    return out;
}

// Reads a little-endian 16-bit value, so bytes 0x03 0x00 give 3; at + 1 must be inside b.
int le16At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

} // namespace

TEST(Cabinet, FoldersFilesAndContentsSurviveCabextract)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("src/sub"));
    const auto big = mixedBytes(200 * 1024, 1);
    const auto second = mixedBytes(70 * 1024, 2);
    writeFile(dir.file("src/big.bin"), big);
    writeFile(dir.file("src/sub/second.bin"), second);
    writeFile(dir.file("src/+plus.txt"), std::string("a name that merely begins with +\n"));
    writeFile(dir.file("src/empty.txt"), std::string());
    const auto cwd = std::filesystem::current_path();

    // Relative names resolve against the directory (given without a trailing separator).
    testing::internal::CaptureStdout();
    // A lone "+" starts a new folder. The list gives folder 1 big.bin, folder 2 sub/second.bin and
    // +plus.txt, and folder 3 empty.txt, because the second "+" in a row adds nothing. A longer
    // name that starts with "+" is an ordinary file.
    ASSERT_TRUE(buildCabinet({"big.bin", "+", "sub/second.bin", "+plus.txt", "+", "+", "empty.txt"},
                             dir.file("src"), "out.cab"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::filesystem::current_path(), cwd);

    // The relative cabinet name also resolves against the source directory, so the cabinet lands
    // beside the inputs.
    const std::string cab = dir.file("src/out.cab");
    auto bytes = readFile(cab);
    // 36 bytes is the fixed CAB header. Offsets 0x1A and 0x1C in it hold the folder and file
    // counts.
    ASSERT_GT(bytes.size(), 36u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MSCF");
    EXPECT_EQ(le16At(bytes, 0x1A), 3); // folders: the repeated "+" opens no empty folder
    EXPECT_EQ(le16At(bytes, 0x1C), 4); // files

    auto list = run("cabextract -l " + quote(cab));
    ASSERT_EQ(list.status, 0) << list.output;
    for (const char* name : {"big.bin", "sub/second.bin", "+plus.txt", "empty.txt"})
        EXPECT_NE(list.output.find(name), std::string::npos) << name << "\n" << list.output;
    EXPECT_EQ(run("cabextract -q -t " + quote(cab)).status, 0); // checksums and data verify

    ASSERT_EQ(run("cabextract -q -d " + quote(dir.file("x")) + " " + quote(cab)).status, 0);
    EXPECT_TRUE(readFile(dir.file("x/big.bin")) == big);
    EXPECT_TRUE(readFile(dir.file("x/sub/second.bin")) == second);
    EXPECT_EQ(readFile(dir.file("x/+plus.txt")).size(), 33u);
    EXPECT_TRUE(std::filesystem::exists(dir.file("x/empty.txt")));
}

// Each case must return false, print exactly the expected line and leave no cabinet. Every case
// fails while adding a file, before any cabinet is written.
TEST(Cabinet, FailuresArePrintedAndLeaveNoCabinet)
{
    ScratchDir dir;
    writeFile(dir.file("a.txt"), std::string("a"));
    struct Case
    {
        const char* name;
        std::vector<std::string> files;
        std::string directory;
        std::string printed;
    };
    const Case cases[] = {
        {"missing source",
         {"a.txt", "missing.txt"},
         dir.path().string() + "/",
         "FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]\n"},
        {"name climbing out",
         {"../a.txt"},
         dir.file("sub"),
         "FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]\n"},
        {"folder as a file",
         {"."},
         dir.path().string(),
         "FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]\n"},
        {"uncreatable cabinet",
         {"a.txt"},
         dir.file("no/such"),
         "FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]\n"},
    };
    // sub exists, so "../a.txt" names a real file, and the refusal comes from the name rule and
    // not from a missing file. In "uncreatable cabinet" the relative source resolves inside the
    // missing folder, so opening it fails first.
    std::filesystem::create_directory(dir.file("sub"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(buildCabinet(c.files, c.directory, "out.cab"));
        // stderr is captured only to keep it out of the test log; its contents are not checked.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_FALSE(std::filesystem::exists(c.directory + "/out.cab"));
    }
    // The source is absolute, the cabinet's folder is missing: the cabinet cannot be created.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(buildCabinet({dir.file("a.txt")}, dir.file("no/such"), "out.cab"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FCIFlushCabinet() failed: code 6 [Could not create cabinet file]\n");
}

// Names become backslash paths with leading slashes, "." parts and empty parts dropped. A name
// that climbs above the top with "..", or is empty or only "/", is refused. Error codes outside
// 0..8, negative ones included, map to "Unknown error".
TEST(Cabinet, NamesAndErrorTexts)
{
    const std::pair<const char*, const char*> names[] = {
        {"a.txt", "a.txt"},   {"sub/b.txt", "sub\\b.txt"}, {"sub\\b.txt", "sub\\b.txt"},
        {"/abs/c", "abs\\c"}, {"./d//e", "d\\e"},          {"+x", "+x"},
        {"../x", nullptr},    {"a/../../x", nullptr},      {"", nullptr},
        {"/", nullptr},
    };
    for (auto [in, expected] : names) {
        std::string stored;
        EXPECT_EQ(cabinetNameFor(in, stored), expected != nullptr) << in;
        if (expected) {
            EXPECT_EQ(stored, expected) << in;
        }
    }
    EXPECT_STREQ(fciErrorText(0), "No error");
    EXPECT_STREQ(fciErrorText(8), "Failure compressing data");
    EXPECT_STREQ(fciErrorText(9), "Unknown error");
    EXPECT_STREQ(fciErrorText(-1), "Unknown error");
}
