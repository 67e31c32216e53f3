// CNNTPFetcher against INN (articles into the URL cache, the group list into its file) and
// against a scripted fake (lists and articles cut short, aborts in mid-transfer).
#include "search/news/NNTPFetcher.h"

#include "platform/UrlCache.h"
#include "search/news/NNTPClient.h"
#include "search/news/NNTPGroupList.h"
#include "tests/ThreadBlocked.h"
#include "tests/search/FakeCoreServices.h"
#include "tests/search/FakeLineServer.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Makes one application object for the whole test binary, created on first use and never deleted.
// The tests collect the fetcher's notices by running its event loop. The arguments are static
// because QCoreApplication keeps referring to argc and argv for its whole life.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "news_fetcher_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs queued events in steps of at most 20 ms until pred holds or the limit passes. It then tests
// pred once more, so a condition met during the last step still counts.
template <class Pred> bool SpinUntil(Pred pred, std::chrono::milliseconds limit = 15s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// The file is read in binary, so CR LF endings compare as written. A missing file gives an empty
// string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The variable stays set for the rest of the process, which is why SetUp sets it again for every
// test.
void UseNntpPort(int port)
{
    qputenv("QUILLSWEEP_NNTP_PORT", QByteArray::number(port));
}

class FetcherTest : public ::testing::Test
{
protected:
    // Each test gets its own temporary home folder, fake services over it, and a new fetcher. The
    // callback records three things per notice: the message, the result (0 where the tests expect
    // success, 1 for failure), and the error text at that moment.
    void SetUp() override
    {
        App();
        char tmpl[] = "/tmp/qs-fetcher-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_home = std::string(tmpl) + "/";
        m_services = std::make_unique<FakeCoreServices>(m_home);
        m_fetcher = std::make_unique<CNNTPFetcher>();
        m_fetcher->SetServices(m_services.get());
        // The error text is taken inside the callback, so each entry belongs to its own notice
        // even when a later job runs on the same fetcher.
        m_fetcher->SetNotifyWindow(&m_owner, [this](int message, int lParam) {
            m_messages.push_back(message);
            m_done.push_back(lParam);
            m_errors.push_back(m_fetcher->GetErrorText());
        });
        UseNntpPort(11119);
    }
    void TearDown() override
    {
        // The fetcher is destroyed first, so its job ends before the folder it writes into is
        // removed.
        m_fetcher.reset();
        std::filesystem::remove_all(m_home);
    }

    // Opens a fresh view of the cache each time, over the folder that FolderFor derives from the
    // home.
    qs::CUrlCache Cache() { return qs::CUrlCache(qs::CUrlCache::FolderFor(m_home)); }

    // Files in the cache folder that are not committed entries (temporary article files).
    std::vector<std::string> StrayCacheFiles()
    {
        // Temporary article files begin with ".article-". The tests expect none to remain once a
        // job has ended, whether it succeeded or failed.
        std::vector<std::string> stray;
        // The error_code form keeps a missing cache folder from throwing; the loop then simply
        // finds nothing.
        std::error_code ec;
        for (const auto& e :
             std::filesystem::recursive_directory_iterator(qs::CUrlCache::FolderFor(m_home), ec))
            if (e.is_regular_file() && e.path().filename().string().rfind(".article-", 0) == 0)
                stray.push_back(e.path().string());
        return stray;
    }

    // count is the total number of notices to wait for. It is used by tests that run several jobs
    // without clearing the lists.
    bool WaitDone(std::size_t count = 1)
    {
        return SpinUntil([&] { return m_done.size() >= count; });
    }

    std::string m_home;
    std::unique_ptr<FakeCoreServices> m_services;
    QObject m_owner;
    std::unique_ptr<CNNTPFetcher> m_fetcher;
    std::vector<int> m_messages;
    std::vector<int> m_done;
    std::vector<std::string> m_errors;
};

} // namespace

