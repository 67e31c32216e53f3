// The feedback dialog's actions below the window: a problem report through a real SMTP server
// with its diagnostics attached from a private temporary file, the roads that cannot attach or
// cannot make the file, the browser road's "mailto:" URL (recorded by tests/peers/record-argv.sh)
// and saving the diagnostics.
#include "search/diagnostics/Feedback.h"

#include "platform/DataProtection.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/EventLog.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/core/TextCodecs.h"
#include "search/mail/MailDispatcher.h"
#include "search/mail/OutgoingMessage.h"
#include "search/mail/SMTPClient.h"
#include "tests/search/FakeCoreServices.h"
#include "tests/search/RecordingDesktop.h"
#include "tests/search/SmtpSink.h"
#include "tests/search/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The mail settings and messages of the dispatcher's host, and a mail dialog that sends.
class SendingHost : public IMailDispatchHost
{
public:
    struct Seen
    {
        std::string attachmentFile, attachmentName, attachmentText;
        unsigned mode = 0;
        int sendResult = -1;
    };
    CMailSettings settings;
    std::vector<std::string> messages;
    std::vector<Seen> dialogs;

    CMailSettings MailSettings() override { return settings; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // The SMTP mail dialog's part: it sends the message it is given, as the reply dialog does.
    DialogResult RunSmtpMailDialog(MailReplyRequest& r)
    {
        Seen seen;
        seen.attachmentFile = r.message->attachmentFile;
        seen.attachmentName = r.message->attachmentName;
        struct stat st;
        if (!seen.attachmentFile.empty() && ::stat(seen.attachmentFile.c_str(), &st) == 0) {
            seen.mode = st.st_mode & 07777;
            seen.attachmentText = TempHome::Read(seen.attachmentFile);
        }
        CSMTPClient client;
        if (client.Connect(r.smtpServer, "quill.test") == 0) {
            seen.sendResult =
                client.SendMail(&r.message->header, r.message->body, "", r.message->attachmentFile);
            client.Quit();
        }
        dialogs.push_back(seen);
        return DialogResult::Ok;
    }

    SendingHost()
    {
        m_dialogs.Always([this](MailReplyRequest& r) { return RunSmtpMailDialog(r); });
    }

private:
    ScriptedDialogRunner m_dialogs;
    ScopedDialogRunner m_scope{&m_dialogs};
};

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A home with a settings store holding secrets and an event log with a few records.
class FeedbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<qs::SettingsStore>(home.dir + "settings.db");
        store->SetValue("Settings", "MaxEvents", {qs::RegType::Dword, std::string("\xf4\x01\0\0", 4)});
        store->SetValue("Settings", "ProxyAuth",
                        {qs::RegType::Binary, qs::Protect("proxy-secret").value_or("")});
        store->SetValue("NNTPNews\\Servers\\news.test", "ServerPassword",
                        {qs::RegType::String, "server-secret"});
        log = std::make_unique<CEventLog>(3, 500, home.dir);
        log->AddEvent(CEventLog::Error, "SendMail", "first event");
        context.address = "feedback@example.test";
        context.eventLog = log.get();
        context.store = store.get();
    }

    TempHome home;
    std::unique_ptr<qs::SettingsStore> store;
    std::unique_ptr<CEventLog> log;
    CFeedbackContext context;
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts scopedPrompts{&prompts};
    FakeCoreServices services;
};

} // namespace

