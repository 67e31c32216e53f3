#pragma once
// The rules of the search pages that both search kinds share, below the window: the AutoSearch
// interval limits of each unit, the name a new search may take, the history files a page makes
// for the search it names, and Clear History Now on the definition a sheet edits. The web-search
// pages (ui/sheets) call them, and so do the news-server pages.
//
// UI thread, except the interval table, which is plain data.

#include "search/history/HistoryFiles.h"
#include "search/sets/SearchDefinition.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

class CNewsSearchSet;

// The stored values every kind has (SearchValueRows), as a table of the shared definition part,
// for the pages that edit only those (AutoSearch).
qs::ValueTable<CSearchDefinition> SharedSearchValues();

// What an AutoSearch interval of one unit may be, and the refusals of a number outside it.
struct IntervalLimit
{
    int unit; // kIntervalMinutes, kIntervalHours, kIntervalDays
    int64_t least, most;
    const char* belowLeast;
    const char* aboveMost;
};

// One row per unit: at least 15 minutes (and at most kMaxIntervalMinutes), fewer than 500 hours,
// fewer than 22 days; zero is refused as "greater than 0" in every unit.
std::span<const IntervalLimit> IntervalLimits();
// The row of a unit; an unknown unit counts as hours, as the pages show it and a run times it.
const IntervalLimit& IntervalLimitOf(int64_t unit);
// "" when the interval is within its unit's limits, else the refusal.
std::string IntervalRefusal(int64_t interval, int64_t unit);

// The name a page takes from its name field: the first 127 characters.
std::string NameFromField(const std::string& typed);
// "" when `name` (as NameFromField gave it) may name the search, else the refusal: empty or
// blanks only, a character a name cannot hold, or, for a new search (`creating`), a name that
// `exists` reports (the set's exact comparison).
std::string SearchNameRefusal(const std::string& name, bool creating,
                              const std::function<bool(const std::string&)>& exists);

// The history files of the search a page names: when it has no base, or its B.hst cannot be
// read, CreateHistoryFiles gives it files (under the same base when it has one): what an
// interrupted run or merge left brings its history back, else they are empty; the hit count
// follows as at load (search_sets::CountCheckedHistory). False, with the reason, when none could
// be made.
bool PrepareHistoryFiles(HistoryKind kind, CSearchDefinition& def, std::string* error);
// The same for the definition a page edits: when it edits a stored search, the check runs under
// that search's history file lock, so a run merging its files (its history briefly missing
// between two renames) is never taken for a lost history and overwritten with empty files.
bool PrepareHistoryFiles(CNewsSearchSet& set, bool creating, HistoryKind kind, CSearchDefinition& def,
                         std::string* error);

// Clear History Now on the definition a sheet edits: asks "Are you sure you want to clear results
// history ?"; on Yes the set clears the stored search of that name at once (a name it does not
// know is ignored there), and the edited definition loses its hit count and new-results flag, so
// that accepting the sheet does not bring either back. True on Yes.
bool ClearHistoryFromPage(CNewsSearchSet& set, CSearchDefinition& edited);
