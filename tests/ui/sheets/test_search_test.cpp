// Test Search of the query pages against the fixture HTTP server: the reply saved byte for byte as
// Cache/test.htm and handed to the viewer as its one argument; a failed request, a file that
// cannot be written, Stop Test, and a sheet closed while its test runs.

#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/RecordingDesktop.h"
#include "search/core/EventLog.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/web/TestSearch.h"
#include "tests/PeerPorts.h"
#include "tests/ui/FormDriver.h"
#include "tests/ui/OwnFixtureServer.h"
#include "tests/ui/SilentServer.h"
#include "ui/forms/FormSheet.h"
#include "ui/sheets/AVNewsSearchSheets.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads in binary so the bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The query address on a server that never answers.
std::string QueryUrl(const SilentServer& silent)
{
    return "http://127.0.0.1:" + std::to_string(silent.Port()) + "/cgi-bin/query";
}

// The constructor starts the application, creates Cache/AVNews, and registers the fake services
// before the settings store and set are built on them. The destructor drops the sheet before the
// set and unregisters the services last.
class TestSearch : public ::testing::Test
{
protected:
    TestSearch()
    {
        EnsureApp();
        fs::create_directories(home.Dir() + "Cache/AVNews");
        services.appDirectory = home.Dir();
        SetCoreServices(&services);
        store = std::make_unique<qs::SettingsStore>(home.Dir() + "settings.db");
        set = std::make_unique<CAVNewsSearchSet>(*store);
        def.name = "Tested";
        def.keywords = "alpha";
        def.days = 7;
    }
    ~TestSearch() override
    {
        // The sheet goes first because its request holds pointers to the set and to def.
        sheet.reset();
        set.reset();
        SetCoreServices(nullptr);
    }

    // The Properties sheet on the Simple (page 1) or Advanced (page 2) Query page.
    FormDriver Show(int page, TestPageViewer viewer = {})
    {
        // A new request on each call takes the address of def, so edits made on the page show up
        // in def (as the Advanced case checks for the query).
        request = std::make_unique<AVSearchSheetRequest>(DialogKind::SearchProperties, &def, set.get());
        // The lambda copies the viewer, so every call hands the sheet the same value.
        sheet = MakeAVSearchSheet(*request, [viewer] { return viewer; });
        sheet->Start();
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(sheet->SetActivePage(page));
        return FormDriver(sheet.get());
    }
    bool WaitForPrompt(size_t count, int ms = 20000)
    {
        // qWaitFor keeps processing events, so reports posted by the test's worker reach the
        // prompts; it gives false after ms milliseconds.
        return QTest::qWaitFor([&] { return prompts.Texts().size() >= count; }, ms);
    }

    TempHome home;
    FakeCoreServices services;
    std::unique_ptr<qs::SettingsStore> store;
    std::unique_ptr<CAVNewsSearchSet> set;
    CAVNewsSearchDef def;
    std::unique_ptr<AVSearchSheetRequest> request;
    std::unique_ptr<CFormSheet> sheet;
    qs::ScriptedPrompts prompts;
    // Declared after prompts, so the scope is constructed after the service it installs and
    // destroyed before it.
    qs::ScopedPrompts promptScope{&prompts};
};

TEST_F(TestSearch, TheReplyIsSavedWholeAndGivenToTheViewerAsOneArgument)
{
    // The server answers only the query the page built, over the search's days up to today.
    OwnFixtureServer server;
    ASSERT_TRUE(server.Start());
    services.queryUrl = server.Url("/page/av-test-search");
    Desktop desktop(false);
    FormDriver form = Show(1, {false, desktop.Browser()});
    form.Click("TestSearch");
    // While the request runs, Test Search is disabled and Stop Test is enabled; once the prompt
    // appears, both are checked again the other way round.
    EXPECT_FALSE(form.IsEnabled("TestSearch"));
    EXPECT_TRUE(form.IsEnabled("StopTest"));
    ASSERT_TRUE(WaitForPrompt(1));
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{"Test Completed.  Launching browser to view search results"});
    EXPECT_TRUE(form.IsEnabled("TestSearch"));
    EXPECT_FALSE(form.IsEnabled("StopTest"));

    const std::string saved = home.Dir() + "Cache/test.htm";
    // Byte for byte: the saved file must equal the fixture file the server serves.
    EXPECT_EQ(ReadFile(saved), ReadFile(QS_SOURCE_DIR "/tests/peers/http-fixture/hello.txt"));
    // Exactly one launch with two arguments: the configured browser, then the saved file's full
    // path.
    EXPECT_EQ(desktop.Launched(), (std::vector<std::vector<std::string>>{{"my-browser", saved}}));

    // The Advanced page sends its fields; with the desktop's associations xdg-open gets the file.
    prompts.Clear();
    // The previous sheet is destroyed before def is changed and a new sheet is shown.
    sheet.reset();
    def.queryType = 1;
    Desktop associations(false);
    form = Show(2, {true, ""});
    form.Fill("SearchQuery", "alpha NEAR beta");
    form.Fill("SearchSubQuery", "");
    form.Click("TestSearch");
    ASSERT_TRUE(WaitForPrompt(1));
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{"Test Completed.  Launching browser to view search results"});
    EXPECT_EQ(def.query, "alpha NEAR beta");
    EXPECT_EQ(associations.Launched(), (std::vector<std::vector<std::string>>{{"xdg-open", saved}}));

    // No browser configured: said so, and the desktop opens the file.
    sheet.reset();
    Desktop noBrowser(false);
    form = Show(2, {false, ""});
    prompts.Clear();
    form.Click("TestSearch");
    // Two prompts are awaited here and only the second is checked: the one that asks for a browser
    // to be configured.
    ASSERT_TRUE(WaitForPrompt(2));
    EXPECT_EQ(prompts.Texts()[1],
              "Test Completed. Launching NotePad to view search results.  Please configure a "
              "browser in Options->Browser...");
    EXPECT_EQ(noBrowser.Launched(), (std::vector<std::vector<std::string>>{{"xdg-open", saved}}));
}

