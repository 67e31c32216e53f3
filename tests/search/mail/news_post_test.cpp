// CNNTPPostClient against INN (posting, and the authenticating port for the 480 road) and against
// a scripted fake for the refusals INN will not give on demand.
//
// The INN tests post into the group named by QS_POST_GROUP (default "quill.post"), never into the
// fixture groups that the search tests count; the arrival test is skipped when the server has no
// such group.
// QS_INN_PORT and QS_INN_AUTH_PORT override the ports of tests/peers/start-inn.sh.
#include "search/core/ScriptedDialogRunner.h"
#include "search/mail/MessageHeader.h"
#include "search/mail/NNTPPostClient.h"
#include "search/news/NNTPClient.h"
#include "tests/search/FakeLineServer.h"
#include "tests/search/InnArticles.h"
#include "tests/search/MailDecode.h"
#include "tests/search/SmtpSink.h"

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using qs_test::FindArticle;
using qs_test::Has;
using qs_test::PostGroup;
using Steps = std::vector<std::string>;

// The login dialog's part while it lives: `prompt` gets the server, and the user name and
// password to show and to hand back; true stands for OK.
class LoginAnswers
{
public:
    // Registers one answer for every news login request for as long as this object lives. The
    // prompt's true maps to OK and false to Cancel, and the user and password it fills are handed
    // back in the request. The lambda is mutable so a prompt with state can change between calls.
    template <class Prompt> explicit LoginAnswers(Prompt prompt)
    {
        m_runner.Always([prompt](NewsLoginRequest& r) mutable {
            return prompt(r.server, r.user, r.password) ? DialogResult::Ok : DialogResult::Cancel;
        });
    }

private:
    ScriptedDialogRunner m_runner;
    // Declared after m_runner because it takes m_runner's address: the runner is built first and
    // destroyed last, so the registration never points at a dead runner.
    ScopedDialogRunner m_registration{&m_runner};
};

// An unset or empty variable gives the fallback; a value that is not a number gives 0 from toInt.
int EnvPort(const char* name, int fallback)
{
    QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : v.toInt();
}

void UseNntpPort(int port)
{
    // Each test calls this before the Connect it aims at a port, including the fake servers'
    // ports.
    qputenv("QUILLSWEEP_NNTP_PORT", QByteArray::number(port));
}

// A sender and the posting group that every INN post here shares; only the subject varies.
CMessageHeader FollowUp(const std::string& subject)
{
    CMessageHeader h;
    h.fromAddress = "quill@example.test";
    h.fromName = "Quill Tester";
    h.subject = subject;
    h.newsgroups = PostGroup();
    return h;
}

// Looks only at header lines: the first empty line ends the header, so a body line with the same
// start does not count. rfind at position 0 is a starts-with test.
bool HeaderStarts(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines) {
        if (l.empty())
            return false;
        if (l.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// Everything after the first empty line; an article without one gives an empty body.
std::vector<std::string> BodyOf(const std::vector<std::string>& lines)
{
    auto blank = std::find(lines.begin(), lines.end(), std::string());
    return blank == lines.end() ? std::vector<std::string>{}
                                : std::vector<std::string>(blank + 1, lines.end());
}

class NewsPostInn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Defaults are the plain and the authenticating port; the environment can override both.
        m_port = EnvPort("QS_INN_PORT", 11119);
        m_authPort = EnvPort("QS_INN_AUTH_PORT", 11120);
        UseNntpPort(m_port);
        CNNTPClient probe;
        ASSERT_EQ(probe.Connect("127.0.0.1", "", ""), 0) << probe.StatusText();
        // 211 is the answer to a group that exists, so the posting tests skip instead of failing
        // on a server without the group.
        m_hasGroup = probe.SelectGroup(PostGroup()) == 211;
        probe.Quit();
        // Credentials remembered by an earlier test would stop the login prompt that the
        // authentication test counts.
        CNNTPPostClient::ForgetRememberedCredentials();
    }
    int m_port = 0;
    int m_authPort = 0;
    bool m_hasGroup = false;
};

} // namespace

