#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/core/EventLog.h"
#include "tests/PeerPorts.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Closing the window while a search waits on a server that answers only after ten seconds: the
// run is stopped, its transfer aborted and its workers joined before the set and the event log go.
TEST(Shutdown, WhileASearchRuns)
{
    EnsureApp();
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts registration(&prompts);
    auto frame = std::make_unique<CMainFrame>(store, home.Dir());
    frame->ChangeSettings(
        [](GeneralSettings& s) { s.AltaVistaQueryURL = qs_test::FixtureUrl("/hang?delay=10"); });
    CTrowlDoc* doc = frame->GetDocument();
    CAVNewsSearchSet* set = nullptr;
    doc->SetSetFactories(
        [&]() -> std::unique_ptr<CNewsSearchSet> {
            auto s = std::make_unique<CAVNewsSearchSet>(store, MakeAVEngineFactory());
            set = s.get();
            return s;
        },
        nullptr);
    doc->firstRun = true; // the example searches
    frame->show();
    doc->StartSearchSets();
    ASSERT_NE(set, nullptr);
    const char* name = "Example - Cajun Cooking";
    ASSERT_TRUE(set->SearchExists(name));
    ASSERT_TRUE(set->StartSearch(name));
    CSearchInfo info;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return set->GetSearchInfo(name, &info) && info.state == kSearchSearching; }, 10000));
    QTest::qWait(200); // the request is on the wire

    QElapsedTimer timer;
    timer.start();
    frame->close();
    EXPECT_LT(timer.elapsed(), 8000); // not held up by the server's ten seconds
    EXPECT_EQ(doc->AVSet(), nullptr);
    EXPECT_EQ(frame->EventLog(), nullptr);
    frame.reset();
    QApplication::processEvents(); // nothing posted by a worker may reach a destroyed object
}

} // namespace
