// The mail reply, news posting and news login dialogs against the SMTP sink and the private INN
// (tests/peers): what arrives, what is refused and kept open, Enter, the busy dialog and one that
// is closed while its exchange runs, the login road, and a reply to a fetched article whose
// Subject holds line breaks.
#include "ui/ArticleFrame.h"
#include "ui/FormDriver.h"
#include "ui/ModalDriver.h"
#include "ui/SilentServer.h"

#include "search/FakeCoreServices.h"
#include "search/InnArticles.h"
#include "search/SmtpSink.h"
#include "search/articles/ArticleDisplay.h"
#include "search/articles/ArticleHeaders.h"
#include "search/core/DialogRunner.h"
#include "search/mail/NNTPPostClient.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "search/mail/Replies.h"
#include "search/settings/GeneralSettings.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/dialogs/NNTPNewsClientDialog.h"
#include "ui/dialogs/SMTPMailDialog.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MainFrameCommands.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using qs_test::FindArticle;
using qs_test::Has;

// Drives the SMTP mail reply and NNTP news posting dialogs end to end. Each test builds an
// outgoing message or article, opens it in a CFormDialog through Open, works the form with
// FormDriver and waits with WaitIdle until the editor page is no longer busy. It then checks what
// the SMTP sink or INN received, the prompts recorded by ScriptedPrompts and the events logged by
// FakeCoreServices. Tests that expect a modal login or reply dialog install a CFrameDialogRunner
// and answer the dialog with a WhenModal handler registered before the click that opens it.
constexpr int kInnPort = 11119;
// The login test posts to this port, where the NNTP News Authentication dialog appears, and it
// sets kInnPort back before searching INN for the article.
constexpr int kInnAuthPort = 11120;

// Every test gets a fresh FakeCoreServices registered for its duration and a ScriptedPrompts
// installed in scope, so recorded prompts and events belong to that test alone.
class ReplyDialogs : public ::testing::Test
{
protected:
    // Environment variables last for the whole process, so each test resets both ports here,
    // overriding what the busy and login tests set, and forgets remembered NNTP credentials so a
    // login given in one test cannot reach another.
    ReplyDialogs()
    {
        EnsureApp();
        qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(qs_test::kSmtpSinkPort));
        qputenv("QUILLSWEEP_NNTP_PORT", QByteArray::number(kInnPort));
        CNNTPPostClient::ForgetRememberedCredentials();
    }

    // A mail reply as Reply By Mail and the mail dispatch prepare it.
    COutgoingMessage MailReply(const CArticleHeaders& article, const std::string& pane,
                               const GeneralSettings& s)
    {
        COutgoingMessage m;
        ComposeMailReply(article, pane, s, m);
        // ComposeMailReply fills To, Subject and the quoted body from the article and pane, as the
        // first test's checks show; the sender is set afterwards so every mail test sends from one
        // address.
        m.header.fromAddress = "quill@example.test";
        m.header.fromName = "Quill Tester";
        return m;
    }
    // The request keeps only a pointer to m, so m must outlive the dialog; the dialog writes what
    // it sent back into m, as the first test's check of m.header.cc shows.
    MailReplyRequest MailRequest(COutgoingMessage& m, bool wrap = false)
    {
        MailReplyRequest r;
        r.wrap = wrap;
        r.smtpServer = "127.0.0.1";
        r.mailAddress = "quill@example.test";
        r.message = &m;
        return r;
    }
    // Sets the sender on the article itself as well as filling the request; smtpServer carries the
    // mail copy to CC in the follow-up test. Like MailRequest, it keeps a pointer, so a must
    // outlive the dialog.
    NewsPostRequest PostRequest(COutgoingArticle& a, bool wrap = false)
    {
        a.header.fromAddress = "quill@example.test";
        a.header.fromName = "Quill Tester";
        NewsPostRequest r;
        r.wrap = wrap;
        r.newsServer = a.newsServer;
        r.smtpServer = "127.0.0.1";
        r.mailAddress = "quill@example.test";
        r.article = &a;
        return r;
    }
    // Page is built from the request with no parent and handed to the dialog by AddPage; Start
    // returns without waiting for the dialog to close, so the test keeps control and drives the
    // form.
    template <class Page, class Request> std::unique_ptr<CFormDialog> Open(const Request& request)
    {
        auto dialog = std::make_unique<CFormDialog>(QString::fromUtf8(request.title));
        dialog->AddPage(new Page(request, nullptr));
        dialog->Start();
        return dialog;
    }
    // Open adds exactly one page, so page 0 is the dialog's editor page for both dialog types.
    static CReplyEditorPage* Editor(CFormDialog* dialog)
    {
        return static_cast<CReplyEditorPage*>(dialog->Page(0));
    }
    // Waits (bounded) until the dialog's exchange reported.
    static bool WaitIdle(CFormDialog* dialog)
    {
        // Gives up after 30 seconds and returns false, so callers ASSERT on it rather than check a
        // half-finished exchange.
        return QTest::qWaitFor([dialog] { return !Editor(dialog)->IsBusy(); }, 30000);
    }
    // Keeps the events of one source in recorded order; the tests use SmtpMail and NntpNews.
    std::vector<FakeCoreServices::Event> EventsOf(const std::string& source)
    {
        std::vector<FakeCoreServices::Event> out;
        for (const auto& e : services.Events())
            if (e.source == source)
                out.push_back(e);
        return out;
    }

    // Declaration order matters: services exists before registration points at it, and prompts
    // before promptScope; members are destroyed in reverse, so both scopes end before the objects
    // they refer to.
    FakeCoreServices services;
    FakeCoreServices::Registration registration{&services};
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
};

