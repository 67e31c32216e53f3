#pragma once
// The stored settings and run state of one AltaVista search, and its 35 stored values.

#include <cstdint>
#include <string>

namespace qs {
struct RegKey;
}
class IAVSearchEngine;

class CAVNewsSearchDef
{
public:
    // Flags are 32-bit numbers as stored: a stored 5 stays 5 (true) until the next save,
    // which writes 1.
    using Flag = uint32_t;

    std::string name; // also the name of its settings key
    std::string description;
    std::string mailAddresses;
    std::string historyBase; // relative to the home folder, without extension
    std::string status = "Search Stopped";
    int state = 0; // 0 stopped, 1 AutoSearch waiting, 2 searching, 3 stopping
    uint32_t maxHits = 500;
    uint32_t hitCount = 0;
    uint32_t interval = 1;
    uint32_t intervalUnit = 1; // 0 minutes, 1 hours, 2 days
    uint32_t lastSearchTime = 0;
    uint32_t days = 7;
    Flag autoSearch = 0;
    Flag mailOutput = 0;
    uint32_t mailNotification = 1;
    uint32_t threshold = 100;
    // The engine object of this search; owned by the set, never by the definition. Copies share it.
    IAVSearchEngine* engine = nullptr;
    Flag newResults = 0;
    Flag syntaxError = 0;
    uint32_t mailMaxHits = 500;
    uint32_t queryType = 0; // 0 simple, 1 advanced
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

// The stored values in their order: SearchDescription ... SearchFilterFrom.
enum class AVValueKind
{
    String,
    Number,
    Flag
};
struct AVStoredValue
{
    const char* name;
    AVValueKind kind;
    std::string CAVNewsSearchDef::*text;
    uint32_t CAVNewsSearchDef::*number;
};
const AVStoredValue* AVStoredValues(size_t* count);

// Reads every stored value into def (missing ones take def's current value, so start from a
// default definition) and brings the numbers into their sane ranges.
void ReadAVSearchValues(const qs::RegKey& key, CAVNewsSearchDef& def);
// Writes the 35 values in order; flags as 0 or 1.
void WriteAVSearchValues(const qs::RegKey& key, const CAVNewsSearchDef& def);
// Interval >= 1, unit 0..2, maximum hits >= 1, days 1..3650, threshold >= 1.
void ClampAVSearchNumbers(CAVNewsSearchDef& def);
// True when a value that decides what a run finds differs (query, ranking, keywords, simple
// query options, maximum hits, days, the twelve filter fields).
bool SearchCriteriaChanged(const CAVNewsSearchDef& oldDef, const CAVNewsSearchDef& newDef);
