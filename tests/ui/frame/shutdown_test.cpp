#include "ui/UiTestSupport.h"

#include "platform/ConnectionSemaphore.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/FakeNntpServer.h"
#include "search/core/EventLog.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/core/SearchSemaphore.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"
#include "tests/PeerPorts.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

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
    const std::string mark = qs_test::UniqueToken("shutdown");
    frame->ChangeSettings([&mark](GeneralSettings& s) {
        s.AltaVistaQueryURL = qs_test::MarkedFixtureUrl(mark, "/hang?delay=10");
    });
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
    // The server has the request, and will answer only after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !qs_test::FixtureRequests(mark).empty(); }, 60000));

    QElapsedTimer timer;
    timer.start();
    frame->close();
    EXPECT_LT(timer.elapsed(), 8000); // not held up by the server's ten seconds
    EXPECT_EQ(doc->AVSet(), nullptr);
    EXPECT_EQ(frame->EventLog(), nullptr);
    frame.reset();
    QApplication::processEvents(); // nothing posted by a worker may reach a destroyed object
}

// Closing the window while web searches hold every connection count (their server never answers)
// and news-server searches wait for one: the counts the web searches free as their set ends go to
// nobody, so no news-server search connects once the quit began.
TEST(Shutdown, SearchesOfBothKindsWaitingForAConnectionNeverConnectOnceTheQuitBegan)
{
    EnsureApp();
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptRegistration(&prompts);
    ScriptedDialogRunner sheets;
    ScopedDialogRunner sheetRegistration(&sheets);
    FakeLineServer web("fake_http.py");
    ASSERT_TRUE(web.Start({"hold"}));
    FakeNntpServer news; // every session it takes is a search that connected
    ASSERT_TRUE(news.Start({"sessions", "close"}));
    store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerUsername", {qs::RegType::String, ""});

    auto frame = std::make_unique<CMainFrame>(store, home.Dir());
    frame->ChangeSettings([&](GeneralSettings& s) {
        s.AltaVistaQueryURL = "http://127.0.0.1:" + std::to_string(web.Port()) + "/av";
        s.MaxConnections = 2; // the semaphore this process makes first, if none was made before
    });
    CTrowlDoc* doc = frame->GetDocument();
    CAVNewsSearchSet* webSet = nullptr;
    CNNTPNewsSearchSet* newsSet = nullptr;
    doc->SetSetFactories(
        [&]() -> std::unique_ptr<CNewsSearchSet> {
            auto s = std::make_unique<CAVNewsSearchSet>(store, MakeAVEngineFactory());
            webSet = s.get();
            return s;
        },
        [&]() -> std::unique_ptr<CNewsSearchSet> {
            auto s = std::make_unique<CNNTPNewsSearchSet>(store);
            newsSet = s.get();
            return s;
        });
    frame->show();
    doc->StartSearchSets();
    ASSERT_TRUE(webSet && newsSet && SearchSemaphore());
    const int counts = SearchSemaphore()->Available();
    ASSERT_GT(counts, 0);

    std::string made;
    for (int i = 0; i < counts; ++i) {
        sheets.Then([&home, i](AVSearchSheetRequest& r) {
            r.definition->name = "Holding " + std::to_string(i);
            r.definition->query = "table";
            EXPECT_TRUE(CreateHistoryFiles(home.Dir(), HistoryKind::AltaVista, r.definition->historyBase));
            return DialogResult::Ok;
        });
        ASSERT_TRUE(webSet->CreateSearch(made));
        ASSERT_TRUE(webSet->StartSearch(made.c_str()));
    }
    ASSERT_TRUE(web.WaitAccepted(counts));
    for (int i = 0; i < counts + 4; ++i) {
        sheets.Then([&home, i](NNTPSearchSheetRequest& r) {
            CNNTPNewsSearchDef& d = *r.definition;
            d.name = "Waiting " + std::to_string(i);
            d.server = r.set->FindServer("127.0.0.1");
            d.groups.Add("a.b");
            d.subjectWords = "table";
            EXPECT_TRUE(CreateHistoryFiles(home.Dir(), HistoryKind::NewsServer, d.historyBase));
            return DialogResult::Ok;
        });
        ASSERT_TRUE(newsSet->CreateSearch(made));
        ASSERT_TRUE(newsSet->StartSearch(made.c_str()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(news.Accepted(), 0) << "a news-server search found a free count before the quit";

    frame->close();
    EXPECT_EQ(doc->AVSet(), nullptr);
    EXPECT_FALSE(news.WaitAccepted(1, 2000)); // a connection made during the close is in by then
    EXPECT_EQ(news.Accepted(), 0) << "news-server searches connected after the quit began";
    frame.reset();
    QApplication::processEvents();
}

} // namespace
