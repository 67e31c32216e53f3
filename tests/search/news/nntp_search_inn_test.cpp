// News-server searches run end to end against the private INN of tests/peers/start-inn.sh:
// innd on 11119 (anonymous readers) and nnrpd on 11120 (AUTHINFO required, quill/sweep-test).
// quill.test holds the fixture articles 1-8, quill.test.other one, quill.empty none, quill.bench
// thousands.

#include "search/NNTPSearchHarness.h"

#include "platform/ConnectionSemaphore.h"
#include "search/core/SearchHit.h"
#include "search/core/SearchSemaphore.h"
#include "search/news/NNTPClient.h"
#include "search/news/NNTPSearchLogic.h"
#include "tests/ThreadBlocked.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace {

using Ids = std::set<std::string>;

class NNTPSearchInn : public ::testing::Test, public NNTPSearchHarness
{
protected:
    void SetUp() override
    {
        ::setenv("QUILLSWEEP_NNTP_PORT", "11119", 1);
        AddServer("127.0.0.1");
    }
};

TEST_F(NNTPSearchInn, MatchesSubjectAndFromInEveryWay)
{
    struct Case
    {
        const char* label;
        SearchSetup setup;
        Ids expected;
    } cases[] = {
        {"subject, no case",
         {{"quill.test"}, "table"},
         {"plain.1@example.test", "upper.1@example.test", "utf8.1@example.test"}},
        {"subject, case kept", {{"quill.test"}, "table", false, false}, {"utf8.1@example.test"}},
        {"all words", {{"quill.test"}, "round manners"}, {}},
        {"any word",
         {{"quill.test"}, "round manners", true},
         {"plain.1@example.test", "upper.1@example.test"}},
        {"from only",
         {{"quill.test", "quill.test.other"}, "", false, true, "frank"},
         {"other.1@example.test"}},
        {"subject and from",
         {{"quill.test"}, "pattern", false, true, "Eve"},
         {"wild.1@example.test", "wild.2@example.test"}},
        {"both must match", {{"quill.test"}, "table", false, true, "Eve"}, {}},
        {"Message-Id spelled otherwise", {{"quill.test"}, "spelling"}, {"spelling.1@example.test"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = "case " + std::to_string(n++);
        Create(name, c.setup);
        RunSearch(name);
        EXPECT_EQ(HistoryIds(name), c.expected);
        EXPECT_EQ(Set().GetHitCount(name.c_str()), static_cast<int>(c.expected.size()));
        EXPECT_EQ(Status(name),
                  "Search Finished: " + std::to_string(c.expected.size()) + " new hits on last search");
    }
}

TEST_F(NNTPSearchInn, MarkersLimitTheNextRunToNewArticles)
{
    Create("S", {{"quill.test", "quill.test.other", "quill.empty", "no.such.group"}, "table"});
    RunSearch("S");
    EXPECT_EQ(HistoryIds("S").size(), 3u);
    EXPECT_EQ(Marker("S", "quill.test"), "8");
    EXPECT_EQ(Marker("S", "quill.test.other"), "1"); // searched, nothing found: still moves
    EXPECT_EQ(Marker("S", "quill.empty"), "");       // no articles: untouched
    EXPECT_EQ(Marker("S", "no.such.group"), "");
    EXPECT_TRUE(HasEvent("no.such.group"));
    EXPECT_TRUE(Set().FindSearch("S")->newResults);
    EXPECT_TRUE(services.newHitsIcon);

    // The markers are in the group file, beside the history.
    const std::string groups = TempHome::Read(home.dir + Set().FindSearch("S")->historyBase + ".groups");
    EXPECT_EQ(groups, "quill.test\t8\r\nquill.test.other\t1\r\nquill.empty\t\r\nno.such.group\t\r\n");

    services.Events(); // the second run reports nothing new
    RunSearch("S");
    EXPECT_EQ(Status("S"), "Search Finished: 0 new hits on last search");
    EXPECT_EQ(HistoryIds("S").size(), 3u);
    EXPECT_EQ(Set().GetHitCount("S"), 3);

    // Without markers every article is searched again, and known hits do not count twice.
    dialogs.sheets.push_back([](NNTPSearchSheetRequest& r) {
        r.definition->groups.ClearMarkers();
        return true;
    });
    Set().EditSearchProperties("S");
    RunSearch("S");
    EXPECT_EQ(Status("S"), "Search Finished: 0 new hits on last search");
    EXPECT_EQ(Marker("S", "quill.test"), "8");
}

TEST_F(NNTPSearchInn, MaximumHitsStopsTheRunAndTheGroupIsSearchedAgain)
{
    Create("Max", {{"quill.test", "quill.test.other"}, "table", false, true, "", false, true, 2});
    RunSearch("Max");
    EXPECT_EQ(HistoryIds("Max").size(), 2u);
    EXPECT_EQ(Status("Max"), "Search Finished: 2 new hits on last search (Max hits exceeded)");
    EXPECT_EQ(Marker("Max", "quill.test"), "");
    EXPECT_EQ(Marker("Max", "quill.test.other"), ""); // the run stopped before it

    const Ids first = HistoryIds("Max");
    RunSearch("Max");
    // The one match left is new; the two known ones are not counted again. The history keeps
    // the newest hits up to the maximum.
    EXPECT_EQ(Status("Max"), "Search Finished: 1 new hits on last search");
    const Ids second = HistoryIds("Max");
    EXPECT_EQ(second.size(), 2u);
    Ids all = first;
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all, (Ids{"plain.1@example.test", "upper.1@example.test", "utf8.1@example.test"}));
    EXPECT_EQ(Set().GetHitCount("Max"), 2);
    EXPECT_EQ(Marker("Max", "quill.test"), "8");
}

// The message-ids of a subject search of one group as one fetch after the other finds them, with
// the group's last article number.
std::vector<std::string> OneByOneIds(const std::string& group, const std::string& words, std::string& last)
{
    std::vector<std::string> ids;
    CNNTPClient client;
    EXPECT_EQ(client.Connect("127.0.0.1", "", ""), 0);
    EXPECT_TRUE(client.ProbeCapabilities());
    if (client.SelectGroup(group) == 211 && client.ArticleCount() != "0") {
        last = client.LastArticle();
        EXPECT_EQ(client.SearchHeader("subject", words, client.FirstArticle() + "-", true, true), 221);
        const std::vector<std::string> matches = client.ReplyList();
        for (const auto& number : matches) {
            CSearchHit hit;
            EXPECT_EQ(client.FetchOverview(number), 0);
            EXPECT_TRUE(ParseOverviewLine(client.ReplyList().front(), client.OverviewPositions(), hit));
            ids.push_back(hit.messageId);
        }
    }
    client.Quit();
    return ids;
}

TEST_F(NNTPSearchInn, PipelinedFetchesFindWhatOneByOneFetchesFind)
{
    // "42" matches some 800 articles of quill.bench, more than one window of fetches; the maximum
    // ends the first run inside a window.
    const std::vector<std::string> groups{"quill.test", "quill.test.other", "quill.empty", "quill.bench"};
    std::vector<std::string> expected;
    std::map<std::string, std::string> last;
    for (const auto& group : groups) {
        const auto ids = OneByOneIds(group, "table 42", last[group]);
        expected.insert(expected.end(), ids.begin(), ids.end());
    }
    constexpr std::size_t kMax = 700;
    ASSERT_GT(expected.size(), kMax + 50);

    Create("Piped", {groups, "table 42", true, true, "", false, true, kMax});
    RunSearch("Piped");
    EXPECT_EQ(HistoryIds("Piped"), Ids(expected.begin(), expected.begin() + kMax));
    EXPECT_EQ(Status("Piped"), "Search Finished: 700 new hits on last search (Max hits exceeded)");
    EXPECT_EQ(Marker("Piped", "quill.test"), last["quill.test"]);
    EXPECT_EQ(Marker("Piped", "quill.test.other"), last["quill.test.other"]);
    EXPECT_EQ(Marker("Piped", "quill.empty"), "");
    EXPECT_EQ(Marker("Piped", "quill.bench"), "");

    // The next run searches quill.bench again and finds the rest.
    RunSearch("Piped");
    EXPECT_EQ(Status("Piped"),
              "Search Finished: " + std::to_string(expected.size() - kMax) + " new hits on last search");
    EXPECT_EQ(Marker("Piped", "quill.bench"), last["quill.bench"]);
}

TEST_F(NNTPSearchInn, AuthenticatingServer)
{
    ::setenv("QUILLSWEEP_NNTP_PORT", "11120", 1);
    AddServer("localhost", "quill", "sweep-test");
    Create("Auth", {{"quill.test"}, "table", false, true, "", false, true, 500, "localhost"});
    RunSearch("Auth");
    EXPECT_EQ(HistoryIds("Auth").size(), 3u);

    // A wrong password: the user is told on the UI thread, the status says why.
    Set().FindServer("localhost")->password = "wrong";
    RunSearch("Auth");
    EXPECT_EQ(dialogs.prompts.Texts(),
              std::vector<std::string>{"NNTP Server Authentication Failed\nServer: localhost"});
    EXPECT_NE(Status("Auth").find("Search Finished: 0 new hits on last search: "), std::string::npos);
    EXPECT_EQ(Marker("Auth", "quill.test"), "8");
}

TEST_F(NNTPSearchInn, StopInMidGroupKeepsTheMarkerAndTheHitsFound)
{
    Create("Bench", {{"quill.bench"}, "benchmark", false, true, "", false, true, 1000000});
    ASSERT_TRUE(Set().StartSearch("Bench"));
    const std::string tmp = home.dir + Set().FindSearch("Bench")->historyBase + ".tmp";
    ASSERT_TRUE(PumpUntil([&] { return TempHome::Read(tmp).size() > 2000; }, 60000));
    ASSERT_TRUE(Set().StopSearch("Bench"));
    // Stopping, or already stopped: the stop closed the connection under the worker.
    EXPECT_NE(Engine("Bench")->GetState(), kSearchSearching);
    ASSERT_TRUE(WaitForEnd("Bench"));
    EXPECT_EQ(Engine("Bench")->GetState(), kSearchStopped);
    EXPECT_EQ(Marker("Bench", "quill.bench"), "");
    const size_t found = HistoryIds("Bench").size();
    EXPECT_GT(found, 0u);
    EXPECT_EQ(Set().GetHitCount("Bench"), static_cast<int>(found));
    EXPECT_EQ(Status("Bench").rfind("Search Stopped: ", 0), 0u) << Status("Bench");
}

TEST_F(NNTPSearchInn, ClearingEmptiesTheHistoryAndMarkersOrWaitsForTheNextRun)
{
    Create("C", {{"quill.test"}, "table"});
    RunSearch("C");
    ASSERT_EQ(HistoryIds("C").size(), 3u);
    Set().ClearSearchResults("C");
    EXPECT_TRUE(HistoryIds("C").empty());
    EXPECT_EQ(Set().GetHitCount("C"), 0);
    EXPECT_EQ(Marker("C", "quill.test"), "");
    EXPECT_EQ(Status("C"), "Search Stopped");
    EXPECT_TRUE(HasEvent("Search History Cleared"));

    // Asked during a run, the clear waits for the start of the next run.
    Create("D", {{"quill.bench"}, "benchmark", false, true, "", false, true, 300});
    ASSERT_TRUE(Set().StartSearch("D"));
    Set().ClearSearchResults("D");
    ASSERT_TRUE(WaitForEnd("D"));
    EXPECT_EQ(HistoryIds("D").size(), 300u);
    RunSearch("D");
    EXPECT_EQ(Status("D"), "Search Finished: 300 new hits on last search (Max hits exceeded)");
}

TEST_F(NNTPSearchInn, NewHitsAreMailedWhenTheSearchAsks)
{
    Create("Mailed", {{"quill.test"}, "table"});
    dialogs.sheets.push_back([](NNTPSearchSheetRequest& r) {
        r.definition->mailOutput = true;
        r.definition->mailAddresses = "me@example.test";
        r.definition->mailNotification = 3;
        return true;
    });
    Set().EditSearchProperties("Mailed");
    RunSearch("Mailed");
    auto mails = services.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].header.subject, "Quillsweep Results: Mailed");
    EXPECT_NE(mails[0].body.find("3 new hits on last search.\r\n"), std::string::npos);
    EXPECT_NE(mails[0].body.find("news:plain.1@example.test"), std::string::npos);

    RunSearch("Mailed"); // nothing new: no mail
    EXPECT_EQ(services.Mails().size(), 1u);
}