// The same article path is run once into a sticky entry and once into a normal one. Clearing the
// lists first makes index 0 the current case's notice.
TEST_F(FetcherTest, ArticlesIntoTheCacheStickyOrNormal)
{
    struct Case
    {
        bool sticky;
        std::string id;
        std::string contains;
    };
    const std::vector<Case> cases = {
        {true, "plain.1@example.test", "Knife on the right, fork on the left."},
        {false, "dots.1@example.test", "Message-ID: <dots.1@example.test>"},
    };
    for (const auto& c : cases) {
        m_done.clear();
        m_messages.clear();
        const std::string url = "news://127.0.0.1/" + c.id;
        m_fetcher->SetSticky(c.sticky);
        m_fetcher->StartArticleFetch("127.0.0.1", c.id, url);
        ASSERT_TRUE(WaitDone()) << c.id;
        EXPECT_EQ(m_done[0], 0) << m_errors[0];
        EXPECT_EQ(m_messages[0], WM_NNTP_FETCH_DONE);
        EXPECT_EQ(m_errors[0], "");
        qs::CUrlCache cache = Cache();
        auto stream = cache.RetrieveStream(url);
        ASSERT_TRUE(stream) << c.id;
        EXPECT_EQ(stream->Type(), c.sticky ? qs::CacheEntryType::Sticky : qs::CacheEntryType::Normal);
        auto body = stream->ReadAll();
        ASSERT_TRUE(body);
        EXPECT_NE(body->find(c.contains), std::string::npos) << *body;
        // The fake services must hold a logged event with 3 and the URL.
        EXPECT_TRUE(m_services->Logged(3, url));
    }
    // This is checked after both cases, so neither fetch left a temporary file.
    EXPECT_TRUE(StrayCacheFiles().empty());
}

// A refused article must fail with result 1. The error text starts with the server's greeting and
// includes the 430 reply, and the URL gets no cache entry.
TEST_F(FetcherTest, MissingArticleAndOfflineLeaveNoEntry)
{
    const std::string url = "news://127.0.0.1/missing.1@example.test";
    m_fetcher->StartArticleFetch("127.0.0.1", "missing.1@example.test", url);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_done[0], 1);
    EXPECT_NE(m_errors[0].find("Failed to get article: 430"), std::string::npos) << m_errors[0];
    EXPECT_EQ(m_errors[0].rfind("NNTP server ready: ", 0), 0u) << m_errors[0];
    qs::CUrlCache cache = Cache();
    EXPECT_FALSE(cache.Contains(url));

    // Offline: no connection at all (nothing listens on the port), the fixed text.
    UseNntpPort(1);
    // In offline mode the failure is the fixed text, not a connection error, and nothing is
    // written to the cache.
    m_fetcher->SetOffline(true);
    m_fetcher->StartArticleFetch("127.0.0.1", "plain.1@example.test",
                                 "news://127.0.0.1/plain.1@example.test");
    // Waits for two notices, since the first one is still in the lists.
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(m_done[1], 1);
    EXPECT_EQ(m_errors[1], "URL Not Found In OffLine Cache");
    EXPECT_FALSE(cache.Contains("news://127.0.0.1/plain.1@example.test"));
    EXPECT_TRUE(StrayCacheFiles().empty());
}

TEST_F(FetcherTest, AbortInMidArticleCommitsNothing)
{
    FakeLineServer fake;
    // Judging by the scripts, lines beginning "> " are sent by the fake and lines beginning "< "
    // are what it waits to receive from the fetcher.
    ASSERT_TRUE(fake.Start({"> 200 hi", "< MODE READER", "> 200 reader", "< ARTICLE <big.1@x.test>",
                            "> 220 0 <big.1@x.test>", "> Subject: half an article", "> ", "> first line",
                            "say half sent", "< QUIT"}));
    UseNntpPort(fake.Port());
    const std::string url = "news://127.0.0.1/big.1@x.test";
    // The thread ids are recorded before the start, so the worker is the new thread found blocked
    // in a receive or poll call. Abort then reaches it in mid-read rather than before it has
    // connected.
    const std::set<pid_t> threads = qs_test::ThreadIds();
    m_fetcher->StartArticleFetch("127.0.0.1", "big.1@x.test", url);
    // Once the first half was sent, the worker asleep on the socket has read it.
    ASSERT_TRUE(fake.WaitPrinted("half sent"));
    EXPECT_NE(qs_test::WaitUntilANewThreadBlocksIn(threads, {SYS_poll, SYS_ppoll, SYS_recvfrom}), 0);
    // Any notice already queued is delivered here, so an empty m_done shows the job had not ended
    // before the abort.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_done.empty());
    m_fetcher->Abort();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_done[0], 1); // an article job always reports
    EXPECT_FALSE(Cache().Contains(url));
    EXPECT_TRUE(StrayCacheFiles().empty());
    // An empty result means the whole script ran, including its last step, which expects QUIT
    // after the abort.
    EXPECT_EQ(fake.Finish(), "");

    // A truncated article (the connection ends before the "." line) is no article either.
    FakeLineServer cut;
    ASSERT_TRUE(cut.Start({"> 200 hi", "< MODE READER", "> 200 reader", "< ARTICLE <big.1@x.test>",
                           "> 220 0 <big.1@x.test>", "> Subject: cut", "> ", "> body", "close"}));
    UseNntpPort(cut.Port());
    // The fetcher and URL are reused. The second notice is this job's.
    m_fetcher->StartArticleFetch("127.0.0.1", "big.1@x.test", url);
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(m_done[1], 1);
    EXPECT_NE(m_errors[1].find("Failed to get article"), std::string::npos) << m_errors[1];
    EXPECT_FALSE(Cache().Contains(url));
    EXPECT_TRUE(StrayCacheFiles().empty());
}

