#pragma once
// What a search definition of either kind holds besides its query: its name, history files,
// AutoSearch schedule, mail report settings and run state. The web-search and news-server
// definitions derive from it and add their own criteria; the search set and the run shell
// (search/sets/SearchSet.h, SearchRun.h) work on these fields alone.
//
// The run fields (status, state, hit count, new results) of a definition an engine runs with are
// read and written under that engine's run lock; everything else changes on the UI thread only.

#include "search/core/SearchInfo.h"
#include "search/core/ValueTable.h"

#include <cstdint>
#include <string>

// The status texts of a search (the run shell adds the end-of-run words to them).
inline constexpr const char* kStatusStopped = "Search Stopped";
inline constexpr const char* kStatusWaiting = "AutoSearch Waiting";
inline constexpr const char* kStatusFinished = "Search Finished";
inline constexpr const char* kStatusStopping = "Search Stopping...";
inline constexpr const char* kStatusSearching = "Searching... "; // + FormatStatusTime

// The longest AutoSearch interval in minutes whose elapse in milliseconds a 32-bit timer holds;
// the pages refuse more (the hour and day limits stay below it anyway).
inline constexpr int64_t kMaxIntervalMinutes = INT32_MAX / 60000;

class CSearchDefinition
{
public:
    // Flags are 32-bit numbers as stored: a stored 5 stays 5 (true) until the next save, which
    // writes 1.
    using Flag = uint32_t;

    std::string name;          // also the name of its settings key
    std::string description;   // SearchDescription
    std::string mailAddresses; // SearchMailAddr, ";"-separated
    std::string historyBase;   // SearchHistoryFile: relative to the home folder, no extension
    std::string status = kStatusStopped;
    int state = kSearchStopped;
    uint32_t maxHits = 500;                 // SearchMaxHits
    uint32_t hitCount = 0;                  // SearchHitCount
    uint32_t interval = 1;                  // SearchInterval
    uint32_t intervalUnit = kIntervalHours; // SearchIntUnits
    Flag autoSearch = 0;                    // AutoSearch
    Flag mailOutput = 0;                    // SearchOutputMail
    uint32_t mailNotification = 1;          // MailNotification: bit 2 lists the hits
    Flag newResults = 0;                    // SearchNewResults
    uint32_t mailMaxHits = 500;             // MailMaxHits

    // Stamped under the run lock each time a copy is taken for saving, so that an older copy
    // never overwrites a newer one in the store (see TSearchSet::SaveSearchSnapshot).
    uint64_t saveSequence = 0;
};

// The stored values every kind has, as rows for the kind's own value table (each kind stores
// them in an order of its own). The ranges are those a loaded value is brought into and a page
// accepts: room for at least one hit, and no more than a signed 32-bit count holds, so a run's
// hits added to the history's never wrap; an interval of at least one, a known unit. The limits
// of each unit that the pages keep are the interval table's (search/sets/SearchPageRules.h).
template <class D> struct SearchValueRows
{
    static constexpr qs::ValueField<D> description = qs::TextValue<D>("SearchDescription", &D::description);
    static constexpr qs::ValueField<D> mailAddresses = qs::TextValue<D>("SearchMailAddr", &D::mailAddresses);
    static constexpr qs::ValueField<D> historyBase = qs::TextValue<D>("SearchHistoryFile", &D::historyBase);
    static constexpr qs::ValueField<D> maxHits =
        qs::NumberValue<D, uint32_t>("SearchMaxHits", &D::maxHits, 1, INT32_MAX);
    static constexpr qs::ValueField<D> hitCount = qs::NumberValue<D, uint32_t>("SearchHitCount", &D::hitCount);
    static constexpr qs::ValueField<D> interval =
        qs::NumberValue<D, uint32_t>("SearchInterval", &D::interval, 1, UINT32_MAX);
    static constexpr qs::ValueField<D> intervalUnit =
        qs::NumberValue<D, uint32_t>("SearchIntUnits", &D::intervalUnit, kIntervalMinutes, kIntervalDays);
    static constexpr qs::ValueField<D> autoSearch = qs::FlagValue<D, uint32_t>("AutoSearch", &D::autoSearch);
    static constexpr qs::ValueField<D> mailOutput = qs::FlagValue<D, uint32_t>("SearchOutputMail", &D::mailOutput);
    static constexpr qs::ValueField<D> mailNotification =
        qs::NumberValue<D, uint32_t>("MailNotification", &D::mailNotification);
    static constexpr qs::ValueField<D> newResults = qs::FlagValue<D, uint32_t>("SearchNewResults", &D::newResults);
    static constexpr qs::ValueField<D> mailMaxHits = qs::NumberValue<D, uint32_t>("MailMaxHits", &D::mailMaxHits);
};