TEST_F(NNTPSearchInn, AStopEndsAWaitForAConnectionCount)
{
    Create("Waiting", {{"quill.test"}, "table"});
    qs::CSemaphore* semaphore = SearchSemaphore();
    ASSERT_NE(semaphore, nullptr);
    int taken = 0;
    while (semaphore->TryLock())
        ++taken;
    const std::set<pid_t> threads = qs_test::ThreadIds();
    ASSERT_TRUE(Set().StartSearch("Waiting"));
    // The run's worker waits for a count.
    EXPECT_NE(qs_test::WaitUntilANewThreadBlocksIn(threads, {SYS_futex}), 0);
    EXPECT_EQ(Engine("Waiting")->GetState(), kSearchSearching); // still waiting for a count
    Set().StopSearch("Waiting");
    EXPECT_TRUE(WaitForEnd("Waiting"));
    for (int i = 0; i < taken; ++i)
        semaphore->Unlock();
    EXPECT_EQ(Status("Waiting"), "Search Stopped: 0 new hits on last search");
    EXPECT_TRUE(HistoryIds("Waiting").empty());
}

TEST_F(NNTPSearchInn, DestroyingTheSetStopsAndJoinsARunningSearch)
{
    Create("Long", {{"quill.bench"}, "benchmark", false, true, "", false, true, 1000000});
    ASSERT_TRUE(Set().StartSearch("Long"));
    const std::string tmp = home.dir + Set().FindSearch("Long")->historyBase + ".tmp";
    ASSERT_TRUE(PumpUntil([&] { return !TempHome::Read(tmp).empty(); }, 60000));
    auto started = std::chrono::steady_clock::now();
    set.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    QCoreApplication::processEvents(); // late posts of the gone engine are dropped

    // A new set (as at the next start) finds what the run found, and the search stopped.
    EXPECT_EQ(Status("Long").rfind("Search Stopped", 0), 0u) << Status("Long");
    EXPECT_FALSE(HistoryIds("Long").empty());
}

