/*
 * Builds the plain-text report of a search run as CRLF lines. A summary always comes first; then,
 * when bit 2 of the notification flag is set and a hit list is given, up to mailMaxHits hits
 * follow in the list's order, each with its date, subject, group, message-id, sender and URL.
 */
#include "search/NewHitsReport.h"

#include "search/SearchHit.h"

#include <cstdio>

namespace {

std::string CompletionTime(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%y/%m/%d %H:%M", &tm);
    return buf;
}

// "%d %b %y" with the English month abbreviation, whatever the user's locale.
std::string HitDate(std::time_t t)
{
    // Formatted by hand because strftime's %b follows the locale; tm_mon % 12 keeps the index
    // inside the table.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d %s %02d", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year % 100);
    return buf;
}

} // namespace

std::string FormatNewHitsReport(const NewHitsReportInput& in, const CSearchHitList* hits)
{
    std::string text = "Quillsweep Search Results for: " + in.searchName;
    text += "\r\nSearch Completed: " + CompletionTime(in.completed);
    text += " \r\n\r\n" + std::to_string(in.newHits) + " new hits on last search.";
    // The warning shows once the new hits reach maxHits, the equal count included.
    text += in.newHits < in.maxHits ? "\r\n" : " (Max hits exceeded!)\r\n";
    if ((in.mailNotification & 2) == 0 || !hits)
        return text;
    // The "First N" line appears only when more hits were found than will be listed.
    if (in.newHits > in.mailMaxHits)
        text += "First " + std::to_string(in.mailMaxHits) + " new hits listed below.\r\n";
    uint32_t listed = 0;
    for (const CSearchHit* hit : *hits) {
        if (listed >= in.mailMaxHits)
            break;
        ++listed;
        text += "\r\n" + HitDate(static_cast<std::time_t>(hit->date)) + " - " + hit->subject;
        text += "\r\n          news:" + hit->newsgroup;
        text += "\r\n          news:" + hit->messageId;
        text += "\r\n          mailto:" + hit->from;
        text += "\r\n          " + hit->url + "\r\n";
    }
    return text;
}

COutgoingMessage MakeNewHitsReport(const NewHitsReportInput& in, const CSearchHitList* hits)
{
    COutgoingMessage message;
    message.notification = true;
    message.header.subject = "Quillsweep Results: " + in.searchName;
    message.header.to = in.mailAddresses;
    message.body = FormatNewHitsReport(in, hits);
    return message;
}