TEST_F(FeedbackTest, ProblemReportCarriesItsDiagnosticsThroughTheSmtpServer)
{
    qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(qs_test::kSmtpSinkPort));
    SendingHost host;
    host.settings.replyMailClient = 1;
    host.settings.mailAddress = "quill@example.test";
    host.settings.smtpServer = "127.0.0.1";
    CMailDispatcher dispatcher(host, &services);
    const std::string token = qs_test::UniqueToken("problem-report");
    log->AddEvent(CEventLog::Info, "Test", token.c_str());

    std::vector<bool> busy;
    ASSERT_TRUE(SendProblemReport(dispatcher, context, true, true, [&](bool on) { busy.push_back(on); }));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    ASSERT_EQ(host.dialogs.size(), 1u);
    const auto& seen = host.dialogs[0];
    EXPECT_EQ(seen.sendResult, 0);
    EXPECT_EQ(seen.attachmentName, "QSDiags.txt");
    EXPECT_EQ(seen.mode, 0600u);
    EXPECT_EQ(seen.attachmentFile.rfind(
                  std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qs", 0),
              0u)
        << seen.attachmentFile;
    EXPECT_FALSE(Exists(seen.attachmentFile)) << "the attachment outlived the send";
    EXPECT_EQ(seen.attachmentText.rfind("===Start of Eventlog (last 2 events)===\r\n", 0), 0u);
    EXPECT_NE(seen.attachmentText.find("===Start of Configuration===\r\n"), std::string::npos);
    EXPECT_NE(seen.attachmentText.find("   MaxEvents=0x1f4\r\n"), std::string::npos);

    auto m = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.recipients, std::vector<std::string>{"feedback@example.test"});
    EXPECT_NE(m.data.find("\r\n\r\nQuillsweep 1.4.5 Problem Report\r\n\r\nLinux "), std::string::npos);
    EXPECT_NE(
        m.data.find("(Quillsweep Diagnostic information attached)\r\n\r\nPLEASE DESCRIBE THE PROBLEM:\r\n"),
        std::string::npos);
    EXPECT_NE(m.data.find("\tTest\t" + token + "\r\n===End of Eventlog===\r\n"), std::string::npos);
    EXPECT_EQ(m.data.find("secret"), std::string::npos);
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(FeedbackTest, ReportWithoutDiagnosticsAttachesNothing)
{
    SendingHost host;
    host.settings.mailAddress = "quill@example.test";
    host.settings.smtpServer = "127.0.0.1";
    qputenv("QUILLSWEEP_SMTP_PORT", "1"); // what the dialog is handed is what matters here
    CMailDispatcher dispatcher(host, &services);
    ASSERT_TRUE(SendProblemReport(dispatcher, context, false, false));
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_TRUE(host.dialogs[0].attachmentFile.empty());
    EXPECT_TRUE(host.dialogs[0].attachmentName.empty());
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(FeedbackTest, WithoutATemporaryFileTheDiagnosticsGoIntoTheBody)
{
    Desktop desktop(true);
    SendingHost host;
    host.settings.replyMailClient = context.replyMailClient = 0; // the composer: its arguments show the body
    CMailDispatcher dispatcher(host, &services);
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(home.dir + "missing"));
    const bool sent = SendProblemReport(dispatcher, context, false, true);
    if (hadTmp)
        qputenv("TMPDIR", oldTmp);
    else
        qunsetenv("TMPDIR");
    ASSERT_TRUE(sent);
    EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{
                                   "Unable open temporary file " + home.dir + "missing/qsXXXXXX, error = 2\n",
                                   "Unable to create temporary file for diag mail attachment"}));
    auto launched = desktop.Launched();
    ASSERT_EQ(launched.size(), 1u);
    const auto& argv = launched[0];
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "--attach"), argv.end());
    auto body = std::find(argv.begin(), argv.end(), "--body");
    ASSERT_NE(body, argv.end());
    ASSERT_NE(body + 1, argv.end());
    EXPECT_NE(body[1].find("PLEASE DESCRIBE THE PROBLEM:\r\n===Start of Configuration===\r\n"),
              std::string::npos);
    EXPECT_EQ(body[1].find("secret"), std::string::npos);
}