CArticleHeaders Article(const std::string& subject, const std::string& id)
{
    CArticleHeaders a;
    a.subject = subject;
    a.from = "Alice Example <alice@example.test>";
    a.newsgroups = "quill.test";
    a.messageId = "<" + id + ">";
    return a;
}

TEST_F(ReplyDialogs, MailReplyWithQuoteSignatureAndBccArrives)
{
    QTemporaryDir dir;
    const std::string sig = dir.filePath(QStringLiteral("sig")).toStdString();
    // The signature's second line begins with a dot; the check below expects it to arrive as
    // ".sig" after the "--" line.
    std::ofstream(sig, std::ios::binary) << "Quill\n.sig\n";
    const std::string token = qs_test::UniqueToken("mail-reply");
    GeneralSettings s;
    // Even with CcReply set, the Cc field starts empty here; recipients come from To, then the
    // typed Cc, then the Bcc address.
    s.CcReply = 1;
    s.BccAddress = "blind@example.test";
    s.SigFile = sig;
    CArticleHeaders article = Article(token, token + "@example.test");
    COutgoingMessage m =
        MailReply(article, "From: Alice\nSubject: " + token + "\n\nKnife on the right.\n.fork\n", s);
    auto dialog = Open<CSMTPMailDialog>(MailRequest(m));
    FormDriver form(dialog.get());
    EXPECT_EQ(form.Text("to"), "alice@example.test");
    EXPECT_EQ(form.Text("subject"), QString::fromStdString("Re: " + token));
    EXPECT_EQ(form.Text("cc"), "");
    EXPECT_TRUE(form.Text("body").contains(">Knife on the right."));
    form.Fill("cc", "carl@example.test");
    form.Click("send");
    ASSERT_TRUE(WaitIdle(dialog.get()));
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();

    const auto sent = qs_test::FindSinkMessage("Subject: Re: " + token);
    ASSERT_TRUE(sent.found);
    EXPECT_EQ(sent.helo, "example.test");
    EXPECT_EQ(sent.recipients,
              (std::vector<std::string>{"alice@example.test", "carl@example.test", "blind@example.test"}));
    EXPECT_EQ(sent.data.find("blind@"), std::string::npos); // a blind copy stays blind
    EXPECT_NE(sent.data.find("cc: carl@example.test\r\n"), std::string::npos);
    EXPECT_NE(sent.data.find("Alice Example <alice@example.test> wrote in message <" + token +
                             "@example.test>:\r\n\r\n>Knife on the right.\r\n>.fork\r\n"),
              std::string::npos)
        << sent.data;
    EXPECT_NE(sent.data.find("\r\n--\r\nQuill\r\n.sig\r\n"), std::string::npos) << sent.data;
    EXPECT_EQ(m.header.cc, "carl@example.test"); // the caller's record holds what was sent
    const auto events = EventsOf("SmtpMail");
    ASSERT_EQ(events.size(), 1u);
    // A successful send logs exactly one SmtpMail event of type 3, whereas the failed exchanges
    // below log type 1.
    EXPECT_EQ(events[0].type, 3);
}