TEST_F(NewsPostInn, FollowUpWithReferencesAndNoArchiveArrives)
{
    if (!m_hasGroup)
        GTEST_SKIP() << "INN has no group " << PostGroup() << " that takes posts";
    QTemporaryDir dir;
    const std::string sig = dir.filePath(QStringLiteral("sig")).toStdString();
    // Written with bare LF line ends and a first line that begins with a dot, so the signature
    // file also tests line-end and dot handling.
    std::ofstream(sig, std::ios::binary) << "-- \n.Quill\n";
    const std::string token = qs_test::UniqueToken("followup");
    CMessageHeader h = FollowUp("Re: " + token);
    h.references = "<ref1@example.test> <ref2@example.test>";
    h.xNoArchive = true;
    h.organization = "Quill Labs";

    CNNTPPostClient client;
    ASSERT_EQ(client.Connect("127.0.0.1"), 0) << client.Status();
    EXPECT_EQ(client.Status().rfind("NNTP server ready: 200", 0), 0u) << client.Status();
    // The body mixes CRLF and a bare LF and holds a lone dot line, which would end the article on
    // the wire unless the client dot-stuffs it.
    EXPECT_EQ(client.Post(&h, ".quoted dot\r\n.\nplain", sig, ""), 0) << client.Status();
    client.Quit();
    // Post fills in the Date it sent, and that exact value must reach the server.
    EXPECT_FALSE(h.date.empty());

    auto lines = FindArticle("Subject: Re: " + token);
    ASSERT_FALSE(lines.empty()) << "the follow-up did not arrive";
    EXPECT_TRUE(Has(lines, "References: <ref1@example.test> <ref2@example.test>"));
    EXPECT_TRUE(Has(lines, "X-No-Archive: Yes"));
    EXPECT_TRUE(Has(lines, "Newsgroups: " + PostGroup()));
    EXPECT_TRUE(Has(lines, "From: Quill Tester <quill@example.test>"));
    EXPECT_TRUE(Has(lines, "Organization: Quill Labs"));
    EXPECT_TRUE(Has(lines, "X-Newsreader: Quillsweep 1.4.5"));
    EXPECT_TRUE(Has(lines, "Date: " + h.date));
    // Each body line arrives as written, and the bare LFs end lines too. The client writes a "--"
    // line before the signature file's own lines.
    EXPECT_EQ(BodyOf(lines),
              (std::vector<std::string>{".quoted dot", ".", "plain", "--", "-- ", ".Quill", "", ""}));

    // Without references and without the flag neither line is written.
    const std::string token2 = qs_test::UniqueToken("plain");
    CMessageHeader plain = FollowUp(token2);
    // The same client object connects again after Quit.
    ASSERT_EQ(client.Connect("127.0.0.1"), 0) << client.Status();
    EXPECT_EQ(client.Post(&plain, "text", "", ""), 0) << client.Status();
    client.Quit();
    lines = FindArticle("Subject: " + token2);
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(HeaderStarts(lines, "References:"));
    EXPECT_FALSE(HeaderStarts(lines, "X-No-Archive:"));
}

// A reply whose Subject is 100 KB long and whose body quotes a line of 5,000 octets: INN takes the
// article, no line of it passes 998 octets, the Subject's lines keep to 78, and a reader gets the
// Subject (unfolded) and the body (decoded) back exactly.
TEST_F(NewsPostInn, OverlongSubjectAndBodyLinesArriveWhole)
{
    if (!m_hasGroup)
        GTEST_SKIP() << "INN has no group " << PostGroup() << " that takes posts";
    const std::string token = qs_test::UniqueToken("long");
    // The subject is far over 998 octets, so the header can only be sent folded over many lines.
    const std::string subject = "Re: " + qs_test::WordsText(token, 100000);
    const std::string body = qs_test::LongLinesBody();
    CMessageHeader h = FollowUp(subject);
    CNNTPPostClient client;
    ASSERT_EQ(client.Connect("127.0.0.1"), 0) << client.Status();
    EXPECT_EQ(client.Post(&h, body, "", ""), 0) << client.Status();
    client.Quit();

    std::string raw;
    // Found by the token alone, with the raw article kept for the checks on folding and decoding.
    ASSERT_FALSE(qs_test::FindArticleBySubjectWord(token, &raw).empty()) << "the follow-up did not arrive";
    qs_test::ExpectReadsBackWhole(raw, subject, body);
}

// A follow-up in German: INN takes it as 8bit text declared UTF-8 with the header words beyond
// ASCII as encoded words, and a reader gets Subject, From name and body back as typed.
TEST_F(NewsPostInn, TextBeyondAsciiArrivesDeclared)
{
    if (!m_hasGroup)
        GTEST_SKIP() << "INN has no group " << PostGroup() << " that takes posts";
    const std::string token = qs_test::UniqueToken("umlaut");
    const std::string subject = "Re: Grüße aus Köln " + token;
    const std::string body = "Schöne Grüße\r\naus Köln";
    CMessageHeader h = FollowUp(subject);
    // A sender name beyond ASCII, which must be sent as an encoded word.
    h.fromName = "Jürgen Müller";
    CNNTPPostClient client;
    ASSERT_EQ(client.Connect("127.0.0.1"), 0) << client.Status();
    EXPECT_EQ(client.Post(&h, body, "", ""), 0) << client.Status();
    client.Quit();

    std::string raw;
    const auto lines = qs_test::FindArticleBySubjectWord(token, &raw);
    ASSERT_FALSE(lines.empty()) << "the follow-up did not arrive";
    EXPECT_TRUE(Has(lines, "Newsgroups: " + PostGroup()));
    // The body's last line end is the one before the end line.
    qs_test::ExpectReadsBackDeclared(raw, subject, "Jürgen Müller", body + "\r\n", "8bit");
}

