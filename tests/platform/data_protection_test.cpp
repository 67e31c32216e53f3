/*
 * Tests qs::DataProtector, which seals strings into blobs with a key kept in a file, and
 * qs::Protect and qs::Unprotect, which use the current user's key. The fixture gives each test a
 * fresh temporary folder, and KeyPath names protection.key in it or in a subfolder. The tests
 * expect Protect to create the key file, with mode 0600 and 32 bytes, later protectors to reuse
 * it, a wrong-sized file to be left alone, and Unprotect never to create one; blobs must refuse
 * any one-bit change, truncation, extension or a different key.
 */
#include "platform/DataProtection.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qs::DataProtector;

class DataProtectionTest : public ::testing::Test
{
protected:
    DataProtectionTest()
    {
        std::string tmpl = (fs::temp_directory_path() / "qs-protect-XXXXXX").string();
        // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    ~DataProtectionTest() override { fs::remove_all(dir); }
    std::string KeyPath(const std::string& sub = "") const
    {
        // With sub empty this yields dir/protection.key.
        return (fs::path(dir) / sub / "protection.key").string();
    }
    std::string dir;
};

TEST_F(DataProtectionTest, ValuesRoundTripAndSurviveANewProtector)
{
    // Empty text, plain text, embedded NUL and 0xFF bytes (the explicit length keeps the NUL), and
    // a long value.
    const std::string cases[] = {"", "hunter2", std::string("a\0b\xff", 4), std::string(10000, 'p')};
    std::vector<std::string> blobs;
    {
        DataProtector p(KeyPath());
        for (const auto& plain : cases) {
            auto blob = p.Protect(plain);
            ASSERT_TRUE(blob);
            // The plain text must not appear anywhere in the blob.
            EXPECT_EQ(blob->find("hunter2"), std::string::npos);
            EXPECT_EQ(p.Unprotect(*blob), plain);
            blobs.push_back(*blob);
        }
        // A fresh nonce every time: equal secrets do not give equal blobs.
        EXPECT_NE(*p.Protect("hunter2"), *p.Protect("hunter2"));
    }
    // A new protector on the same path must read the saved key and open every earlier blob.
    DataProtector again(KeyPath());
    for (size_t i = 0; i < blobs.size(); ++i)
        EXPECT_EQ(again.Unprotect(blobs[i]), cases[i]);
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndMadeInAMissingFolder)
{
    DataProtector p(KeyPath("new/home"));
    ASSERT_TRUE(p.Protect("x"));
    struct stat st
    {
    };
    ASSERT_EQ(stat(KeyPath("new/home").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // Nothing but the key is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dir) / "new/home"), fs::directory_iterator()), 1);
}

TEST_F(DataProtectionTest, AlteredShortOrForeignBlobsDoNotOpen)
{
    DataProtector p(KeyPath("a"));
    DataProtector other(KeyPath("b"));
    const std::string blob = *p.Protect("secret");

    // Flips the low bit of each byte in turn; a change at any position must make Unprotect fail.
    for (size_t i = 0; i < blob.size(); ++i) {
        std::string bad = blob;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_FALSE(p.Unprotect(bad)) << "byte " << i;
    }
    std::string error;
    // Empty, one byte short, the first 20 bytes, one extra byte, and a string never sealed.
    for (const std::string& bad : {std::string(), blob.substr(0, blob.size() - 1), blob.substr(0, 20),
                                   blob + "x", std::string("secret")}) {
        EXPECT_FALSE(p.Unprotect(bad, &error)) << bad.size();
    }
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(other.Protect("another key"));
    EXPECT_FALSE(other.Unprotect(blob));
}

TEST_F(DataProtectionTest, OpeningBeforeAnyKeyExistsFailsWithoutMakingOne)
{
    DataProtector maker(KeyPath("elsewhere"));
    const std::string blob = *maker.Protect("secret");
    // No key file exists yet at KeyPath(); opening must fail without creating one, as a new key
    // could not open the blob anyway.
    DataProtector p(KeyPath());
    EXPECT_FALSE(p.Unprotect(blob));
    EXPECT_FALSE(fs::exists(KeyPath()));
}

TEST_F(DataProtectionTest, AKeyFileOfTheWrongSizeIsNeitherUsedNorReplaced)
{
    {
        FILE* f = fopen(KeyPath().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("short", f);
        fclose(f);
    }
    DataProtector p(KeyPath());
    std::string error;
    EXPECT_FALSE(p.Protect("x", &error));
    EXPECT_NE(error.find("size"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(KeyPath()), 5u);
}

// Two protectors (as two processes would be) making the key at the same moment end up with one
// key: each can open what the other sealed.
TEST_F(DataProtectionTest, TwoThreadsCreatingTheKeyAtOnceGetOneKey)
{
    // 25 rounds, each in its own folder; the barrier releases both threads together so both
    // Protect calls meet a missing key.
    for (int round = 0; round < 25; ++round) {
        std::string path = KeyPath("round" + std::to_string(round));
        DataProtector first(path), second(path);
        std::optional<std::string> blobs[2];
        std::barrier start(2);
        std::thread a([&] {
            start.arrive_and_wait();
            blobs[0] = first.Protect("from first");
        });
        std::thread b([&] {
            start.arrive_and_wait();
            blobs[1] = second.Protect("from second");
        });
        a.join();
        b.join();
        ASSERT_TRUE(blobs[0] && blobs[1]);
        EXPECT_EQ(second.Unprotect(*blobs[0]), "from first") << "round " << round;
        EXPECT_EQ(first.Unprotect(*blobs[1]), "from second") << "round " << round;
        // Exactly one entry afterwards: the key, with no temporary file left by either creator.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
    }
}

TEST_F(DataProtectionTest, CurrentUserKeyLivesInTheHomeFolder)
{
    const char* old = std::getenv("QUILLSWEEP_HOME");
    std::string saved = old ? old : "";
    // qs::Protect finds its key under QUILLSWEEP_HOME, so pointing it into the fixture folder
    // keeps the key out of the real home; the old value is restored after.
    setenv("QUILLSWEEP_HOME", (dir + "/home").c_str(), 1);
    auto blob = qs::Protect("pw");
    ASSERT_TRUE(blob);
    EXPECT_TRUE(fs::exists(dir + "/home/protection.key"));
    EXPECT_EQ(qs::Unprotect(*blob), "pw");
    if (old)
        setenv("QUILLSWEEP_HOME", saved.c_str(), 1);
    else
        unsetenv("QUILLSWEEP_HOME");
}

} // namespace
