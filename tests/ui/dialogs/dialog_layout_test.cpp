// The dialogs as the user meets them: captions, labels, the Tab order, and the help topic
// behind their Help buttons.
#include "ui/FormDriver.h"
#include "ui/UiTestSupport.h"

#include "platform/Help.h"
#include "platform/Prompts.h"
#include "search/core/DialogRunner.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "search/news/NNTPNewsServer.h"
#include "search/settings/GeneralSettings.h"
#include "ui/dialogs/MailNewsSetupDialog.h"
#include "ui/dialogs/NNTPAuthDialog.h"
#include "ui/dialogs/NNTPNewsClientDialog.h"
#include "ui/dialogs/NNTPServerDialog.h"
#include "ui/dialogs/SMTPMailDialog.h"
#include "ui/forms/FormSheet.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Installed as the help service by DialogLayout, it keeps every topic key asked for in order, so a
// test reads the topic of the last Help press from topics.back().
class TopicRecorder : public qs::IHelpService
{
public:
    void ShowTopic(const std::string& key) override { topics.push_back(key); }
    std::vector<std::string> topics;
};

// The object names (else the texts) of the widgets Tab visits from the focused one, until it
// comes back.
std::vector<std::string> TabCycle(QWidget* dialog)
{
    std::vector<std::string> names;
    QWidget* start = dialog->focusWidget();
    QWidget* w = start;
    // Starts at the focused widget and records its name, then presses Tab on it and reads the new
    // focus. It stops when focus comes back to the start (so the start appears once, at the
    // front), when nothing has focus, or after 40 steps, so a cycle that never returns still ends.
    // For the login dialog, starting in user, it gives user, password, ok, cancel.
    for (int i = 0; i < 40 && w; ++i) {
        // A widget without an object name is recorded as "<unnamed>", so an expected cycle that
        // lists it fails visibly rather than matching an empty string.
        names.push_back(w->objectName().isEmpty() ? "<unnamed>" : w->objectName().toStdString());
        QTest::keyClick(w, Qt::Key_Tab);
        w = dialog->focusWidget();
        if (w == start)
            break;
    }
    return names;
}

// Visible, non-empty label texts, in the order findChildren returns them. The tests compare whole
// vectors, so both the order and any hidden or empty label matter.
std::vector<std::string> Labels(QWidget* dialog)
{
    std::vector<std::string> texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisibleTo(dialog) && !label->text().isEmpty())
            texts.push_back(label->text().toStdString());
    return texts;
}

class DialogLayout : public ::testing::Test
{
protected:
    DialogLayout()
    {
        EnsureApp();
        // The destructor clears the service again, so no help call after the test reaches this
        // fixture's recorder once it is gone.
        qs::SetHelpService(&help);
    }
    ~DialogLayout() override { qs::SetHelpService(nullptr); }
    void Show(CFormDialog& dialog)
    {
        dialog.Start();
        // TabCycle reads focusWidget(), which follows keyboard focus, so the dialog is activated
        // and waited for before any Tab is pressed.
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog, 10000)); // a hang guard only
    }
    TopicRecorder help;
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
};

TEST_F(DialogLayout, ReplyEditorsStartInTheBodyAndTabThroughFieldsAndButtons)
{
    COutgoingMessage m;
    MailReplyRequest mail;
    mail.message = &m;
    COutgoingArticle a;
    NewsPostRequest post;
    post.article = &a;
    struct Row
    {
        std::unique_ptr<CFormPage> page;
        const char* caption;
        std::vector<std::string> labels, cycle;
        const char* topic;
    };
    // Each row pairs a reply editor with its caption, labels, Tab cycle and help topic, so both
    // editors go through the same checks.
    Row rows[2];
    rows[0] = {std::make_unique<CSMTPMailDialog>(mail, nullptr),
               "SMTP Mail Reply",
               {"To:", "CC:", "Subject:"},
               {"body", "to", "cc", "subject", "send", "cancel", "help"},
               "Using the Quillsweep SMTP Mail Client"};
    rows[1] = {std::make_unique<CNNTPNewsClientDialog>(post, nullptr),
               "NNTP News Client",
               {"Newsgroups:", "CC:", "Subject:"},
               {"body", "newsgroups", "cc", "subject", "post", "cancel", "help"},
               "Using the Quillsweep NNTP News Client"};
    for (Row& r : rows) {
        CFormDialog dialog(QString::fromLatin1(r.caption));
        // release() gives the page to AddPage, so the unique_ptr no longer deletes it.
        dialog.AddPage(r.page.release());
        Show(dialog);
        FormDriver form(&dialog);
        EXPECT_EQ(dialog.windowTitle(), r.caption);
        EXPECT_EQ(Labels(&dialog), r.labels);
        EXPECT_EQ(TabCycle(&dialog), r.cycle) << r.caption;
        // cycle[4] is the object name of the first button, "send" for mail and "post" for news. It
        // is looked up by that name and its text checked as "Send" or "Post".
        EXPECT_EQ(form.Text(QString::fromStdString(r.cycle[4])), r.cycle[4] == "send" ? "Send" : "Post");
        EXPECT_EQ(form.Text("cancel"), "Cancel");
        EXPECT_EQ(form.Text("help"), "Help");
        // Pressing Help must add the row's topic as the last one recorded. The earlier row's topic
        // is still in the list, so only back() is compared.
        form.Click("help");
        EXPECT_EQ(help.topics.back(), r.topic);
    }
}

