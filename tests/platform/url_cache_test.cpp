#include "platform/UrlCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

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

namespace {

// Sets a file's modification time back by the given seconds.
void AgeFile(const std::string& path, int seconds)
{
    timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec -= seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string BodyOf(const std::string& url)
{
    return "Body of " + url + "\n" + std::string(1500, static_cast<char>('a' + url.size() % 26));
}

} // namespace

TEST_F(UrlCacheTest, OrdinaryEntriesAreKeptWithinTheBoundLeastRecentlyUsedFirst)
{
    qs::CUrlCache cache(m_folder);
    auto url = [](int i) { return "http://news.example/article-" + std::to_string(i); };
    ASSERT_TRUE(cache.Store(url(0), BodyOf(url(0)), qs::CacheEntryType::Normal));
    const uint64_t entrySize = fs::file_size(cache.EntryPath(url(0)));
    cache.SetLimit(4 * entrySize);
    // Sticky entries, older than all and together past the bound: not counted, never removed.
    ASSERT_TRUE(cache.Store("http://news.example/sticky-a", std::string(5 * entrySize, 's'),
                            qs::CacheEntryType::Sticky));
    ASSERT_TRUE(cache.Store("http://news.example/sticky-b", "kept", qs::CacheEntryType::Sticky));
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(cache.Store(url(i), BodyOf(url(i)), qs::CacheEntryType::Normal));

    // Article 0 is shown again (a use); article 1 is being read and stays open.
    ASSERT_TRUE(cache.RetrieveStream(url(0)));
    auto reading = cache.RetrieveStream(url(1));
    ASSERT_TRUE(reading);

    // Looked at without opening: an open is a use.
    auto present = [&](int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i)
            s += fs::exists(cache.EntryPath(url(i))) ? '+' : '-';
        return s;
    };
    // 2 and 3 were written after 0 but not used since: they go first.
    ASSERT_TRUE(cache.Store(url(4), BodyOf(url(4)), qs::CacheEntryType::Normal));
    ASSERT_TRUE(cache.Store(url(5), BodyOf(url(5)), qs::CacheEntryType::Normal));
    EXPECT_EQ(present(0, 5), "++--++");
    // Then 0; 1 is the least recently used now but open, so 4 goes in its place.
    ASSERT_TRUE(cache.Store(url(6), BodyOf(url(6)), qs::CacheEntryType::Normal));
    ASSERT_TRUE(cache.Store(url(7), BodyOf(url(7)), qs::CacheEntryType::Normal));
    EXPECT_EQ(present(0, 7), "-+---+++");
    EXPECT_EQ(reading->ReadAll(), BodyOf(url(1)));
    EXPECT_TRUE(cache.Contains("http://news.example/sticky-a"));
    EXPECT_TRUE(cache.Contains("http://news.example/sticky-b"));

    // Closed, it is the first to go.
    reading.reset();
    ASSERT_TRUE(cache.Store(url(8), BodyOf(url(8)), qs::CacheEntryType::Normal));
    EXPECT_EQ(present(0, 8), "-----++++");
    uint64_t ordinary = 0;
    for (int i = 0; i <= 8; ++i)
        if (fs::exists(cache.EntryPath(url(i))))
            ordinary += fs::file_size(cache.EntryPath(url(i)));
    EXPECT_LE(ordinary, cache.Limit());
}

TEST_F(UrlCacheTest, TheBoundIsTwoHundredFiftyMegabytesUnlessTheEnvironmentSetsAnother)
{
    constexpr uint64_t kMB = 1024 * 1024;
    const struct
    {
        const char* value; // null: unset
        uint64_t limit;
    } cases[] = {
        {nullptr, 250 * kMB}, {"1", kMB},          {"4096", 4096 * kMB}, {"0", 250 * kMB},
        {"-3", 250 * kMB},    {"12MB", 250 * kMB}, {"", 250 * kMB},      {"99999999999999999999", 250 * kMB}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("QUILLSWEEP_URL_CACHE_MB", c.value, 1);
        else
            unsetenv("QUILLSWEEP_URL_CACHE_MB");
        EXPECT_EQ(qs::CUrlCache(m_folder).Limit(), c.limit) << (c.value ? c.value : "unset");
    }
    unsetenv("QUILLSWEEP_URL_CACHE_MB");
}

