// The help window under a window manager (openbox) on a private X server, which stacks a window
// mapped beside the focused one by its own rules: help opened before a modal dialog, once it
// follows the dialog, is stacked above it while the dialog keeps the keyboard; help asked from the
// dialog comes up above it with the keyboard.

#include "platform/Help.h"
#include "platform/SettingsStore.h"
#include "tests/ui/ModalDriver.h"
#include "ui/PrivateX.h"
#include "ui/ScopedHelpWindow.h"
#include "ui/UiTestSupport.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/HelpWindow.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: the X headers define macros that clash with names in Qt's headers.
#include "ui/XWindows.h"

namespace {

// One X server with its window manager and one application for the test program; null when the
// window manager cannot run, with the reason.
PrivateWindowManager& WindowManager()
{
    static PrivateWindowManager wm;
    return wm;
}

QApplication* WindowManagerApp(std::string& why)
{
    static PrivateX x;
    PrivateWindowManager& wm = WindowManager();
    static QApplication* app = nullptr;
    static std::string failed;
    if (!app && failed.empty()) {
        if (!PrivateWindowManager::Installed())
            failed = "openbox is not installed (scripts/install-deps installs it)";
        else if (!x.StartForQt())
            failed = "Xvfb did not start";
        else if (!wm.Start(x.Display()))
            failed = "openbox did not start managing windows";
        if (failed.empty()) {
            static int argc = 1;
            static char name[] = "help_window_manager_test";
            static char* argv[] = {name, nullptr};
            app = new QApplication(argc, argv);
        }
    }
    why = failed;
    return app;
}

// A point of `window` that `cover` does not hide.
QPoint UncoveredPoint(QWidget* window, QWidget* cover)
{
    const QRect hidden = cover->frameGeometry();
    for (const QPoint& p :
         {QPoint(20, 60), QPoint(window->width() - 20, 60), QPoint(20, window->height() - 40),
          QPoint(window->width() - 20, window->height() - 40)})
        if (!hidden.contains(window->mapToGlobal(p)))
            return p;
    ADD_FAILURE() << "the main window is hidden under the help window";
    return {};
}

std::string StackingText()
{
    std::string text;
    for (unsigned long w : xwindows::ManagedStacking())
        text += " " + std::to_string(w);
    return text;
}

class HelpUnderWindowManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!WindowManagerApp(why)) {
            if (!PrivateWindowManager::Installed())
                GTEST_SKIP() << why;
            FAIL() << why;
        }
        m_frame = std::make_unique<CMainFrame>(m_store, m_home.Dir());
        m_frame->setGeometry(40, 60, 800, 600);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()))
            << WindowManager().State() << "; main " << xwindows::WindowState(m_frame.get());
        m_help.emplace();
    }
    void TearDown() override
    {
        m_help.reset();
        m_frame.reset();
    }

    TempHome m_home;
    qs::SettingsStore m_store{m_home.Dir() + "settings.db"};
    std::unique_ptr<CMainFrame> m_frame;
    std::optional<ScopedHelpWindow> m_help;
};

// Help > Help Index, then Options > General... from the keyboard, as the user does it: the help
// window becomes the dialog's and the window manager stacks it above the dialog, which keeps the
// keyboard. Where the window manager puts the help window mapped again depends on the order in
// which it handles the two windows, so the user's steps are taken a few times over.
TEST_F(HelpUnderWindowManager, HelpOpenBeforeADialogIsRaisedAboveItOnceItFollowsIt)
{
    CHelpWindow* help = m_help->Window();
    ASSERT_TRUE(m_frame->RunCommand(ID_HELP_INDEX));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Back to the main window for its menu: a click brings it to the front. (Each round's at
        // another point: xdotool waits long for a move to where the pointer already is.)
        ASSERT_TRUE(xwindows::Click(m_frame.get(), UncoveredPoint(m_frame.get(), help) + QPoint(round, 0)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return xwindows::ManagedAbove(m_frame.get(), help); }, 5000))
            << "stacking" << StackingText();
        bool ran = false;
        WhenModal("General Preferences", [&](QWidget* dialog) {
            ran = true;
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return xwindows::TransientFor(help) == dialog->winId(); }, 5000));
            // The window manager places the help window mapped again above the dialog for a moment,
            // until it handles the dialog's activation, which raises the dialog above it. Only once
            // it has handled that can nothing but the help window's own raise put it above.
            const auto dialogActive = [&] {
                return QTest::qWaitFor([&] { return xwindows::ActiveWindow() == dialog->winId(); }, 5000);
            };
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog)); // its activation is asked once mapped
            EXPECT_TRUE(dialogActive())
                << "active " << xwindows::ActiveWindow() << ", dialog " << dialog->winId();
            EXPECT_TRUE(xwindows::SyncWithWindowManager()) << "openbox did not answer";
            EXPECT_TRUE(QTest::qWaitFor([&] { return xwindows::ManagedAbove(help, dialog); }, 5000))
                << "help " << help->winId() << ", dialog " << dialog->winId() << ", stacking"
                << StackingText();
            // Raised, not activated: the dialog keeps the keyboard.
            EXPECT_TRUE(dialogActive())
                << "active " << xwindows::ActiveWindow() << ", dialog " << dialog->winId();
            static_cast<QDialog*>(dialog)->reject();
        });
        // The keys go to whichever window has the keyboard when they arrive: wait until the click
        // gave it to the main window, and send the item's key only once its menu is up.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QApplication::activeWindow() == m_frame.get() &&
                       xwindows::KeyboardWindow() == m_frame->winId();
            },
            30000))
            << "keyboard in " << xwindows::KeyboardWindow() << ", main window " << m_frame->winId();
        ASSERT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"),
                                            {QStringLiteral("key"), QStringLiteral("alt+o")}));
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                QWidget* popup = QApplication::activePopupWidget();
                return popup && popup->isVisible();
            },
            30000))
            << "the Options menu did not open";
        ASSERT_TRUE(
            QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("g")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    }
}

// The dialog's Help button: the help window comes up above the dialog and takes the keyboard.
TEST_F(HelpUnderWindowManager, HelpAskedFromADialogComesUpAboveIt)
{
    CHelpWindow* help = m_help->Window();
    bool ran = false;
    WhenModal("General Preferences", [&](QWidget* dialog) {
        ran = true;
        static_cast<CFormSheet*>(dialog)->Button("help")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return xwindows::TransientFor(help) == dialog->winId(); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return xwindows::ManagedAbove(help, dialog); }, 5000))
            << "help " << help->winId() << ", dialog " << dialog->winId() << ", stacking" << StackingText();
        EXPECT_TRUE(QTest::qWaitFor([&] { return xwindows::ActiveWindow() == help->winId(); }, 5000))
            << "active " << xwindows::ActiveWindow() << ", help " << help->winId();
        static_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(m_frame->RunCommand(ID_OPTIONS_GENERAL));
    EXPECT_TRUE(ran);
}

} // namespace
