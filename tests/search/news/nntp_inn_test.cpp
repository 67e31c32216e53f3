// CNNTPClient against the real INN started by tests/peers/start-inn.sh: innd on 11119 (readers
// switched to nnrpd by MODE READER) and an nnrpd on 11120 that requires AUTHINFO USER/PASS.
#include "search/news/NNTPClient.h"
#include "search/news/NNTPGroupIndex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

// Loopback address of both INN instances; the tests pick the port by setting QUILLSWEEP_NNTP_PORT,
// 11119 in SetUp and 11120 in AuthenticatingReader.
constexpr const char* kServer = "127.0.0.1";
// Credentials the authenticating nnrpd accepts; AuthenticatingReader shows that any other password
// makes Connect fail.
constexpr const char* kUser = "quill";
constexpr const char* kPassword = "sweep-test";

// Reads the whole file as raw bytes, so CR LF pairs survive for byte-exact comparison; a file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The body of a fixture article as it travels: after the blank line, CR LF line ends.
std::string FixtureBodyCrlf(const std::string& name)
{
    std::string text = ReadFile(QS_SOURCE_DIR "/tests/peers/nntp-fixtures/" + name + ".art");
    // Drops the header and the blank line after it; the fixture files end their lines with a bare
    // LF.
    text = text.substr(text.find("\n\n") + 2);
    std::string out;
    // Puts a CR before each LF, e.g. "a\nb\n" becomes "a\r\nb\r\n", matching what FetchArticle
    // writes after the header.
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

class NntpInn : public ::testing::Test
{
protected:
    // Set before any Connect, with overwrite on, so a port left by an earlier test in the same
    // process does not carry over.
    void SetUp() override { setenv("QUILLSWEEP_NNTP_PORT", "11119", 1); }
    // gtest runs TearDown even after a failed ASSERT, so the session is always closed with QUIT.
    void TearDown() override { client.Quit(); }

    // Returns void because it uses ASSERT_*; a fatal failure here returns only from this helper.
    void ConnectAndSelect(const std::string& group = "quill.test")
    {
        ASSERT_EQ(client.Connect(kServer, "", ""), 0) << client.StatusText();
        ASSERT_TRUE(client.ProbeCapabilities()) << client.StatusText();
        ASSERT_EQ(client.SelectGroup(group), 211) << client.StatusText();
    }

    // Searches the Subject header over "1-", from the first article on; EXPECT keeps going, so a
    // refused search still returns ReplyList.
    std::vector<std::string> Search(const std::string& words, bool noCase, bool any)
    {
        // With any false, every word must match: "round table" finds only 2. With any true, one
        // word is enough: "round manners" finds 1 and 2.
        EXPECT_EQ(client.SearchHeader("subject", words, "1-", noCase, any), 221) << client.StatusText();
        std::vector<std::string> found = client.ReplyList();
        // Sorted so vector equality does not depend on the order the server lists matches.
        std::sort(found.begin(), found.end());
        return found;
    }

    CNNTPClient client;
};

} // namespace

TEST_F(NntpInn, ConnectSwitchesToReaderModeAndProbes)
{
    ASSERT_EQ(client.Connect(kServer, "", ""), 0) << client.StatusText();
    // innd greets feeds in transit mode; reader commands work only after MODE READER.
    EXPECT_EQ(client.StatusText().rfind("NNTP server ready: 200 ", 0), 0u) << client.StatusText();
    EXPECT_NE(client.ReplyLine().find("NNRP"), std::string::npos) << client.ReplyLine();
    EXPECT_TRUE(client.ProbeCapabilities()) << client.StatusText();
    EXPECT_TRUE(client.IsXPATUsable());
    EXPECT_TRUE(client.IsXHDRUsable());
    EXPECT_TRUE(client.IsXOVERUsable());

    EXPECT_EQ(client.SelectGroup("quill.test"), 211);
    EXPECT_EQ(client.Group(), "quill.test");
    EXPECT_EQ(client.ArticleCount(), "8");
    EXPECT_EQ(client.FirstArticle(), "1");
    EXPECT_EQ(client.LastArticle(), "8");
    // An unknown group gives -1, not the server's code, and the status names the group.
    EXPECT_EQ(client.SelectGroup("quill.no-such-group"), -1);
    EXPECT_EQ(client.StatusText(), "GROUP not found: quill.no-such-group");
}