TEST_F(UrlCacheTest, LeftoversOfFailedWritesGoWritesInProgressStay)
{
    qs::CUrlCache cache(m_folder);
    ASSERT_TRUE(cache.Store(kUrl, "an entry", qs::CacheEntryType::Normal));
    auto make = [&](const std::string& name, int age) {
        std::ofstream(m_folder + "/" + name) << "part of something";
        if (age)
            AgeFile(m_folder + "/" + name, age);
    };
    make("new-crash1", 2 * 3600);      // a commit cut off by a crash
    make(".article-crash2", 2 * 3600); // a fetch's scratch file, likewise
    make("gone-crash3", 2 * 3600);     // a trim cut off between its rename and its removal
    make("new-fresh4", 0);             // just made: its writer may not hold it yet
    make("notes.txt", 2 * 3600);       // not a file of the cache's
    // A slow write: its temporary is old, but its writer holds it.
    auto writer = cache.CreateEntry("http://news.example/slow");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->Write("first half, "));
    std::string slowTemp;
    for (const auto& name : Files())
        if (name.rfind("new-", 0) == 0 && name != "new-crash1" && name != "new-fresh4")
            slowTemp = name;
    ASSERT_FALSE(slowTemp.empty());
    AgeFile(m_folder + "/" + slowTemp, 2 * 3600);

    cache.Trim();
    auto files = Files();
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {fs::path(cache.EntryPath(kUrl)).filename().string(), "new-fresh4",
                                         "notes.txt", slowTemp};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);

    ASSERT_TRUE(writer->Write("second half"));
    ASSERT_TRUE(writer->Commit(qs::CacheEntryType::Normal));
    auto stream = cache.RetrieveStream("http://news.example/slow");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->ReadAll(), "first half, second half");
}

TEST_F(UrlCacheTest, CachesTrimmingOneFolderAtOnceLoseNoEntryBeingWritten)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 120;
    constexpr uint64_t kLimit = 20 * 1700; // about twenty entries
    auto url = [](int t, int r) {
        return "http://news.example/t" + std::to_string(t) + "/r" + std::to_string(r);
    };
    auto stickyUrl = [](int t, int r) {
        return "news://server/sticky." + std::to_string(t) + "." + std::to_string(r);
    };
    // Ordinary copies of the pages each thread commits again as sticky ones while the others trim:
    // the least recently used, so the trims go for them first, and the sticky commit must not be
    // what goes.
    {
        qs::CUrlCache cache(m_folder);
        for (int t = 0; t < kThreads; ++t)
            for (int r = 0; r < kRounds; r += 10)
                ASSERT_TRUE(cache.Store(stickyUrl(t, r), "ordinary first", qs::CacheEntryType::Normal));
    }

    std::mutex mutex;
    std::vector<std::string> problems;
    auto problem = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        problems.push_back(text);
    };
    auto worker = [&](int t) {
        qs::CUrlCache cache(m_folder);
        cache.SetLimit(kLimit);
        for (int r = 0; r < kRounds; ++r) {
            const std::string u = url(t, r);
            const std::string body = BodyOf(u);
            auto writer = cache.CreateEntry(u);
            if (!writer) {
                problem("no entry made for " + u);
                continue;
            }
            writer->Write(body.substr(0, 700));
            cache.Trim(); // trims while every thread has a write going
            writer->Write(body.substr(700));
            if (!writer->Commit(qs::CacheEntryType::Normal))
                problem("commit failed: " + u);
            if (r % 10 == 0 &&
                !cache.Store(stickyUrl(t, r), BodyOf(stickyUrl(t, r)), qs::CacheEntryType::Sticky))
                problem("sticky commit failed: " + stickyUrl(t, r));
            // Another thread's recent entry reads whole or not at all.
            const std::string other = url((t + 1) % kThreads, std::max(0, r - 1));
            if (auto stream = cache.RetrieveStream(other)) {
                if (stream->ReadAll() != BodyOf(other))
                    problem("read back wrong: " + other);
            } else if (cache.LastError() != qs::kCacheNotFound) {
                problem("read failed: " + other + " error " + std::to_string(cache.LastError()));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(problems, std::vector<std::string>());

    qs::CUrlCache cache(m_folder);
    cache.SetLimit(kLimit);
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; r += 10) {
            auto stream = cache.RetrieveStream(stickyUrl(t, r));
            ASSERT_TRUE(stream) << stickyUrl(t, r);
            EXPECT_EQ(stream->Type(), qs::CacheEntryType::Sticky) << stickyUrl(t, r);
            EXPECT_TRUE(stream->ReadAll() == BodyOf(stickyUrl(t, r))) << stickyUrl(t, r);
        }
    // Nothing but entries is left, and the ordinary ones are whole and within the bound once the
    // trims that skipped an entry being read have their turn.
    cache.Trim();
    uint64_t ordinary = 0;
    int kept = 0;
    for (const auto& name : Files()) {
        EXPECT_EQ(name.size(), 64u + 6u) << name;
        for (int t = 0; t < kThreads; ++t)
            for (int r = 0; r < kRounds; ++r)
                if (fs::path(cache.EntryPath(url(t, r))).filename() == name) {
                    ordinary += fs::file_size(m_folder + "/" + name);
                    ++kept;
                    auto stream = cache.RetrieveStream(url(t, r));
                    ASSERT_TRUE(stream);
                    EXPECT_TRUE(stream->ReadAll() == BodyOf(url(t, r))) << url(t, r);
                }
    }
    EXPECT_LE(ordinary, kLimit);
    EXPECT_GT(kept, 10);
}