TEST_F(ReplyDialogs, ToOfTwoCharactersAndAnEmptySubjectKeepTheDialogOpen)
{
    const std::string token = qs_test::UniqueToken("short-to");
    COutgoingMessage m;
    m.body = token;
    m.header.fromAddress = "quill@example.test";
    auto dialog = Open<CSMTPMailDialog>(MailRequest(m));
    FormDriver form(dialog.get());
    // Two characters are refused before any connection is made: one prompt names the To field, the
    // dialog stays open and focus returns to that field.
    form.Fill("to", "ab");
    form.Click("send");
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Unable to send mail: TO: field is invalid"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->focusWidget(), form.Find("to"));
    EXPECT_FALSE(Editor(dialog.get())->IsBusy());

    // Three characters pass; the empty Subject is asked about, and No keeps everything.
    prompts.Clear();
    form.Fill("to", "a@b");
    prompts.Answer(qs::PromptAnswer::No);
    form.Click("send");
    ASSERT_EQ(prompts.Shown().size(), 1u);
    EXPECT_EQ(prompts.Shown()[0].text, "Do you really want to send a message with no Subject?");
    EXPECT_EQ(prompts.Shown()[0].buttons, qs::PromptButtons::YesNo);
    EXPECT_EQ(dialog->focusWidget(), form.Find("subject"));
    EXPECT_FALSE(Editor(dialog.get())->IsBusy());
    // No event yet, because both refusals happen before an exchange starts.
    EXPECT_TRUE(services.Events().empty());

    prompts.Answer(qs::PromptAnswer::Yes);
    form.Click("send");
    ASSERT_TRUE(WaitIdle(dialog.get()));
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    const auto sent = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(sent.found);
    EXPECT_EQ(sent.recipients, std::vector<std::string>{"a@b"});
    // Answering Yes sends an empty Subject header line.
    EXPECT_NE(sent.data.find("Subject: \r\n"), std::string::npos);
}

TEST_F(ReplyDialogs, EnterInAFieldNeverClosesEitherDialog)
{
    // Each check runs with wrapping on and off, on a mail dialog and a news dialog open side by
    // side.
    for (bool wrap : {true, false}) {
        COutgoingMessage m;
        m.header.to = "alice@example.test";
        COutgoingArticle a;
        a.newsServer = "127.0.0.1";
        a.header.newsgroups = "quill.post";
        std::vector<std::unique_ptr<CFormDialog>> dialogs;
        dialogs.push_back(Open<CSMTPMailDialog>(MailRequest(m, wrap)));
        dialogs.push_back(Open<CNNTPNewsClientDialog>(PostRequest(a, wrap)));
        for (auto& dialog : dialogs) {
            FormDriver form(dialog.get());
            // With no default button, Return in a line edit has no button to press.
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
            form.Fill("subject", "typed");
            for (const char* field : {"subject", "cc"}) {
                // Both Return and keypad Enter are tried in the Subject and Cc fields.
                QTest::keyClick(form.Find(field), Qt::Key_Return);
                QTest::keyClick(form.Find(field), Qt::Key_Enter);
            }
            EXPECT_TRUE(dialog->isVisible()) << wrap;
            EXPECT_FALSE(Editor(dialog.get())->IsBusy());
            EXPECT_EQ(form.Text("subject"), "typed");
        }
    }
    EXPECT_TRUE(prompts.Texts().empty());
    // Nothing was sent or refused, so there is no prompt and no event.
    EXPECT_TRUE(services.Events().empty());
}