TEST_F(FetcherTest, AnArticleWithoutItsEndStopsAt64MiB)
{
    // 70 MiB and no "." line: the fetch fails once the article passes 64 MiB, and nothing of it
    // stays on disk.
    FakeLineServer fake;
    ASSERT_TRUE(fake.Start({"> 200 hi", "< MODE READER", "> 200 reader", "< ARTICLE <huge.1@x.test>",
                            "> 220 0 <huge.1@x.test>", "> Subject: endless", "> ",
                            "flood 71680 " + std::string(1022, 'b')}));
    UseNntpPort(fake.Port());
    const std::string url = "news://127.0.0.1/huge.1@x.test";
    m_fetcher->StartArticleFetch("127.0.0.1", "huge.1@x.test", url);
    // The wait is 60 seconds rather than 15, since tens of MiB must pass before the fetch fails.
    ASSERT_TRUE(SpinUntil([&] { return !m_done.empty(); }, 60s));
    EXPECT_EQ(m_done[0], 1);
    EXPECT_NE(m_errors[0].find("Failed to get article: the article is larger than 64 MiB"), std::string::npos)
        << m_errors[0];
    EXPECT_FALSE(Cache().Contains(url));
    EXPECT_TRUE(StrayCacheFiles().empty());
    EXPECT_EQ(fake.Finish(), "");
}

TEST_F(FetcherTest, GroupListFromInn)
{
    // The reference list comes straight from CNNTPClient. The fetcher must report exactly the same
    // names in the same order.
    CNNTPClient direct;
    ASSERT_EQ(direct.Connect("127.0.0.1", "", ""), 0);
    CNNTPGroupIndex listed;
    ASSERT_EQ(direct.ListGroups(listed), 0);
    const std::vector<std::string> expected = listed.Names();
    direct.Quit();

    ASSERT_TRUE(m_fetcher->StartGroupListFetch("127.0.0.1"));
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(m_done[0], 0) << m_errors[0];
    EXPECT_EQ(m_messages[0], WM_GROUPS_FETCH_DONE);
    EXPECT_EQ(m_fetcher->TakeGroupIndex().Names(), expected);
    std::string text;
    for (const auto& g : expected)
        text += g + "\r\n";
    // The file holds one name per line, each ended by CR LF, under Cache/NNTPNews in the home,
    // named after the server.
    EXPECT_EQ(ReadFile(m_home + "Cache/NNTPNews/127.0.0.1.groups"), text);
    EXPECT_NE(text.find("quill.test\r\n"), std::string::npos);
    EXPECT_TRUE(m_services->Logged(3, "127.0.0.1: Get Groups"));
}

// Each case rewrites the list file with one old name. A list that is cut short or refused must
// leave that file as it was. A complete list replaces it, even when the list is empty. A "Get
// Groups failed" event carrying the same error text is logged exactly when the result is 1.
TEST_F(FetcherTest, GroupListRoadsAgainstTheFake)
{
    const std::string file = m_home + "Cache/NNTPNews/127.0.0.1.groups";
    std::filesystem::create_directories(m_home + "Cache/NNTPNews");
    const std::vector<std::string> ready = {"> 200 hi", "< MODE READER", "> 200 reader", "< LIST"};
    struct Case
    {
        const char* name;
        std::vector<std::string> steps;
        int lParam;
        std::string fileAfter;
    };
    const std::vector<Case> cases = {
        {"cut short", {"> 215 list", "> a.b 1 1 y", "close"}, 1, "old.group\r\n"},
        {"refused", {"> 502 no", "< QUIT"}, 1, "old.group\r\n"},
        {"empty list", {"> 215 list", "> .", "< QUIT"}, 0, ""},
        {"two groups", {"> 215 list", "> a.b 1 1 y", "> c.d 2 1 m", "> .", "< QUIT"}, 0, "a.b\r\nc.d\r\n"},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the fetch starts.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "old.group\r\n";
        std::vector<std::string> steps = ready;
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        FakeLineServer fake;
        ASSERT_TRUE(fake.Start(steps)) << c.name;
        UseNntpPort(fake.Port());
        m_done.clear();
        m_messages.clear();
        m_errors.clear();
        ASSERT_TRUE(m_fetcher->StartGroupListFetch("127.0.0.1"));
        ASSERT_TRUE(WaitDone()) << c.name;
        EXPECT_EQ(m_done[0], c.lParam) << c.name << ": " << m_errors[0];
        EXPECT_EQ(ReadFile(file), c.fileAfter) << c.name;
        EXPECT_EQ(m_services->Logged(3, "127.0.0.1: Get Groups failed: " + m_errors[0]), c.lParam == 1)
            << c.name;
        EXPECT_EQ(fake.Finish(), "") << c.name;
    }
    // Only the list file itself is in the folder: no temporary file was left.
    std::size_t files = 0;
    // A count of exactly one entry shows that no other file was left beside the list.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_home + "Cache/NNTPNews"))
        ++files;
    EXPECT_EQ(files, 1u);
}