TEST_F(TestSearch, AFailedRequestIsReportedWithItsError)
{
    services.queryUrl = qs_test::FixtureUrl("/status/500");
    FormDriver form = Show(1);
    form.Click("TestSearch");
    ASSERT_TRUE(WaitForPrompt(1));
    const std::string text = prompts.Texts()[0];
    // rfind with position 0 returning 0 means the text starts with that prefix.
    EXPECT_EQ(text.rfind("Test Failed.\r\n", 0), 0u) << text;
    EXPECT_NE(
        text.find(
            "\r\nPlease check that your configuration is correct in the Quillsweep Options menu items.\r\n"),
        std::string::npos);
    // A failed request leaves no file in the cache.
    EXPECT_FALSE(fs::exists(home.Dir() + "Cache/test.htm"));
}

TEST_F(TestSearch, AFileThatCannotBeWrittenIsReportedAndNothingOpens)
{
    Desktop desktop(false);
    services.queryUrl = qs_test::FixtureUrl("/page/hello.txt");
    // With a directory at the target path, the file cannot be written.
    fs::create_directories(home.Dir() + "Cache/test.htm"); // a folder where the file should go
    FormDriver form = Show(1, {false, desktop.Browser()});
    form.Click("TestSearch");
    ASSERT_TRUE(WaitForPrompt(1));
    const std::string text = prompts.Texts()[0];
    EXPECT_EQ(text.rfind("Unable to save the test results as " + home.Dir() + "Cache/test.htm", 0), 0u)
        << text;
    bool logged = false;
    // The same text must also appear as an Error event from the TestSearch source.
    for (const auto& e : services.Events())
        logged = logged || (e.type == CEventLog::Error && e.source == "TestSearch" && e.text == text);
    EXPECT_TRUE(logged);
    // Waiting until nothing runs means a late launch would also be caught before checking that
    // none was recorded.
    EXPECT_TRUE(desktop.WaitUntilNoneRuns());
    EXPECT_TRUE(desktop.Launched(0).empty());
}

TEST_F(TestSearch, ABrowserThatCannotStartIsToldWithTheSystemsWords)
{
    // Called directly, with no sheet, and a browser path that does not exist, so that the launch
    // itself fails.
    ReportTestSearch(false, "", "<html></html>", {false, "/nonexistent/browser"});
    const std::string text = "Unable to launch browser: 2 (No such file or directory)";
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{"Test Completed.  Launching browser to view search results", text}));
    bool logged = false;
    for (const auto& e : services.Events())
        logged = logged || (e.type == CEventLog::Error && e.source == "TestSearch" && e.text == text);
    EXPECT_TRUE(logged);
}

TEST_F(TestSearch, StopTestEndsWithTheFailureReport)
{
    SilentServer silent;
    services.queryUrl = QueryUrl(silent);
    FormDriver form = Show(1);
    form.Click("TestSearch");
    // Waiting for the connection makes sure Stop Test reaches a request that is still in flight on
    // the server that never answers.
    ASSERT_TRUE(silent.WaitConnected());
    EXPECT_TRUE(prompts.Texts().empty());
    form.Click("StopTest");
    // The report must arrive within 5 seconds of Stop, well before the longer default wait.
    ASSERT_TRUE(WaitForPrompt(1, 5000));
    EXPECT_EQ(prompts.Texts()[0].rfind("Test Failed.\r\n", 0), 0u);
    EXPECT_TRUE(form.IsEnabled("TestSearch"));
}

TEST_F(TestSearch, ClosingTheSheetDuringATestEndsItAndReportsNothing)
{
    SilentServer silent;
    services.queryUrl = QueryUrl(silent);
    // Both ways of closing are run, against the same silent server.
    for (bool viaOk : {false, true}) {
        SCOPED_TRACE(viaOk ? "OK" : "Cancel");
        FormDriver form = Show(1);
        form.Click("TestSearch");
        ASSERT_TRUE(silent.WaitConnected());
        // The timer shows that closing does not wait on the unanswered request.
        QElapsedTimer timer;
        timer.start();
        if (viaOk)
            EXPECT_TRUE(sheet->Accept());
        else
            sheet->Button("cancel")->click();
        sheet.reset(); // the pages go: the request is aborted and its worker joined
        EXPECT_LT(timer.elapsed(), 5000);
        QTest::qWait(300); // a report posted meanwhile must go nowhere
        // front() is evaluated only when the check fails, and the list is not empty then.
        EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();
    }
}

} // namespace