TEST_F(NntpInn, SearchWithXpatAndWithXhdr)
{
    ConnectAndSelect();
    using V = std::vector<std::string>;
    // The second pass turns off only the first capability flag, so the same expectations must hold
    // when the search goes through XHDR instead of XPAT.
    for (bool xpat : {true, false}) {
        SCOPED_TRACE(xpat ? "XPAT" : "XHDR");
        client.SetCapabilities(xpat, true, true);
        // Without case folding, "table", "TABLE" and "Table" each match one article; with folding,
        // all three of 1, 2 and 4 match.
        EXPECT_EQ(Search("table", true, false), (V{"1", "2", "4"}));
        EXPECT_EQ(Search("TABLE", false, false), (V{"2"}));
        EXPECT_EQ(Search("table", false, false), (V{"4"}));
        EXPECT_EQ(Search("Table", false, false), (V{"1"}));
        EXPECT_EQ(Search("Köln", false, false), (V{"4"}));
        // Wildcard characters in the user's words match only themselves.
        EXPECT_EQ(Search("a*b", false, false), (V{"6"}));
        EXPECT_EQ(Search("why?", false, false), (V{"6"}));
        EXPECT_EQ(Search("[abc],", false, false), (V{"6"}));
        EXPECT_EQ(Search("round table", true, false), (V{"2"}));
        EXPECT_EQ(Search("round manners", true, true), (V{"1", "2"}));
        EXPECT_EQ(Search("nothing-matches-this", true, false), V{});
    }
}

TEST_F(NntpInn, OverviewAndHead)
{
    ConnectAndSelect();
    ASSERT_EQ(client.FetchOverview("8"), 0);
    ASSERT_EQ(client.ReplyList().size(), 1u);
    const std::string& line = client.ReplyList()[0];
    // number, then the fields in OverviewPositions order; References keeps all 60 ids
    std::vector<std::string> fields;
    // Splits by hand so empty fields between TABs are kept; the text after the last TAB is added
    // after the loop.
    std::size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    ASSERT_GE(fields.size(), 8u);
    EXPECT_EQ(fields[0], "8");
    // OverviewPositions()[i] gives the overview column of field i; the +1 skips the article number
    // in fields[0].
    EXPECT_EQ(fields[1 + client.OverviewPositions()[0]], "Re: A very long thread");
    EXPECT_EQ(fields[1 + client.OverviewPositions()[3]], "<refs.1@example.test>");
    const std::string& refs = fields[1 + client.OverviewPositions()[4]];
    // Each message id opens with '<', so 60 of them means References was not cut.
    EXPECT_EQ(std::count(refs.begin(), refs.end(), '<'), 60);

    // Without XOVER: HEAD, whose header keeps the server's spelling.
    client.SetCapabilities(true, true, false);
    ASSERT_EQ(client.FetchOverview("3"), 0);
    const auto& head = client.ReplyList();
    EXPECT_NE(std::find(head.begin(), head.end(), "Message-Id: <spelling.1@example.test>"), head.end());

    // INN's answer for an article it does not have: an empty 224 to XOVER, 423 to HEAD. Either is
    // the article gone, in a window as one by one, and DATE ends the window in step.
    for (bool xover : {true, false}) {
        SCOPED_TRACE(xover ? "XOVER" : "HEAD");
        client.SetCapabilities(true, true, xover);
        EXPECT_EQ(client.FetchOverview("999"), CNNTPClient::kGone);
        std::vector<int> results;
        // The callback gets one call per requested article, in request order; returning Next goes
        // on. The whole fetch still returns 0 although article 9 is gone.
        EXPECT_EQ(client.FetchOverviews({"1", "9", "2"},
                                        [&](std::size_t, bool, int rc) {
                                            results.push_back(rc);
                                            return CNNTPClient::FetchStep::Next;
                                        }),
                  0)
            << client.StatusText();
        EXPECT_EQ(results, (std::vector<int>{0, CNNTPClient::kGone, 0}));
    }
}

