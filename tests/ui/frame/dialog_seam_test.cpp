// The user interface's side of the dialog seam: the one placeholder for every dialog not built
// yet, dialogs asked for from a worker shown on the UI thread, and settings dialogs that edit a
// copy of the settings while the lock is free.
#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/DialogRunner.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"
#include "ui/frame/UiThreadCall.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Records the thread each prompt was shown on.
class ThreadPrompts : public qs::IPromptService
{
public:
    qs::PromptAnswer Show(const qs::PromptRequest& request) override
    {
        texts.push_back(request.text);
        onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        return qs::SafeDefaultAnswer(request.buttons);
    }
    std::vector<std::string> texts;
    std::vector<bool> onUiThread;
};

TEST(DialogSeam, EveryDialogNotBuiltSaysSoByItsCaptionAndEndsCancelled)
{
    EnsureApp();
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope(&prompts);
    CFrameDialogRunner runner;
    ScopedDialogRunner registration(&runner);

    AVSearchSheetRequest wizard(DialogKind::SearchWizard, nullptr, nullptr);
    NNTPSearchSheetRequest properties(DialogKind::SearchProperties, nullptr, nullptr);
    EngineDialogRequest engine;
    ServerDialogRequest server;
    GroupSelectRequest groups;
    MailReplyRequest mail;
    NewsPostRequest post;
    NewsLoginRequest login;
    const DialogResult results[] = {RunDialog(wizard), RunDialog(properties), RunDialog(engine),
                                    RunDialog(server), RunDialog(groups),     RunDialog(mail),
                                    RunDialog(post),   RunDialog(login)};
    for (DialogResult r : results)
        EXPECT_EQ(r, DialogResult::Cancel);
    const std::vector<std::string> expected = {
        "\"Create a Search Wizard\" is not available in this version.",
        "\"Search Properties\" is not available in this version.",
        "\"AltaVista Search Engine Properties\" is not available in this version.",
        "\"NNTP News Server Properties\" is not available in this version.",
        "\"Select Newsgroups to Search\" is not available in this version.",
        "\"SMTP Mail Reply\" is not available in this version.",
        "\"NNTP News Client\" is not available in this version.",
        "\"NNTP News Authentication\" is not available in this version.",
    };
    EXPECT_EQ(prompts.Texts(), expected);
}

TEST(DialogSeam, AWorkersLoginIsShownOnTheUiThreadAndEndsAtShutDown)
{
    EnsureApp();
    SetUiClosing(false);
    ThreadPrompts prompts;
    qs::ScopedPrompts promptScope(&prompts);
    CFrameDialogRunner runner;
    ScopedDialogRunner registration(&runner);

    std::atomic<bool> done{false};
    DialogResult result = DialogResult::Ok;
    std::thread worker([&] {
        NewsLoginRequest login;
        login.server = "news.example.test";
        result = RunDialog(login);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    SetUiClosing(true); // never hang the join, whatever happened
    worker.join();
    SetUiClosing(false);
    EXPECT_EQ(result, DialogResult::Cancel);
    ASSERT_EQ(prompts.onUiThread.size(), 1u);
    EXPECT_TRUE(prompts.onUiThread[0]);

    // Once shut-down has begun a worker's request ends at once and shows nothing, even later.
    SetUiClosing(true);
    std::thread late([&] {
        NewsLoginRequest login;
        result = RunDialog(login);
    });
    late.join();
    QCoreApplication::processEvents();
    SetUiClosing(false);
    EXPECT_EQ(result, DialogResult::Cancel);
    EXPECT_EQ(prompts.texts.size(), 1u);
}

TEST(DialogSeam, AWorkersRequestComesBackOnlyWhenTheDialogRanToItsEnd)
{
    EnsureApp();
    SetUiClosing(false);
    NewsLoginRequest login;
    login.user = "before";
    std::atomic<bool> done{false};
    DialogResult result = DialogResult::Cancel;
    std::thread worker([&] {
        result = ShowOnUiThread(login, DialogResult::Cancel, [](NewsLoginRequest& r) {
            EXPECT_EQ(r.user, "before");
            r.user = "typed";
            r.password = "pw";
            return DialogResult::Ok;
        });
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    SetUiClosing(true);
    worker.join();
    SetUiClosing(false);
    EXPECT_EQ(result, DialogResult::Ok);
    EXPECT_EQ(login.user, "typed");
    EXPECT_EQ(login.password, "pw");
}

class FrameDialogs : public ::testing::Test
{
protected:
    FrameDialogs() { EnsureApp(); }
    TempHome home;
    qs::SettingsStore store{home.Dir() + "settings.db"};
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
};

TEST_F(FrameDialogs, SettingsDialogsEditACopyWithTheLockFree)
{
    CMainFrame frame(store, home.Dir());
    const int before = frame.Settings().MaxEvents;
    // Cancel: nothing changes.
    EXPECT_FALSE(frame.EditSettings([](GeneralSettings& copy) {
        copy.MaxEvents = 77;
        return false;
    }));
    EXPECT_EQ(frame.Settings().MaxEvents, before);

    // OK: the copy is put in place; a run that set the new-hits icon meanwhile keeps it on.
    EXPECT_TRUE(frame.EditSettings([&frame](GeneralSettings& copy) {
        EXPECT_EQ(frame.Settings().MaxEvents, copy.MaxEvents); // the lock is free while it runs
        frame.SetNotifyIcon(true);
        copy.MaxEvents = 1234;
        return true;
    }));
    EXPECT_EQ(frame.Settings().MaxEvents, 1234);
    EXPECT_EQ(frame.Settings().NotifyIcon, 1);
    frame.Shutdown();
}

TEST_F(FrameDialogs, CommandsWithoutTheirDialogsSayTheyAreNotAvailable)
{
    CMainFrame frame(store, home.Dir());
    frame.Commands()->Run(ID_OPTIONS_MAIL_NEWS);
    EXPECT_EQ(prompts.Texts().back(), "This dialog is not available in this version.");
    frame.Shutdown();
}

} // namespace
