// Error paths of a news-server run that INN cannot be made to show, against the scripted fake
// server of tests/peers/fake_nntp.py.

#include "search/FakeNntpServer.h"
#include "search/NNTPSearchHarness.h"

#include "platform/ConnectionSemaphore.h"
#include "search/core/SearchSemaphore.h"
#include "tests/ThreadBlocked.h"

#include <set>
#include <thread>

namespace {

using Steps = std::vector<std::string>;

Steps With(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reply to the DATE that ends every pipeline.
const char* const kEnd = "> 111 20240101000000";

const Steps& kReadyAndProbed = kFakeNntpReadyAndProbed;

const char* const kTablePattern = "*[Tt][Aa][Bb][Ll][Ee]*";

class NNTPSearchFake : public ::testing::Test, public NNTPSearchHarness
{
protected:
    void SetUp() override { AddServer("127.0.0.1"); }

    // Makes a search of groups for "table" and runs it to its end against a fake playing steps,
    // from an empty event log.
    void RunAgainst(const Steps& steps, const std::string& name, const std::vector<std::string>& groups)
    {
        services.ClearEvents();
        FakeNntpServer fake;
        ASSERT_TRUE(fake.Start(steps));
        Create(name, {groups, "table"});
        RunSearch(name, false);
        EXPECT_EQ(fake.Finish(), "");
    }
};

TEST_F(NNTPSearchFake, ADroppedConnectionInMidGroupLeavesTheMarker)
{
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(
        With(kReadyAndProbed,
             {"< GROUP a.b", "> 211 3 1 3 a.b", std::string("< XPAT subject 1- ") + kTablePattern,
              "> 221 matches", "> 1 a table", "> 2 another table", "> .", "< XOVER 1", "> 224 overview",
              ">> 1\\ta table\\tme\\t17 Jan 98\\t<one@x>\\t\\t10\\t1\\r\\n", "> .", "< XOVER 2", "close"})));
    Create("Drop", {{"a.b"}, "table"});
    RunSearch("Drop", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(Marker("Drop", "a.b"), ""); // article 2 was never read: the range is searched again
    EXPECT_EQ(HistoryIds("Drop"), std::set<std::string>{"one@x"});
    EXPECT_EQ(Status("Drop"), "Search Finished: 1 new hits on last search");
}

TEST_F(NNTPSearchFake, ARefusedSearchLeavesTheMarkerAndOtherGroupsGoOn)
{
    FakeNntpServer fake;
    ASSERT_TRUE(
        fake.Start(With(kReadyAndProbed,
                        {"< GROUP a.b", "> 211 3 1 3 a.b", std::string("< XPAT subject 1- ") + kTablePattern,
                         "> 502 no searching here", "< GROUP c.d", "> 211 2 5 6 c.d",
                         std::string("< XPAT subject 5- ") + kTablePattern, "> 221 none", "> .", "< QUIT"})));
    Create("Refused", {{"a.b", "c.d"}, "table"});
    RunSearch("Refused", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(Marker("Refused", "a.b"), "");
    EXPECT_EQ(Marker("Refused", "c.d"), "6");
    EXPECT_TRUE(HasEvent("XPAT failed: 502 no searching here"));
}

TEST_F(NNTPSearchFake, AFailedGreetingClosesAndEndsTheRunWithItsReason)
{
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start({"> 502 go away"}));
    Create("Refused", {{"a.b"}, "table"});
    RunSearch("Refused", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(Status("Refused").rfind("Search Finished: 0 new hits on last search: ", 0), 0u)
        << Status("Refused");
    EXPECT_EQ(Marker("Refused", "a.b"), "");
}

TEST_F(NNTPSearchFake, ASaveDuringTheRunNeverStoresAMarkerAheadOfTheHistory)
{
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(With(
        kReadyAndProbed, {"< GROUP a.b", "> 211 3 1 3 a.b", std::string("< XPAT subject 1- ") + kTablePattern,
                          "> 221 matches", "> 1 a table", "> .", "< XOVER 1", "> 224 overview",
                          ">> 1\\ta table\\tme\\t17 Jan 98\\t<one@x>\\t\\t10\\t1\\r\\n", "> .", "< DATE",
                          kEnd, "< GROUP c.d", "hold c.d", "> 211 0 0 0 c.d", "< QUIT"})));
    Create("Saved", {{"a.b", "c.d"}, "table"});
    const std::string base = home.dir + Set().FindSearch("Saved")->historyBase;
    auto storedMarker = [&](const char* group) {
        CNNTPGroupList groups;
        LoadSearchGroupFile(base + ".groups", groups);
        std::string marker;
        groups.GetMarker(group, marker);
        return marker;
    };
    ASSERT_TRUE(Set().StartSearch("Saved"));
    // a.b is done (its hit is in the run file, not yet in the history) while the server keeps
    // the run waiting at c.d; the window saves the search meanwhile, as a hit-list read does.
    ASSERT_TRUE(fake.WaitSeen("GROUP c.d"));
    EXPECT_FALSE(TempHome::Read(base + ".tmp").empty());
    EXPECT_TRUE(Set().SaveSearch(Set().FindSearch("Saved")));
    // Were the run killed now, the next one would search a.b again and find the hit.
    EXPECT_EQ(storedMarker("a.b"), "");
    EXPECT_TRUE(HistoryIds("Saved").empty());
    ASSERT_TRUE(fake.Release("c.d"));

    ASSERT_TRUE(WaitForEnd("Saved", false));
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(HistoryIds("Saved"), std::set<std::string>{"one@x"});
    EXPECT_EQ(storedMarker("a.b"), "3");
    EXPECT_EQ(Marker("Saved", "a.b"), "3");
}

TEST_F(NNTPSearchFake, AnIdWithACarriageReturnIsKnownOnTheNextRun)
{
    // The history keeps the id with a blank; the next run compares what was written, so article
    // 1 is not new again when the group has grown.
    const std::string overview1 = ">> 1\\ta table\\tme\\t17 Jan 98\\t<a\\rb@x>\\t\\t10\\t1\\r\\n";
    const std::string pattern = kTablePattern;
    FakeNntpServer first;
    ASSERT_TRUE(
        first.Start(With(kReadyAndProbed, {"< GROUP a.b", "> 211 1 1 1 a.b", "< XPAT subject 1- " + pattern,
                                           "> 221 matches", "> 1 a table", "> .", "< XOVER 1", "< DATE",
                                           "> 224 overview", overview1, "> .", kEnd, "< QUIT"})));
    Create("Cr", {{"a.b"}, "table"});
    RunSearch("Cr", false);
    ASSERT_EQ(first.Finish(), "");
    EXPECT_EQ(HistoryIds("Cr"), std::set<std::string>{"a b@x"});

    FakeNntpServer next;
    ASSERT_TRUE(next.Start(
        With(kReadyAndProbed, {"< GROUP a.b", "> 211 2 1 2 a.b", "< XPAT subject 1- " + pattern,
                               "> 221 matches", "> 1 a table", "> 2 another table", "> .", "< XOVER 1",
                               "> 224 overview", overview1, "> .", "< XOVER 2", "> 224 overview",
                               ">> 2\\tanother table\\tme\\t17 Jan 98\\t<two@x>\\t\\t10\\t1\\r\\n", "> .",
                               "< DATE", kEnd, "< QUIT"})));
    RunSearch("Cr", false);
    EXPECT_EQ(next.Finish(), "");
    EXPECT_EQ(Status("Cr"), "Search Finished: 1 new hits on last search");
    EXPECT_EQ(HistoryIds("Cr"), (std::set<std::string>{"a b@x", "two@x"}));
    EXPECT_EQ(Set().GetHitCount("Cr"), 2);
}

TEST_F(NNTPSearchFake, AnEndlessSearchReplyFailsTheGroupAndLeavesItsMarker)
{
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(With(kReadyAndProbed, {"< GROUP a.b", "> 211 3 1 3 a.b",
                                                  std::string("< XPAT subject 1- ") + kTablePattern,
                                                  "> 221 matches", "flood 5000 1 a table"})));
    Create("Endless", {{"a.b"}, "table"});
    RunSearch("Endless", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(Marker("Endless", "a.b"), "");
    EXPECT_TRUE(services.Logged(1, "XPAT failed: reply longer than 1003 lines"));
    // Its only group could not be searched: the status says why.
    EXPECT_EQ(Status("Endless"),
              "Search Finished: 0 new hits on last search: XPAT failed: reply longer than 1003 lines");
}

TEST_F(NNTPSearchFake, MalformedEntriesAndOverviewLinesDoNotStopTheGroup)
{
    // Entry "2\rx" is skipped with a warning; article 1's overview is shifted by a TAB in its
    // subject and article 3's is short of fields: their HEAD is read instead, asked for behind the
    // overviews already on their way.
    FakeNntpServer fake;
    ASSERT_TRUE(
        fake.Start(With(kReadyAndProbed,
                        {"< GROUP a.b",
                         "> 211 4 1 4 a.b",
                         std::string("< XPAT subject 1- ") + kTablePattern,
                         "> 221 matches",
                         "> 1 a table",
                         ">> 2\\rx\\r\\n",
                         "> 3 table",
                         "> 4 table four",
                         "> .",
                         "< XOVER 1",
                         "> 224 overview",
                         ">> 1\\tTables\\tand more\\tme\\t17 Jan 98 10:00:00 GMT\\t<one@x>\\t\\t10\\t1\\r\\n",
                         "> .",
                         "< XOVER 3",
                         "> 224 overview",
                         ">> 3\\ttable\\tme\\r\\n",
                         "> .",
                         "< XOVER 4",
                         "> 224 overview",
                         ">> 4\\ttable four\\tme\\t17 Jan 98\\t<four@x>\\t\\t10\\t1\\r\\n",
                         "> .",
                         "< DATE",
                         kEnd,
                         "< HEAD 1",
                         "< DATE",
                         "> 221 1 <one@x>",
                         ">> Subject: Tables\\tand more\\r\\n",
                         "> From: me",
                         "> Message-ID: <one@x>",
                         "> .",
                         kEnd,
                         "< HEAD 3",
                         "< DATE",
                         "> 423 No such article",
                         kEnd,
                         "< QUIT"})));
    Create("Odd", {{"a.b"}, "table"});
    RunSearch("Odd", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(HistoryIds("Odd"), (std::set<std::string>{"one@x", "four@x"}));
    EXPECT_EQ(Marker("Odd", "a.b"), "4");
    EXPECT_TRUE(services.Logged(2, "Malformed search entry skipped in a.b: 2 x"));
    EXPECT_EQ(Status("Odd"), "Search Finished: 2 new hits on last search");
}

// An XPAT reply naming articles 1 to n, and the overview line of article n (id n@x).
Steps Matches(int n)
{
    Steps steps{"> 221 matches"};
    for (int i = 1; i <= n; ++i)
        steps.push_back("> " + std::to_string(i) + " a table");
    steps.push_back("> .");
    return steps;
}

Steps Overview(int n)
{
    const std::string number = std::to_string(n);
    return {"> 224 overview",
            ">> " + number + "\\ttable " + number + "\\tme\\t17 Jan 98\\t<" + number +
                "@x>\\t\\t10\\t1\\r\\n",
            "> ."};
}

// The client sends every fetch of the window, and the command that ends it, before the fake
// answers the first.
Steps AskedTogether(int n)
{
    Steps steps;
    for (int i = 1; i <= n; ++i)
        steps.push_back("< XOVER " + std::to_string(i));
    steps.push_back("< DATE");
    return steps;
}

// The rules of a server that answers whatever it is asked in whatever order it comes (see
// fake_nntp.py's "on" and "serve"): reader mode and a probe that finds XPAT, XHDR and XOVER.
// Rules for the commands of a search come first, as the first rule that matches counts.
Steps Served(const Steps& rules)
{
    Steps steps = {"> 200 fake ready"};
    steps = With(steps, rules);
    return With(steps, {"on MODE READER => 200 reader ready", "on LIST ACTIVE => 215 list\\r\\n.",
                        "on XHDR => 501 x", "on XPAT => 501 x", "on XOVER => 412 x",
                        "on LIST OVERVIEW.FMT => 215 fmt\\r\\nSubject:\\r\\nFrom:\\r\\nDate:\\r\\n"
                        "Message-ID:\\r\\nReferences:\\r\\n:bytes\\r\\n:lines\\r\\n.",
                        "on DATE => 111 20240101000000", "serve 100 30000"});
}

TEST_F(NNTPSearchFake, RepliesInsideAWindowAreHandledInTheOrderOfTheMatches)
{
    // Article 1's overview cannot be trusted: its HEAD goes out behind the overviews already
    // asked for, and its hit still comes first. 2 and 3 are gone (423, 430). With at most two
    // hits, 1 and 4 are the ones found, as one fetch after the other found them.
    const std::string xpat = std::string("< XPAT subject 1- ") + kTablePattern;
    Steps steps = With(With(kReadyAndProbed, {"< GROUP a.b", "> 211 5 1 5 a.b", xpat}), Matches(5));
    steps = With(steps, AskedTogether(5));
    steps = With(steps, {"> 224 overview", ">> 1\\tshort\\tme\\r\\n", "> .", "> 423 No such article",
                         "> 430 No article with that message-id"});
    steps = With(With(With(steps, Overview(4)), Overview(5)),
                 {kEnd, "< HEAD 1", "< DATE", "> 221 1 <1@x>", "> Subject: a table", "> Message-ID: <1@x>",
                  "> .", kEnd, "< QUIT"});
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(steps));
    Create("Window", {{"a.b"}, "table", false, true, "", false, true, 2});
    RunSearch("Window", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(HistoryIds("Window"), (std::set<std::string>{"1@x", "4@x"}));
    EXPECT_EQ(Status("Window"), "Search Finished: 2 new hits on last search (Max hits exceeded)");
    EXPECT_EQ(Marker("Window", "a.b"), "");
    // The gone articles are no error.
    EXPECT_TRUE(services.Logged(3, "2 articles of a.b are no longer on the server"));
    for (const auto& e : services.Events())
        EXPECT_NE(e.type, 1) << e.text;
}

TEST_F(NNTPSearchFake, GoneArticlesAreSkippedAndOnlyAReplyThatCannotBeReadIsAnError)
{
    // 1 and 2 went between the search and the fetch (430, 423), and so did 4, whose overview
    // cannot be trusted, by the time its HEAD is asked for. 5's header names no message-id:
    // that reply cannot be read. The group completes.
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(Served({
        "on GROUP a.b => 211 5 1 5 a.b",
        std::string("on XPAT subject 1- ") + kTablePattern +
            " => 221 matches\\r\\n1 a\\r\\n2 a\\r\\n3 a\\r\\n4 a\\r\\n5 a\\r\\n.",
        "on XOVER 1 => 430 gone",
        "on XOVER 2 => 423 gone",
        "on XOVER 3 => 224 overview\\r\\n3\\ttable 3\\tme\\t17 Jan 98\\t<3@x>\\t\\t10\\t1\\r\\n.",
        "on XOVER 4 => 224 overview\\r\\n4\\tshort\\r\\n.",
        "on XOVER 5 => 224 overview\\r\\n5\\tshort\\r\\n.",
        "on HEAD 4 => 423 gone",
        "on HEAD 5 => 221 5 <5@x>\\r\\nSubject: a table\\r\\n.",
    })));
    Create("Gone", {{"a.b"}, "table"});
    RunSearch("Gone", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(HistoryIds("Gone"), std::set<std::string>{"3@x"});
    EXPECT_EQ(Marker("Gone", "a.b"), "5");
    std::vector<std::pair<int, std::string>> notes;
    for (const auto& e : services.Events())
        if (e.type != 3 || e.text.find("a.b") != std::string::npos)
            notes.emplace_back(e.type, e.text);
    EXPECT_EQ(notes, (std::vector<std::pair<int, std::string>>{
                         {3, "Searching a.b 1-"},
                         {3, "3 articles of a.b are no longer on the server"},
                         {1, "Error parsing search results"},
                     }));
    EXPECT_EQ(Status("Gone"), "Search Finished: 1 new hits on last search");
}

TEST_F(NNTPSearchFake, AnEmptyOverviewAsksForTheHeadBeforeTheArticleCountsAsGone)
{
    // An overview database that misses articles the search has just listed answers their XOVER
    // with an empty 224. Their HEAD tells: 1 is there, 2 and 3 are gone (423, 430).
    const std::string empty = " => 224 overview\\r\\n.";
    RunAgainst(Served({
                   "on GROUP a.b => 211 3 1 3 a.b",
                   std::string("on XPAT subject 1- ") + kTablePattern +
                       " => 221 matches\\r\\n1 a\\r\\n2 a\\r\\n3 a\\r\\n.",
                   "on XOVER 1" + empty,
                   "on XOVER 2" + empty,
                   "on XOVER 3" + empty,
                   "on HEAD 1 => 221 1 <1@x>\\r\\nSubject: a table\\r\\nMessage-ID: <1@x>\\r\\n.",
                   "on HEAD 2 => 423 No such article",
                   "on HEAD 3 => 430 No such article",
               }),
               "Unindexed", {"a.b"});
    EXPECT_EQ(HistoryIds("Unindexed"), std::set<std::string>{"1@x"});
    EXPECT_EQ(Marker("Unindexed", "a.b"), "3");
    EXPECT_TRUE(services.Logged(3, "2 articles of a.b are no longer on the server"));
    EXPECT_EQ(Status("Unindexed"), "Search Finished: 1 new hits on last search");
}

TEST_F(NNTPSearchFake, AConnectionDroppedInsideAWindowLeavesTheMarker)
{
    // The replies that came are handled; the connection ends after a 423, which must not be
    // taken for the answer to the fetches after it.
    const std::string xpat = std::string("< XPAT subject 1- ") + kTablePattern;
    Steps steps = With(With(kReadyAndProbed, {"< GROUP a.b", "> 211 4 1 4 a.b", xpat}), Matches(4));
    steps = With(With(With(steps, AskedTogether(4)), Overview(1)), {"> 423 No such article", "close"});
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(steps));
    Create("Dropped", {{"a.b"}, "table"});
    RunSearch("Dropped", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(HistoryIds("Dropped"), std::set<std::string>{"1@x"});
    EXPECT_EQ(Marker("Dropped", "a.b"), "");
    EXPECT_EQ(Status("Dropped"), "Search Finished: 1 new hits on last search");
}

TEST_F(NNTPSearchFake, AStopInsideAWindowKeepsTheHitsHandledAndTheMarker)
{
    const std::string xpat = std::string("< XPAT subject 1- ") + kTablePattern;
    Steps steps = With(With(kReadyAndProbed, {"< GROUP a.b", "> 211 4 1 4 a.b", xpat}), Matches(4));
    steps =
        With(With(With(With(steps, AskedTogether(4)), Overview(1)), Overview(2)), {"say two sent", "< QUIT"});
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(steps));
    Create("Stopped", {{"a.b"}, "table"});
    const std::set<pid_t> threads = qs_test::ThreadIds();
    ASSERT_TRUE(Set().StartSearch("Stopped"));
    // The worker handles the two replies, then waits for the third, which never comes: once both
    // were sent, the run's worker asleep on the socket has handled them.
    ASSERT_TRUE(fake.WaitPrinted("two sent"));
    EXPECT_NE(qs_test::WaitUntilANewThreadBlocksIn(threads, {SYS_poll, SYS_ppoll, SYS_recvfrom}), 0);
    ASSERT_TRUE(Set().StopSearch("Stopped"));
    ASSERT_TRUE(WaitForEnd("Stopped", false));
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(HistoryIds("Stopped"), (std::set<std::string>{"1@x", "2@x"}));
    EXPECT_EQ(Marker("Stopped", "a.b"), "");
    EXPECT_EQ(Status("Stopped"), "Search Stopped: 2 new hits on last search");
    for (const auto& e : services.Events())
        EXPECT_NE(e.type, 1) << e.text;
}

TEST_F(NNTPSearchFake, AReplyForAnotherArticleClosesAndTheNextRunFindsTheRest)
{
    // A stray 423 after the second overview: it is taken for article 3's answer (nothing in it
    // says otherwise), but the overview line that follows names article 3, not 4. The run stops
    // there, c.d unsearched, its status saying why, and keeps the marker, so the next run finds
    // 3, 4 and 5, each once.
    const std::string xpat = std::string("< XPAT subject 1- ") + kTablePattern;
    const Steps asked = With(
        With(With(kReadyAndProbed, {"< GROUP a.b", "> 211 5 1 5 a.b", xpat}), Matches(5)), AskedTogether(5));
    Steps steps = With(With(With(asked, Overview(1)), Overview(2)), {"> 423 No such article"});
    // The client has closed by the time the rest is sent: the server's sends then fail.
    steps = With(With(With(With(steps, Overview(3)), {"sleep 300"}), Overview(4)), Overview(5));
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(steps));
    Create("Shifted", {{"a.b", "c.d"}, "table"});
    RunSearch("Shifted", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(HistoryIds("Shifted"), (std::set<std::string>{"1@x", "2@x"}));
    EXPECT_EQ(Marker("Shifted", "a.b"), "");
    const std::string outOfStep = "XOVER 4: reply for another article: 3 table 3 me 17 Jan 98 <3@x>  10 1";
    EXPECT_TRUE(services.Logged(2, outOfStep));
    EXPECT_EQ(Status("Shifted"), "Search Finished: 2 new hits on last search: " + outOfStep);

    FakeNntpServer next;
    steps = asked;
    for (int n = 1; n <= 5; ++n)
        steps = With(steps, Overview(n));
    ASSERT_TRUE(next.Start(With(steps, {kEnd, "< GROUP c.d", "> 211 0 0 0 c.d", "< QUIT"})));
    RunSearch("Shifted", false);
    EXPECT_EQ(next.Finish(), "");
    EXPECT_EQ(HistoryIds("Shifted"), (std::set<std::string>{"1@x", "2@x", "3@x", "4@x", "5@x"}));
    EXPECT_EQ(Status("Shifted"), "Search Finished: 3 new hits on last search");
    EXPECT_EQ(Marker("Shifted", "a.b"), "5");
}

// The rules that answer a.b's search of `matches` hits ("n a table") and their overviews, with a
// 423 that answers nothing right after the reply at position `strayAfter` (0: after the search's
// reply; none when it is past the matches). With `headLast`, the last article's overview is short,
// so that its HEAD is asked for behind the window, and the stray comes after the HEAD's reply.
Steps WindowRules(int matches, int strayAfter, bool headLast = false)
{
    const std::string stray = "\\r\\n423 No such article";
    std::string found = "221 matches";
    for (int n = 1; n <= matches; ++n)
        found += "\\r\\n" + std::to_string(n) + " a table";
    Steps rules = {"on GROUP a.b => 211 5 1 5 a.b", std::string("on XPAT subject 1- ") + kTablePattern +
                                                        " => " + found + "\\r\\n." +
                                                        (strayAfter == 0 ? stray : "")};
    for (int n = 1; n <= matches; ++n) {
        const std::string number = std::to_string(n);
        if (headLast && n == matches) {
            rules.push_back("on XOVER " + number + " => 224 overview\\r\\n" + number + "\\tshort\\r\\n.");
            rules.push_back("on HEAD " + number + " => 221 " + number + " <" + number +
                            "@x>\\r\\nSubject: t" + "\\r\\nMessage-ID: <" + number + "@x>\\r\\n." +
                            (n == strayAfter ? stray : ""));
            continue;
        }
        rules.push_back("on XOVER " + number + " => 224 overview\\r\\n" + number + "\\ttable " + number +
                        "\\tme\\t17 Jan 98\\t<" + number + "@x>\\t\\t10\\t1\\r\\n." +
                        (n == strayAfter ? stray : ""));
    }
    return rules;
}

TEST_F(NNTPSearchFake, AStrayReplyAnywhereInAWindowFailsTheGroupAndKeepsItsMarker)
{
    // A 423 that answers nothing comes right after the reply at position `after` of a window (0:
    // after the search's reply; with `head`, after the reply to the HEAD that the last article's
    // short overview asks for behind the window). Each reply from there on is read as the answer
    // to the command after its own; a 423 names no article, so only a later reply shows it. The
    // group fails with the reason, the hits before the stray are kept, a.b keeps its marker and
    // c.d goes unsearched.
    struct Case
    {
        const char* name;
        int matches;
        int after;
        std::string reason;
        bool head = false;
    };
    const std::vector<Case> cases = {
        {"after 1 of 5", 5, 1, "XOVER 3: reply for another article: 2 table 2 me 17 Jan 98 <2@x>  10 1"},
        {"after 2 of 5", 5, 2, "XOVER 4: reply for another article: 3 table 3 me 17 Jan 98 <3@x>  10 1"},
        {"after 3 of 5", 5, 3, "XOVER 5: reply for another article: 4 table 4 me 17 Jan 98 <4@x>  10 1"},
        {"after 4 of 5", 5, 4, "DATE: reply for another command: 224 overview"},
        {"after 5 of 5", 5, 5, "DATE: reply for another command: 423 No such article"},
        {"after 1 of 1", 1, 1, "DATE: reply for another command: 423 No such article"},
        {"after the search reply, 1 of 1", 1, 0, "DATE: reply for another command: 224 overview"},
        {"after the HEAD behind 2 of 2", 2, 2, "DATE: reply for another command: 423 No such article", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.ClearEvents();
        Steps rules = WindowRules(c.matches, c.after, c.head);
        rules = With(rules, {"on GROUP c.d => 211 2 5 6 c.d",
                             std::string("on XPAT subject 5- ") + kTablePattern + " => 221 none\\r\\n."});
        FakeNntpServer fake;
        ASSERT_TRUE(fake.Start(Served(rules)));
        Create(c.name, {{"a.b", "c.d"}, "table"});
        RunSearch(c.name, false);
        EXPECT_EQ(fake.Finish(), "");
        std::set<std::string> found;
        for (int n = 1; n <= c.after; ++n)
            found.insert(std::to_string(n) + "@x");
        EXPECT_EQ(HistoryIds(c.name), found);
        EXPECT_EQ(Marker(c.name, "a.b"), "");
        EXPECT_EQ(Marker(c.name, "c.d"), "");
        EXPECT_TRUE(services.Logged(2, c.reason));
        EXPECT_EQ(Status(c.name),
                  "Search Finished: " + std::to_string(c.after) + " new hits on last search: " + c.reason);
    }
}

TEST_F(NNTPSearchFake, AServerWithoutDateIsSearchedAndItsWindowsStillChecked)
{
    // A server older than DATE answers it 500: the window still ends in step, and a stray reply
    // inside it still shows, since the last overview is then read as DATE's answer.
    for (const bool withStray : {false, true}) {
        SCOPED_TRACE(withStray ? "stray after 4 of 5" : "in step");
        services.ClearEvents();
        const Steps rules = With({"on DATE => 500 What?"}, WindowRules(5, withStray ? 4 : 6));
        FakeNntpServer fake;
        ASSERT_TRUE(fake.Start(Served(rules)));
        const std::string name = withStray ? "Undated stray" : "Undated";
        Create(name, {{"a.b"}, "table"});
        RunSearch(name, false);
        EXPECT_EQ(fake.Finish(), "");
        if (withStray) {
            EXPECT_EQ(HistoryIds(name), (std::set<std::string>{"1@x", "2@x", "3@x", "4@x"}));
            EXPECT_EQ(Marker(name, "a.b"), "");
            EXPECT_TRUE(services.Logged(2, "DATE: reply for another command: 224 overview"));
        } else {
            EXPECT_EQ(HistoryIds(name), (std::set<std::string>{"1@x", "2@x", "3@x", "4@x", "5@x"}));
            EXPECT_EQ(Marker(name, "a.b"), "5");
            EXPECT_EQ(Status(name), "Search Finished: 5 new hits on last search");
        }
    }
}

TEST_F(NNTPSearchFake, AWindowWhoseEndNeverComesKeepsTheMarker)
{
    // The connection ends after the 423 and before DATE's reply: nothing shows that the 423
    // answered article 1, so the group is not done.
    const std::string xpat = std::string("< XPAT subject 1- ") + kTablePattern;
    FakeNntpServer fake;
    ASSERT_TRUE(
        fake.Start(With(With(kReadyAndProbed, {"< GROUP a.b", "> 211 3 1 3 a.b", xpat}),
                        With(Matches(1), {"< XOVER 1", "< DATE", "> 423 No such article", "close"}))));
    Create("Unended", {{"a.b"}, "table"});
    RunSearch("Unended", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(Marker("Unended", "a.b"), "");
    EXPECT_TRUE(services.Logged(2, "Connection to the news server was lost"));
    EXPECT_FALSE(HasEvent("no longer on the server"));
    for (const auto& e : services.Events())
        EXPECT_NE(e.type, 1) << e.text;
}

TEST_F(NNTPSearchFake, A480AfterTheLoginFailsTheGroupWithoutLoggingInAgain)
{
    // Servers that accept every login and still answer 480: one to every overview fetch, one to
    // everything (so the capability probes meet it). Each serves at most 50 commands, so a client
    // that keeps logging in is cut off rather than left running.
    const std::string xpat = std::string("< XPAT subject 1- ") + kTablePattern;
    const Steps acceptEveryLogin = {"on AUTHINFO USER => 381 pass", "on AUTHINFO PASS => 281 ok"};
    const Steps loggedInAndProbed =
        With({"> 200 fake ready", "< MODE READER", "> 200 reader ready", "< AUTHINFO USER joe", "> 381 pass",
              "< AUTHINFO PASS pw", "> 281 ok"},
             Steps(kReadyAndProbed.begin() + 3, kReadyAndProbed.end()));
    struct Case
    {
        const char* name;
        Steps steps;
        std::vector<std::string> groups;
        std::string cdMarker; // after the run (the run goes on to c.d when it has that group)
    };
    const std::vector<Case> cases = {
        {"480 to every XOVER",
         With(With(With(loggedInAndProbed, {"< GROUP a.b", "> 211 3 1 3 a.b", xpat}), Matches(3)),
              With(acceptEveryLogin,
                   {"on XOVER => 480 again", "on DATE => 111 20240101000000", "on GROUP c.d => 211 2 5 6 c.d",
                    "on XPAT => 221 none\\r\\n.", "serve 50 30000"})),
         {"a.b", "c.d"},
         "6"},
        {"480 to everything",
         With({"> 200 fake ready"}, With(acceptEveryLogin, {"on  => 480 again", "serve 50 30000"})),
         {"a.b"},
         ""},
    };
    AddServer("127.0.0.1", "joe", "pw");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.ClearEvents();
        FakeNntpServer fake;
        ASSERT_TRUE(fake.Start(c.steps));
        Create(c.name, {c.groups, "table"});
        RunSearch(c.name, false);
        EXPECT_EQ(fake.Finish(), "");
        std::size_t logins = 0;
        for (const auto& line : fake.Seen())
            logins += line.rfind("AUTHINFO USER ", 0) == 0;
        EXPECT_EQ(logins, 1u);
        EXPECT_EQ(Status(c.name),
                  "Search Finished: 0 new hits on last search: Authentication rejected: 480 again");
        EXPECT_TRUE(services.Logged(1, "Authentication rejected: 480 again"));
        EXPECT_EQ(Marker(c.name, "a.b"), "");
        EXPECT_EQ(Marker(c.name, "c.d"), c.cdMarker);
    }
}

TEST_F(NNTPSearchFake, ACommandThatWantsALoginWithoutAUserNameSaysSo)
{
    // A 480 with no user name stored: the command it answered asks for the credentials, the run
    // ends with that error whichever exchange met it, and the group keeps its marker.
    const std::string xpat = std::string("< XPAT subject 1- ") + kTablePattern;
    const std::string required = ": the server requires authentication; set the user name and password in "
                                 "the news server's properties";
    const std::string refused = "> 480 Authentication required";
    struct Case
    {
        const char* name;
        Steps steps;
        std::vector<std::string> groups;
        std::string command; // the one the text names
        std::string cdMarker = {};
    };
    const std::vector<Case> cases = {
        {"GROUP",
         With(kReadyAndProbed,
              {"< GROUP a.b", refused, "< GROUP c.d", "> 211 2 5 6 c.d",
               std::string("< XPAT subject 5- ") + kTablePattern, "> 221 none", "> .", "< QUIT"}),
         {"a.b", "c.d"},
         "GROUP a.b",
         "6"},
        {"capability probes",
         {"> 200 fake ready", "< MODE READER", "> 200 reader ready", "< LIST ACTIVE grouppatterntest",
          "< XHDR", "< XPAT", "< XOVER", "< LIST OVERVIEW.FMT", "< DATE", refused, refused, refused, refused,
          refused, refused, "< QUIT"},
         {"a.b"},
         "LIST ACTIVE grouppatterntest"},
        {"header search",
         With(kReadyAndProbed, {"< GROUP a.b", "> 211 3 1 3 a.b", xpat, refused, "< QUIT"}),
         {"a.b"},
         xpat.substr(2)},
        {"overview fetch",
         With(With(With(kReadyAndProbed, {"< GROUP a.b", "> 211 3 1 3 a.b", xpat}), Matches(2)),
              {"< XOVER 1", "< XOVER 2", "< DATE", refused, refused, kEnd, "< QUIT"}),
         {"a.b"},
         "XOVER 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunAgainst(c.steps, c.name, c.groups);
        const std::string text = c.command + required;
        EXPECT_TRUE(services.Logged(1, text));
        EXPECT_EQ(Status(c.name), "Search Finished: 0 new hits on last search: " + text);
        EXPECT_EQ(Marker(c.name, "a.b"), "");
        EXPECT_EQ(Marker(c.name, "c.d"), c.cdMarker);
    }
}

TEST_F(NNTPSearchFake, AMarkerBeyond63BitsIsResetWithAWarning)
{
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(With(kReadyAndProbed, {"< GROUP a.b", "> 211 3 1 3 a.b",
                                                  std::string("< XPAT subject 1- ") + kTablePattern,
                                                  "> 221 matches", "> .", "< QUIT"})));
    Create("Huge", {{"a.b"}, "table"});
    Set().FindSearch("Huge")->groups.SetMarker("a.b", "100000000000000000000000");
    RunSearch("Huge", false);
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_TRUE(services.Logged(2,
                                "The marker of a.b (100000000000000000000000) is not an article number; the "
                                "group is searched from its first article"));
    EXPECT_EQ(Marker("Huge", "a.b"), "3");
}

TEST_F(NNTPSearchFake, ARunThatCouldSearchNoGroupEndsWithTheFirstReason)
{
    // Refused GROUPs and header searches are logged group by group; when no group could be
    // searched at all, the status says why, as a refused connection's does. One group searched is
    // enough for a plain ending. Every group keeps its marker but a searched one.
    const std::string ab = "on GROUP a.b => 211 3 1 3 a.b", cd = "on GROUP c.d => 211 2 5 6 c.d";
    auto xpat = [](const char* start, const std::string& reply) {
        return std::string("on XPAT subject ") + start + "- " + kTablePattern + " => " + reply;
    };
    struct Case
    {
        const char* name;
        Steps steps;
        std::vector<std::string> groups;
        std::string reason; // "" for a plain ending
        std::string cdMarker = {};
    };
    const std::vector<Case> cases = {
        {"XPAT 502, then 503",
         Served({ab, xpat("1", "502 no searching here"), cd, xpat("5", "503 overloaded")}),
         {"a.b", "c.d"},
         "XPAT failed: 502 no searching here"},
        {"XPAT 501", Served({ab, xpat("1", "501 bad pattern")}), {"a.b"}, "XPAT failed: 501 bad pattern"},
        {"GROUP 411, then XPAT 502",
         Served({"on GROUP a.b => 411 no such group", cd, xpat("5", "502 no searching here")}),
         {"a.b", "c.d"},
         "GROUP not found: a.b"},
        {"GROUP 502",
         Served({"on GROUP => 502 Permission denied"}),
         {"a.b", "c.d"},
         "GROUP access denied: a.b"},
        {"no reply to GROUP",
         With(kReadyAndProbed, {"< GROUP a.b", "close"}),
         {"a.b", "c.d"},
         "Connection to the news server was lost"},
        {"one group searched",
         Served({ab, xpat("1", "502 no searching here"), cd, xpat("5", "221 none\\r\\n.")}),
         {"a.b", "c.d"},
         "",
         "6"},
        {"MODE READER 502",
         {"> 200 fake ready", "on  => 502 Reading not allowed", "serve 20 10000"},
         {"a.b"},
         "Connect failed: 502 Reading not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunAgainst(c.steps, c.name, c.groups);
        EXPECT_EQ(Status(c.name),
                  "Search Finished: 0 new hits on last search" + (c.reason.empty() ? "" : ": " + c.reason));
        if (!c.reason.empty()) {
            EXPECT_TRUE(HasEvent(c.reason));
        }
        EXPECT_EQ(Marker(c.name, "a.b"), "");
        EXPECT_EQ(Marker(c.name, "c.d"), c.cdMarker);
    }
}

TEST_F(NNTPSearchFake, AQuitOpensNoConnectionForTheSearchesStillWaiting)
{
    // Every connection count is held by a session the server keeps waiting at GROUP; the other
    // searches wait for a count. Quitting frees the counts one run after the other, and none of
    // the waiting searches may take one and connect.
    services.maxConnections = 2; // the semaphore made by this test's first set (one process a test)
    Set();
    ASSERT_NE(SearchSemaphore(), nullptr);
    const int counts = SearchSemaphore()->Available();
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start(With(With({"sessions"}, kReadyAndProbed), {"< GROUP a.b", "< QUIT"})));
    std::vector<std::string> names;
    for (int i = 0; i < counts + 8; ++i) {
        names.push_back("Waiting " + std::to_string(i));
        Create(names.back(), {{"a.b"}, "table"});
    }
    for (const auto& name : names)
        ASSERT_TRUE(Set().StartSearch(name.c_str()));
    auto atGroup = [&] {
        int n = 0;
        for (const auto& line : fake.Seen())
            n += line == "GROUP a.b";
        return n;
    };
    for (int i = 0; i < 6000 && atGroup() < counts; ++i) // a minute at most: a hang guard
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(atGroup(), counts);
    ASSERT_TRUE(fake.WaitAccepted(counts));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(fake.Accepted(), counts);

    set.reset(); // what quitting the program does
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(fake.Accepted(), counts);
    // Each run ended as stopped, the waiting ones too.
    for (const auto& name : names) {
        bool stopped = false;
        for (const auto& e : services.Events())
            stopped = stopped || (e.source == "NNTP News: " + name && e.type == 3 &&
                                  e.text == "Search Stopped: 0 new hits on last search");
        EXPECT_TRUE(stopped) << name;
    }
}

TEST_F(NNTPSearchFake, AStopOrAQuitEndsWithoutAnErrorEvent)
{
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "stop");
        services.ClearEvents();
        FakeNntpServer fake;
        ASSERT_TRUE(fake.Start(
            With(kReadyAndProbed,
                 {"< GROUP a.b", "> 211 3 1 3 a.b", std::string("< XPAT subject 1- ") + kTablePattern,
                  "> 221 matches", "> 1 a table", "> .", "< XOVER 1", "< DATE", "< QUIT"})));
        const std::string name = quit ? "Quit" : "Stop";
        Create(name, {{"a.b"}, "table"});
        ASSERT_TRUE(Set().StartSearch(name.c_str()));
        // The worker waits for the overview that never comes, once it asked all it asks: XOVER 1
        // and the DATE after it (the probe asked a DATE before).
        ASSERT_TRUE(PumpUntil([&] {
            const std::vector<std::string> seen = fake.Seen();
            return seen.size() >= 2 && seen[seen.size() - 2] == "XOVER 1" && seen.back() == "DATE";
        }));
        if (quit) {
            set.reset(); // what quitting the program does: stop every run and join it
        } else {
            ASSERT_TRUE(Set().StopSearch(name.c_str()));
            ASSERT_TRUE(WaitForEnd(name, false));
            EXPECT_EQ(Status(name), "Search Stopped: 0 new hits on last search");
        }
        EXPECT_EQ(fake.Finish(), "");
        for (const auto& e : services.Events())
            EXPECT_NE(e.type, 1) << e.text;
        EXPECT_TRUE(services.Logged(3, "Search Stopped: 0 new hits on last search"));
    }
}

} // namespace
