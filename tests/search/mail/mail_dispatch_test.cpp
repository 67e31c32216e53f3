// The mail and news dispatch: which road a mail or a follow-up takes, what the desktop programs
// are started with (recorded by tests/peers/record-argv.sh standing in for them), reply wrapping,
// and the report road through a real SMTP server.
#include "search/mail/MailDispatcher.h"

#include "search/articles/ArticleHeaders.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "tests/search/FakeCoreServices.h"
#include "tests/search/RecordingDesktop.h"
#include "tests/search/SmtpSink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

const char* const kNoAddress =
    "Unable to send mail: please configure your email address in Options->Mail and News Setup.";
const char* const kNoServer =
    "Unable to send mail: please configure your SMTP mail server in Options->Mail and News Setup.";
const char* const kNoBrowser = "Please configure a web browser in Options->Browser Setup.";

// The host, and the dialog runner while it lives: the reply and posting dialogs it was asked
// for are recorded.
class FakeHost : public IMailDispatchHost
{
public:
    FakeHost()
    {
        m_dialogs.Always([this](MailReplyRequest& r) {
            mailDialogs.push_back(r);
            return DialogResult::Cancel;
        });
        m_dialogs.Always([this](NewsPostRequest& r) {
            newsDialogs.push_back(r);
            return DialogResult::Cancel;
        });
    }

    CMailSettings settings;
    std::vector<std::string> messages;
    std::vector<MailReplyRequest> mailDialogs;
    std::vector<NewsPostRequest> newsDialogs;

    CMailSettings MailSettings() override { return settings; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

private:
    ScriptedDialogRunner m_dialogs;
    ScopedDialogRunner m_registration{&m_dialogs};
};

COutgoingMessage Mail(bool notification, const std::string& to)
{
    COutgoingMessage m;
    m.notification = notification;
    m.header.to = to;
    m.header.subject = "Quillsweep Results: test";
    m.body = "body";
    return m;
}

struct WrapCase
{
    std::string source;
    int width;
    std::string wrapped;
};

void ExpectWrapped(const std::vector<WrapCase>& cases)
{
    for (const auto& c : cases) {
        std::string out = "stale";
        WrapText(c.source, out, c.width);
        EXPECT_EQ(out, c.wrapped) << c.source;
    }
}

} // namespace

TEST(WrapText, Table)
{
    ExpectWrapped({
        {"aaaa bbbb cccc", 10, "aaaa bbbb\r\ncccc\r\n"},
        {"abcdefghijklmno pq", 10, "abcdefghijklmno\r\n pq\r\n"},
        {"", 10, ""},
        {"short\n", 10, "short\n"},
        {"short", 10, "short\r\n"},
        {"a\r\n\r\nb", 10, "a\r\n\r\nb\r\n"},
        // An indented long word must not eat the empty line above it.
        {"aaaa\r\n\r\n   bbbbbbbbbbbbbbb ccc", 10, "aaaa\r\n\r\n   bbbbbbbbbbbbbbb\r\nccc\r\n"},
        {"one two three four five six\r\n\r\nseven", 12,
         "one two\r\nthree four\r\nfive six\r\n\r\nseven\r\n"},
        // A last word of one letter, at the end of the text or of a line, keeps its blank.
        {"aaaa bbbb c", 9, "aaaa bbbb\r\nc\r\n"},
        {"Hello world x\nnext", 11, "Hello world\r\nx\nnext\r\n"},
        // The carriage return of a line end at the width stays on its line.
        {"aaaa bbbb\r\ncc", 9, "aaaa bbbb\r\ncc\r\n"},
        {"aaaa bbbb \r\ncc", 9, "aaaa bbbb\r\ncc\r\n"},
    });
}

// Widths count characters: a multi-byte character is one, a combining mark none.
TEST(WrapText, CountsCharactersNotBytes)
{
    ExpectWrapped({
        // 43 characters, 79 bytes: within the width.
        {"Съешь же ещё этих мягких французских булок.", 72,
         "Съешь же ещё этих мягких французских булок.\r\n"},
        {"Привет мир как дела", 10, "Привет мир\r\nкак дела\r\n"},
        {"こんにちは 世界 です", 8, "こんにちは 世界\r\nです\r\n"},
        {"Достопримечательность рядом", 10, "Достопримечательность\r\n рядом\r\n"},
        // "café café" in nine characters, its accents combining marks.
        {"cafe\xCC\x81 cafe\xCC\x81", 9, "cafe\xCC\x81 cafe\xCC\x81\r\n"},
        {"Καλημε\xCC\x81ρα σας φίλοι", 12, "Καλημε\xCC\x81ρα σας\r\nφίλοι\r\n"},
    });
}

