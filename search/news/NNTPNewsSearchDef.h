#pragma once
// The stored settings and run state of one news-server search, kept in the settings store under
// "NNTPNews\Searches\<name>" (one value per field) and, for its groups, in the group file beside
// its history files. The engine reads and writes the run fields (status, state, counters, group
// markers) under its run lock; everything else changes on the UI thread only.

#include "search/news/NNTPGroupList.h"
#include "search/core/SearchInfo.h"

#include <cstdint>
#include <string>

class CNNTPNewsServer;
class INNTPSearchEngine;

inline constexpr const char* kNNTPSearchesKey = "NNTPNews\\Searches";

class CNNTPNewsSearchDef
{
public:
    INNTPSearchEngine* engine = nullptr; // not owned: the set owns the engine of its search
    CNNTPNewsServer* server = nullptr;   // not owned: the set's server list owns it
    std::string name;
    std::string description;   // SearchDescription
    std::string mailAddresses; // SearchMailAddr, ";"-separated
    std::string historyBase;   // SearchHistoryFile, relative to the home folder
    std::string status = "Search Stopped";
    int runState = kSearchStopped;
    uint32_t maxHits = 500;            // SearchMaxHits
    int hitCount = 0;                  // SearchHitCount
    int interval = 1;                  // SearchInterval
    int intervalUnit = kIntervalHours; // SearchIntUnits
    bool autoSearch = false;           // AutoSearch
    bool mailOutput = false;           // SearchOutputMail
    int mailNotification = 1;          // MailNotification: 1 count only, 3 with the hits
    bool newResults = false;           // SearchNewResults
    uint32_t mailMaxHits = 500;        // MailMaxHits
    CNNTPGroupList groups;             // the group file
    std::string subjectWords;          // SearchSubjectInclude
    bool subjectAny = false;           // SearchSubjectIncludeAny
    bool subjectNoCase = true;         // SearchSubjectIncludeNoCase
    std::string fromWords;             // SearchFromInclude
    bool fromAny = false;              // SearchFromIncludeAny
    bool fromNoCase = true;            // SearchFromIncludeNoCase

    // Bumped under the run lock each time a copy is taken for saving, so that an older copy
    // never overwrites a newer one in the store.
    uint64_t saveSequence = 0;

    std::string ServerName() const;
};

// Any of the values that decide what a run finds differ: the server (the same record or not),
// maximum hits, the groups (order and markers aside), the words and their four flags.
bool SearchCriteriaChanged(const CNNTPNewsSearchDef& oldDef, const CNNTPNewsSearchDef& newDef);
