/*
 * Tests the file helpers: LineReader splitting a descriptor into lines with offsets, atomic
 * replacement through AtomicFileWriter and ReplaceFileContents, removal of a target's abandoned
 * temp files, CreateUniqueTempBase's search for a free numbered name, and the self-removing
 * CTempFile. The FilesTest fixture makes a fresh folder under /tmp for each test and removes it in
 * TearDown; EntryCount lets tests prove nothing extra was left behind.
 */
#include "platform/AtomicFile.h"
#include "platform/LineReader.h"
#include "platform/TempFile.h"
#include "platform/UniqueName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qs-files-XXXXXX";
        // mkdtemp fills in the XXXXXX in place; a failed ASSERT in SetUp stops the test before it
        // runs.
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Counts every entry in dir, files and folders alike, without recursing.
    size_t EntryCount() const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
            ++n;
        return n;
    }
    fs::path dir;
};

} // namespace

TEST_F(FilesTest, LineReaderReadsWholeLinesWithTheirOffsets)
{
    std::string longLine(10000, 'L'); // longer than the reader's chunk below
    std::string data = "one\r\ntwo\n\r\n" + longLine + "\r\nlast\r";
    WriteFile(dir / "f", data);
    qs::FileDescriptor fd = qs::OpenFile((dir / "f").string(), O_RDONLY);
    ASSERT_TRUE(fd.IsOpen());
    qs::LineReader reader(fd.Get(), 4096);
    struct Expected
    {
        std::string text;
        uint64_t offset;
        size_t raw;
    } expected[] = {{"one", 0, 5}, {"two", 5, 4}, {"", 9, 2}, {longLine, 11, 10002}, {"last", 10013, 5}};
    qs::LineView line;
    for (const Expected& e : expected) {
        ASSERT_TRUE(reader.Next(line));
        EXPECT_EQ(line.text, e.text);
        EXPECT_EQ(line.offset, e.offset);
        EXPECT_EQ(line.rawLength, e.raw);
        EXPECT_EQ(data.substr(line.offset, e.text.size()), e.text);
    }
    EXPECT_FALSE(reader.Next(line));
    // Next returning false with Failed false tells end of file from a read error.
    EXPECT_FALSE(reader.Failed());

    WriteFile(dir / "empty", "");
    qs::FileDescriptor empty = qs::OpenFile((dir / "empty").string(), O_RDONLY);
    qs::LineReader emptyReader(empty.Get());
    EXPECT_FALSE(emptyReader.Next(line));
}

TEST_F(FilesTest, AtomicReplaceKeepsModeAndLeavesNothingBehind)
{
    fs::path target = dir / "history.hst";
    WriteFile(target, "old\r\n");
    ::chmod(target.c_str(), 0640);
    std::string error;
    // The target was set to 0640, so this checks that replacing keeps the old permission bits.
    ASSERT_TRUE(qs::ReplaceFileContents(target.string(), "new\r\n", &error)) << error;
    EXPECT_EQ(ReadFile(target), "new\r\n");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(EntryCount(), 1u);

    {
        // A writer destroyed without committing: while it lives its temp file is a second entry,
        // and afterwards the target keeps its old content and the temp file is gone.
        qs::AtomicFileWriter abandoned(target.string());
        ASSERT_TRUE(abandoned.IsOpen());
        abandoned.Write(std::string(1 << 20, 'x')); // beyond the write buffer
        EXPECT_EQ(EntryCount(), 2u);
    }
    EXPECT_EQ(ReadFile(target), "new\r\n");
    EXPECT_EQ(EntryCount(), 1u);

    // A failing rename (the target is a folder) keeps the old state and says why.
    fs::path folder = dir / "folder";
    fs::create_directory(folder);
    // Renaming onto a folder fails; the error must mention rename, and the temp file must be gone,
    // leaving the target and the folder.
    EXPECT_FALSE(qs::ReplaceFileContents(folder.string(), "data", &error));
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(EntryCount(), 2u);

    EXPECT_FALSE(qs::ReplaceFileContents((dir / "missing/x").string(), "data", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(FilesTest, AbandonedTempFilesOfOneTargetAreRemovedAndNothingElse)
{
    const fs::path target = dir / "HST1.hst";
    WriteFile(target, "kept\r\n");
    // The name a writer gives its temporary file (a killed writer leaves it behind).
    std::string writerName;
    {
        qs::AtomicFileWriter writer(target.string());
        ASSERT_TRUE(writer.IsOpen());
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path() != target)
                writerName = e.path().filename().string();
    }
    ASSERT_FALSE(writerName.empty());
    // Removed: the writer's own temp name and the target name plus a dot and six letters or
    // digits. Kept: suffixes of 5, 7 or 3 characters, one with a hyphen, other base names, and a
    // folder.
    const std::string removed[] = {writerName, "HST1.hst.Q7zRt0", "HST1.hst.000000"};
    const char* kept[] = {"HST1.tmp",        "HST1.hst.abcde",   "HST1.hst.abcdefg",   "HST1.hst.ab-def",
                          "HST2.hst.abcdef", "xHST1.hst.abcdef", "HST1.groups.abcdef", "HST1.hst.tmp"};
    for (const auto& name : removed)
        WriteFile(dir / name, "x");
    for (const char* name : kept)
        WriteFile(dir / name, "x");
    fs::create_directory(dir / "HST1.hst.folder"); // not a file the writer makes
    EXPECT_EQ(qs::RemoveAbandonedTempFiles(target.string()), 3);
    for (const auto& name : removed)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const char* name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir / "HST1.hst.folder"));
    EXPECT_EQ(ReadFile(target), "kept\r\n");
    // A target in a missing folder removes nothing and returns 0.
    EXPECT_EQ(qs::RemoveAbandonedTempFiles((dir / "missing/HST1.hst").string()), 0);
}

