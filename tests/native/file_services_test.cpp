/*
 * Checks the file helpers: whole-file reading, a 32-bit byte swap and closing an invalid handle.
 * It also checks OutputFile, which writes to a temporary beside the target and replaces the target
 * only on commit, keeping its mode. Dropping the object without commit removes the temporary.
 */
#include "native/FileServices.h"
#include "native/OutputFile.h"
#include "tests/native/NativeTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plexiwand;
using namespace nativetest;

TEST(FileServices, ReadWholeFile)
{
    ScratchDir dir;
    // Preset with {9, 9}, so reading the empty file shows the vector is replaced rather than
    // appended to.
    std::vector<std::uint8_t> bytes = {9, 9};
    writeFile(dir.file("empty"), std::string());
    EXPECT_TRUE(readWholeFile(dir.file("empty"), bytes));
    EXPECT_TRUE(bytes.empty());
    writeFile(dir.file("abc"), std::string("abc"));
    EXPECT_TRUE(readWholeFile(dir.file("abc"), bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(readWholeFile(dir.file("missing"), bytes));
    EXPECT_FALSE(readWholeFile(dir.path().string(), bytes)); // a folder is not a file
    EXPECT_EQ(swapBytes32(0x2E736E64), 0x646E732Eu);
    closeFile(kInvalidFile); // does nothing
}

TEST(OutputFile, ReplacesOnlyOnCommit)
{
    ScratchDir dir;
    const std::string target = dir.file("t.bin");
    writeFile(target, std::string("old"));
    ::chmod(target.c_str(), 0640);
    {
        OutputFile out;
        ASSERT_TRUE(out.create(target));
        out.write("new data", 8);
        out.writeInt32(0x01020304);
        // Until commit, all writes go to a separate file and the target keeps its 3 bytes.
        EXPECT_EQ(readFile(target).size(), 3u); // not yet replaced
    } // dropped without commit: the old file stays, the temporary goes
    EXPECT_EQ(readFile(target).size(), 3u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    OutputFile out;
    ASSERT_TRUE(out.create(target));
    out.write("new data", 8);
    out.writeInt32(0x01020304);
    ASSERT_TRUE(out.commit());
    // writeInt32 stores the low byte first: 0x01020304 becomes 4, 3, 2, 1.
    EXPECT_EQ(readFile(target),
              (std::vector<std::uint8_t>{'n', 'e', 'w', ' ', 'd', 'a', 't', 'a', 4, 3, 2, 1}));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file's mode is kept

    // Special files are never replaced by a rename.
    OutputFile device;
    EXPECT_FALSE(device.create("/dev/null"));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