TEST_F(ReplyDialogs, SendingShowsTheDialogBusyAndClosingItEndsTheExchange)
{
    // The silent server accepts the connection but never answers, so the exchange stays busy until
    // the dialog closes.
    SilentServer silent;
    // Only this test uses the silent port; the fixture sets the sink port again for the next test.
    qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(silent.Port()));
    COutgoingMessage m;
    m.header.to = "alice@example.test";
    m.header.subject = "busy";
    auto dialog = Open<CSMTPMailDialog>(MailRequest(m));
    FormDriver form(dialog.get());
    form.Click("send");
    // The window goes on with its work while the server keeps silent.
    ASSERT_TRUE(silent.WaitConnected());
    EXPECT_TRUE(Editor(dialog.get())->IsBusy());
    EXPECT_FALSE(form.IsEnabled("send"));
    EXPECT_FALSE(form.IsEnabled("to"));
    EXPECT_TRUE(form.IsEnabled("cancel"));
    EXPECT_TRUE(dialog->isVisible());

    // Cancel closes it at once; the exchange ends with it, and its report reaches nobody.
    QElapsedTimer timer;
    timer.start();
    form.Click("cancel");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Result(), DialogResult::Cancel);
    dialog.reset(); // joins the worker
    // Closing must not wait out the silent server: teardown, including the join, stays under five
    // seconds.
    EXPECT_LT(timer.elapsed(), 5000);
    // Gives a late report time to arrive, so the empty prompt list shows it reached nobody.
    QTest::qWait(100);
    EXPECT_TRUE(prompts.Texts().empty());
    const auto events = EventsOf("SmtpMail");
    ASSERT_EQ(events.size(), 1u);
    // The cancelled exchange still logs one type 1 event with the SMTP connect error text, though
    // no prompt is shown.
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].text.rfind("Unable to connect to mail server: SMTP Connect: ", 0), 0u)
        << events[0].text;
}

TEST_F(ReplyDialogs, FollowUpWithReferencesFollowupToAndItsMailCopyArrive)
{
    const std::string token = qs_test::UniqueToken("follow-up");
    CArticleHeaders article = Article(token, token + "@example.test");
    article.followupTo = qs_test::PostGroup(); // the follow-up goes where the article asks
    article.references = "<root." + token + "@example.test>";
    GeneralSettings s;
    s.CcReply = 1;
    s.BccAddress = "blind@example.test";
    COutgoingArticle a;
    // Only the body after the pane's blank line gets quoted, as the ">body line" check expects;
    // the URL names the answered article.
    ComposeNewsReply(article, "H: v\n\nbody line\n", "news://127.0.0.1/" + token + "@example.test", s, a);
    a.header.bcc = s.BccAddress; // as the dispatch sets it
    auto dialog = Open<CNNTPNewsClientDialog>(PostRequest(a));
    FormDriver form(dialog.get());
    EXPECT_EQ(form.Text("newsgroups"), QString::fromStdString(qs_test::PostGroup()));
    form.Fill("cc", "copy@example.test");
    form.Click("post");
    ASSERT_TRUE(WaitIdle(dialog.get()));
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();
    EXPECT_FALSE(a.header.date.empty()); // the record holds the posted article
    // The composed article points at the headers it answers, so article must outlive a.
    EXPECT_EQ(a.answeredArticle, &article);

    const auto lines = FindArticle("Subject: Re: " + token);
    ASSERT_FALSE(lines.empty()) << "the follow-up did not arrive";
    // The answered Message-ID is appended after the article's own References, separated by one
    // space.
    EXPECT_TRUE(Has(lines, "References: <root." + token + "@example.test> <" + token + "@example.test>"));
    EXPECT_TRUE(Has(lines, "Newsgroups: " + qs_test::PostGroup()));
    EXPECT_TRUE(Has(lines, ">body line"));

    // The copy goes to CC, and the Bcc address stays a blind copy.
    const auto copy = qs_test::FindSinkMessage("Subject: Re: " + token);
    ASSERT_TRUE(copy.found);
    // The mail copy goes to the typed Cc, then the Bcc; the Cc address becomes the copy's To
    // header.
    EXPECT_EQ(copy.recipients, (std::vector<std::string>{"copy@example.test", "blind@example.test"}));
    EXPECT_NE(copy.data.find("To: copy@example.test\r\n"), std::string::npos);
    EXPECT_EQ(copy.data.find("blind@"), std::string::npos);
    // One post makes exactly one event from each client.
    EXPECT_EQ(EventsOf("NntpNews").size(), 1u);
    EXPECT_EQ(EventsOf("SmtpMail").size(), 1u);
}

