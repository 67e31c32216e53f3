// CNNTPClient against a scripted fake server: the replies a real INN will not give.
#include "search/news/NNTPClient.h"
#include "search/news/NNTPGroupIndex.h"
#include "tests/ThreadBlocked.h"
#include "tests/search/FakeNntpServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using Steps = std::vector<std::string>;

const Steps kReady = {"> 200 fake ready", "< MODE READER", "> 200 reader ready"};

// The DATE that ends every pipeline, and its reply.
const char* const kEndAsked = "< DATE";
const char* const kEnd = "> 111 20240101000000";

Steps With(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the fake with a script and connects an anonymous client to it.
struct Session
{
    FakeNntpServer fake;
    CNNTPClient client;
    int connectResult = -99;

    explicit Session(const Steps& steps, const std::string& user = "", const std::string& password = "")
    {
        EXPECT_TRUE(fake.Start(steps));
        connectResult = client.Connect("127.0.0.1", user, password);
    }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string EmptyTempFile()
{
    char name[] = "/tmp/qs_article_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    return name;
}

} // namespace

TEST(NntpFake, GreetingTable)
{
    struct Case
    {
        const char* name;
        Steps steps;
        int result;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"200", With(kReady, {"< QUIT"}), 0, "NNTP server ready: 200 fake ready"},
        {"201 no posting",
         {"> 201 fake ready, no posting", "< MODE READER", "> 201 reader", "< QUIT"},
         0,
         "NNTP server ready: 201 fake ready, no posting"},
        {"MODE READER unknown",
         {"> 200 hi", "< MODE READER", "> 500 What?", "< QUIT"},
         0,
         "NNTP server ready: 200 hi"},
        {"MODE READER refused",
         {"> 200 hi", "< MODE READER", "> 400 Service discontinued"},
         3,
         "Connect failed: 400 Service discontinued"},
        {"400",
         {"> 400 Service temporarily unavailable"},
         3,
         "Connect failed: 400 Service temporarily unavailable"},
        {"no greeting", {"close"}, 4, "Connect terminated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.steps);
        EXPECT_EQ(s.connectResult, c.result);
        EXPECT_EQ(s.client.StatusText(), c.status);
        if (c.result == 0)
            s.client.Quit();
        EXPECT_EQ(s.fake.Finish(), "");
    }
}

TEST(NntpFake, AuthenticationTable)
{
    struct Case
    {
        const char* name;
        Steps steps;
        int result;
        std::string status;
    };
    const Steps user = {"< AUTHINFO USER joe"};
    const std::vector<Case> cases = {
        {"381 then 281",
         With(kReady, {"< AUTHINFO USER joe", "> 381 more", "< AUTHINFO PASS s3cret", "> 281 ok", "< QUIT"}),
         0, "Authentication accepted: 281 ok"},
        {"281 at once", With(kReady, {"< AUTHINFO USER joe", "> 281 welcome", "< QUIT"}), 0,
         "Authentication accepted: 281 welcome"},
        {"482",
         With(kReady, {"< AUTHINFO USER joe", "> 381 more", "< AUTHINFO PASS s3cret", "> 482 rejected"}), -1,
         "NNTP server authentication failed for 127.0.0.1"},
        {"502", With(kReady, {"< AUTHINFO USER joe", "> 502 no way"}), -1,
         "NNTP server authentication failed for 127.0.0.1"},
        // One PASS per USER: a second 381 is a failure, not a loop.
        {"381 loop",
         With(kReady, {"< AUTHINFO USER joe", "> 381 more", "< AUTHINFO PASS s3cret", "> 381 more"}), -1,
         "NNTP server authentication failed for 127.0.0.1"},
        {"closed", With(kReady, {"< AUTHINFO USER joe", "close"}), -1,
         "NNTP server authentication failed for 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.steps, "joe", "s3cret");
        EXPECT_EQ(s.connectResult, c.result);
        EXPECT_EQ(s.client.StatusText(), c.status);
        if (c.result == 0)
            s.client.Quit();
        EXPECT_EQ(s.fake.Finish(), "");
    }
}

TEST(NntpFake, AuthenticateResultCodes)
{
    struct Case
    {
        const char* reply;
        int result;
        std::string status;
    };
    for (const Case& c :
         {Case{"502 no", 2, "No permission: 502 no"}, Case{"482 bad", 4, "Authentication rejected: 482 bad"},
          Case{"481 bad", 4, "Authentication rejected: 481 bad"},
          Case{"999 odd", 2, "Unexpected server response: 999 odd"}}) {
        SCOPED_TRACE(c.reply);
        Session s(With(kReady, {"< AUTHINFO USER joe", "> 381 pass", "< AUTHINFO PASS pw",
                                std::string("> ") + c.reply, "< QUIT"}));
        ASSERT_EQ(s.connectResult, 0);
        EXPECT_EQ(s.client.Authenticate("joe", "pw"), c.result);
        EXPECT_EQ(s.client.StatusText(), c.status);
        s.client.Quit();
        EXPECT_EQ(s.fake.Finish(), "");
    }
}

namespace {

// A client that keeps joe's credentials from a connection that logged in with them, for a second
// connection to the fake that plays steps without logging in at first.
struct StoredCredentials
{
    FakeNntpServer first;
    CNNTPClient client;
    FakeNntpServer fake;

    explicit StoredCredentials(const Steps& steps)
    {
        EXPECT_TRUE(first.Start(With(kReady, {"< AUTHINFO USER joe", "> 281 ok", "< QUIT"})));
        EXPECT_EQ(client.Connect("127.0.0.1", "joe", "pw"), 0);
        client.Quit();
        EXPECT_EQ(first.Finish(), "");
        EXPECT_TRUE(fake.Start(steps));
        EXPECT_EQ(client.Connect("127.0.0.1", "", ""), 0);
    }
};

} // namespace

TEST(NntpFake, Reply480AuthenticatesOnlyWithCredentials)
{
    {
        // 480 to GROUP logs in and repeats GROUP. Once a login succeeded on the connection, a 480
        // is a refusal of these credentials: no second login.
        StoredCredentials s(
            With(kReady, {"< GROUP a.b", "> 480 Authentication required", "< AUTHINFO USER joe", "> 381 pass",
                          "< AUTHINFO PASS pw", "> 281 ok", "< GROUP a.b", "> 211 3 1 3 a.b", "< GROUP c.d",
                          "> 480 not for you", "< GROUP e.f", "> 480 Authentication required",
                          "> 480 still not", "< QUIT"}));
        EXPECT_EQ(s.client.SelectGroup("a.b"), 211);
        EXPECT_EQ(s.client.LastArticle(), "3");
        EXPECT_EQ(s.client.SelectGroup("c.d"), 480);
        EXPECT_EQ(s.client.StatusText(), "Authentication rejected: 480 not for you");
        EXPECT_EQ(s.client.SelectGroup("e.f"), 480);
        EXPECT_EQ(s.client.StatusText(), "Authentication rejected: 480 Authentication required");
        s.client.Quit();
        EXPECT_EQ(s.fake.Finish(), "");
    }
    {
        // Without a user name, whatever command met the 480 asks for one, in place of the
        // greeting a fetch adds its failure to.
        const std::string required =
            ": the server requires authentication; set the user name and password in the news server's "
            "properties";
        const std::string article = EmptyTempFile();
        Session s(With(kReady, {"< GROUP a.b", "> 480 Authentication required", "< ARTICLE <a@b>",
                                "> 480 Authentication required", "< LIST", "> 480 Authentication required",
                                "< QUIT"}));
        ASSERT_EQ(s.connectResult, 0);
        EXPECT_EQ(s.client.SelectGroup("a.b"), 480);
        EXPECT_EQ(s.client.StatusText(), "GROUP a.b" + required);
        EXPECT_EQ(s.client.FetchArticle("a@b", article), -1);
        EXPECT_EQ(s.client.StatusText(), "ARTICLE <a@b>" + required);
        CNNTPGroupIndex groups;
        EXPECT_EQ(s.client.ListGroups(groups), -1);
        EXPECT_EQ(s.client.StatusText(), "LIST" + required);
        s.client.Quit();
        EXPECT_EQ(s.fake.Finish(), "");
        std::remove(article.c_str());
    }
}

TEST(NntpFake, ProbeMatrix)
{
    struct Case
    {
        const char* name;
        std::string listActive, xhdr, xpat, xover;
        bool result, xpatUsable, xhdrUsable, xoverUsable;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"all known", "215 list", "501 syntax", "501 syntax", "412 no group", true, true, true, true, ""},
        {"xpat unknown", "215 list", "501 syntax", "500 what", "412 no group", true, false, true, true,
         " XPAT:500 what"},
        {"420 and 2xx prove", "412 no group", "420 no article", "221 follows", "224 follows", true, true,
         true, true, ""},
        // 502 (or 480 without credentials) says nothing about the command existing.
        {"502 is not support", "215 list", "502 denied", "502 denied", "502 denied", false, false, false,
         false,
         "Required command(s) not supported by server:  XHDR:502 denied XPAT:502 denied XOVER:502 denied"},
        {"neither", "500 what", "500 what", "500 what", "500 what", false, false, false, false,
         "Required command(s) not supported by server: LIST ACTIVE:500 what XHDR:500 what XPAT:500 what "
         "XOVER:500 "
         "what"},
    };
    auto block = [](const std::string& reply) {
        Steps s{"> " + reply};
        if (reply[0] == '2')
            s.push_back("> .");
        return s;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Steps steps = kReady;
        steps.push_back("< LIST ACTIVE grouppatterntest");
        // The empty list and its "." line come in a separate write: the probe must wait for them.
        steps = With(steps, c.listActive[0] == '2' ? Steps{"> " + c.listActive, "sleep 50", "> ."}
                                                   : Steps{"> " + c.listActive});
        steps = With(With(steps, {"< XHDR"}), block(c.xhdr));
        steps = With(With(steps, {"< XPAT"}), block(c.xpat));
        steps = With(With(steps, {"< XOVER"}), block(c.xover));
        steps = With(steps, {"< LIST OVERVIEW.FMT", "> 215 fmt",
                             "> Subject:", "> From:", "> Date:", "> Message-ID:", "> References:", "> :bytes",
                             "> :lines", "> .", kEndAsked, kEnd, "< QUIT"});
        Session s(steps);
        ASSERT_EQ(s.connectResult, 0);
        EXPECT_EQ(s.client.ProbeCapabilities(), c.result);
        EXPECT_EQ(s.client.IsXPATUsable(), c.xpatUsable);
        EXPECT_EQ(s.client.IsXHDRUsable(), c.xhdrUsable);
        EXPECT_EQ(s.client.IsXOVERUsable(), c.xoverUsable);
        EXPECT_EQ(s.client.StatusText(), c.status);
        s.client.Quit();
        EXPECT_EQ(s.fake.Finish(), "");
    }
}

TEST(NntpFake, ProbeRefusesShortOverviewFormat)
{
    Session s(With(kReady, {"< LIST ACTIVE grouppatterntest",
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
                            "> Bytes:",
                            "> .",
                            kEndAsked,
                            kEnd,
                            "< QUIT"}));
    ASSERT_EQ(s.connectResult, 0);
    EXPECT_FALSE(s.client.ProbeCapabilities());
    EXPECT_EQ(s.client.StatusText(),
              "Nonstandard article overview format: Subject:From:Date:Message-ID:References:Bytes:");
    s.client.Quit();
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, SearchCommandsAndCounting)
{
    // XPAT: escaped wildcards, case folding, each (word, article) pair once, any/all.
    Session s(With(kReady, {"< XPAT subject 1200- *[Tt][Aa][Bb][Ll][Ee]*", "> 221 follows", "> 12 Table",
                            "> 3 table", "> .", "< XPAT subject 1- *a\\*b\\?*", "> 221 follows", "> 7 a*b?",
                            "> .", "< XPAT subject 1- *\\[x\\]\\\\*", "> 221 follows", "> .",
                            // two words, all must match; the server names 5 twice for "foo"
                            "< XPAT from 1- *foo*", "> 221 follows", "> 5 foo", "> 5 foo", "> 9 foo", "> .",
                            "< XPAT from 1- *bar*", "> 221 follows", "> 9 bar", "> 10 bar", "> .",
                            "< XPAT from 1- *foo*", "> 221 follows", "> 5 foo", "> 5 foo", "> 9 foo", "> .",
                            "< XPAT from 1- *bar*", "> 221 follows", "> 9 bar", "> 10 bar", "> .",
                            "< XPAT subject 1- *x*", "> 503 overview failure", "< QUIT"}));
    ASSERT_EQ(s.connectResult, 0);
    s.client.SetCapabilities(true, true, true);
    EXPECT_EQ(s.client.SearchHeader("subject", "  table ", "1200-", true, false), 221);
    EXPECT_EQ(s.client.ReplyList(), (std::vector<std::string>{"12", "3"})); // server order
    EXPECT_EQ(s.client.SearchHeader("subject", "a*b?", "1-", false, false), 221);
    EXPECT_EQ(s.client.ReplyList(), std::vector<std::string>{"7"});
    EXPECT_EQ(s.client.SearchHeader("subject", "[x]\\", "1-", false, false), 221);
    EXPECT_TRUE(s.client.ReplyList().empty());
    EXPECT_EQ(s.client.SearchHeader("from", "foo bar", "1-", false, false), 221);
    EXPECT_EQ(s.client.ReplyList(), std::vector<std::string>{"9"});
    EXPECT_EQ(s.client.SearchHeader("from", "foo bar foo", "1-", false, true), 221);
    EXPECT_EQ(s.client.ReplyList(), (std::vector<std::string>{"5", "9", "10"}));
    EXPECT_EQ(s.client.SearchHeader("subject", "x", "1-", false, false), 503);
    EXPECT_EQ(s.client.StatusText(), "XPAT failed: 503 overview failure");
    EXPECT_EQ(s.client.SearchHeader("subject", "   ", "1-", false, false), 0); // nothing sent
    s.client.Quit();
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, XhdrMatchesLocally)
{
    // An empty line inside the block does not end it.
    const Steps xhdr = {"< XHDR subject 1-",
                        "> 221 follows",
                        "> 1 Table talk",
                        "> 2 round table",
                        ">",
                        "> 3 TABLE and chairs",
                        "> 4 chairs only",
                        "> ."};
    Session s(With(kReady, With(xhdr, With(xhdr, With(xhdr, {"< QUIT"})))));
    ASSERT_EQ(s.connectResult, 0);
    s.client.SetCapabilities(false, true, true);
    EXPECT_EQ(s.client.SearchHeader("subject", "Table", "1-", false, false), 221);
    EXPECT_EQ(s.client.ReplyList(), std::vector<std::string>{"1"});
    EXPECT_EQ(s.client.SearchHeader("subject", "Table", "1-", true, false), 221);
    EXPECT_EQ(s.client.ReplyList(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(s.client.SearchHeader("subject", "table chairs", "1-", true, false), 221);
    EXPECT_EQ(s.client.ReplyList(), std::vector<std::string>{"3"});
    s.client.Quit();
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, GroupOverviewAndLists)
{
    const std::string longLine = "77\t" + std::string(3000, 's') + "\tFrom\tDate\t<id@x>\t\t10\t1";
    Session s(With(kReady, {"< GROUP no.such",
                            "> 411 No such group",
                            "< GROUP a.b",
                            "> 211 5 10 14 a.b",
                            "< XOVER 77",
                            kEndAsked,
                            "> 224 follows",
                            "> " + longLine,
                            "> .",
                            kEnd,
                            "< XOVER 78",
                            kEndAsked,
                            "> 224 follows",
                            "> .",
                            kEnd,
                            "< HEAD 78",
                            kEndAsked,
                            "> 423 No such article",
                            kEnd,
                            "< HEAD 79",
                            kEndAsked,
                            "> 221 79 <h@x> head",
                            "> Subject: hi",
                            "> ..dots",
                            "> .",
                            kEnd,
                            "< LIST",
                            "> 215 list",
                            "> a.b 14 10 y",
                            "> c.d 3 1 m",
                            "> A.B 9 1 y",
                            "> a.b 14 10 y",
                            "> .",
                            "< LIST",
                            "> 215 list",
                            "> a.b 14 10 y",
                            "close"}));
    ASSERT_EQ(s.connectResult, 0);
    EXPECT_EQ(s.client.SelectGroup("no.such"), -1);
    EXPECT_EQ(s.client.StatusText(), "GROUP not found: no.such");
    EXPECT_EQ(s.client.SelectGroup("a.b"), 211);
    EXPECT_EQ(s.client.Group(), "a.b");
    EXPECT_EQ(s.client.ArticleCount(), "5");
    EXPECT_EQ(s.client.FirstArticle(), "10");
    EXPECT_EQ(s.client.LastArticle(), "14");
    s.client.SetCapabilities(true, true, true);
    EXPECT_EQ(s.client.FetchOverview("77"), 0);
    EXPECT_EQ(s.client.ReplyList(), std::vector<std::string>{longLine});
    EXPECT_EQ(s.client.FetchOverview("78"), CNNTPClient::kGone); // 224 without a line, then 423 to HEAD
    s.client.SetCapabilities(true, true, false);
    EXPECT_EQ(s.client.FetchOverview("79"), 0);
    EXPECT_EQ(s.client.ReplyList(), (std::vector<std::string>{"Subject: hi", ".dots"}));
    CNNTPGroupIndex groups;
    EXPECT_EQ(s.client.ListGroups(groups), 0);
    // Each name once, as first listed; a name in other case is another group.
    EXPECT_EQ(groups.Names(), (std::vector<std::string>{"a.b", "c.d", "A.B"}));
    // A list cut short is a failure, never a short list.
    EXPECT_EQ(s.client.ListGroups(groups), -1);
    EXPECT_TRUE(groups.IsEmpty());
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, ArticleCopyIsByteExactAndNeedsItsEnd)
{
    const std::string path = EmptyTempFile();
    const std::string longBody(100000, 'L');
    Session s(With(kReady, {"< ARTICLE <a@x>",
                            "> 220 0 <a@x> article",
                            "> Subject: dots",
                            ">",
                            "> ..one dot",
                            "> ...two",
                            "> .. ",
                            "> " + longBody,
                            ">> mid\\rline CR\\r\\n",
                            "> .. not the end",
                            ">",
                            "> .",
                            "< ARTICLE <nofile@x>",
                            "> 220 0 <nofile@x> article",
                            "> Subject: x",
                            ">",
                            "> ..body",
                            "> .",
                            "< ARTICLE <missing@x>",
                            "> 430 No such article",
                            "< ARTICLE <cut@x>",
                            "> 220 0 <cut@x> article",
                            "> Subject: cut",
                            ">> partial line",
                            "close"}));
    ASSERT_EQ(s.connectResult, 0);
    EXPECT_EQ(s.client.FetchArticle("a@x", path), 0);
    const std::string want = "Subject: dots\r\n\r\n.one dot\r\n..two\r\n. \r\n" + longBody +
                             "\r\nmid\rline CR\r\n. not the end\r\n\r\n";
    const std::string got = ReadFile(path);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "article file differs from the article sent";
    // No file to write to: the article is still read to its end, so the next reply is in step.
    EXPECT_EQ(s.client.FetchArticle("nofile@x", "/nonexistent-dir/article"), -1);
    EXPECT_EQ(s.client.StatusText(), "NNTP server ready: 200 fake readyUnable to open cache file");
    EXPECT_EQ(s.client.FetchArticle("missing@x", path), -1);
    EXPECT_EQ(s.client.StatusText(), "NNTP server ready: 200 fake readyUnable to open cache fileFailed to "
                                     "get article: 430 No such article");
    EXPECT_EQ(s.client.FetchArticle("cut@x", path), -1);
    EXPECT_EQ(ReadFile(path), "");                              // never a partial article
    EXPECT_EQ(s.client.FetchArticle("bad>\r\nQUIT", path), -1); // nothing sent
    EXPECT_EQ(s.fake.Finish(), "");
    std::remove(path.c_str());
}

TEST(NntpFake, OnlyADotWithCrLfEndsADataBlock)
{
    // A server that mixes line ends sends "." and a bare LF inside its data blocks: every reader
    // takes it for a line and reads on to the "." CR LF line, so the next command gets its own
    // reply. An article whose only end is such a line is cut short, never whole.
    const std::string path = EmptyTempFile();
    Session s(With(kReady, {"< ARTICLE <a@x>",
                            "> 220 0 <a@x> article",
                            "> Subject: s",
                            ">",
                            ">> .\\n",
                            "> after",
                            "> .",
                            "< XPAT subject 1- *x*",
                            "> 221 matches",
                            "> 1 x",
                            ">> .\\n",
                            "> 2 x",
                            "> .",
                            "< LIST",
                            "> 215 list",
                            "> a.b 1 1 y",
                            ">> .\\n",
                            "> c.d 1 1 y",
                            "> .",
                            "< ARTICLE <cut@x>",
                            "> 220 0 <cut@x> article",
                            "> Subject: s",
                            ">",
                            "> body",
                            ">> .\\n",
                            "close"}));
    ASSERT_EQ(s.connectResult, 0);
    s.client.SetCapabilities(true, true, true);
    EXPECT_EQ(s.client.FetchArticle("a@x", path), 0);
    EXPECT_EQ(ReadFile(path), "Subject: s\r\n\r\n\nafter\r\n");
    EXPECT_EQ(s.client.SearchHeader("subject", "x", "1-", false, false), 221);
    EXPECT_EQ(s.client.ReplyList(), (std::vector<std::string>{"1", "2"}));
    CNNTPGroupIndex groups;
    EXPECT_EQ(s.client.ListGroups(groups), 0);
    EXPECT_EQ(groups.Names(), (std::vector<std::string>{"a.b", "c.d"}));
    EXPECT_EQ(s.client.FetchArticle("cut@x", path), -1);
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(s.fake.Finish(), "");
    std::remove(path.c_str());
}

TEST(NntpFake, SilentServerTimesOut)
{
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start({"silent"}));
    CNNTPClient client;
    client.Socket().SetTimeouts(5000, 300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Connect("127.0.0.1", "", ""), 4);
    EXPECT_EQ(client.StatusText(), "Connect terminated");
    // After the read time-out, not when the server gives up waiting for a close (30 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(fake.Finish(), "");
}

TEST(NntpFake, ADrippedGreetingTimesOutLikeSilence)
{
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start({"drip 100 200 a greeting that arrives one byte at a time"}));
    CNNTPClient client;
    client.Socket().SetTimeouts(5000, 400);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Connect("127.0.0.1", "", ""), 4);
    EXPECT_EQ(client.StatusText(), "Connect terminated");
    // After the read time-out, not when the whole greeting is there (4.8 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(fake.Finish(), "");
}