TEST_F(NntpInn, ArticleIntoFileIsByteExact)
{
    ASSERT_EQ(client.Connect(kServer, "", ""), 0) << client.StatusText();
    char name[] = "/tmp/qs_inn_article_XXXXXX";
    // mkstemp only reserves a unique name; the descriptor is closed because FetchArticle is given
    // the path.
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    for (const char* fixture : {"dots", "utf8", "refs"}) {
        SCOPED_TRACE(fixture);
        ASSERT_EQ(client.FetchArticle(std::string(fixture) + ".1@example.test", name), 0)
            << client.StatusText();
        const std::string article = ReadFile(name);
        // The first CR LF CR LF ends the header; everything after it must equal the fixture body
        // byte for byte.
        const std::size_t blank = article.find("\r\n\r\n");
        ASSERT_NE(blank, std::string::npos);
        EXPECT_EQ(article.substr(blank + 4), FixtureBodyCrlf(fixture));
    }
    // An unknown message id gives -1, with the server's 430 inside the status text.
    EXPECT_EQ(client.FetchArticle("no-such-article@example.test", name), -1);
    EXPECT_NE(client.StatusText().find("Failed to get article: 430"), std::string::npos)
        << client.StatusText();
    std::remove(name);
}

TEST_F(NntpInn, ListGroups)
{
    ASSERT_EQ(client.Connect(kServer, "", ""), 0) << client.StatusText();
    CNNTPGroupIndex listed;
    ASSERT_EQ(client.ListGroups(listed), 0) << client.StatusText();
    const std::vector<std::string> groups = listed.Names();
    // Checks only that each group is present, not the order or the absence of other groups.
    for (const char* g : {"quill.test", "quill.test.other", "quill.empty", "quill.bench"})
        EXPECT_NE(std::find(groups.begin(), groups.end(), g), groups.end()) << g;
}

TEST_F(NntpInn, AuthenticatingReader)
{
    // Set before Connect; SetUp sets 11119 again for the next test.
    setenv("QUILLSWEEP_NNTP_PORT", "11120", 1);
    ASSERT_EQ(client.Connect(kServer, kUser, kPassword), 0) << client.StatusText();
    EXPECT_EQ(client.StatusText().rfind("Authentication accepted: 281", 0), 0u) << client.StatusText();
    EXPECT_EQ(client.SelectGroup("quill.test"), 211);
    client.Quit();

    // The credentials stay with the client: a 480 on the next connection authenticates.
    ASSERT_EQ(client.Connect(kServer, "", ""), 0) << client.StatusText();
    EXPECT_EQ(client.SelectGroup("quill.test"), 211) << client.StatusText();
    client.Quit();

    CNNTPClient anonymous;
    ASSERT_EQ(anonymous.Connect(kServer, "", ""), 0) << anonymous.StatusText();
    // Without stored credentials, SelectGroup returns the server's 480 and the status says where
    // to set them.
    EXPECT_EQ(anonymous.SelectGroup("quill.test"), 480);
    EXPECT_EQ(anonymous.StatusText(),
              "GROUP quill.test: the server requires authentication; set the user name and "
              "password in the news server's properties");
    anonymous.Quit();

    CNNTPClient wrong;
    // A refused password makes Connect itself fail, and the status names the host.
    EXPECT_EQ(wrong.Connect(kServer, kUser, "wrong"), -1);
    EXPECT_EQ(wrong.StatusText(), "NNTP server authentication failed for 127.0.0.1");
}