TEST_F(FilesTest, UniqueBaseSkipsUsedNamesAndFailsWhenNoneIsLeft)
{
    std::string base, error;
    // The base is HST plus one to four uppercase hex digits without a leading zero, and an empty
    // base.tmp is created to claim it.
    ASSERT_TRUE(qs::CreateUniqueTempBase(dir.string(), "HST", {".hst", ".bak"}, base, &error)) << error;
    EXPECT_TRUE(std::regex_match(base, std::regex("HST[1-9A-F][0-9A-F]{0,3}"))) << base;
    EXPECT_EQ(fs::file_size(dir / (base + ".tmp")), 0u);

    // Use up every number but one, through each kind of existing file.
    fs::remove(dir / (base + ".tmp"));
    const char* exts[] = {".tmp", ".hst", ".bak"};
    // Takes HST1 to HSTFFFF except HSTBEEF, cycling .tmp, .hst and .bak, so a number counts as
    // used if a file with any of these extensions exists.
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        if (n == 0xBEEF)
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "HST%X%s", n, exts[n % 3]);
        int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(qs::CreateUniqueTempBase(dir.string(), "HST", {".hst", ".bak"}, base, &error)) << error;
    EXPECT_EQ(base, "HSTBEEF");
    EXPECT_FALSE(qs::CreateUniqueTempBase(dir.string(), "HST", {".hst", ".bak"}, base, &error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    // 65534 prepared files plus the HSTBEEF.tmp just claimed make 0xFFFF entries.
    EXPECT_EQ(EntryCount(), 0xFFFFu) << "no stray file made while searching";

    // A missing folder fails with an error saying so.
    EXPECT_FALSE(qs::CreateUniqueTempBase((dir / "missing").string(), "HST", {}, base, &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

TEST_F(FilesTest, TemporaryFileIsPrivateAndGoesAway)
{
    std::string path;
    {
        qs::CTempFile temp;
        // Create makes a file in the folder whose name starts with the prefix, mode 0600, open on
        // Fd(); the destructor removes it, as checked after the block.
        ASSERT_TRUE(temp.Create(dir.string(), ".part-")) << temp.LastError();
        path = temp.Path();
        EXPECT_EQ(fs::path(path).parent_path(), dir);
        EXPECT_EQ(fs::path(path).filename().string().rfind(".part-", 0), 0u);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::write(temp.Fd(), "abc", 3), 3);
        EXPECT_EQ(ReadFile(path), "abc");
    }
    EXPECT_FALSE(fs::exists(path));

    qs::CTempFile missing;
    // Failure leaves the object closed with LastError naming the missing folder.
    EXPECT_FALSE(missing.Create((dir / "no-such-folder").string(), "x"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_NE(missing.LastError().find("no-such-folder"), std::string::npos);
}
