/*
 * Builds the mail that reports a run's new hits. The text opens with a title, the completion time
 * and the hit count. When the notification setting asks for it, up to mailMaxHits hits follow,
 * each with its date and subject, then group, message-id, author mailto and URL on indented lines.
 * BuildNewHitsReportMessage puts that text into a fresh outgoing message addressed to the
 * recipients.
 */
#include "search/mail/NewHitsReport.h"

#include "search/core/HitDate.h"
#include "search/core/MimeText.h"
#include "search/core/SaveFormats.h"
#include "search/core/SearchHit.h"
#include "search/mail/OutgoingMessage.h"
#include "search/web/AVResultPage.h"

namespace {
const char kProgramName[] = "Quillsweep";
const char kIndent[] = "\r\n          "; // CR LF and ten blanks
} // namespace

std::string BuildNewHitsReportText(const NewHitsReport& report, const CSearchHitList* hits)
{
    std::string text = std::string(kProgramName) + " Search Results for: " + report.searchName;
    text += "\r\nSearch Completed: " + FormatStatusTime(report.completed);
    text += " \r\n\r\n" + std::to_string(report.newHits) + " new hits on last search.";
    // Reaching maxHits counts as exceeding it: 500 new hits with maxHits 500 is flagged, while 499
    // ends the line plainly.
    text += report.newHits < report.maxHits ? "\r\n" : " (Max hits exceeded!)\r\n";
    // Without the list bit (value 2) the text ends after the count, so the default notification of
    // 1 lists no hits.
    if ((report.notification & kNotifyListHits) == 0)
        return text;
    // The "First N" line appears only when some hits will be left out, e.g. 600 new hits with
    // mailMaxHits 500.
    if (report.newHits > report.mailMaxHits)
        text += "First " + std::to_string(report.mailMaxHits) + " new hits listed below.\r\n";
    if (!hits)
        return text;
    uint32_t listed = 0;
    for (const CSearchHit* hit : *hits) {
        // Stops after mailMaxHits entries, so a mailMaxHits of 0 lists none even when hits are
        // given.
        if (listed >= report.mailMaxHits)
            break;
        ++listed;
        text += "\r\n";
        text += HitDateText(hit->date, HitDateForm::kDayMonthYear) + " - " + DecodeHeaderText(hit->subject);
        text += std::string(kIndent) + "news:" + hit->newsgroup;
        text += std::string(kIndent) + "news:" + hit->messageId;
        text += std::string(kIndent) + AuthorMailtoLine(hit->from);
        text += std::string(kIndent) + hit->url;
        text += "\r\n";
    }
    return text;
}

void BuildNewHitsReportMessage(const NewHitsReport& report, const CSearchHitList* hits, COutgoingMessage& out)
{
    // Resets every field first, so nothing from an earlier use of out survives into the report.
    out = COutgoingMessage{};
    out.notification = true;
    out.header.subject = std::string(kProgramName) + " Results: " + report.searchName;
    out.header.to = report.recipients;
    out.body = BuildNewHitsReportText(report, hits);
}