// Unlike an article job, an aborted list job must send no notice, must keep the old file, and must
// log nothing containing "failed".
TEST_F(FetcherTest, AbortedGroupListReportsNothing)
{
    const std::string file = m_home + "Cache/NNTPNews/127.0.0.1.groups";
    std::filesystem::create_directories(m_home + "Cache/NNTPNews");
    std::ofstream(file, std::ios::binary) << "old.group\r\n";
    FakeLineServer fake;
    ASSERT_TRUE(fake.Start({"> 200 hi", "< MODE READER", "> 200 reader", "< LIST", "> 215 list",
                            "> a.b 1 1 y", "say half sent", "< QUIT"}));
    UseNntpPort(fake.Port());
    const std::set<pid_t> threads = qs_test::ThreadIds();
    ASSERT_TRUE(m_fetcher->StartGroupListFetch("127.0.0.1"));
    // Aborted in mid-list: the worker asleep on the socket has read the first name.
    ASSERT_TRUE(fake.WaitPrinted("half sent"));
    EXPECT_NE(qs_test::WaitUntilANewThreadBlocksIn(threads, {SYS_poll, SYS_ppoll, SYS_recvfrom}), 0);
    m_fetcher->Abort();
    EXPECT_EQ(fake.Finish(), "");
    // Absence cannot be awaited, so this waits a bounded 500 ms for a notice that must not come.
    EXPECT_FALSE(SpinUntil([&] { return !m_done.empty(); }, 500ms));
    EXPECT_EQ(ReadFile(file), "old.group\r\n");
    for (const auto& e : m_services->Events())
        EXPECT_EQ(e.text.find("failed"), std::string::npos) << e.text;
}

TEST_F(FetcherTest, ServerNamesThatCannotNameAFile)
{
    // Empty names, names with a slash, "..", a leading dot or a line break give no path, and the
    // fetch then refuses to start.
    for (const char* bad : {"", "../evil", "a/b", ".hidden", "a\nb"}) {
        EXPECT_EQ(ServerGroupListPath(m_home, bad), "") << bad;
        EXPECT_FALSE(m_fetcher->StartGroupListFetch(bad)) << bad;
    }
    // The server name's case is kept in the path as given.
    EXPECT_EQ(ServerGroupListPath("/h/", "News.Example.test"), "/h/Cache/NNTPNews/News.Example.test.groups");
}

// Destroying the fetcher while its job waits in mid-list must end the job within 5 seconds. No
// notice may arrive afterwards.
TEST_F(FetcherTest, DestroyingTheFetcherEndsARunningJob)
{
    FakeLineServer fake;
    ASSERT_TRUE(fake.Start({"> 200 hi", "< MODE READER", "> 200 reader", "< LIST", "> 215 list", "< QUIT"}));
    UseNntpPort(fake.Port());
    ASSERT_TRUE(m_fetcher->StartGroupListFetch("127.0.0.1"));
    // This makes sure the worker has sent LIST and waits for the reply before the fetcher is
    // destroyed.
    ASSERT_TRUE(fake.WaitSeen("LIST"));
    auto started = std::chrono::steady_clock::now();
    m_fetcher.reset(); // aborts and joins
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(fake.Finish(), "");
    QCoreApplication::processEvents(); // nothing late may arrive
    EXPECT_TRUE(m_done.empty());
}