TEST_F(ReplyDialogs, ARefusedPostKeepsTheDialogAndItsText)
{
    COutgoingArticle a;
    a.newsServer = "127.0.0.1";
    // INN refuses a post to a group it does not carry.
    a.header.newsgroups = "quill.no-such-group";
    a.header.subject = "refused";
    a.body = "my carefully written text";
    auto dialog = Open<CNNTPNewsClientDialog>(PostRequest(a));
    FormDriver form(dialog.get());
    form.Click("post");
    ASSERT_TRUE(WaitIdle(dialog.get()));
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(prompts.Texts().size(), 1u);
    // Only the prefix of the prompt is fixed, so only the prefix is checked.
    EXPECT_EQ(prompts.Texts()[0].rfind("Unable to post news article: ", 0), 0u) << prompts.Texts()[0];
    EXPECT_TRUE(form.Text("body").contains("my carefully written text"));
    EXPECT_TRUE(form.IsEnabled("post")); // ready for another try
    const auto events = EventsOf("NntpNews");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 1);
    // The logged event carries the same text as the prompt.
    EXPECT_EQ(events[0].text, prompts.Texts()[0]);
}

// The server asks for a login: the real login dialog, through the dialog runner, over the posting
// dialog. Cancelled, the post ends without an error; given, the follow-up goes through.
TEST_F(ReplyDialogs, LoginRoadThroughTheAuthenticationDialog)
{
    qputenv("QUILLSWEEP_NNTP_PORT", QByteArray::number(kInnAuthPort));
    // Installed for this test's scope so the login request from the posting exchange opens a real
    // dialog that WhenModal can answer.
    CFrameDialogRunner runner;
    ScopedDialogRunner runnerScope(&runner);
    const std::string token = qs_test::UniqueToken("login");
    COutgoingArticle a;
    a.newsServer = "127.0.0.1";
    a.header.newsgroups = qs_test::PostGroup();
    a.header.subject = token;
    auto dialog = Open<CNNTPNewsClientDialog>(PostRequest(a));
    FormDriver form(dialog.get());

    bool asked = false;
    // Registered before the click because the login dialog appears modally while the post runs.
    WhenModal("NNTP News Authentication", [&](QWidget* login) {
        asked = true;
        FormDriver(login).Click("cancel");
    });
    form.Click("post");
    ASSERT_TRUE(WaitIdle(dialog.get()));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();
    // A cancelled login logs no type 1 event, the type a refused post logs.
    for (const auto& e : services.Events())
        EXPECT_NE(e.type, 1) << e.text;

    std::string echo;
    WhenModal("NNTP News Authentication", [&](QWidget* login) {
        FormDriver f(login);
        // Records whether the password field hides its text before anything is typed.
        echo = f.Find<QLineEdit>("password")->echoMode() == QLineEdit::Password ? "dots" : "clear";
        f.Fill("user", "quill");
        f.Click("ok"); // no password: refused, and the dialog stays
        f.Fill("password", "sweep-test");
        f.Click("ok");
    });
    form.Click("post");
    ASSERT_TRUE(WaitIdle(dialog.get()));
    EXPECT_EQ(echo, "dots");
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    // The only prompt comes from the first OK with an empty password; the cancelled login showed
    // none.
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"You must enter both a user name and password"});
    qputenv("QUILLSWEEP_NNTP_PORT", QByteArray::number(kInnPort));
    EXPECT_FALSE(FindArticle("Subject: " + token).empty());
    // The password given must appear in no logged event.
    for (const auto& e : services.Events())
        EXPECT_EQ(e.text.find("sweep-test"), std::string::npos) << e.text;
}

