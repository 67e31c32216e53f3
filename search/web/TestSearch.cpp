/*
 * Sends a Test Search's single request and handles its end. SendTestQuery compiles the
 * definition's query with its filters, applies the proxy settings current at the call, and sends
 * it from the computed start date with no end date. ReportTestSearch then either shows the
 * failure, or saves the reply to the cache page and starts a viewer for it. Save and launch
 * problems go through LogAndShow.
 */
#include "search/web/TestSearch.h"

#include "platform/AtomicFile.h"
#include "platform/ProgramLauncher.h"
#include "platform/Prompts.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/net/InternetRequest.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVResultPage.h"
#include "search/web/QueryCompiler.h"

namespace {

// The text viewer of this platform: the desktop's handler of the file.
constexpr const char* kTextViewer = "xdg-open";
constexpr const char* kDesktopOpener = "xdg-open";

// When CoreServices() returns null the log entry is skipped, but the prompt still shows, so the
// user hears of the error either way.
void LogAndShow(const std::string& text)
{
    if (ICoreServices* services = CoreServices())
        services->LogEvent(CEventLog::Error, kTestSearchSource, text.c_str());
    qs::ShowPrompt(text);
}

} // namespace

std::string TestSearchStartDate(std::time_t now, uint32_t days)
{
    return CAVNewsSearch::FirstPassStartDate(now, 0, days);
}

void SendTestQuery(CInternetRequest& request, const CAVNewsSearchDef& def, const std::string& ranking,
                   std::time_t now)
{
    ICoreServices* services = CoreServices();
    ApplyProxySettings(request, services);
    std::string query;
    BuildFilteredQuery(query, def);
    std::string base;
    if (services)
        services->GetQueryUrl(base);
    const std::string d0 = TestSearchStartDate(now, def.days);
    SendQuery(request, base.c_str(), query.c_str(), ranking.c_str(), d0.c_str(), "");
}

std::string TestPagePath()
{
    ICoreServices* services = CoreServices();
    // Without core services this is the relative path "Cache/test.htm", resolved against the
    // working directory.
    return (services ? services->GetAppDirectory() : std::string()) + "Cache/test.htm";
}

void ReportTestSearch(bool failed, const std::string& errorText, const std::string& reply,
                      const TestPageViewer& viewer, const ProgramStarter& start)
{
    if (failed) {
        qs::ShowPrompt(
            "Test Failed.\r\n" + errorText + "\r\n" +
            "Please check that your configuration is correct in the Quillsweep Options menu items.\r\n");
        return;
    }
    const std::string path = TestPagePath();
    std::string error;
    if (!qs::ReplaceFileContents(path, reply, &error)) {
        // Nothing is opened: a viewer would show an older test's page, or none.
        LogAndShow("Unable to save the test results as " + path + ": " + error);
        return;
    }
    qs::ShowPrompt("Test Completed.  Launching browser to view search results");
    std::string program;
    // Associations win even when a browser is configured; only an empty browser name falls to the
    // text viewer, with an extra prompt asking for one.
    if (viewer.useAssociations) {
        program = kDesktopOpener;
    } else if (viewer.browser.empty()) {
        qs::ShowPrompt(
            "Test Completed. Launching NotePad to view search results.  Please configure a browser in "
            "Options->Browser...");
        program = kTextViewer;
    } else {
        program = viewer.browser;
    }
    // A given starter replaces qs::LaunchDetached; any nonzero rc means the viewer did not start.
    const int rc = start ? start(program, {path}) : qs::LaunchDetached(program, {path});
    if (rc != 0)
        LogAndShow(qs::BrowserLaunchFailureText(rc));
}
