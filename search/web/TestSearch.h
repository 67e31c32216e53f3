#pragma once
// Test Search of the query pages, below the window: the one request it sends (the definition's
// query with its filters, over the days the search covers) and what its end does: the reply
// saved as "Cache/test.htm" and shown by the desktop, the browser or the text viewer, or the
// failure reported.
//
// UI thread (the request reports there; see CInternetRequest).

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class CAVNewsSearchDef;
class CInternetRequest;

inline constexpr const char* kTestAlreadyRunningText = "Test already in progress...";
inline constexpr const char* kTestSearchSource = "TestSearch";

// d0 of a Test Search: the day `days` - 1 days before `now`, "%d/%m/%y".
std::string TestSearchStartDate(std::time_t now, uint32_t days);

// Sets the request up with the proxy settings of this moment and sends the definition's query
// (compiled with its filters) with `ranking` to the query URL, from TestSearchStartDate to no end
// date. The request reports its end to its notify window.
void SendTestQuery(CInternetRequest& request, const CAVNewsSearchDef& def, const std::string& ranking,
                   std::time_t now);

// How the saved reply is shown: the desktop's handler (UseAssociations), else the browser
// program, else the text viewer.
struct TestPageViewer
{
    bool useAssociations = true;
    std::string browser;
};

// Starts a program with an argument vector, never through a shell: 0 when it started, else an
// error number above 0 (qs::LaunchDetached).
using ProgramStarter = std::function<int(const std::string& program, const std::vector<std::string>& args)>;

// The end of a Test Search. A failure shows "Test Failed." with the request's error text. A reply
// is written whole to <home>/Cache/test.htm and given to the viewer as its one argument; a file
// that cannot be written is reported and logged, and nothing is opened; a viewer that cannot be
// started is logged and shown as "Unable to launch browser: N (the system's words for N)".
void ReportTestSearch(bool failed, const std::string& errorText, const std::string& reply,
                      const TestPageViewer& viewer, const ProgramStarter& start = {});

// Where the reply is saved: <home>/Cache/test.htm.
std::string TestPagePath();
