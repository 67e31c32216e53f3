// The mail and news setup dialog: its fields on the settings, OK's checks in their order, the
// grey controls and what is saved, and the Options command that runs it.
#include "ui/FormDriver.h"
#include "ui/ModalDriver.h"
#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/RecordingDesktop.h"
#include "search/settings/GeneralSettings.h"
#include "ui/dialogs/MailNewsSetupDialog.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Each test gets default GeneralSettings and scripted prompts; while `promptScope` lives, the
// dialog's messages go to `prompts` and can be read back as texts instead of being shown.
class MailNewsSetup : public ::testing::Test
{
protected:
    // The application object must exist before any widget is made, so it is ensured before the
    // members' dialogs are opened.
    MailNewsSetup() { EnsureApp(); }

    // The dialog on `settings`, shown without waiting.
    std::unique_ptr<CFormDialog> Open()
    {
        // Each call makes a new one-page dialog on the same `settings`, so a test can open it
        // again and see what an earlier OK stored.
        auto dialog = std::make_unique<CFormDialog>(QStringLiteral("Mail and News Setup"));
        // The page is built on `settings` itself, which is why the tests read the saved values
        // straight from the fixture after OK.
        dialog->AddPage(new CMailNewsSetupDialog(settings));
        dialog->Start();
        return dialog;
    }

    GeneralSettings settings;
    qs::ScriptedPrompts prompts;
    // This is declared after `prompts` because it takes its address, and members are built in
    // declaration order.
    qs::ScopedPrompts promptScope{&prompts};
};

TEST_F(MailNewsSetup, OkChecksWidthThenAddressThenServerInThatOrder)
{
    Desktop desktop(true); // a composer is installed
    auto dialog = Open();
    FormDriver form(dialog.get());
    // The width is checked first, also with wrapping off; an empty edit reads as 0.
    form.Fill("WrapReplyWidth", "");
    // Clearing wrapping greys the width edit, yet OK still checks its empty text as 0, which gives
    // the "greater than 0" message rather than the range message.
    form.Check("WrapReply", false);
    EXPECT_FALSE(form.IsEnabled("WrapReplyWidth"));
    form.Click("ok");
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{
                                   "Reply long line wrapping maximum line length must be greater than 0"});
    // A refusal leaves the dialog open, so the same dialog is reused for the steps below.
    EXPECT_TRUE(dialog->isVisible());
    // Wrapping is switched back on so that the saved WrapReply below is 1.
    form.Check("WrapReply");

    // The rows run in order on one dialog, each filling one more field, so each OK gets past the
    // earlier checks and stops at the next: 19 is below the range 20 to 998, 20 passes and the
    // empty address is next, and so on.
    struct Step
    {
        const char* field;
        const char* text;
        const char* message; // null: accepted
        const char* focus;
    } steps[] = {
        {"WrapReplyWidth", "19",
         "Reply long line wrapping maximum line length must be a number from 20 to 998.", "WrapReplyWidth"},
        {"WrapReplyWidth", "20", "Please enter your Internet mail address", "MailAddress"},
        {"MailAddress", "quill@example.test", "Please enter your Internet mail (SMTP) server name/IP address",
         "SmtpServer"},
        {"SmtpServer", "127.0.0.1", nullptr, nullptr},
    };
    for (const Step& s : steps) {
        form.Fill(QString::fromLatin1(s.field), QString::fromLatin1(s.text));
        // Cleared before each click so only the prompts of that OK are compared.
        prompts.Clear();
        form.Click("ok");
        if (!s.message) {
            EXPECT_TRUE(prompts.Texts().empty());
            EXPECT_EQ(dialog->Result(), DialogResult::Ok);
            break;
        }
        // Asserted first so that indexing the first text below cannot run past an empty list.
        ASSERT_EQ(prompts.Texts().size(), 1u) << s.field;
        EXPECT_EQ(prompts.Texts()[0], s.message);
        EXPECT_TRUE(dialog->isVisible());
        // Each refusal puts the focus on the field it names, which need not be the field just
        // filled.
        EXPECT_EQ(dialog->focusWidget(), form.Find(QString::fromLatin1(s.focus))) << s.field;
    }
    // These values are stored only by the accepted last step; refused OKs store nothing.
    EXPECT_EQ(settings.WrapReplyWidth, 20);
    EXPECT_EQ(settings.MailAddress, "quill@example.test");
    EXPECT_EQ(settings.SmtpServer, "127.0.0.1");
    EXPECT_EQ(settings.WrapReply, 1);
}

