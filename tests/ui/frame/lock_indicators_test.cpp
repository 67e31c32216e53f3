// The status bar's CAPS, NUM and SCRL panes on a private X server: the lock keys are pressed (and
// the scroll lock indicator, which the default keymap binds to no key, set) through the server,
// and the panes follow.

#include "ui/PrivateX.h"
#include "ui/frame/TrowlStatusBar.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

// Last: the X headers define macros that clash with names in Qt's headers.
#include <X11/XKBlib.h>

namespace {

bool PressKey(const char* key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(key)}) == 0;
}

// Through a connection of the test's own, as another program on the display would.
bool SetScrollLockIndicator(bool on)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const Atom name = XInternAtom(display, "Scroll Lock", False);
    const bool ok = XkbSetNamedIndicator(display, name, True, on ? True : False, False, nullptr);
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}

} // namespace

TEST(LockIndicators, FollowTheLockKeysOfTheXServer)
{
    PrivateX x;
    ASSERT_TRUE(x.StartForQt()) << "Xvfb did not start";
    int argc = 1;
    char name[] = "lock_indicators_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    CTrowlStatusBar bar;
    bar.show();
    const QStringList off = {"", "", ""};
    EXPECT_EQ(bar.IndicatorTexts(), off);

    const auto shows = [&bar](const QStringList& expected) {
        return QTest::qWaitFor([&] { return bar.IndicatorTexts() == expected; }, 5000);
    };
    ASSERT_TRUE(PressKey("Caps_Lock"));
    EXPECT_TRUE(shows({"CAPS", "", ""})) << bar.IndicatorTexts().join('|').toStdString();
    ASSERT_TRUE(PressKey("Num_Lock"));
    EXPECT_TRUE(shows({"CAPS", "NUM", ""})) << bar.IndicatorTexts().join('|').toStdString();
    ASSERT_TRUE(SetScrollLockIndicator(true));
    EXPECT_TRUE(shows({"CAPS", "NUM", "SCRL"})) << bar.IndicatorTexts().join('|').toStdString();
    ASSERT_TRUE(PressKey("Caps_Lock"));
    EXPECT_TRUE(shows({"", "NUM", "SCRL"})) << bar.IndicatorTexts().join('|').toStdString();

    // A status bar made while the locks are on shows them at once.
    CTrowlStatusBar second;
    EXPECT_EQ(second.IndicatorTexts(), (QStringList{"", "NUM", "SCRL"}));

    ASSERT_TRUE(PressKey("Num_Lock"));
    ASSERT_TRUE(SetScrollLockIndicator(false));
    EXPECT_TRUE(shows(off)) << bar.IndicatorTexts().join('|').toStdString();
    EXPECT_EQ(second.IndicatorTexts(), off);
}
