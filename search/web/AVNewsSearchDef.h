#pragma once
// The stored settings and run state of one AltaVista search, and its 35 stored values.

#include "search/core/ValueTable.h"
#include "search/sets/SearchDefinition.h"
#include "search/sets/SearchEngine.h"

#include <cstdint>
#include <string>

class CAVNewsSearchDef;
using IAVSearchEngine = ISearchEngine<CAVNewsSearchDef>;

class CAVNewsSearchDef : public CSearchDefinition
{
public:
    uint32_t lastSearchTime = 0; // LastSearchTime: time_t of the last complete run
    uint32_t days = 7;           // SearchMaxDays
    uint32_t threshold = 100;    // SearchThreshold
    // The engine object of this search; owned by the set, never by the definition. Copies share it.
    IAVSearchEngine* engine = nullptr;
    Flag syntaxError = 0;    // SearchSyntaxError
    uint32_t queryType = 0; // SearchQueryType: 0 simple, 1 advanced
    std::string query;
    std::string ranking;
    std::string keywords;
    uint32_t focusLevel = 1;
    Flag ignoreCase = 1;
    Flag wildcard = 0;
    Flag newsgroupsFilterOn = 0;
    Flag newsgroupsInclude = 1;
    std::string newsgroups;
    Flag keywordsFilterOn = 0;
    Flag keywordsAny = 0;
    std::string excludedKeywords;
    Flag subjectFilterOn = 0;
    Flag subjectAny = 0;
    std::string excludedSubjectWords;
    Flag fromFilterOn = 0;
    Flag fromAny = 0;
    std::string excludedAuthors;
};

// The 35 stored values in their load and save order (SearchDescription ... SearchFilterFrom),
// with the ranges a loaded value is brought into: interval >= 1, unit 0..2, maximum hits >= 1,
// days 1..3650, threshold >= 1.
qs::ValueTable<CAVNewsSearchDef> AVSearchValues();

// True when a value that decides what a run finds differs (query, ranking, keywords, simple
// query options, maximum hits, days, the twelve filter fields).
bool SearchCriteriaChanged(const CAVNewsSearchDef& oldDef, const CAVNewsSearchDef& newDef);