// A line that begins with '>' goes on with its quote prefix on every line it is broken into;
// the prefix itself is never a place to break.
TEST(WrapText, QuotedLinesKeepTheirQuotePrefix)
{
    ExpectWrapped({
        {">aaaa bbbb cccc", 10, ">aaaa bbbb\r\n>cccc\r\n"},
        {"> > one two three", 10, "> > one\r\n> > two\r\n> > three\r\n"},
        {">> aaaaaaaaaaaaaaa bb", 10, ">> aaaaaaaaaaaaaaa\r\n>> bb\r\n"},
        {">\taaaaaaaaaaaaaa bb", 10, ">\taaaaaaaaaaaaaa\r\n>bb\r\n"},
        {">aaaa bbbb cccc\ndddd eeee ffff", 10, ">aaaa bbbb\r\n>cccc\ndddd eeee\r\nffff\r\n"},
        {">Съешь же ещё этих мягких французских булок.", 20,
         ">Съешь же ещё этих\r\n>мягких французских\r\n>булок.\r\n"},
        // A prefix as wide as the width: each line still carries a word.
        {">>>> a b", 2, ">>>> a\r\n>>>> b\r\n"},
        // A last word of one letter goes on a line of its own, never glued to the word before.
        {"> aaaa bbbb c", 11, "> aaaa bbbb\r\n> c\r\n"},
    });
}

TEST(MailUrls, VariablePartsAreEncoded)
{
    EXPECT_EQ(MailtoUrl("Bob <bob@x.test>, c@y.test; not one"), "mailto:bob@x.test,c@y.test");
    EXPECT_EQ(MailtoUrl("<a?cc=evil@x.test>"), "mailto:a%3Fcc%3Devil@x.test");
    EXPECT_EQ(NewsUrl("news.example.test", "<a/b?c#d%e@x.test>"),
              "news://news.example.test/a%2Fb%3Fc%23d%25e@x.test");
    EXPECT_EQ(NewsUrl("news.example.test", "no-brackets@x"), "news://news.example.test/no-brackets@x");
    EXPECT_EQ(NewsUrl("evil host/x", "<a@b>"), "news://evil%20host%2Fx/a@b");
}

TEST(MailDispatch, IsMailConfiguredFollowsTheRoads)
{
    struct Case
    {
        const char* name;
        int reply, notify;
        std::string address, server, browser;
        bool associations, composer, configured;
    };
    const std::vector<Case> cases = {
        {"smtp complete", 1, 1, "q@x", "smtp", "", false, false, true},
        {"smtp without address", 1, 1, "", "smtp", "", false, false, false},
        {"smtp without server", 1, 1, "q@x", "", "", false, false, false},
        {"notify 5 is smtp too", 0, 5, "q@x", "smtp", "", false, false, true},
        {"reply 7 is smtp too", 7, 0, "q@x", "smtp", "", false, false, true},
        {"composer roads, composer present", 0, 0, "", "", "", false, true, true},
        {"composer roads, none", 0, 0, "q@x", "smtp", "", false, false, false},
        {"browser with path", 2, 0, "", "", "/usr/bin/b", false, false, true},
        {"browser by association", 2, 0, "", "", "", true, false, true},
        {"browser unset", 2, 0, "", "", "", false, false, false},
    };
    for (const auto& c : cases) {
        Desktop desktop(c.composer);
        FakeHost host;
        host.settings.replyMailClient = c.reply;
        host.settings.notifyMailClient = c.notify;
        host.settings.mailAddress = c.address;
        host.settings.smtpServer = c.server;
        host.settings.browser = c.browser;
        host.settings.useAssociations = c.associations;
        FakeCoreServices services;
        CMailDispatcher dispatcher(host, &services);
        EXPECT_EQ(IsMapiAvailable(), c.composer) << c.name;
        EXPECT_EQ(dispatcher.IsMailConfigured(), c.configured) << c.name;
    }
}

