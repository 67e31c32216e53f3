#pragma once
// The protocol side of an AltaVista search: the query URL, reading one HTML result page, parsing
// one hit line and finding the link to the next page. Stateless; the engine (AVNewsSearch.h)
// keeps the run's counters and feeds each page through ScanResultPage.

#include "search/core/SearchInfo.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

class CInternetRequest;
class CSearchHit;
class ICoreServices;
class KnownMessageIds;

// A query value as the search server reads it from the query string: bytes outside the
// unreserved set of RFC 3986 section 2.3 become %XX (upper-case hex), a blank '+'
// (application/x-www-form-urlencoded).
std::string EncodeQueryValue(std::string_view value);

// baseUrl + "?pg=aq&ufmt=d&fmt=d&lang=gb&kl=XX&text=yes&what=news&q=...&r=...&d0=...&d1=...".
// d0 and d1 are "%d/%m/%y" dates or empty, written as they are.
std::string BuildQueryUrl(const std::string& baseUrl, const std::string& query, const std::string& ranking,
                          const std::string& d0, const std::string& d1);

// Sets a request up with the proxy settings of this moment (through the proxy, with its
// credentials, when the settings say so; else direct) and closes its session, so that its next
// request opens a fresh one. Every run and every Test Search does so before it sends.
void ApplyProxySettings(CInternetRequest& request, ICoreServices* services);

// Starts the request for the first page of a query. Result pages never enter the URL cache.
void SendQuery(CInternetRequest& request, const char* baseUrl, const char* query, const char* ranking,
               const char* d0, const char* d1);

// Parses one hit line of a result page. False when a required field is missing.
bool ParseResultLine(const std::string& line, CSearchHit* hit);

// The number of matching documents a count line states: the run of digits nearest before
// position p, thousands separators (",") between digits included; 0 when there is none.
uint64_t ReadReportedCount(std::string_view line, size_t p);

// Finds the next-page link of a page and makes the URL to request: baseUrl followed by the
// link's query text ("?pg=..."), whose own percent escapes are kept; only HTML character
// references are decoded, and CR, LF and blank are written %0D, %0A and '+'.
bool ExtractNextLink(std::string_view page, const std::string& baseUrl, std::string& nextUrl);

// Calendar days in local time. Day arithmetic follows the calendar, not 86,400-second steps,
// so a daylight-saving change never skips or repeats a day.
std::time_t AddCalendarDays(std::time_t when, int days);
// Whole calendar days from the local date of `earlier` to that of `later` (negative when later
// is the earlier date).
long CalendarDaysBetween(std::time_t earlier, std::time_t later);
// "%d/%m/%y" in local time, e.g. "16/01/98".
std::string FormatQueryDate(std::time_t when);

// What one page held, and what was done with its hits.
struct PageScanResult
{
    bool recognized = false;
    bool syntaxError = false;
    bool parseError = false;
    bool hitsBegun = false;
    bool hitLineSeen = false;
    bool thresholdReached = false; // first pass: the count line reached the threshold
    bool appendFailed = false;     // a new hit could not be written to the run file
    unsigned appended = 0;         // new hits written to the run file from this page
    bool hasNext = false;
    std::string nextUrl;
};

// What the scan needs of its run.
struct PageScanContext
{
    bool firstPass = false;
    uint32_t threshold = 0; // 0: no threshold
    uint32_t maxHits = 500;
    std::string baseUrl;
    // The run's new-hit count, raised by every hit written (and set to the threshold when the
    // first page reports at least that many documents).
    unsigned* newHitCount = nullptr;
    // The message-ids already known; loaded on first use.
    std::function<KnownMessageIds&()> seenIds;
    // Writes one new hit to the run file; false when it could not be written.
    std::function<bool(const CSearchHit&)> appendHit;
};

// Reads one page line by line until a stop condition, as the search server of 1997 wrote its
// pages: a count line (or a first "news:" line) before the hits, then one hit per line.
PageScanResult ScanResultPage(std::string_view page, const PageScanContext& context);
