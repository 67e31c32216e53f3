/*
 * Builds the texts that describe a search and copies them into a CSearchInfo. FillSearchInfo takes
 * state and status from one run snapshot and the rest from the definition's fields. It formats
 * only the hit count itself.
 */
#include "search/core/SearchInfo.h"

#include <cstdio>

std::string FormatScheduleText(bool autoSearch, int interval, int intervalUnit, bool mailOutput,
                               const std::string& mailAddresses)
{
    if (!autoSearch)
        return "Disabled";
    static const char* const kUnits[] = {" minutes", " hours", " days"};
    std::string text = "Enabled: search every " + std::to_string(interval);
    // The range check keeps kUnits from being read past its three entries; interval 3 with unit 1
    // gives "Enabled: search every 3 hours".
    if (intervalUnit >= kIntervalMinutes && intervalUnit <= kIntervalDays)
        text += kUnits[intervalUnit];
    if (mailOutput)
        text += ": Mail to:" + mailAddresses;
    return text;
}

std::string FormatAVQueryText(int queryType, const std::string& simpleKeywords,
                              const std::string& advancedQuery)
{
    switch (queryType) {
    case 0:
        return "Simple Query: " + simpleKeywords;
    case 1:
        return "Advanced Query: " + advancedQuery;
    default:
        return {};
    }
}

std::string FormatNNTPQueryText(const std::string& serverName, const std::string& subjectWords,
                                const std::string& authorWords)
{
    // With both word lists empty only "server: " remains; a subject part always ends in a space,
    // even when no "From: " follows.
    std::string text = serverName + ": ";
    if (!subjectWords.empty())
        text += "Subject: " + subjectWords + " ";
    if (!authorWords.empty())
        text += "From: " + authorWords;
    return text;
}

std::string FormatHitCountText(int hitCount)
{
    char buf[32];
    // "%-20d" pads on the right, so 42 becomes "42" and 18 spaces; any int with its padding fits
    // the 32-byte buffer.
    std::snprintf(buf, sizeof buf, "%-20d", hitCount);
    return buf;
}

void FillSearchInfo(CSearchInfo* info, const SearchRunSnapshot& run, const SearchInfoFields& fields)
{
    // A null target is ignored rather than written through.
    if (!info)
        return;
    info->state = run.state;
    info->newResults = fields.newResults;
    info->name = fields.name;
    info->description = fields.description;
    info->server = fields.server;
    info->status = run.status;
    info->schedule = fields.schedule;
    info->query = fields.query;
    info->hitCount = FormatHitCountText(run.hitCount);
}

std::string FormatRunEndText(uint32_t newHits, uint32_t maxHits)
{
    std::string text = ": " + std::to_string(newHits) + " new hits on last search";
    // Reaching the maximum counts as exceeded: 50 new hits with maxHits 50 adds the note.
    if (newHits >= maxHits)
        text += " (Max hits exceeded)";
    return text;
}

std::string FormatStatusTime(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[32];
    // n is the count strftime wrote, so the string takes nothing past the formatted text.
    const size_t n = std::strftime(buf, sizeof buf, "%y/%m/%d %H:%M", &tm);
    return std::string(buf, n);
}