TEST(MailDispatch, RoutesBySetting)
{
    Desktop desktop(false);
    FakeCoreServices services;
    FakeHost host;
    CMailDispatcher dispatcher(host, &services);

    // A report on the composer road without a composer: the error entry and nothing else.
    host.settings.notifyMailClient = 0;
    COutgoingMessage report = Mail(true, "a@x.test");
    dispatcher.SendMail(&report);
    ASSERT_EQ(services.Events().size(), 1u);
    EXPECT_TRUE(services.Logged(1, "MAPI mail client unavailable"));
    EXPECT_TRUE(host.messages.empty());

    // User mail on that road also gets the box.
    host.settings.replyMailClient = 0;
    COutgoingMessage reply = Mail(false, "a@x.test");
    dispatcher.SendMail(&reply);
    EXPECT_EQ(host.messages, std::vector<std::string>{"MAPI mail client is unavailable"});

    // The SMTP roads need an address, then a server: a box each, no entry, no dialog.
    host.messages.clear();
    host.settings.notifyMailClient = 1;
    host.settings.replyMailClient = 1;
    dispatcher.SendMail(&report);
    host.settings.mailAddress = "quill@example.test";
    dispatcher.SendMail(&reply);
    EXPECT_EQ(host.messages, (std::vector<std::string>{kNoAddress, kNoServer}));
    EXPECT_TRUE(host.mailDialogs.empty());
    EXPECT_EQ(services.Events().size(), 2u); // the two composer entries above, nothing new

    // User mail on the SMTP road opens the reply dialog with the sender fields filled.
    host.settings.smtpServer = "smtp.example.test";
    host.settings.userName = "Quill";
    host.settings.replyToAddress = "r@example.test";
    host.settings.organization = "Org";
    host.settings.wrapReply = true;
    dispatcher.SendMail(&reply);
    ASSERT_EQ(host.mailDialogs.size(), 1u);
    EXPECT_TRUE(host.mailDialogs[0].wrap);
    EXPECT_EQ(host.mailDialogs[0].smtpServer, "smtp.example.test");
    EXPECT_EQ(host.mailDialogs[0].message, &reply);
    EXPECT_EQ(reply.header.fromAddress, "quill@example.test");
    EXPECT_EQ(reply.header.fromName, "Quill");
    EXPECT_EQ(reply.header.replyTo, "r@example.test");
    EXPECT_EQ(reply.header.organization, "Org");

    // Posting: no server gives the box; otherwise the posting dialog with the article filled.
    COutgoingArticle article;
    dispatcher.PostNews(&article);
    EXPECT_EQ(host.messages.back(),
              "Unable to post news: please configure your NNTP news server in Options->Mail and News Setup.");
    article.newsServer = "news.example.test";
    host.settings.xNoArchive = true;
    host.settings.ccReply = true;
    host.settings.bccAddress = "me@example.test";
    host.settings.sigFile = "/home/q/.signature";
    host.settings.wrapReply = false;
    dispatcher.PostNews(&article);
    ASSERT_EQ(host.newsDialogs.size(), 1u);
    EXPECT_FALSE(host.newsDialogs[0].wrap);
    EXPECT_EQ(host.newsDialogs[0].newsServer, "news.example.test");
    EXPECT_EQ(host.newsDialogs[0].smtpServer, "smtp.example.test");
    EXPECT_EQ(host.newsDialogs[0].article, &article);
    EXPECT_TRUE(article.header.xNoArchive);
    EXPECT_EQ(article.header.bcc, "me@example.test");
    EXPECT_EQ(article.signatureFile, "/home/q/.signature");
    EXPECT_EQ(article.header.fromAddress, "quill@example.test");
}

TEST(MailDispatch, BrowserRoads)
{
    Desktop desktop(false);
    FakeCoreServices services;
    FakeHost host;
    CMailDispatcher dispatcher(host, &services);
    host.settings.replyMailClient = 2;
    host.settings.replyNewsClient = 1;
    COutgoingMessage reply = Mail(false, "Bob <bob@x.test>; c@y.test");
    CArticleHeaders shown;
    shown.messageId = "<a/b@x.test>";
    COutgoingArticle article;
    article.answeredArticle = &shown;
    article.newsServer = "news.example.test";

    // Nothing configured: only the box.
    dispatcher.SendMail(&reply);
    dispatcher.PostNews(&article);
    EXPECT_EQ(host.messages, (std::vector<std::string>{kNoBrowser, kNoBrowser}));
    EXPECT_TRUE(services.Events().empty());

    // The configured browser gets the URL as its one argument.
    host.messages.clear();
    host.settings.browser = desktop.Browser();
    dispatcher.SendMail(&reply);
    dispatcher.PostNews(&article);
    auto launched = desktop.Launched(2);
    std::sort(launched.begin(), launched.end());
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{
                            {"my-browser", "mailto:bob@x.test,c@y.test"},
                            {"my-browser", "news://news.example.test/a%2Fb@x.test"}}));
    EXPECT_TRUE(host.messages.empty());

    // Associations: the desktop's opener.
    host.settings.useAssociations = true;
    dispatcher.PostNews(&article);
    launched = desktop.Launched(3);
    EXPECT_TRUE(std::find(launched.begin(), launched.end(),
                          std::vector<std::string>{"xdg-open", "news://news.example.test/a%2Fb@x.test"}) !=
                launched.end());

    // A browser that cannot start: its error number and the system's words for it, in the entry and
    // in the box.
    host.settings.useAssociations = false;
    host.settings.browser = "/nonexistent/browser";
    dispatcher.PostNews(&article);
    EXPECT_TRUE(services.Logged(1, "Unable to launch browser: 2 (No such file or directory)"));
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"Unable to launch browser: 2 (No such file or directory)"});
    auto events = services.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().source, "PostNews");
}

