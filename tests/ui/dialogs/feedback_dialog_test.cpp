// The feedback dialog as the user drives it from the frame: a problem report with its
// diagnostics attached reaches a real SMTP server; the browser road hands "mailto:" URLs to a
// recording browser; the send buttons follow the road this dialog's mail takes; saving the
// diagnostics.
#include "ui/UiTestSupport.h"

#include "platform/DataProtection.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/RecordingDesktop.h"
#include "search/SmtpSink.h"
#include "search/core/EventLog.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/core/TextCodecs.h"
#include "search/mail/OutgoingMessage.h"
#include "search/mail/SMTPClient.h"
#include "tests/ui/FormDriver.h"
#include "tests/ui/ModalDriver.h"
#include "ui/frame/MainFrame.h"

#include <QFileDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Drive waits for a modal window with exactly this title, so if the caption changes the step never
// runs and `shown` stays false.
constexpr const char* kCaption = "Quillsweep Feedback/Problem Reporting";

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so the later
// find() checks fail instead of the test stopping.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// True when stat() succeeds. It is used to show that the temporary attachment was removed once the
// send was over.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Each test gets a fresh temporary home, settings store, scripted prompts and dialog runner, and a
// frame built on them. Three values containing "secret" are stored so the tests can show that none
// of them reaches a report, a mail or a saved file.
class FeedbackDialogTest : public ::testing::Test
{
protected:
    // EnsureApp runs before any widget exists. The settings are written before the frame is
    // created, so they are in the store from the frame's start.
    FeedbackDialogTest()
    {
        EnsureApp();
        store.SetValue("Settings", "FeedbackAddress", {qs::RegType::String, "support@example.test"});
        // If Protect gives no value, an empty binary value is stored in its place.
        store.SetValue("Settings", "ProxyAuth",
                       {qs::RegType::Binary, qs::Protect("proxy-secret").value_or("")});
        store.SetValue("NNTPNews\\Servers\\news.test", "ServerPassword",
                       {qs::RegType::String, "server-secret"});
        frame = std::make_unique<CMainFrame>(store, home.Dir());
    }
    // Members are destroyed in reverse order, so the frame shuts down and goes before the dialog
    // runner, the prompts, the store and the temporary home it uses.
    ~FeedbackDialogTest() override { frame->Shutdown(); }

    // Opens the dialog from the frame and plays `step` in it; the step ends with Done.
    void Drive(const std::function<void(FormDriver&, QWidget*)>& step)
    {
        bool shown = false;
        // The handler is registered before the dialog is opened, so it is already waiting when the
        // modal window appears and the step runs inside it.
        WhenModal(kCaption, [&](QWidget* dialog) {
            shown = true;
            FormDriver form(dialog);
            step(form, dialog);
            form.Click("Done");
        });
        frame->OpenFeedbackDialog();
        EXPECT_TRUE(shown);
    }