// Without the posting group the articles go to a group INN does not carry: it refuses them with
// 441 after the article was sent, which still shows that the exchange got past POST.
TEST_F(NewsPostInn, AuthenticationRoadAndRememberedCredentialsPerServer)
{
    // Everything in this test goes to the port that asks for a login.
    UseNntpPort(m_authPort);
    const std::string group = m_hasGroup ? PostGroup() : "quill.no-such-group";
    // Without the group, 2 and a 441 after the article are expected in place of success.
    const int posted = m_hasGroup ? 0 : 2;
    auto expectPosted = [&](CNNTPPostClient& client, int result) {
        EXPECT_EQ(result, posted) << client.Status();
        if (!m_hasGroup) {
            EXPECT_NE(client.Status().find("; Posting failed (2): 441 "), std::string::npos)
                << client.Status();
        }
    };
    int asked = 0;
    // Counts prompts and fills fixed credentials. The server it sees is the host string given to
    // Connect, with its part before the '@'.
    auto prompt = [&asked](const std::string& server, std::string& user, std::string& password) {
        ++asked;
        EXPECT_EQ(server, "Poster@127.0.0.1");
        user = "quill";
        password = "sweep-test";
        return true;
    };
    const std::string token = qs_test::UniqueToken("auth");
    {
        CNNTPPostClient client;
        LoginAnswers answers(prompt);
        ASSERT_EQ(client.Connect("Poster@127.0.0.1"), 0) << client.Status();
        CMessageHeader h = FollowUp(token);
        h.newsgroups = group;
        expectPosted(client, client.Post(&h, "first", "", ""));
        client.Quit();
        // One prompt in total, even though the login and the post both needed it.
        EXPECT_EQ(asked, 1);
    }
    {
        // The same server, its name in another case: the remembered credentials, no prompt.
        CNNTPPostClient client;
        // Fails the test if it is ever called.
        LoginAnswers answers([](const std::string&, std::string&, std::string&) {
            ADD_FAILURE() << "asked again for a server whose credentials are remembered";
            return false;
        });
        ASSERT_EQ(client.Connect("poster@127.0.0.1"), 0) << client.Status();
        CMessageHeader h = FollowUp(token + "-again");
        h.newsgroups = group;
        expectPosted(client, client.Post(&h, "second", "", ""));
        client.Quit();
    }
    {
        // Another server name: nothing remembered is sent; the user is asked and cancels.
        CNNTPPostClient client;
        std::string offeredUser = "unset";
        // Records the user name that the prompt is offered and then cancels.
        LoginAnswers answers([&](const std::string& server, std::string& user, std::string&) {
            EXPECT_EQ(server, "127.0.0.1");
            offeredUser = user;
            return false;
        });
        ASSERT_EQ(client.Connect("127.0.0.1"), 0) << client.Status();
        CMessageHeader h = FollowUp(token + "-other");
        h.newsgroups = group;
        // The cancelled login makes the post fail with 3.
        EXPECT_EQ(client.Post(&h, "third", "", ""), 3) << client.Status();
        client.Quit();
        EXPECT_EQ(offeredUser, "");
    }
    if (m_hasGroup) {
        // Articles are looked up through the plain port; the cancelled post must not be there.
        UseNntpPort(m_port);
        EXPECT_FALSE(FindArticle("Subject: " + token).empty());
        EXPECT_FALSE(FindArticle("Subject: " + token + "-again").empty());
        EXPECT_TRUE(FindArticle("Subject: " + token + "-other").empty());
    }
}

