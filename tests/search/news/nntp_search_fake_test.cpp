// Error paths of a news-server run that INN cannot be made to show, against the scripted fake
// server of tests/peers/fake_nntp.py.

#include "search/FakeNntpServer.h"
#include "search/NNTPSearchHarness.h"

namespace {

using Steps = std::vector<std::string>;

Steps With(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Greeting, MODE READER and a probe that finds XPAT, XHDR and XOVER.
const Steps kReadyAndProbed = {"> 200 fake ready",
                               "< MODE READER",
                               "> 200 reader ready",
                               "< LIST ACTIVE grouppatterntest",
                               "> 215 list",
                               "> .",
                               "< XHDR",
                               "> 501 x",
                               "< XPAT",
                               "> 501 x",
                               "< XOVER",
                               "> 412 x",
                               "< LIST OVERVIEW.FMT",
                               "> 215 fmt",
                               "> Subject:",
                               "> From:",
                               "> Date:",
                               "> Message-ID:",
                               "> References:",
                               "> :bytes",
                               "> :lines",
                               "> ."};

const char* const kTablePattern = "*[Tt][Aa][Bb][Ll][Ee]*";

class NNTPSearchFake : public ::testing::Test, public NNTPSearchHarness
{
protected:
    void SetUp() override { AddServer("127.0.0.1"); }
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
                          ">> 1\\ta table\\tme\\t17 Jan 98\\t<one@x>\\t\\t10\\t1\\r\\n", "> .", "< GROUP c.d",
                          "sleep 3000", "> 211 0 0 0 c.d", "< QUIT"})));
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
    for (int i = 0; i < 500 && TempHome::Read(base + ".tmp").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(TempHome::Read(base + ".tmp").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(Set().SaveSearch(Set().FindSearch("Saved")));
    // Were the run killed now, the next one would search a.b again and find the hit.
    EXPECT_EQ(storedMarker("a.b"), "");
    EXPECT_TRUE(HistoryIds("Saved").empty());

    ASSERT_TRUE(WaitForEnd("Saved", false));
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(HistoryIds("Saved"), std::set<std::string>{"one@x"});
    EXPECT_EQ(storedMarker("a.b"), "3");
    EXPECT_EQ(Marker("Saved", "a.b"), "3");
}

} // namespace
