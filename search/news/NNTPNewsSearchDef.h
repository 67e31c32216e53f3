#pragma once
// The stored settings and run state of one news-server search, kept in the settings store under
// "NNTPNews\Searches\<name>" (one value per field) and, for its groups, in the group file beside
// its history files. The engine reads and writes the run fields (status, state, counters, group
// markers) under its run lock; everything else changes on the UI thread only.

#include "search/core/ValueTable.h"
#include "search/news/NNTPGroupList.h"
#include "search/sets/SearchDefinition.h"
#include "search/sets/SearchEngine.h"

#include <cstdint>
#include <string>

class CNNTPNewsServer;
class CNNTPNewsSearchDef;
using INNTPSearchEngine = ISearchEngine<CNNTPNewsSearchDef>;

inline constexpr const char* kNNTPSearchesKey = "NNTPNews\\Searches";

class CNNTPNewsSearchDef : public CSearchDefinition
{
public:
    INNTPSearchEngine* engine = nullptr; // not owned: the set owns the engine of its search
    CNNTPNewsServer* server = nullptr;   // SearchServer (its name); the set's server list owns it
    CNNTPGroupList groups;               // the group file
    std::string subjectWords;            // SearchSubjectInclude
    bool subjectAny = false;             // SearchSubjectIncludeAny
    bool subjectNoCase = true;           // SearchSubjectIncludeNoCase
    std::string fromWords;               // SearchFromInclude
    bool fromAny = false;                // SearchFromIncludeAny
    bool fromNoCase = true;              // SearchFromIncludeNoCase

    std::string ServerName() const;
};

// The stored values after SearchServer (which the set writes first and reads last, as the
// server's name), in their load and save order: SearchDescription ... SearchFromIncludeNoCase.
qs::ValueTable<CNNTPNewsSearchDef> NNTPSearchValues();

// Any of the values that decide what a run finds differ: the server (the same record or not),
// maximum hits, the groups (order and markers aside), the words and their four flags.
bool SearchCriteriaChanged(const CNNTPNewsSearchDef& oldDef, const CNNTPNewsSearchDef& newDef);
