/*
 * Checks what the search pages accept and prepares a search's history files. The pages read the
 * interval limits per unit and the shared value table. They test names and intervals with
 * functions that return an empty string on acceptance or a refusal text otherwise. The two
 * PrepareHistoryFiles overloads differ only in whether the check runs under the search's history
 * file lock.
 */
#include "search/sets/SearchPageRules.h"

#include "platform/LineReader.h"
#include "platform/Prompts.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchName.h"
#include "search/sets/SearchSet.h"

#include <algorithm>
#include <fcntl.h>

namespace {

// Shared refusal for hours and days, whose least is 1, and for an interval of zero or below in any
// unit.
constexpr const char* kNotZero = "Search interval must be greater than 0";

const IntervalLimit kIntervalLimits[] = {
    {kIntervalMinutes, 15, kMaxIntervalMinutes, "Search interval must be at least 15 minutes",
     "Search interval must be at most 35791 minutes"},
    {kIntervalHours, 1, 499, kNotZero, "Search interval must be less than 500 hours"},
    {kIntervalDays, 1, 21, kNotZero, "Search interval must be less than 22 days"},
};
// Keeps the minutes row's "at most 35791 minutes" text in step with kMaxIntervalMinutes.
static_assert(kMaxIntervalMinutes == 35791);

using Shared = SearchValueRows<CSearchDefinition>;
const qs::ValueField<CSearchDefinition> kSharedValues[] = {
    Shared::description, Shared::mailAddresses,    Shared::historyBase,  Shared::maxHits,
    Shared::hitCount,    Shared::interval,         Shared::intervalUnit, Shared::autoSearch,
    Shared::mailOutput,  Shared::mailNotification, Shared::newResults,   Shared::mailMaxHits,
};

} // namespace

qs::ValueTable<CSearchDefinition> SharedSearchValues()
{
    return kSharedValues;
}

std::span<const IntervalLimit> IntervalLimits()
{
    return kIntervalLimits;
}

const IntervalLimit& IntervalLimitOf(int64_t unit)
{
    // Matches on each row's unit field, not on its position in the table.
    for (const IntervalLimit& row : kIntervalLimits)
        if (row.unit == unit)
            return row;
    return kIntervalLimits[kIntervalHours];
}

std::string IntervalRefusal(int64_t interval, int64_t unit)
{
    const IntervalLimit& limit = IntervalLimitOf(unit);
    // Checked first, so 0 minutes gets "greater than 0" rather than the 15-minute refusal; 10
    // minutes gets belowLeast, and 500 hours gets aboveMost.
    if (interval <= 0)
        return kNotZero;
    if (interval < limit.least)
        return limit.belowLeast;
    if (interval > limit.most)
        return limit.aboveMost;
    return {};
}

std::string NameFromField(const std::string& typed)
{
    return CapSearchName(typed);
}

std::string SearchNameRefusal(const std::string& name, bool creating,
                              const std::function<bool(const std::string&)>& exists)
{
    // Also true for an empty string, since it has no non-space character.
    if (name.find_first_not_of(' ') == std::string::npos)
        return "You must provide a name for this search";
    if (!IsValidSearchName(name))
        return "A search name cannot contain \"\\\" or control characters";
    // An empty exists function skips the duplicate test, and an edit (creating false) never runs
    // it, so a stored search keeps its own name.
    if (creating && exists && exists(name))
        return "Search: " + name + " already exists. You must provide a unique name for this search";
    return {};
}

bool PrepareHistoryFiles(HistoryKind kind, CSearchDefinition& def, std::string* error)
{
    const std::string appDir = search_sets::AppDirectory();
    HistoryRef ref{appDir, def.historyBase, nullptr, {}};
    // A readable B.hst means nothing is made; a definition without a base always gets new files.
    if (!def.historyBase.empty() && qs::OpenFile(ref.PathOf(".hst"), O_RDONLY).IsOpen())
        return true;
    CreatedHistory made;
    if (!CreateHistoryFiles(appDir, kind, def.historyBase, error, &made))
        return false;
    // The hit count follows what creation found: empty files, or hits recovered from an
    // interrupted run or merge.
    search_sets::CountCheckedHistory(def, made.empty, made.recoveredHits);
    return true;
}

bool PrepareHistoryFiles(CNewsSearchSet& set, bool creating, HistoryKind kind, CSearchDefinition& def,
                         std::string* error)
{
    // Stays empty, and the check runs unlocked, for a new search or when the set has no lock for
    // that name; a held lock is released on return.
    std::unique_lock<std::mutex> fileLock;
    if (!creating)
        if (std::mutex* lock = set.HistoryFileLock(def.name.c_str()))
            fileLock = std::unique_lock<std::mutex>(*lock);
    return PrepareHistoryFiles(kind, def, error);
}

bool ClearHistoryFromPage(CNewsSearchSet& set, CSearchDefinition& edited)
{
    // Any answer but Yes returns false and changes nothing.
    if (qs::ShowPrompt("Are you sure you want to clear results history ?", qs::PromptButtons::YesNo,
                       qs::PromptIcon::Question) != qs::PromptAnswer::Yes)
        return false;
    set.ClearSearchResults(edited.name.c_str());
    edited.hitCount = 0;
    edited.newResults = 0;
    return true;
}