TEST_F(FeedbackTest, ComposerKeepsTheAttachmentUntilTheProgramEnds)
{
    Desktop desktop(true);
    SendingHost host;
    host.settings.replyMailClient = context.replyMailClient = 0;
    CMailDispatcher dispatcher(host, &services);
    // A program of its own, so that its end can be seen: it sends, then tells what the composer
    // was given to attach and whether that file is still there.
    const std::string told = home.dir + "told";
    EXPECT_EXIT(
        {
            SendProblemReport(dispatcher, context, true, false);
            std::string report;
            for (const auto& argv : desktop.Launched()) {
                auto attach = std::find(argv.begin(), argv.end(), "--attach");
                if (attach != argv.end() && attach + 1 != argv.end())
                    report = attach[1] + "\n" + TempHome::Read(attach[1]);
            }
            TempHome::Write(told, report);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string report = TempHome::Read(told);
    const std::size_t newline = report.find('\n');
    ASSERT_NE(newline, std::string::npos) << "no attachment was handed to the composer";
    EXPECT_EQ(report.substr(newline + 1).rfind("===Start of Eventlog (last 1 events)===\r\n", 0), 0u)
        << report;
    EXPECT_FALSE(Exists(report.substr(0, newline))) << "the attachment outlived the program";
}

TEST_F(FeedbackTest, BrowserRoadCarriesSubjectAndBodyInTheUrl)
{
    Desktop desktop(false);
    SendingHost host;
    host.settings.replyMailClient = context.replyMailClient = 2;
    host.settings.browser = desktop.Browser();
    CMailDispatcher dispatcher(host, &services);

    // Diagnostics asked for: the question; No sends nothing.
    prompts.Answer(qs::PromptAnswer::No);
    EXPECT_FALSE(SendProblemReport(dispatcher, context, true, false));
    ASSERT_EQ(prompts.Shown().size(), 1u);
    EXPECT_EQ(prompts.Shown()[0].text,
              "Unable to attach diagnostic information using browser email client.\r\n"
              "Please use Save Diagnostics to save diagnostic information to a file\r\n"
              "and then send it to feedback@example.test with your usual Internet mail client\r\n"
              "\r\nDo you want to continue?");
    EXPECT_EQ(prompts.Shown()[0].buttons, qs::PromptButtons::YesNo);
    EXPECT_EQ(prompts.Shown()[0].icon, qs::PromptIcon::Exclamation);

    SendFeedback(dispatcher, context);
    auto launched = desktop.Launched();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(
        launched[0],
        (std::vector<std::string>{
            "my-browser", "mailto:feedback@example.test?body=Quillsweep%201.4.5%20Feedback%3A%0D%0A%0D%0A"}));

    // Yes: the report goes without diagnostics, its whole body in the URL.
    prompts.Answer(qs::PromptAnswer::Yes);
    EXPECT_TRUE(SendProblemReport(dispatcher, context, true, true));
    launched = desktop.Launched(2);
    ASSERT_EQ(launched.size(), 2u);
    std::string url = launched[0][1].find("Problem") != std::string::npos ? launched[0][1] : launched[1][1];
    const std::string prefix = "mailto:feedback@example.test?body=";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    std::string body = url.substr(prefix.size());
    EXPECT_EQ(body.find_first_of(" \r\n&?#"), std::string::npos) << body;
    UrlUnescape(body);
    EXPECT_EQ(body.rfind("Quillsweep 1.4.5 Problem Report\r\n\r\nLinux ", 0), 0u) << body;
    EXPECT_TRUE(body.ends_with("\r\n\r\nPLEASE DESCRIBE THE PROBLEM:\r\n")) << body;
    EXPECT_EQ(body.find("attached"), std::string::npos);
    EXPECT_TRUE(host.messages.empty());

    // A subject travels too, on one line; '&' and '=' cannot start another field.
    EXPECT_EQ(MailtoUrl("a@x.test", "Re: hi\r\nBcc: evil@x.test", "x&cc=evil@x.test"),
              "mailto:a@x.test?subject=Re%3A%20hi%20%20Bcc%3A%20evil%40x.test&body=x%26cc%3Devil%40x.test");
}

TEST_F(FeedbackTest, SavedDiagnosticsAndTheFeedbackAddress)
{
    const std::string path = home.dir + "QSDiags.txt";
    ASSERT_TRUE(SaveDiagnostics(path, context, true, true));
    const std::string text = TempHome::Read(path);
    EXPECT_EQ(text.rfind("Quillsweep 1.4.5 Diagnostics\r\n\r\n\r\nLinux ", 0), 0u) << text.substr(0, 60);
    EXPECT_NE(text.find("\r\n===Start of Eventlog (last 1 events)===\r\n"), std::string::npos);
    EXPECT_NE(text.find("===End of Eventlog===\r\n===Start of Configuration===\r\n"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(DiagnosticsText(context, false, false).find("==="), std::string::npos);

    EXPECT_FALSE(SaveDiagnostics(home.dir + "missing/QSDiags.txt", context, true, false));
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{"Can't open file " + home.dir + "missing/QSDiags.txt, error = 2\n"});

    EXPECT_EQ(FeedbackAddress(*store), kDefaultFeedbackAddress);
    store->SetValue("Settings", "FeedbackAddress", {qs::RegType::String, "support@example.test"});
    EXPECT_EQ(FeedbackAddress(*store), "support@example.test");
}
