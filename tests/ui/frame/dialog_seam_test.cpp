// The user interface's side of the dialog seam: a request without what its dialog edits ends
// cancelled, dialogs asked for from a worker are shown on the UI thread, and settings dialogs edit
// a copy of the settings while the lock is free.
#include "ui/FormDriver.h"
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
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Plays the user at every login dialog that shows up: records the thread it runs on, types the
// user name and password, and presses OK.
class LoginAnswers
{
public:
    LoginAnswers()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->windowTitle() != "NNTP News Authentication")
                return;
            onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            FormDriver form(modal);
            form.Fill("user", "quill");
            form.Fill("password", "pw");
            form.Click("ok");
        });
        m_timer.start(20);
    }
    std::vector<bool> onUiThread;

private:
    QTimer m_timer;
};

TEST(DialogSeam, ARequestWithoutWhatItEditsEndsCancelledWithoutADialog)
{
    EnsureApp();
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope(&prompts);
    CFrameDialogRunner runner; // no window: nothing for the engine dialog to edit
    ScopedDialogRunner registration(&runner);

    AVSearchSheetRequest wizard(DialogKind::SearchWizard, nullptr, nullptr);
    NNTPSearchSheetRequest properties(DialogKind::SearchProperties, nullptr, nullptr);
    EngineDialogRequest engine;
    ServerDialogRequest server;
    const DialogResult results[] = {RunDialog(wizard), RunDialog(properties), RunDialog(engine),
                                    RunDialog(server)};
    for (DialogResult r : results)
        EXPECT_EQ(r, DialogResult::Cancel);
    EXPECT_TRUE(prompts.Texts().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(DialogSeam, AWorkersLoginIsShownOnTheUiThreadAndEndsAtShutDown)
{
    EnsureApp();
    SetUiClosing(false);
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope(&prompts);
    CFrameDialogRunner runner;
    ScopedDialogRunner registration(&runner);
    LoginAnswers answers;

    std::atomic<bool> done{false};
    DialogResult result = DialogResult::Cancel;
    NewsLoginRequest login;
    login.server = "news.example.test";
    std::thread worker([&] {
        result = RunDialog(login);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    SetUiClosing(true); // never hang the join, whatever happened
    worker.join();
    SetUiClosing(false);
    EXPECT_EQ(result, DialogResult::Ok);
    EXPECT_EQ(login.user, "quill");
    EXPECT_EQ(login.password, "pw");
    ASSERT_EQ(answers.onUiThread.size(), 1u);
    EXPECT_TRUE(answers.onUiThread[0]);

    // Once shut-down has begun a worker's request ends at once and shows nothing, even later.
    SetUiClosing(true);
    NewsLoginRequest late;
    std::thread lateWorker([&] { result = RunDialog(late); });
    lateWorker.join();
    QTest::qWait(100);
    SetUiClosing(false);
    EXPECT_EQ(result, DialogResult::Cancel);
    EXPECT_EQ(answers.onUiThread.size(), 1u);
    EXPECT_TRUE(prompts.Texts().empty());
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

} // namespace