TEST(MailDispatch, ComposerArguments)
{
    Desktop desktop(true);
    FakeCoreServices services;
    FakeHost host;
    host.settings.replyMailClient = 0;
    CMailDispatcher dispatcher(host, &services);
    COutgoingMessage m = Mail(false, "a@x.test; SMTP:b@y.test; -attach /etc/passwd");
    m.header.cc = "Carl <c@x.test>";
    m.header.bcc = "d@x.test";
    m.header.subject = "Re: hi";
    m.body = "line one\r\nline two";
    m.attachmentFile = "/tmp/QSDiags.txt";
    dispatcher.SendMail(&m);
    auto launched = desktop.Launched();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0],
              (std::vector<std::string>{"xdg-email", "--utf8", "--cc", "c@x.test", "--bcc", "d@x.test",
                                        "--subject", "Re: hi", "--body", "line one\r\nline two", "--attach",
                                        "/tmp/QSDiags.txt", "a@x.test", "b@y.test"}));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(services.Events().empty());
}

TEST(MailDispatch, ReportsThroughTheSmtpServer)
{
    qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(qs_test::kSmtpSinkPort));
    FakeCoreServices services;
    FakeHost host;
    host.settings.notifyMailClient = 1;
    host.settings.mailAddress = "quill";
    host.settings.userName = "Quill Reporter";
    host.settings.smtpServer = "127.0.0.1";
    CMailDispatcher dispatcher(host, &services);

    const std::string token = qs_test::UniqueToken("dispatch");
    COutgoingMessage report = Mail(true, "alice@example.test, nobody@refused.test");
    report.header.subject = "Quillsweep Results: " + token;
    dispatcher.SendMail(&report);
    auto m = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.helo, "quill"); // an address without '@' is the HELO name as a whole
    EXPECT_EQ(m.mailFrom, "quill");
    EXPECT_NE(m.data.find("From: Quill Reporter <quill>\r\n"), std::string::npos);
    EXPECT_EQ(m.recipients, std::vector<std::string>{"alice@example.test"});
    auto events = services.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].source, "SendMail");
    EXPECT_EQ(events[0].text.rfind("Mail not sent to: nobody@refused.test; SMTP Connect: ", 0), 0u)
        << events[0].text;
    EXPECT_TRUE(host.messages.empty());

    // All delivered: an information entry with the exchange.
    const std::string token2 = qs_test::UniqueToken("dispatch-ok");
    COutgoingMessage ok = Mail(true, "alice@example.test");
    ok.header.subject = token2;
    dispatcher.SendMail(&ok);
    ASSERT_TRUE(qs_test::FindSinkMessage(token2).found);
    events = services.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, 3);
    EXPECT_EQ(events[1].text.rfind("SMTP Connect: 220 ", 0), 0u) << events[1].text;

    // Every recipient refused: nothing was sent, an error entry names them.
    COutgoingMessage refused = Mail(true, "nobody@refused.test; not an address");
    dispatcher.SendMail(&refused);
    events = services.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].type, 1);
    EXPECT_EQ(
        events[2].text.rfind("Mail not sent to: nobody@refused.test, not an address; SMTP Connect: ", 0), 0u)
        << events[2].text;
    EXPECT_TRUE(events[2].text.ends_with("; No recipient accepted.")) << events[2].text;

    // No server listening: an error entry, no box (a report never waits for the user).
    qputenv("QUILLSWEEP_SMTP_PORT", "1");
    dispatcher.SendMail(&ok);
    EXPECT_TRUE(services.Logged(1, "Unable to connect to mail server: SMTP Connect: Connect failed"));
    EXPECT_TRUE(host.messages.empty());
}
