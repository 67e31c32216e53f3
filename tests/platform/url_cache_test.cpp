#include "platform/UrlCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class UrlCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qs-urlcache-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        m_folder = m_root + "/Cache/UrlCache";
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        if (fs::exists(m_folder))
            for (const auto& e : fs::directory_iterator(m_folder))
                names.push_back(e.path().filename().string());
        return names;
    }

    std::string m_root;
    std::string m_folder;
};

const std::string kUrl = "http://news.example/plain@msg@12345?x=1&y=%41";

} // namespace

TEST_F(UrlCacheTest, StoreAndReadBackAsAStream)
{
    qs::CUrlCache cache(m_folder);
    std::string body("line 1\nline 2\n\0binary\xff", 23);
    ASSERT_TRUE(cache.Store(kUrl, body, qs::CacheEntryType::Sticky));

    auto stream = cache.RetrieveStream(kUrl);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Size(), body.size());
    EXPECT_EQ(stream->Type(), qs::CacheEntryType::Sticky);
    EXPECT_EQ(stream->ReadAll(), body);
    // Pieces from an offset, and past the end.
    EXPECT_EQ(stream->Read(7, 6), "line 2");
    EXPECT_EQ(stream->Read(body.size(), 10), "");

    // The file is named by a hash of the URL; nothing of the URL text is in the name.
    auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].find("example"), std::string::npos);
    EXPECT_EQ(files[0].size(), 64u + 6u); // hex SHA-256 + ".entry"
}

TEST_F(UrlCacheTest, MissesAndDeletes)
{
    qs::CUrlCache cache(m_folder);
    EXPECT_FALSE(cache.RetrieveStream(kUrl)); // folder not even made yet
    EXPECT_EQ(cache.LastError(), qs::kCacheNotFound);

    ASSERT_TRUE(cache.Store(kUrl, "body", qs::CacheEntryType::Normal));
    EXPECT_FALSE(cache.Contains(kUrl + "#")); // keys are exact
    EXPECT_FALSE(cache.Contains("HTTP://news.example/plain@msg@12345?x=1&y=%41"));
    EXPECT_TRUE(cache.DeleteEntry(kUrl));
    EXPECT_FALSE(cache.Contains(kUrl));
    EXPECT_FALSE(cache.DeleteEntry(kUrl));
    EXPECT_EQ(cache.LastError(), qs::kCacheNotFound);
}

TEST_F(UrlCacheTest, AnOpenStreamKeepsItsEntryWhileItIsReplacedOrDeleted)
{
    qs::CUrlCache cache(m_folder);
    ASSERT_TRUE(cache.Store(kUrl, "old body", qs::CacheEntryType::Normal));
    auto reader = cache.RetrieveStream(kUrl);
    ASSERT_TRUE(reader);

    ASSERT_TRUE(cache.Store(kUrl, "new, longer body", qs::CacheEntryType::Sticky));
    EXPECT_EQ(reader->ReadAll(), "old body");
    auto fresh = cache.RetrieveStream(kUrl);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->ReadAll(), "new, longer body");

    ASSERT_TRUE(cache.DeleteEntry(kUrl));
    EXPECT_EQ(fresh->ReadAll(), "new, longer body");
}

TEST_F(UrlCacheTest, UncommittedOrFailedEntriesLeaveNothingBehind)
{
    qs::CUrlCache cache(m_folder);
    {
        auto writer = cache.CreateEntry(kUrl);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->Write("half an article"));
        // dropped without Commit: a failed fetch
    }
    EXPECT_FALSE(cache.Contains(kUrl));
    EXPECT_TRUE(Files().empty());

    // An older entry survives a new one that is never committed.
    ASSERT_TRUE(cache.Store(kUrl, "complete", qs::CacheEntryType::Normal));
    {
        auto writer = cache.CreateEntry(kUrl);
        ASSERT_TRUE(writer);
        writer->Write("partial");
    }
    auto stream = cache.RetrieveStream(kUrl);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->ReadAll(), "complete");
    EXPECT_EQ(Files().size(), 1u);
}

TEST_F(UrlCacheTest, AnEntryFileOfAnotherUrlReadsAsAMiss)
{
    // Stands in for a hash collision or a file copied by hand: the stored URL must match.
    qs::CUrlCache cache(m_folder);
    const std::string other = "http://news.example/other";
    ASSERT_TRUE(cache.Store(kUrl, "body of the first", qs::CacheEntryType::Normal));
    fs::copy_file(cache.EntryPath(kUrl), cache.EntryPath(other));
    EXPECT_FALSE(cache.RetrieveStream(other));
    EXPECT_EQ(cache.LastError(), qs::kCacheNotFound);
    EXPECT_FALSE(cache.DeleteEntry(other));
    EXPECT_TRUE(fs::exists(cache.EntryPath(other)));

    std::ofstream(cache.EntryPath(other), std::ios::trunc) << "not an entry";
    EXPECT_FALSE(cache.Contains(other));
}
