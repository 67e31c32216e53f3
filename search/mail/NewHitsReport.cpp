#include "search/mail/NewHitsReport.h"

#include "search/core/MimeText.h"
#include "search/core/SearchHit.h"
#include "search/mail/OutgoingMessage.h"
#include "search/web/AVResultPage.h"

#include <cstdio>

namespace {
const char kProgramName[] = "Quillsweep";
const char kIndent[] = "\r\n          "; // CR LF and ten blanks
} // namespace

std::string FormatReportHitDate(std::time_t when)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d %s %02d", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year % 100);
    return buf;
}

std::string BuildNewHitsReportText(const NewHitsReport& report, const CSearchHitList* hits)
{
    std::string text = std::string(kProgramName) + " Search Results for: " + report.searchName;
    text += "\r\nSearch Completed: " + FormatStatusTime(report.completed);
    text += " \r\n\r\n" + std::to_string(report.newHits) + " new hits on last search.";
    text += report.newHits < report.maxHits ? "\r\n" : " (Max hits exceeded!)\r\n";
    if ((report.notification & kNotifyListHits) == 0)
        return text;
    if (report.newHits > report.mailMaxHits)
        text += "First " + std::to_string(report.mailMaxHits) + " new hits listed below.\r\n";
    if (!hits)
        return text;
    uint32_t listed = 0;
    for (const CSearchHit* hit : *hits) {
        if (listed >= report.mailMaxHits)
            break;
        ++listed;
        text += "\r\n";
        text +=
            FormatReportHitDate(static_cast<std::time_t>(hit->date)) + " - " + DecodeHeaderText(hit->subject);
        text += std::string(kIndent) + "news:" + hit->newsgroup;
        text += std::string(kIndent) + "news:" + hit->messageId;
        text += std::string(kIndent) + "mailto:" + DecodeHeaderText(hit->from);
        text += std::string(kIndent) + hit->url;
        text += "\r\n";
    }
    return text;
}

void BuildNewHitsReportMessage(const NewHitsReport& report, const CSearchHitList* hits, COutgoingMessage& out)
{
    out = COutgoingMessage{};
    out.notification = true;
    out.header.subject = std::string(kProgramName) + " Results: " + report.searchName;
    out.header.to = report.recipients;
    out.body = BuildNewHitsReportText(report, hits);
}