// The SMTP server stays empty throughout, so a row is accepted only when none of its three choices
// needs the built-in client.
TEST_F(MailNewsSetup, TheSmtpServerIsNeededWheneverARoadUsesTheBuiltInClient)
{
    Desktop desktop(true);
    settings.MailAddress = "quill@example.test";
    struct Row
    {
        const char* notify;
        const char* reply;
        const char* news;
        bool refused;
    } rows[] = {
        {"NotifyMailClient0", "ReplyMailClient2", "ReplyNewsClient1", false}, // composer, browser, browser
        {"NotifyMailClient0", "ReplyMailClient0", "ReplyNewsClient0", false}, // the copy goes to the composer
        {"NotifyMailClient0", "ReplyMailClient2", "ReplyNewsClient0", true},  // the copy needs the server
        {"NotifyMailClient0", "ReplyMailClient1", "ReplyNewsClient1", true},
        {"NotifyMailClient1", "ReplyMailClient0", "ReplyNewsClient1", true},
    };
    // Each row opens a fresh dialog on the same settings; a refused row leaves them as they were.
    for (const Row& r : rows) {
        auto dialog = Open();
        FormDriver form(dialog.get());
        form.Check(r.notify);
        form.Check(r.reply);
        form.Check(r.news);
        prompts.Clear();
        form.Click("ok");
        EXPECT_EQ(dialog->isVisible(), r.refused) << r.notify << " " << r.reply << " " << r.news;
        if (r.refused) {
            EXPECT_EQ(prompts.Texts(), std::vector<std::string>{
                                           "Please enter your Internet mail (SMTP) server name/IP address"});
        }
    }
    // The last accepted row is the second (composer, composer, composer client 0), and the refused
    // rows after it store nothing, so both mail choices read 0.
    EXPECT_EQ(settings.NotifyMailClient, 0);
    EXPECT_EQ(settings.ReplyMailClient, 0);
}

TEST_F(MailNewsSetup, GreyControlsKeepTheirMarksAndEverythingIsSaved)
{
    Desktop desktop(true);
    settings.MailAddress = "quill@example.test";
    settings.SmtpServer = "smtp.example.test";
    settings.ReplyNewsClient = 1;
    settings.XNoArchive = 1;
    // With CcReply clear the Bcc edit starts greyed, checked below.
    settings.CcReply = 0;
    settings.BccAddress = "me@example.test";
    auto dialog = Open();
    FormDriver form(dialog.get());
    // The browser news client greys the X-No-Archive box; its mark stays.
    EXPECT_FALSE(form.IsEnabled("XNoArchive"));
    // The greyed box still shows the stored mark, and the checks below show it is also saved as it
    // stands.
    EXPECT_TRUE(form.IsChecked("XNoArchive"));
    form.Check("ReplyNewsClient0");
    EXPECT_TRUE(form.IsEnabled("XNoArchive"));
    form.Check("ReplyNewsClient1");
    EXPECT_FALSE(form.IsEnabled("XNoArchive"));
    EXPECT_FALSE(form.IsEnabled("BccAddress"));
    form.Check("CcReply");
    EXPECT_TRUE(form.IsEnabled("BccAddress"));
    form.Check("WrapReply", false);
    EXPECT_FALSE(form.IsEnabled("WrapReplyWidth"));
    form.Fill("UserName", "Quill Tester");
    form.Fill("NntpServer", "news.example.test");
    form.Check("QuoteReply", false);
    form.Click("ok");
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    // XNoArchive was greyed when OK was pressed and is saved as 1; BccAddress was never edited and
    // is kept.
    EXPECT_EQ(settings.XNoArchive, 1);
    EXPECT_EQ(settings.ReplyNewsClient, 1);
    EXPECT_EQ(settings.CcReply, 1);
    EXPECT_EQ(settings.WrapReply, 0);
    EXPECT_EQ(settings.QuoteReply, 0);
    EXPECT_EQ(settings.UserName, "Quill Tester");
    EXPECT_EQ(settings.NntpServer, "news.example.test");
    EXPECT_EQ(settings.BccAddress, "me@example.test");

    // Cancel stores nothing.
    auto again = Open();
    // A temporary driver per call acts on the same dialog, so nothing need be held between the
    // fill and the click.
    FormDriver(again.get()).Fill("UserName", "Changed");
    FormDriver(again.get()).Click("cancel");
    // The name stays as the earlier OK left it.
    EXPECT_EQ(settings.UserName, "Quill Tester");
}

