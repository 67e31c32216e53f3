// A status text longer than the window is wide, in the real window on a private X server: the
// window keeps its width, and the width saved for the next start is the window's own.

#include "ui/RoadSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/settings/GeneralSettings.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlApp.h"
#include "ui/frame/TrowlStatusBar.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusWidth, ALongStatusTextKeepsTheWindowAndTheSavedWidth)
{
    RoadEnvironment road;
    std::string error;
    ASSERT_TRUE(road.Start(error)) << error;
    MarkNotFirstRun(road.Home());

    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptRegistration(&prompts);
    RoadProgram program;
    CMainFrame* frame = program.Open();
    ASSERT_NE(frame, nullptr);
    QTest::qWait(200);
    const int width = frame->width();
    ASSERT_EQ(width, 800); // the first start's size

    frame->StatusBar()->SetStatusText(QStringLiteral(
        "Search Stopped, news.provider.example.test: Unable to connect to the server, Error 12007 "
        "(Name Not Resolved):  Current Hit Count: 0                   "));
    QTest::qWait(500); // the window manager's answer to any new size hint
    EXPECT_EQ(frame->width(), width);

    frame->close(); // saves the settings for the next start
    EXPECT_EQ(GeneralSettingsStore(qs::SettingsStore::Instance()).Load().WindowWidth, width);
}

} // namespace
