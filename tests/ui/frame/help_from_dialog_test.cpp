// Help asked from a modal dialog, on a private X server: the help window comes up above the
// dialog, and real clicks on its links (through the server, as a user's) change its page while
// the dialog stays open and after it closed, also with one modal dialog opened from another, and
// when the help window was open before the dialog opened.

#include "platform/Help.h"
#include "platform/SettingsStore.h"
#include "search/settings/GeneralSettings.h"
#include "tests/ui/ModalDriver.h"
#include "ui/PrivateX.h"
#include "ui/ScopedHelpWindow.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/GeneralPrefsDialog.h"
#include "ui/dialogs/ProxySetupDialog.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/HelpWindow.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Last: the X headers define macros that clash with names in Qt's headers.
#include "ui/XWindows.h"

namespace {

// How long a wait for what the X server, the window manager and the application do next may take:
// only a hang guard, as these come on a busy machine too, seconds late.
constexpr int kSettled = 30000;

// One X server and one application for the test program.
QApplication* XApp()
{
    static PrivateX x;
    static QApplication* app = nullptr;
    if (!app) {
        if (!x.StartForQt())
            return nullptr;
        static int argc = 1;
        static char name[] = "help_from_dialog_test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return app;
}

// The top-level windows as the X server stacks them, bottom first.
std::vector<unsigned long> Stacking()
{
    std::vector<unsigned long> out;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        XFree(children);
    }
    XCloseDisplay(display);
    return out;
}

// True when the X server stacks `upper` above `lower`.
bool StackedAbove(QWidget* upper, QWidget* lower)
{
    const std::vector<unsigned long> order = Stacking();
    const auto at = [&order](QWidget* w) { return std::find(order.begin(), order.end(), w->winId()); };
    return at(upper) != order.end() && at(lower) != order.end() && at(upper) > at(lower);
}

bool ClickButton(QWidget* dialog, const char* name)
{
    QPushButton* button = static_cast<CFormSheet*>(dialog)->Button(name);
    return button && xwindows::Click(button, button->rect().center());
}

// Clicks the help page's link to `href`; false when the page has none.
bool ClickLink(CHelpWindow* help, const QString& href)
{
    auto* browser = help->findChild<QTextBrowser*>();
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(fragment.position() + 1);
            return xwindows::Click(browser->viewport(), browser->cursorRect(cursor).center());
        }
    }
    return false;
}

bool Shows(CHelpWindow* help, const char* heading)
{
    return QTest::qWaitFor([&] { return help->PageText().startsWith(QLatin1String(heading)); }, kSettled);
}

// The help window is shown above `dialog`, kept there by a window manager, and takes the keyboard:
// the X server gives it to the help window or its dialog (the application may not have heard yet
// that a window lost it), and the application holds one of them active.
void ExpectInFrontOf(CHelpWindow* help, QWidget* dialog)
{
    SCOPED_TRACE(dialog->windowTitle().toStdString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return xwindows::TransientFor(help) == dialog->winId(); }, kSettled))
        << "transient for " << xwindows::TransientFor(help) << ", dialog " << dialog->winId();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(help, kSettled));
    EXPECT_TRUE(QTest::qWaitFor([&] { return StackedAbove(help, dialog); }, kSettled));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const unsigned long focus = xwindows::KeyboardWindow();
            return focus == help->winId() || focus == dialog->winId();
        },
        kSettled))
        << "keyboard in " << xwindows::KeyboardWindow() << ", help " << help->winId() << ", dialog "
        << dialog->winId();
    EXPECT_TRUE(QTest::qWaitForWindowActive(help, kSettled));
}

// The window holds the keyboard, once the application has heard so: a dialog asks for it as it
// shows, a click asks for it for its window; the answer comes after the step that shows the dialog
// runs, and after the click's own events, and a late one would take the keyboard from a window
// clicked after.
bool HasKeyboard(QWidget* window)
{
    return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); },
                           kSettled);
}

class HelpFromDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(XApp(), nullptr) << "Xvfb did not start";
        m_frame = std::make_unique<QWidget>();
        m_frame->setWindowTitle(QStringLiteral("Quillsweep"));
        m_frame->setGeometry(0, 0, 900, 700);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get(), kSettled));
        m_help.emplace();
    }
    void TearDown() override { m_help.reset(); }

    std::unique_ptr<QWidget> m_frame;
    std::optional<ScopedHelpWindow> m_help;
    GeneralSettings m_settings;
};