TEST(NntpFake, ArticleNumbersAreReadWholeAndMalformedEntriesSkipped)
{
    Session s(With(kReady, {"< GROUP a.b", "> 211 3 1 100000000000000000000000 a.b", "< GROUP a.b",
                            "> 211 3 1 9223372036854775807 a.b", "< GROUP c.d", "> 211 3 0001 0003 c.d",
                            "< XPAT subject 1- *x*", "> 221 follows", "> 1 x", ">> 2\\rx\\r\\n", "> 3 x",
                            "> 92233720368547758070 x", "> 0003 x again", "> .", "< QUIT"}));
    ASSERT_EQ(s.connectResult, 0);
    EXPECT_EQ(s.client.SelectGroup("a.b"), -1); // beyond 63 bits: refused, never cut short
    EXPECT_EQ(s.client.StatusText(),
              "GROUP a.b: invalid server response: 211 3 1 100000000000000000000000 a.b");
    EXPECT_EQ(s.client.SelectGroup("a.b"), 211);
    EXPECT_EQ(s.client.LastArticle(), "9223372036854775807");
    EXPECT_EQ(s.client.SelectGroup("c.d"), 211);
    EXPECT_EQ(s.client.FirstArticle(), "1");
    s.client.SetCapabilities(true, true, true);
    EXPECT_EQ(s.client.SearchHeader("subject", "x", "1-", false, false), 221);
    EXPECT_EQ(s.client.ReplyList(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(s.client.SkippedEntryCount(), 2u);
    EXPECT_EQ(s.client.SkippedEntries(), (std::vector<std::string>{"2 x", "92233720368547758070 x"}));
    s.client.Quit();
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, RepliesWithoutTheirEndAreBounded)
{
    {
        // A search of articles 1-3 cannot name more than those and what arrives meanwhile.
        Session s(With(kReady, {"< GROUP a.b", "> 211 3 1 3 a.b", "< XPAT subject 1- *x*", "> 221 follows",
                                "flood 5000 1 x"}));
        ASSERT_EQ(s.connectResult, 0);
        ASSERT_EQ(s.client.SelectGroup("a.b"), 211);
        s.client.SetCapabilities(true, true, true);
        EXPECT_EQ(s.client.SearchHeader("subject", "x", "1-", false, false), -1);
        EXPECT_EQ(s.client.StatusText(), "XPAT failed: reply longer than 1003 lines");
        EXPECT_TRUE(s.client.ReplyList().empty());
        EXPECT_FALSE(s.client.Socket().IsConnected()); // the rest would be read as the next reply
        EXPECT_EQ(s.fake.Finish(), "");
    }
    {
        // The overview of one article is one line.
        Session s(With(
            kReady, {"< XOVER 7", kEndAsked, "> 224 follows", "flood 10 7\\ta\\tb\\tc\\t<d@x>\\t\\t1\\t1"}));
        ASSERT_EQ(s.connectResult, 0);
        s.client.SetCapabilities(true, true, true);
        EXPECT_EQ(s.client.FetchOverview("7"), -1);
        EXPECT_FALSE(s.client.Socket().IsConnected());
        EXPECT_EQ(s.fake.Finish(), "");
    }
    {
        // A group list: 64 MiB at the most.
        Session s(With(kReady, {"< LIST", "> 215 list", "flood 70000 a.b 1 1 y" + std::string(1000, ' ')}));
        ASSERT_EQ(s.connectResult, 0);
        CNNTPGroupIndex groups;
        EXPECT_EQ(s.client.ListGroups(groups), -1);
        EXPECT_TRUE(groups.IsEmpty());
        EXPECT_NE(s.client.StatusText().find("Failed to get group list (reply larger than 67108864 bytes)"),
                  std::string::npos)
            << s.client.StatusText();
        EXPECT_EQ(s.fake.Finish(), "");
    }
}

TEST(NntpFake, QuitFromAnotherThreadWakesBlockedRead)
{
    Session s(With(kReady, {"< GROUP a.b", "< QUIT"}));
    ASSERT_EQ(s.connectResult, 0);
    int result = 0;
    std::atomic<pid_t> tid{0};
    std::thread worker([&] {
        tid = ::gettid();
        result = s.client.SelectGroup("a.b");
    });
    // The quit comes once the worker asked and waits for the reply that never comes.
    EXPECT_TRUE(s.fake.WaitSeen("GROUP a.b"));
    while (tid == 0)
        std::this_thread::yield();
    EXPECT_TRUE(qs_test::WaitUntilBlockedIn(tid, {SYS_recvfrom, SYS_poll, SYS_ppoll}));
    auto start = std::chrono::steady_clock::now();
    s.client.Quit();
    worker.join();
    EXPECT_EQ(result, -1);
    // Woken at once, not after the read time-out (two minutes).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, SendAfterPeerClosedFailsWithoutKillingTheProcess)
{
    Session s(With(kReady, {"close"}));
    ASSERT_EQ(s.connectResult, 0);
    EXPECT_EQ(s.fake.Finish(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The first send may still be accepted by the kernel; the reset then makes the next one fail
    // with EPIPE, which must not raise SIGPIPE.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.client.SelectGroup("a.b"), -1);
    EXPECT_EQ(s.client.Socket().SendText("x\r\n"), -1);
}

namespace {

Steps Overview(const std::string& number)
{
    return {"> 224 overview",
            ">> " + number + "\\ta table\\tme\\t17 Jan 98\\t<" + number + "@x>\\t\\t10\\t1\\r\\n", "> ."};
}

using Step = CNNTPClient::FetchStep;

// What FetchOverviews handed over: (index, HEAD's reply, result).
using Fetched = std::vector<std::tuple<std::size_t, bool, int>>;

} // namespace

TEST(NntpFake, TheFakeServesItsCountOfCommandsAndNoMore)
{
    // The bound that cuts off a client that keeps asking (a login loop) lets one that asks
    // exactly that often quit.
    const Steps served = With(kReady, {"on GROUP => 211 1 1 1 a.b", "serve 2 30000"});
    for (int asked : {2, 3}) {
        SCOPED_TRACE(asked);
        Session s(served);
        ASSERT_EQ(s.connectResult, 0);
        for (int i = 0; i < asked; ++i)
            EXPECT_EQ(s.client.SelectGroup("a.b"), i < 2 ? 211 : -1);
        s.client.Quit();
        const std::string complaint = s.fake.Finish();
        EXPECT_EQ(complaint, asked == 2 ? "" : "fake_nntp: client still asking after 2 commands\n");
    }
}

TEST(NntpFake, ProbesGoOutTogether)
{
    // All five probes, and the DATE that ends them, are sent before the first reply; a server
    // without LIST OVERVIEW.FMT keeps the standard positions.
    Session s(With(kReady, {"< LIST ACTIVE grouppatterntest", "< XHDR", "< XPAT", "< XOVER",
                            "< LIST OVERVIEW.FMT", kEndAsked, "> 215 list", "> .", "> 501 x", "> 501 x",
                            "> 412 x", "> 500 what", kEnd, "< QUIT"}));
    ASSERT_EQ(s.connectResult, 0);
    EXPECT_TRUE(s.client.ProbeCapabilities());
    EXPECT_TRUE(s.client.IsXPATUsable() && s.client.IsXHDRUsable() && s.client.IsXOVERUsable());
    s.client.Quit();
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, AStopInsideAWindowEndsItAtTheNextReply)
{
    // The replies to all three fetches come in one write; after the stop (QUIT from another
    // thread in a run) the third is not handed over, although it has arrived.
    std::string replies;
    for (const char* n : {"1", "2", "3"})
        replies += std::string("224 overview\\r\\n") + n + "\\ta table\\tme\\t17 Jan 98\\t<" + n +
                   "@x>\\t\\t10\\t1\\r\\n.\\r\\n";
    Session s(With(kReady, {"< XOVER 1", "< XOVER 2", "< XOVER 3", kEndAsked, ">> " + replies, "< QUIT"}));
    ASSERT_EQ(s.connectResult, 0);
    s.client.SetCapabilities(true, true, true);
    Fetched fetched;
    s.client.FetchOverviews({"1", "2", "3"}, [&](std::size_t i, bool head, int rc) {
        fetched.emplace_back(i, head, rc);
        if (i == 1)
            s.client.Quit();
        return rc == 0 ? Step::Next : Step::Stop;
    });
    EXPECT_EQ(fetched, (Fetched{{0, false, 0}, {1, false, 0}, {2, false, -1}}));
    EXPECT_EQ(s.client.ReplyLine(), "");
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, A480InsideAWindowAuthenticatesAndAsksAgainOnce)
{
    // The replies after the 480 answer commands sent before the login: they are asked for again.
    // After that login a 480 is handed over as the refusal it is, and nothing logs in again.
    Steps steps = With(kReady, {"< XOVER 1", "< XOVER 2", "< XOVER 3", kEndAsked});
    steps = With(With(steps, Overview("1")),
                 {"> 480 again", "> 480 again", "> 480 again", "< AUTHINFO USER joe", "> 381 pass",
                  "< AUTHINFO PASS pw", "> 281 ok", "< XOVER 2", "< XOVER 3", kEndAsked});
    steps = With(
        With(With(steps, Overview("2")), Overview("3")),
        {kEnd, "< XOVER 4", "< XOVER 5", kEndAsked, "> 480 again", "> 480 again", "> 480 again", "< QUIT"});
    StoredCredentials s(steps);
    s.client.SetCapabilities(true, true, true);
    Fetched fetched;
    std::vector<std::string> lines;
    s.client.FetchOverviews({"1", "2", "3"}, [&](std::size_t i, bool head, int rc) {
        fetched.emplace_back(i, head, rc);
        lines.push_back(s.client.ReplyList().empty() ? "" : s.client.ReplyList().front().substr(0, 2));
        return Step::Next;
    });
    EXPECT_EQ(fetched, (Fetched{{0, false, 0}, {1, false, 0}, {2, false, 0}}));
    EXPECT_EQ(lines, (std::vector<std::string>{"1\t", "2\t", "3\t"}));
    fetched.clear();
    s.client.FetchOverviews({"4", "5"}, [&](std::size_t i, bool head, int rc) {
        fetched.emplace_back(i, head, rc);
        return Step::Next;
    });
    EXPECT_EQ(fetched, (Fetched{{0, false, -1}, {1, false, -1}}));
    EXPECT_EQ(s.client.ReplyLine(), "480 again");
    EXPECT_EQ(s.client.StatusText(), "Authentication rejected: 480 again");
    s.client.Quit();
    EXPECT_EQ(s.fake.Finish(), "");
}

TEST(NntpFake, AReplyForAnotherArticleIsAProtocolError)
{
    // Each reply is checked against the article asked for: the overview line's number, the
    // number and message-id of a HEAD's 221. A mismatch gives kOutOfStep, closes the connection
    // and ends the fetches, whatever the caller says.
    const std::string head = "> Subject: s";
    struct Case
    {
        const char* name;
        bool xover;
        Steps replies; // to "XOVER 7" or "HEAD 7"
        int result;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"overview of 7", true, Overview("7"), 0, ""},
        {"leading zeroes",
         true,
         {"> 224 overview", ">> 007\\ts\\tme\\td\\t<7@x>\\t\\t1\\t1\\r\\n", "> ."},
         0,
         ""},
        {"overview of 6", true, Overview("6"), CNNTPClient::kOutOfStep,
         "XOVER 7: reply for another article: 6 a table me 17 Jan 98 <6@x>  10 1"},
        {"head of 7", false, {"> 221 7 <7@x>", head, "> Message-ID: <7@x>", "> ."}, 0, ""},
        {"head of 6",
         false,
         {"> 221 6 <6@x>", head, "> Message-ID: <6@x>", "> ."},
         CNNTPClient::kOutOfStep,
         "HEAD 7: reply for another article: 221 6 <6@x>"},
        {"head naming another id",
         false,
         {"> 221 7 <7@x>", head, "> Message-ID: <6@x>", "> ."},
         CNNTPClient::kOutOfStep,
         "HEAD 7: reply for another article: 221 7 <7@x>"},
        // The header's id is its "<...>" token; one line of several naming it is enough.
        {"head with a comment after its id",
         false,
         {"> 221 7 <7@x>", head, "> Message-ID: <7@x> (from the feed)", "> ."},
         0,
         ""},
        {"head with two message-id lines",
         false,
         {"> 221 7 <7@x>", head, "> Message-ID: <7@x>", "> message-id:   <old@x>", "> ."},
         0,
         ""},
        {"head whose message-id lines all name others",
         false,
         {"> 221 7 <7@x>", head, "> Message-ID: <6@x> (7@x)", "> Message-ID: <old@x>", "> ."},
         CNNTPClient::kOutOfStep,
         "HEAD 7: reply for another article: 221 7 <7@x>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string command = c.xover ? "< XOVER " : "< HEAD ";
        const Steps second = c.xover ? Overview("8") : Steps{"> 221 8 <8@x>", head, "> ."};
        Steps steps = With(With(kReady, {command + "7", command + "8", kEndAsked}), c.replies);
        if (c.result == 0)
            steps = With(With(steps, second), {kEnd, "< QUIT"});
        Session s(steps);
        ASSERT_EQ(s.connectResult, 0);
        s.client.SetCapabilities(true, true, c.xover);
        Fetched fetched;
        s.client.FetchOverviews({"7", "8"}, [&](std::size_t i, bool h, int rc) {
            fetched.emplace_back(i, h, rc);
            return Step::Next;
        });
        const Fetched want =
            c.result == 0 ? Fetched{{0, false, 0}, {1, false, 0}} : Fetched{{0, false, c.result}};
        EXPECT_EQ(fetched, want);
        EXPECT_EQ(s.client.StatusText(), c.status);
        EXPECT_EQ(s.client.Socket().IsConnected(), c.result == 0);
        s.client.Quit();
        EXPECT_EQ(s.fake.Finish(), "");
    }
}

TEST(NntpFake, ALostConnectionIsNotReadAsTheLastReply)
{
    Session s(With(kReady, {"< XOVER 1", kEndAsked, "> 423 No such article", kEnd, "< XOVER 2", "close"}));
    ASSERT_EQ(s.connectResult, 0);
    s.client.SetCapabilities(true, true, true);
    EXPECT_EQ(s.client.FetchOverview("1"), CNNTPClient::kGone);
    EXPECT_EQ(s.client.ReplyLine(), "423 No such article");
    EXPECT_EQ(s.client.FetchOverview("2"), -1);
    EXPECT_EQ(s.client.ReplyLine(), "");
    EXPECT_EQ(s.fake.Finish(), "");
}

namespace {

// A server that lets the commands pile up for a while before it answers any, then answers each
// XOVER with a long overview line (a HEAD with a short header, a DATE), one command at a time with
// blocking writes. A client that sent
// without bound, or that waited in a send while the server waits in its own, would hang here.
class PilingServer
{
public:
    // A hundred commands: what a client that does not wait for each reply sends at once.
    static constexpr std::size_t kPiledAtLeast = 100 * std::string_view("XOVER 100\r\n").size();

    // The first reply waits until the client sent pileAtLeast bytes of commands.
    explicit PilingServer(std::size_t lineBytes, std::size_t pileAtLeast = kPiledAtLeast)
        : m_lineBytes(lineBytes), m_pileAtLeast(pileAtLeast)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listen, 1) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PilingServer()
    {
        Join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    // Waits for the server to end (after the client's QUIT): only then are its counts final.
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::size_t piledBytes = 0; // what the client sent before the first reply
    std::size_t answered = 0;   // XOVER and HEAD commands
    std::size_t dated = 0;      // DATE commands

private:
    void Serve()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        std::string buffer, line;
        auto readLine = [&] {
            std::size_t end;
            while ((end = buffer.find("\r\n")) == std::string::npos) {
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return false;
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        };
        auto send = [&](const std::string& text) {
            return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
        };
        if (send("200 ready\r\n") && readLine() && line == "MODE READER" && send("200 reader\r\n")) {
            // No reply until the client has piled up m_pileAtLeast bytes of commands (a minute
            // at most: a guard against a client that waits for each reply), and then sent
            // nothing for a while: a client that keeps to its window waits for replies then.
            using Clock = std::chrono::steady_clock;
            const auto guard = Clock::now() + std::chrono::minutes(1);
            auto lastData = Clock::now();
            while (Clock::now() < guard) {
                pollfd q{fd, POLLIN, 0};
                char chunk[4096];
                if (::poll(&q, 1, 50) > 0) {
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0)
                        break;
                    buffer.append(chunk, static_cast<std::size_t>(n));
                    lastData = Clock::now();
                } else if (buffer.size() >= m_pileAtLeast &&
                           Clock::now() - lastData >= std::chrono::milliseconds(300)) {
                    break;
                }
            }
            piledBytes = buffer.size();
            while (readLine() && line != "QUIT") {
                if (line == "DATE") {
                    if (!send("111 20240101000000\r\n"))
                        break;
                    ++dated;
                    continue;
                }
                const std::string number = line.substr(line.find(' ') + 1);
                const std::string reply = line.rfind("HEAD ", 0) == 0
                                              ? "221 " + number + " <" + number + "@x>\r\nSubject: s\r\n.\r\n"
                                              : "224 overview\r\n" + number + "\t" +
                                                    std::string(m_lineBytes, 's') + "\tme\t17 Jan 98\t<" +
                                                    number + "@x>\t\t10\t1\r\n.\r\n";
                if (!send(reply))
                    break;
                ++answered;
            }
        }
        ::close(fd);
    }

    std::size_t m_lineBytes;
    std::size_t m_pileAtLeast;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Connects the client to the server as one that offers XOVER.
void ConnectTo(const PilingServer& server, CNNTPClient& client)
{
    ASSERT_GT(server.Port(), 0);
    qputenv("QUILLSWEEP_NNTP_PORT", QByteArray::number(server.Port()));
    ASSERT_EQ(client.Connect("127.0.0.1", "", ""), 0);
    client.SetCapabilities(true, true, true);
}

std::vector<std::string> ArticleNumbers(std::size_t count)
{
    std::vector<std::string> numbers;
    for (std::size_t i = 1; i <= count; ++i)
        numbers.push_back(std::to_string(i));
    return numbers;
}

} // namespace

TEST(NntpFake, APipelineStaysWithinItsWindowAndNeverDeadlocks)
{
    // 3,000 replies of 4 KB: far more than the socket buffers hold while the client sends.
    constexpr std::size_t kCount = 3000;
    PilingServer server(4000);
    CNNTPClient client;
    ConnectTo(server, client);
    const std::vector<std::string> numbers = ArticleNumbers(kCount);
    std::size_t handed = 0, good = 0;
    client.FetchOverviews(numbers, [&](std::size_t i, bool, int rc) {
        good += i == handed && rc == 0 && client.ReplyList().front().rfind(numbers[i] + "\t", 0) == 0;
        ++handed;
        return Step::Next;
    });
    client.Quit();
    server.Join();
    EXPECT_EQ(handed, kCount);
    EXPECT_EQ(good, kCount);
    EXPECT_EQ(server.answered, kCount);
    EXPECT_EQ(server.dated, 1u);
    // Many commands went out before the first reply, and never more than the window.
    EXPECT_GE(server.piledBytes, PilingServer::kPiledAtLeast);
    EXPECT_LE(server.piledBytes, CNNTPClient::kPipelineBytes);
}

TEST(NntpFake, AStopBeforeAllWasAskedEndsWithTheEndCommand)
{
    // The caller stops at the first article while most of 3,000 are yet to be asked for: the
    // replies on their way are read and dropped, up to that of a DATE sent after them.
    constexpr std::size_t kCount = 3000;
    PilingServer server(100);
    CNNTPClient client;
    ConnectTo(server, client);
    EXPECT_EQ(
        client.FetchOverviews(ArticleNumbers(kCount), [](std::size_t, bool, int) { return Step::Stop; }), 0);
    client.Quit();
    server.Join();
    EXPECT_LT(server.answered, kCount);
    EXPECT_EQ(server.dated, 1u);
}

TEST(NntpFake, RepliesHeldForAnEarlierHeadAreBounded)
{
    // 80 overview lines of 1 MB arrive while the first article waits for its HEAD, which comes
    // behind them: holding them all would take more than kMaxReplyBytes.
    constexpr std::size_t kCount = 80;
    static_assert(kCount * 1000000 > CNNTPClient::kMaxReplyBytes);
    // Every XOVER is asked before the first reply comes, and so before the HEAD.
    std::size_t asked = 0;
    for (const auto& number : ArticleNumbers(kCount))
        asked += ("XOVER " + number + "\r\n").size();
    PilingServer server(1000000, asked);
    CNNTPClient client;
    ConnectTo(server, client);
    Fetched fetched;
    client.FetchOverviews(ArticleNumbers(kCount), [&](std::size_t i, bool head, int rc) {
        fetched.emplace_back(i, head, rc);
        return i == 0 && !head ? Step::Head : rc == 0 ? Step::Next : Step::Stop;
    });
    EXPECT_EQ(fetched, (Fetched{{0, false, 0}, {0, true, -1}}));
    EXPECT_FALSE(client.Socket().IsConnected());
    client.Quit();
}