// Reply By Mail from the window, to an article whose folded Subject holds a stray CR: the field,
// and so the Subject line that arrives, is one line, and no text of it becomes a header.
class ReplyFromTheWindow : public ArticleFrameTest
{
};

TEST_F(ReplyFromTheWindow, ASubjectWithLineBreaksArrivesAsOneLine)
{
    // ArticleFrameTest is not the ReplyDialogs fixture, so the sink port is set here.
    qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(qs_test::kSmtpSinkPort));
    CFrameDialogRunner runner([this] { return frame.get(); });
    ScopedDialogRunner runnerScope(&runner);
    frame->ChangeSettings([](GeneralSettings& s) {
        s.MailAddress = "quill@example.test";
        s.SmtpServer = "127.0.0.1";
        // With these settings Reply By Mail opens the SMTP Mail Reply dialog that WhenModal
        // answers below.
        s.ReplyMailClient = 1;
    });
    const std::string token = qs_test::UniqueToken("crlf");
    const std::string url = "news://127.0.0.1/" + token + "@example.test";
    // The Subject is folded with CRLF and a space, and a bare CR inside it comes just before text
    // shaped like a Bcc header.
    const std::string text = "From: Eve <eve@example.test>\r\nSubject: Part one\r\n part " + token +
                             "\rBcc: victim@example.test\r\nNewsgroups: quill.test\r\nMessage-ID: <" + token +
                             "@example.test>\r\n\r\nThe body.\r\n";
    // Storing the text in the URL cache under url lets ShowCachedArticle show it without fetching.
    ASSERT_TRUE(
        qs::CUrlCache(qs::CUrlCache::FolderFor(home.Dir())).Store(url, text, qs::CacheEntryType::Normal));
    // A hit with the same Message-ID and URL is listed and selected, so the window has an article
    // to reply to.
    news->AddHit("OnA", token + "@example.test", "Part one", 300, "quill.test", "eve", kHitUnread, url);
    List(kTreeNNTPSearch, "OnA");
    list->SelectRow(0);
    ASSERT_TRUE(frame->ShowCachedArticle(token + "@example.test", url));
    ASSERT_TRUE(frame->ArticleView()->IsArticleShown());

    std::string subjectField;
    WhenModal("SMTP Mail Reply", [&](QWidget* dialog) {
        FormDriver form(dialog);
        subjectField = form.Text("subject").toStdString();
        form.Click("send");
        // The handler waits until the dialog hides itself after sending, so the sink holds the
        // message once Run returns.
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 30000)); // sent
    });
    EXPECT_TRUE(frame->Commands()->Run(ID_ARTICLE_REPLY_MAIL));
    // Unfolding drops the CRLF and keeps the space; the bare CR is removed with nothing in its
    // place, so "Bcc: ..." runs straight on after the token.
    EXPECT_EQ(subjectField, "Re: Part one part " + token + "Bcc: victim@example.test");
    const auto sent = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(sent.found);
    // Only the article's author receives it; the Bcc-shaped text adds no recipient.
    EXPECT_EQ(sent.recipients, std::vector<std::string>{"eve@example.test"});
    EXPECT_NE(sent.data.find("\r\nSubject: Re: Part one part " + token + "Bcc: victim@example.test\r\n"),
              std::string::npos)
        << sent.data;
    EXPECT_NE(sent.data.find(">The body.\r\n"), std::string::npos);
    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();
}

} // namespace