TEST_F(NNTPSearchInn, DeletingARunningSearchEndsItsRunFirst)
{
    Create("Doomed", {{"quill.bench"}, "benchmark", false, true, "", false, true, 1000000});
    const std::string base = home.dir + Set().FindSearch("Doomed")->historyBase;
    ASSERT_TRUE(Set().StartSearch("Doomed"));
    ASSERT_TRUE(PumpUntil([&] { return !TempHome::Read(base + ".tmp").empty(); }, 60000));
    ASSERT_TRUE(Set().TryDeleteSearch("Doomed"));
    QCoreApplication::processEvents(); // late posts of the gone engine are dropped

    // The run ended before its files and key went: nothing writes them again.
    EXPECT_FALSE(Set().SearchExists("Doomed"));
    EXPECT_FALSE(store.KeyExists("NNTPNews\\Searches\\Doomed"));
    for (const char* ext : {".hst", ".tmp", ".bak", ".groups"})
        EXPECT_FALSE(std::filesystem::exists(base + ext)) << ext;
    for (const auto& e : services.Events())
        EXPECT_NE(e.type, 1) << e.text;
}

TEST_F(NNTPSearchInn, AutoSearchArmsTheTimerAfterTheRun)
{
    Create("Auto", {{"quill.test"}, "table"});
    services.retryMinutes = 7;
    dialogs.sheets.push_back([](NNTPSearchSheetRequest& r) {
        r.definition->autoSearch = true;
        r.definition->interval = 2;
        r.definition->intervalUnit = kIntervalHours;
        return true;
    });
    Set().EditSearchProperties("Auto");
    RunSearch("Auto");
    EXPECT_EQ(Engine("Auto")->GetState(), kSearchAutoWaiting);
    EXPECT_EQ(Engine("Auto")->LastArmedDelayMs(), 2 * 3600000LL);
    EXPECT_EQ(Status("Auto"), "AutoSearch Waiting: 3 new hits on last search");

    // The timer's run finds nothing new: the retry period applies.
    Engine("Auto")->OnTimer();
    ASSERT_TRUE(WaitForEnd("Auto"));
    EXPECT_EQ(Engine("Auto")->LastArmedDelayMs(), 7 * 60000LL);

    // A stop while waiting ends it; an elapse after that starts nothing.
    Set().StopSearch("Auto");
    EXPECT_EQ(Engine("Auto")->GetState(), kSearchStopped);
    Engine("Auto")->OnTimer();
    EXPECT_EQ(Engine("Auto")->GetState(), kSearchStopped);
}

} // namespace