TEST(NewsPostFake, Roads)
{
    // In these scripts "> " lines are what the fake sends and "< " lines are what the client must
    // send. "close" drops the connection, and "<~" lines are patterns, as the escaped dot and ".*"
    // show.
    const Steps ready = {"> 200 fake ready", "< MODE READER", "> 200 reader"};
    // The expected article. The CRLF in the subject turns into two spaces on one Subject line, so
    // no "Injected" header can appear. The body's trailing lone dot is sent doubled.
    const Steps article = {"<~ From: <q@example\\.test>",
                           "<~ Subject: s  Injected: yes",
                           "< Newsgroups: quill.test",
                           "<~ Date: .*",
                           "< X-Newsreader: Quillsweep 1.4.5",
                           "<",
                           "< body",
                           "< .."};
    // user, if not empty, is passed to SetCredentials with password "pw". statusEnd must end
    // Status(), and prompts is how many times the login dialog must be asked.
    struct Case
    {
        const char* name;
        Steps steps;
        std::string user; // set before Connect
        int result;
        std::string statusEnd;
        int prompts;
    };
    // Joins up to three step lists in order, so each case can share the greeting and article
    // steps.
    auto with = [](Steps a, const Steps& b, Steps c = {}) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"posting not allowed",
         {"> 201 no posting", "< MODE READER", "> 201 reader", "< POST", "> 440 posting not permitted",
          "< QUIT"},
         "",
         4,
         "; Posting not allowed: 440 posting not permitted",
         0},
        {"refused at POST", with(ready, {"< POST", "> 441 no", "< QUIT"}), "", 2, "; Posting failed: 441 no",
         0},
        {"refused after the article",
         with(ready, {"< POST", "> 340 send"}, with(article, {"< .", "> 441 437 duplicate", "< QUIT"})), "",
         2, "; Posting failed (2): 441 437 duplicate", 0},
        {"closed after the article", with(ready, {"< POST", "> 340 send"}, with(article, {"< .", "close"})),
         "", 3, "; POST terminated (2)", 0},
        {"480 asks, authenticates once and posts",
         with(ready,
              {"< POST", "> 480 auth", "< AUTHINFO USER asked", "> 381 pass", "< AUTHINFO PASS pw-asked",
               "> 281 ok", "< POST", "> 340 send"},
              with(article, {"< .", "> 240 posted", "< QUIT"})),
         "", 0, "NNTP server ready: 200 fake ready", 1},
        {"480 with known user asks nobody",
         with(ready,
              {"< POST", "> 480 auth", "< AUTHINFO USER known", "> 381 pass", "< AUTHINFO PASS pw",
               "> 281 ok", "< POST", "> 340 send"},
              with(article, {"< .", "> 240 posted", "< QUIT"})),
         "known", 0, "NNTP server ready: 200 fake ready", 0},
        {"502 asks even with a known user, then authenticates",
         with(ready,
              {"< POST", "> 502 no permission", "< AUTHINFO USER asked", "> 381 pass",
               "< AUTHINFO PASS pw-asked", "> 281 ok", "< POST", "> 340 send"},
              with(article, {"< .", "> 240 posted", "< QUIT"})),
         "known", 0, "; No permission: 502 no permission", 1},
        {"a second 480 after authenticating ends the post",
         with(ready, {"< POST", "> 480 auth", "< AUTHINFO USER known", "> 381 pass", "< AUTHINFO PASS pw",
                      "> 281 ok", "< POST", "> 480 auth", "< QUIT"}),
         "known", 4, "; Authentication rejected: 480 auth", 0},
        {"281 answers only a login: to POST it is invalid", with(ready, {"< POST", "> 281 ok", "< QUIT"}), "",
         2, "; Unknown server response: 281 ok", 0},
        {"POST goes again once after a login, a second 281 is invalid",
         with(ready, {"< POST", "> 480 auth", "< AUTHINFO USER known", "> 381 pass", "< AUTHINFO PASS pw",
                      "> 281 ok", "< POST", "> 281 ok", "< QUIT"}),
         "known", 2, "; Unknown server response: 281 ok", 0},
        {"340 answers only POST: to AUTHINFO USER it is invalid",
         with(ready, {"< POST", "> 480 auth", "< AUTHINFO USER known", "> 340 send", "< QUIT"}), "known", 2,
         "; Unknown server response: 340 send", 0},
        {"381 answers only AUTHINFO USER: to AUTHINFO PASS it is invalid",
         with(ready, {"< POST", "> 480 auth", "< AUTHINFO USER known", "> 381 pass", "< AUTHINFO PASS pw",
                      "> 381 pass", "< QUIT"}),
         "known", 2, "; Unknown server response: 381 pass", 0},
        {"281 to AUTHINFO USER is a login without a password",
         with(ready, {"< POST", "> 480 auth", "< AUTHINFO USER known", "> 281 ok", "< POST", "> 340 send"},
              with(article, {"< .", "> 240 posted", "< QUIT"})),
         "known", 0, "NNTP server ready: 200 fake ready", 0},
        {"password rejected",
         with(ready, {"< POST", "> 480 auth", "< AUTHINFO USER known", "> 381 pass", "< AUTHINFO PASS pw",
                      "> 481 wrong", "< QUIT"}),
         "known", 4, "; Authentication rejected: 481 wrong", 0},
        {"closed at POST", with(ready, {"< POST", "close"}), "", 3, "; POST terminated", 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case so a login remembered in one case cannot skip the prompt or the
        // USER step in the next.
        CNNTPPostClient::ForgetRememberedCredentials();
        FakeLineServer fake;
        ASSERT_TRUE(fake.Start(c.steps)) << c.name;
        UseNntpPort(fake.Port());
        CNNTPPostClient client;
        int prompts = 0;
        // Any prompt answers "asked" and "pw-asked"; the scripts expect those names only in the
        // cases that should prompt.
        LoginAnswers answers([&prompts](const std::string&, std::string& user, std::string& password) {
            ++prompts;
            user = "asked";
            password = "pw-asked";
            return true;
        });
        if (!c.user.empty())
            client.SetCredentials(c.user, "pw");
        ASSERT_EQ(client.Connect("127.0.0.1"), 0) << c.name << ": " << client.Status();
        CMessageHeader h;
        h.fromAddress = "q@example.test";
        h.subject = "s\r\nInjected: yes";
        h.newsgroups = "quill.test";
        // The header tests CRLF injection, and the body's LF-then-dot tests dot-stuffing, against
        // the article steps.
        EXPECT_EQ(client.Post(&h, "body\n.", "", ""), c.result) << c.name << ": " << client.Status();
        client.Quit();
        const std::string& s = client.Status();
        // A suffix test, because the status also holds the greeting and earlier steps.
        EXPECT_TRUE(s.size() >= c.statusEnd.size() &&
                    s.compare(s.size() - c.statusEnd.size(), c.statusEnd.size(), c.statusEnd) == 0)
            << c.name << ": " << s;
        EXPECT_EQ(prompts, c.prompts) << c.name;
        // An empty result means the fake saw every scripted step in order, with nothing left over.
        EXPECT_EQ(fake.Finish(), "") << c.name;
    }
}