TEST_F(DialogLayout, LoginDialogHasOkAsDefaultAndNoHelp)
{
    NewsLoginRequest login;
    CFormDialog dialog(QString::fromUtf8(login.title));
    dialog.AddPage(new CNNTPAuthDialog(login));
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "NNTP News Authentication");
    EXPECT_EQ(Labels(&dialog), (std::vector<std::string>{"User Name:", "Password:"}));
    EXPECT_EQ(TabCycle(&dialog), (std::vector<std::string>{"user", "password", "ok", "cancel"}));
    EXPECT_TRUE(dialog.Button("ok")->isDefault());
    EXPECT_FALSE(dialog.Button("help")->isVisible());
    // Enter takes what was typed.
    FormDriver form(&dialog);
    form.Fill("user", "quill");
    form.Fill("password", "secret");
    // Return in the password field must end the dialog as Ok, with Ok as the default button, and
    // copy both typed fields into the request.
    QTest::keyClick(form.Find("password"), Qt::Key_Return);
    EXPECT_EQ(dialog.Result(), DialogResult::Ok);
    EXPECT_EQ(login.user, "quill");
    EXPECT_EQ(login.password, "secret");
}

TEST_F(DialogLayout, SetupDialogReadsInOrder)
{
    GeneralSettings s;
    CFormDialog dialog(QStringLiteral("Mail and News Setup"));
    dialog.AddPage(new CMailNewsSetupDialog(s));
    Show(dialog);
    std::vector<std::string> groups;
    // The group box titles must come in this order, which is the order in which findChildren
    // returns the boxes.
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        groups.push_back(box->title().toStdString());
    EXPECT_EQ(groups, (std::vector<std::string>{"Servers", "Mail Notification", "Mail and News Reply"}));
    // Tab stops at the chosen radio of each question (the arrows move within it); the grey Bcc
    // edit is passed over.
    EXPECT_EQ(TabCycle(&dialog),
              (std::vector<std::string>{"UserName", "MailAddress", "ReplyToAddress", "Organization",
                                        "SigFile", "SmtpServer", "NntpServer", "NotifyMailClient1",
                                        "ReplyMailClient1", "ReplyNewsClient0", "XNoArchive", "WrapReply",
                                        "WrapReplyWidth", "QuoteReply", "CcReply", "ok", "cancel", "help"}));
    FormDriver(&dialog).Click("help");
    EXPECT_EQ(help.topics.back(), "Setting Options \u00bb Mail and News Setup");
    // HelpPageName turns the topic key into a page name. Here the » separator and spaces become
    // hyphens, and the letters are lower-cased.
    EXPECT_EQ(qs::HelpPageName(help.topics.back()), "setting-options-mail-and-news-setup");
}

TEST_F(DialogLayout, NewsServerDialogStartsInTheNameAndHasNoHelp)
{
    CNNTPNewsServer server("news.example");
    server.username = "quill";
    ServerDialogRequest request;
    request.server = &server;
    CFormDialog dialog(QString::fromUtf8(request.title));
    dialog.AddPage(new CNNTPServerDialog(request));
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "NNTP News Server Properties");
    EXPECT_EQ(Labels(&dialog), (std::vector<std::string>{"News Server name:", "User Name:", "Password:"}));
    std::vector<std::string> boxes;
    // The server dialog must hold exactly one group box, the authentication box. The server name
    // field lies outside it.
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        boxes.push_back(box->title().toStdString());
    EXPECT_EQ(boxes, std::vector<std::string>{"News Server Authentication"});
    EXPECT_EQ(TabCycle(&dialog),
              (std::vector<std::string>{"ServerName", "ServerUsername", "ServerPassword", "ok", "cancel"}));
    // As in the login dialog, Ok is the default button and the Help button is hidden.
    EXPECT_TRUE(dialog.Button("ok")->isDefault());
    EXPECT_FALSE(dialog.Button("help")->isVisible());
}

} // namespace