TEST_F(MailNewsSetup, AStoredComposerChoiceWithoutAComposerIsShownWithAWarning)
{
    Desktop desktop(false); // no xdg-email on the PATH
    settings.MailAddress = "quill@example.test";
    settings.SmtpServer = "smtp.example.test";
    settings.NotifyMailClient = 0;
    auto dialog = Open();
    FormDriver form(dialog.get());
    // Without a composer both composer radios are greyed, while the stored choice stays checked.
    EXPECT_FALSE(form.IsEnabled("NotifyMailClient0"));
    EXPECT_FALSE(form.IsEnabled("ReplyMailClient0"));
    EXPECT_TRUE(form.IsChecked("NotifyMailClient0"));
    QLabel* warning = form.Find<QLabel>("composerWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), "MAPI mail client is unavailable");
    // Choosing another notify client hides the warning, and OK stores that choice.
    form.Check("NotifyMailClient1");
    EXPECT_FALSE(warning->isVisible());
    form.Click("ok");
    EXPECT_EQ(settings.NotifyMailClient, 1);

    // Kept when the user leaves it: the stored choice is saved as it was.
    settings.NotifyMailClient = 0;
    auto kept = Open();
    FormDriver(kept.get()).Click("ok");
    EXPECT_EQ(kept->Result(), DialogResult::Ok);
    EXPECT_EQ(settings.NotifyMailClient, 0);
}

TEST_F(MailNewsSetup, TheOptionsCommandSavesOnOkOnly)
{
    // A temporary home gives the frame its own empty store, so UserName starts empty.
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    CMainFrame frame(store, home.Dir());
    // Arms a step for the next modal dialog with this title; it must be armed before Run, which
    // blocks while the dialog is up.
    auto answer = [](bool ok, const char* name) {
        WhenModal("Mail and News Setup", [ok, name](QWidget* dialog) {
            FormDriver form(dialog);
            form.Fill("UserName", QString::fromLatin1(name));
            form.Fill("MailAddress", "quill@example.test");
            form.Fill("SmtpServer", "127.0.0.1");
            form.Click(ok ? "ok" : "cancel");
        });
    };
    answer(false, "Cancelled");
    // Run reports the command handled even when the dialog is cancelled.
    EXPECT_TRUE(frame.Commands()->Run(ID_OPTIONS_MAIL_NEWS));
    EXPECT_EQ(frame.Settings().UserName, "");
    answer(true, "Saved Name");
    EXPECT_TRUE(frame.Commands()->Run(ID_OPTIONS_MAIL_NEWS));
    EXPECT_EQ(frame.Settings().UserName, "Saved Name");
    // Reading the store again shows the name was written there, not only into the frame's copy.
    EXPECT_EQ(GeneralSettingsStore(store).Load().UserName, "Saved Name");
    frame.Shutdown();
}

TEST(MailNewsSettings, TheWrapWidthIsBroughtIntoItsRangeAtLoad)
{
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    // Load clamps the stored width to 20..998: 0 and 5 become 20, 72 and 998 are kept, and 5000
    // becomes 998.
    for (auto [stored, loaded] : {std::pair{0u, 20}, {5u, 20}, {72u, 72}, {998u, 998}, {5000u, 998}}) {
        // The key is opened with creation allowed, and the raw value is written directly, so only
        // Load's clamping is tested, not the dialog's check.
        auto key = *qs::OpenRegKey(store, kSettingsSection, true);
        qs::WriteRegDword(key, "WrapReplyWidth", stored);
        EXPECT_EQ(GeneralSettingsStore(store).Load().WrapReplyWidth, loaded) << stored;
    }
}

} // namespace
