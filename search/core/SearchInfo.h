#pragma once
// One search as the views show it, and the texts its fields are made of. The search sets fill
// it (GetNextSearchInfo, GetSearchInfo) from their definitions through FillSearchInfo.

#include <cstdint>
#include <ctime>
#include <string>

// Run state of a search, kept in its definition and changed under its engine's run lock.
constexpr int kSearchStopped = 0;
constexpr int kSearchAutoWaiting = 1; // the AutoSearch timer is armed
constexpr int kSearchSearching = 2;   // a run is in progress
constexpr int kSearchStopping = 3;    // a stop was asked while searching; the run ends at its next check

// "Started" means waiting for AutoSearch or searching; a stopping search is neither.
constexpr bool IsSearchStartedState(int state)
{
    return state == kSearchAutoWaiting || state == kSearchSearching;
}

// AutoSearch interval units.
constexpr int kIntervalMinutes = 0;
constexpr int kIntervalHours = 1;
constexpr int kIntervalDays = 2;

class CSearchInfo
{
public:
    int state = kSearchStopped;
    bool newResults = false; // new hits not yet looked at
    std::string name;
    std::string status;   // status text of the search
    std::string hitCount; // "%-20d"
    std::string schedule; // FormatScheduleText
    std::string query;    // FormatAVQueryText or FormatNNTPQueryText
    std::string description;
    std::string server; // empty for an AltaVista search
};

// State, status text and hit count of one search, copied together under its run lock (or from
// the definition when it has no engine), so the three always belong to one moment.
struct SearchRunSnapshot
{
    int state = kSearchStopped;
    std::string status;
    int hitCount = 0;
};

// The fields of a definition that CSearchInfo shows besides the run snapshot.
struct SearchInfoFields
{
    bool newResults = false;
    std::string name;
    std::string description;
    std::string server;   // news-server searches only
    std::string schedule; // FormatScheduleText of the definition
    std::string query;    // FormatAVQueryText or FormatNNTPQueryText of the definition
};

// "Enabled: search every 90 minutes: Mail to:a@b" / "Disabled". The unit word is left out for
// an unknown unit; the mail part is there only with AutoSearch and mail output both on.
std::string FormatScheduleText(bool autoSearch, int interval, int intervalUnit, bool mailOutput,
                               const std::string& mailAddresses);

// "Simple Query: " + keywords for query type 0, "Advanced Query: " + query for 1, else "".
std::string FormatAVQueryText(int queryType, const std::string& simpleKeywords,
                              const std::string& advancedQuery);

// server + ": " [+ "Subject: " + subjectWords + " "] [+ "From: " + authorWords].
std::string FormatNNTPQueryText(const std::string& serverName, const std::string& subjectWords,
                                const std::string& authorWords);

// What the end of a run adds to its status text: ": N new hits on last search", and
// " (Max hits exceeded)" when the run reached the maximum.
std::string FormatRunEndText(uint32_t newHits, uint32_t maxHits);

// "%y/%m/%d %H:%M" in local time, as the status texts ("Searching... " + it) show the time.
std::string FormatStatusTime(std::time_t when);

// The count left-aligned in 20 characters ("%-20d").
std::string FormatHitCountText(int hitCount);

void FillSearchInfo(CSearchInfo* info, const SearchRunSnapshot& run, const SearchInfoFields& fields);