TEST(NewsPostFake, ConnectRoadsCloseTheirSocket)
{
    struct Case
    {
        Steps steps;
        int result;
        std::string status;
    };
    const std::vector<Case> cases = {
        {{"> 400 service discontinued"}, 3, "Connect failed: 400 service discontinued"},
        {{"close"}, 4, "Connect terminated"},
        {{"> 200 hi", "< MODE READER", "> 400 going away"}, 3, "Connect failed: 400 going away"},
        {{"> 200 hi", "< MODE READER", "> 502 reading not allowed"},
         3,
         "Connect failed: 502 reading not allowed"},
        {{"> 200 hi", "< MODE READER", "> 500 what?", "< QUIT"}, 0, "NNTP server ready: 200 hi"},
    };
    for (const auto& c : cases) {
        FakeLineServer fake;
        ASSERT_TRUE(fake.Start(c.steps));
        UseNntpPort(fake.Port());
        CNNTPPostClient client;
        EXPECT_EQ(client.Connect("127.0.0.1"), c.result) << c.status;
        EXPECT_EQ(client.Status(), c.status);
        // Only a connection that succeeded sends QUIT; the scripts of the failed ones expect
        // nothing more.
        if (c.result == 0)
            client.Quit();
        EXPECT_EQ(fake.Finish(), "") << c.status;
    }
}

// A header that no fold can bring within 998 octets (a word longer than that) is refused before
// POST, with the reason in the status; nothing reaches the server.
TEST(NewsPostFake, AWordTooLongForAHeaderLineIsRefusedBeforePost)
{
    FakeLineServer fake;
    ASSERT_TRUE(fake.Start({"> 200 fake ready", "< MODE READER", "> 200 reader", "< QUIT"}));
    UseNntpPort(fake.Port());
    CNNTPPostClient client;
    ASSERT_EQ(client.Connect("127.0.0.1"), 0) << client.Status();
    CMessageHeader h;
    h.fromAddress = "q@example.test";
    // One word of 998 octets after "Re: " cannot be folded into a line of at most 998.
    h.subject = "Re: " + std::string(998, 'w');
    h.newsgroups = "quill.test";
    EXPECT_EQ(client.Post(&h, "body", "", ""), 2);
    client.Quit();
    EXPECT_EQ(client.Status(), "NNTP server ready: 200 fake ready; Subject has a word too long for a header "
                               "line (over 998 bytes)");
    // The script has no POST step, so an empty result shows the refusal happened before anything
    // was sent.
    EXPECT_EQ(fake.Finish(), "");
}