// The one-page dialog and a property sheet host the same page; the second round starts with the
// help window left open by the first.
TEST_F(HelpFromDialog, GeneralPreferencesHelpIsInFrontAndItsLinksWork)
{
    CHelpWindow* help = m_help->Window();
    struct Row
    {
        const char* kind;
        std::function<void()> run;
    } rows[] = {
        {"dialog", [this] { RunFormDialog(new CGeneralPrefsDialog(m_settings, {}), m_frame.get()); }},
        {"property sheet",
         [this] {
             CPropertySheetHost sheet(QStringLiteral("General Preferences"), m_frame.get());
             sheet.AddPage(new CGeneralPrefsDialog(m_settings, {}));
             sheet.AddPage(new CProxySetupDialog(m_settings));
             sheet.Run();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        bool stepRan = false;
        WhenModal("General Preferences", [&](QWidget* dialog) {
            stepRan = true;
            ASSERT_TRUE(ClickButton(dialog, "help"));
            ASSERT_TRUE(Shows(help, "Setting Options: General"));
            ExpectInFrontOf(help, dialog);
            ASSERT_TRUE(ClickLink(help, "index.html"));
            EXPECT_TRUE(Shows(help, "Quillsweep Help")) << help->PageText().left(40).toStdString();
            EXPECT_TRUE(dialog->isVisible());
            static_cast<QDialog*>(dialog)->reject();
        });
        row.run();
        ASSERT_TRUE(stepRan);

        // The dialog is gone; the help window stays, shown and usable.
        ASSERT_NE(m_help->Window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help, kSettled));
        ASSERT_TRUE(ClickLink(help, "main-window.html"));
        EXPECT_TRUE(Shows(help, "The main window")) << help->PageText().left(40).toStdString();
    }
}

TEST_F(HelpFromDialog, HelpStaysUsableWhenADialogOpenedFromAnotherCloses)
{
    CHelpWindow* help = m_help->Window();
    bool innerRan = false;
    WhenModal("HTTP Proxy Setup", [&](QWidget* setup) {
        EXPECT_TRUE(HasKeyboard(setup));
        setup->findChild<QRadioButton*>(QStringLiteral("UseProxy1"))->click();
        ASSERT_TRUE(ClickButton(setup, "help"));
        ASSERT_TRUE(Shows(help, "Setting Options: Proxy Setup"));
        ExpectInFrontOf(help, setup);

        WhenModal("HTTP Proxy Authentication", [&](QWidget* auth) {
            innerRan = true;
            EXPECT_TRUE(HasKeyboard(auth));
            ASSERT_TRUE(ClickButton(auth, "help"));
            ExpectInFrontOf(help, auth);
            ASSERT_TRUE(ClickLink(help, "index.html"));
            EXPECT_TRUE(Shows(help, "Quillsweep Help")) << help->PageText().left(40).toStdString();
            // The user is in the help window as this dialog closes.
            EXPECT_TRUE(HasKeyboard(help));
            static_cast<QDialog*>(auth)->reject();
        });
        setup->findChild<QPushButton*>(QStringLiteral("ProxyAuthentication"))->click();
        ASSERT_TRUE(innerRan);

        // Back in the outer dialog, still open: the help window is in front of it, keeps the
        // keyboard and is usable.
        SCOPED_TRACE("back in the outer dialog");
        ExpectInFrontOf(help, setup);
        ASSERT_TRUE(ClickLink(help, "main-window.html"));
        EXPECT_TRUE(Shows(help, "The main window")) << help->PageText().left(40).toStdString();
        static_cast<QDialog*>(setup)->reject();
    });
    RunFormDialog(new CProxySetupDialog(m_settings), m_frame.get());
    ASSERT_TRUE(innerRan);
    ASSERT_NE(m_help->Window(), nullptr);
}

// Help > Help Index first, then Options > General...: the help window, open before the dialog,
// becomes the dialog's without being asked again, above it and usable, and stands alone after.
TEST_F(HelpFromDialog, HelpOpenedFromTheMenuStaysUsableWhenADialogOpens)
{
    TempHome home;
    qs::SettingsStore store{home.Dir() + "settings.db"};
    CMainFrame frame(store, home.Dir());
    frame.setGeometry(0, 0, 900, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kSettled));
    CHelpWindow* help = m_help->Window();
    ASSERT_TRUE(frame.RunCommand(ID_HELP_INDEX));
    ASSERT_TRUE(Shows(help, "Quillsweep Help"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help, kSettled));

    unsigned long dialogWindow = 0;
    WhenModal("General Preferences", [&](QWidget* dialog) {
        dialogWindow = dialog->winId();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return xwindows::TransientFor(help) == dialog->winId(); }, kSettled))
            << "transient for " << xwindows::TransientFor(help) << ", dialog " << dialog->winId();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return help->isVisible() && StackedAbove(help, dialog); }, kSettled));
        // The dialog just opened keeps the keyboard until the help window is clicked.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog, kSettled));
        ASSERT_TRUE(ClickLink(help, "main-window.html"));
        EXPECT_TRUE(Shows(help, "The main window")) << help->PageText().left(40).toStdString();
        EXPECT_TRUE(QTest::qWaitForWindowActive(help, kSettled));
        EXPECT_TRUE(dialog->isVisible());
        static_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(frame.RunCommand(ID_OPTIONS_GENERAL));
    ASSERT_NE(dialogWindow, 0ul);

    ASSERT_TRUE(QTest::qWaitForWindowExposed(help, kSettled));
    EXPECT_NE(xwindows::TransientFor(help), dialogWindow);
    ASSERT_TRUE(ClickLink(help, "index.html"));
    EXPECT_TRUE(Shows(help, "Quillsweep Help")) << help->PageText().left(40).toStdString();
}

} // namespace
