/*
 * Works out the AutoSearch delay after a run and builds the new-hits report mail for a definition.
 */
#include "search/sets/SearchRun.h"

#include "search/mail/NewHitsReport.h"
#include "search/mail/OutgoingMessage.h"

#include <algorithm>

int64_t AutoSearchDelayMs(int64_t interval, int64_t intervalUnit, uint32_t newHits, int retryMinutes,
                          AutoSearchRetryRule rule, bool runFailed)
{
    // With AfterFailedRun a retry also needs runFailed; any new hit means the regular interval.
    const bool retry = newHits == 0 && retryMinutes > 0 && (rule == AutoSearchRetryRule::AfterEmptyRun || runFailed);
    int64_t delay;
    if (retry) {
        delay = int64_t{retryMinutes} * 60000;
    } else {
        const int64_t unit = intervalUnit == kIntervalMinutes ? 60000 : intervalUnit == kIntervalDays ? 86400000 : 3600000;
        // Example: 2 hours gives 7,200,000 ms, and an interval of 0 counts as 1; 30 days gives
        // 2,592,000,000 ms, which the clamp cuts to INT32_MAX.
        delay = std::max<int64_t>(interval, 1) * unit;
    }
    return std::clamp<int64_t>(delay, 60000, kMaxAutoSearchDelayMs);
}

std::optional<COutgoingMessage> BuildNewHitsReport(const CSearchDefinition& def, uint32_t newHits,
                                                   std::time_t completed, const HistoryRef& ref,
                                                   std::string* listError)
{
    // No mail without mail output or without recipients.
    if (!def.mailOutput || def.mailAddresses.empty())
        return std::nullopt;
    NewHitsReport report;
    report.searchName = def.name;
    report.recipients = def.mailAddresses;
    report.completed = completed;
    report.newHits = newHits;
    report.maxHits = def.maxHits;
    report.notification = def.mailNotification;
    report.mailMaxHits = def.mailMaxHits;
    HitListResult hits;
    // Without the list flag, hits keeps its default state and its error is copied out as is.
    if (report.notification & kNotifyListHits)
        hits = ReadHitList(ref.PathOf(".tmp"), ref.fileLock, kSortDateNewest, true, true);
    if (listError)
        *listError = hits.error;
    COutgoingMessage message;
    BuildNewHitsReportMessage(report, hits.list.get(), message);
    return message;
}