    // Declaration order matters: the store's path comes from home, each scope follows the object
    // it installs, and the frame, which uses all of them, comes last.
    TempHome home;
    qs::SettingsStore store{home.Dir() + "settings.db"};
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
    ScriptedDialogRunner dialogs;
    ScopedDialogRunner dialogScope{&dialogs};
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FeedbackDialogTest, ProblemReportReachesTheMailServerWithItsDiagnosticsAttached)
{
    frame->ChangeSettings([](GeneralSettings& s) {
        // Reply client 1 is the built-in SMTP road, as the rows of
        // SendButtonsFollowTheRoadOfTheUsersMail also show.
        s.ReplyMailClient = 1;
        s.SmtpServer = "127.0.0.1";
        s.MailAddress = "quill@example.test";
    });
    // This sends the client to the local sink's port. It is unset again after Drive so later tests
    // use the normal port.
    qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(qs_test::kSmtpSinkPort));
    // A token unique to this run goes into the event log, so both the attachment text and the sink
    // message can be matched to this test alone.
    const std::string token = qs_test::UniqueToken("feedback-dialog");
    frame->EventLog()->AddEvent(CEventLog::Info, "Test", token.c_str());

    // The SMTP mail dialog's part: it sends what it is given.
    std::string attachment, attachmentName, attachmentText;
    unsigned mode = 0;
    int sent = -1;
    // This stands in for the SMTP mail dialog. It records the attachment's path, name, mode and
    // text before sending, because the file must be gone once the send is done.
    dialogs.Always([&](MailReplyRequest& r) {
        attachment = r.message->attachmentFile;
        attachmentName = r.message->attachmentName;
        struct stat st;
        if (::stat(attachment.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
        attachmentText = ReadFile(attachment);
        CSMTPClient client;
        // Connect returns 0 on success. If it fails, `sent` stays -1, which the check below tells
        // apart from a failed SendMail.
        if (client.Connect(r.smtpServer, "quill.test") == 0) {
            sent = client.SendMail(&r.message->header, r.message->body, "", r.message->attachmentFile);
            client.Quit();
        }
        return DialogResult::Ok;
    });

    Drive([](FormDriver& form, QWidget* dialog) {
        bool addressShown = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            addressShown = addressShown ||
                           label->text() == "All Quillsweep feedback and problem reports should be sent by "
                                            "email to support@example.test.";
        EXPECT_TRUE(addressShown);
        EXPECT_TRUE(form.IsChecked("IncludeEventLog"));
        EXPECT_TRUE(form.IsChecked("IncludeSettings"));
        form.Click("SendProblemReport");
    });
    qunsetenv("QUILLSWEEP_SMTP_PORT");

    EXPECT_EQ(sent, 0);
    EXPECT_EQ(attachmentName, "QSDiags.txt");
    EXPECT_EQ(mode, 0600u);
    EXPECT_FALSE(Exists(attachment)) << "the attachment outlived the send";
    // An event-log line in the attachment has the source between tabs and ends in CRLF, so finding
    // it proves the event log went along.
    EXPECT_NE(attachmentText.find("\tTest\t" + token + "\r\n"), std::string::npos);
    EXPECT_NE(attachmentText.find("===Start of Configuration===\r\n"), std::string::npos);
    qs_test::SinkMessage m = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.recipients, std::vector<std::string>{"support@example.test"});
    EXPECT_NE(m.data.find("Quillsweep 1.4.5 Problem Report\r\n"), std::string::npos);
    EXPECT_NE(m.data.find("(Quillsweep Diagnostic information attached)\r\n"), std::string::npos);
    // None of the three stored secrets may appear anywhere in the delivered data.
    EXPECT_EQ(m.data.find("secret"), std::string::npos);
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST_F(FeedbackDialogTest, BrowserRoadHandsMailtoUrlsToTheBrowser)
{
    // The flag tells whether the mail composer is installed (see `composer` in the row table
    // below); here it is not.
    Desktop desktop(false);
    frame->ChangeSettings([&desktop](GeneralSettings& s) {
        s.ReplyMailClient = 2;
        // With associations off, the mailto URL goes to the configured browser program instead.
        s.UseAssociations = 0;
        s.Browser = desktop.Browser();
    });
    Drive([this](FormDriver& form, QWidget*) {
        // With diagnostics asked for, the browser cannot carry them: No sends nothing.
        prompts.Answer(qs::PromptAnswer::No);
        form.Click("SendProblemReport");
        // Feedback carries no diagnostics, so it launches without a prompt. Then, with both boxes
        // cleared, the problem report goes too: one prompt and two launches in all.
        form.Click("SendFeedback");
        form.Check("IncludeEventLog", false);
        form.Check("IncludeSettings", false);
        form.Click("SendProblemReport");
    });
    ASSERT_EQ(prompts.Texts().size(), 1u);
    EXPECT_EQ(
        prompts.Texts()[0].rfind("Unable to attach diagnostic information using browser email client.", 0),
        0u);
    auto launched = desktop.Launched(2);
    ASSERT_EQ(launched.size(), 2u);
    std::vector<std::string> urls;
    for (const auto& argv : launched) {
        ASSERT_EQ(argv.size(), 2u);
        EXPECT_EQ(argv[0], "my-browser");
        urls.push_back(argv[1]);
    }
    // Sorting gives a fixed order. After the same prefix, "Feedback" sorts before "Problem" ('F' <
    // 'P'), so urls[0] is the feedback mail.
    std::sort(urls.begin(), urls.end());
    const std::string prefix = "mailto:support@example.test?body=";
    // The body is percent-encoded: %20 is a space, %3A a colon and %0D%0A a CRLF.
    EXPECT_EQ(urls[0], prefix + "Quillsweep%201.4.5%20Feedback%3A%0D%0A%0D%0A");
    ASSERT_EQ(urls[1].rfind(prefix, 0), 0u) << urls[1];
    std::string body = urls[1].substr(prefix.size());
    // The body is decoded in place, so the checks below compare plain text.
    UrlUnescape(body);
    EXPECT_EQ(body.rfind("Quillsweep 1.4.5 Problem Report\r\n\r\nLinux ", 0), 0u) << body;
    EXPECT_TRUE(body.ends_with("\r\nPLEASE DESCRIBE THE PROBLEM:\r\n")) << body;
}

TEST_F(FeedbackDialogTest, SendButtonsFollowTheRoadOfTheUsersMail)
{
    struct Row
    {
        const char* what;
        int replyMailClient;
        bool smtpReady; // SMTP server and the user's address set (reports could go that way)
        bool composer;  // xdg-email installed
        int useAssociations;
        const char* browser;
        bool enabled;
    } rows[] = {
        {"built-in client set up", 1, true, false, 0, "", true},
        {"built-in client without address", 1, false, false, 0, "", false},
        {"browser without a program", 2, true, false, 0, "", false},
        {"browser by association", 2, false, false, 1, "", true},
        {"browser program", 2, false, false, 0, "my-browser", true},
        {"composer missing", 0, true, false, 0, "", false},
        {"composer installed", 0, false, true, 0, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new Desktop per row sets whether the composer is installed for that case alone.
        Desktop desktop(row.composer);
        frame->ChangeSettings([&row](GeneralSettings& s) {
            s.ReplyMailClient = row.replyMailClient;
            // This is the same in every row, so only the row's own fields change from case to
            // case.
            s.NotifyMailClient = 1;
            s.SmtpServer = "127.0.0.1";
            s.MailAddress = row.smtpReady ? "quill@example.test" : "";
            s.UseAssociations = row.useAssociations;
            s.Browser = row.browser;
        });
        Drive([&row](FormDriver& form, QWidget*) {
            EXPECT_EQ(form.IsEnabled("SendFeedback"), row.enabled);
            EXPECT_EQ(form.IsEnabled("SendProblemReport"), row.enabled);
            // Saving never needs a mail road, so this button stays enabled in every row.
            EXPECT_TRUE(form.IsEnabled("SaveDiagnostics"));
        });
    }
}

TEST_F(FeedbackDialogTest, SaveDiagnosticsAsksForAPartThenWritesTheFile)
{
    const std::string path = home.Dir() + "saved-diagnostics.txt";
    Drive([this, &path](FormDriver& form, QWidget* dialog) {
        form.Check("IncludeEventLog", false);
        form.Check("IncludeSettings", false);
        // With both parts cleared, saving only prompts and moves focus to the first checkbox; no
        // file dialog opens.
        form.Click("SaveDiagnostics");
        EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Please select diagnostic information to save"});
        EXPECT_EQ(dialog->focusWidget(), form.Find("IncludeEventLog"));

        form.Check("IncludeSettings");
        // This is registered before the second click, which opens the save dialog. section('/',
        // -1) takes the last path part, so the suggested file name must be QSDiags.txt.
        WhenModal("Save Quillsweep Diagnostics As", [&path](QWidget* w) {
            if (auto* files = qobject_cast<QFileDialog*>(w)) {
                EXPECT_EQ(files->selectedFiles().value(0).section('/', -1), "QSDiags.txt");
            }
            ChooseFile(w, QString::fromStdString(path));
        });
        form.Click("SaveDiagnostics");
    });
    const std::string text = ReadFile(path);
    // The text starts with the title line, then blank lines, then the system part. No event-log
    // section appears because that box was left cleared.
    EXPECT_EQ(text.rfind("Quillsweep 1.4.5 Diagnostics\r\n\r\n\r\nLinux ", 0), 0u) << text.substr(0, 80);
    EXPECT_EQ(text.find("===Start of Eventlog"), std::string::npos);
    EXPECT_NE(text.find("===Start of Configuration===\r\n"), std::string::npos);
    // Configuration entries appear indented by three spaces as name=value, with a CRLF after each.
    EXPECT_NE(text.find("   FeedbackAddress=support@example.test\r\n"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

} // namespace
