/*
 * Turns a search's hits and the event log into the saved-file formats: an HTML page, a
 * tab-separated table, an indented text report, and a tabbed event list. FormatSearchResults reads
 * the hits through the set's OpenHitList and GetNextHit into plain SavedHit copies and hands them
 * to one formatter; SaveFormatFor picks the format from the file's extension or, failing that,
 * from the chosen dialog filter. Header texts are decoded for reading, passed through FieldText
 * for delimited output, and HTML-escaped for the page.
 */
#include "search/core/SaveFormats.h"

#include "search/core/EventLog.h"
#include "search/core/HitDate.h"
#include "search/core/MimeText.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchHit.h"
#include "search/core/TextCodecs.h"
#include "search/mail/MailDispatcher.h"
#include "search/mail/Replies.h"

#include <QFileInfo>

namespace {

std::string HitCountText(int count)
{
    // For example 12 gives "(12 hits).", appended directly after the search name.
    return "(" + std::to_string(count) + " hits).";
}

// Outside text never breaks a tab- or line-delimited file.
std::string Field(const std::string& text)
{
    return FieldText(text);
}

// A subject or an author as a person reads it: its encoded words decoded.
std::string PersonField(const std::string& text)
{
    return FieldText(DecodeHeaderText(text));
}

} // namespace

std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Only these four characters are replaced; for example "a<b" becomes "a&lt;b", and every
        // other byte, including UTF-8 sequences, is copied unchanged.
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool IsLinkableUrl(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    QString scheme = QString::fromUtf8(url.substr(0, colon)).toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("news") || scheme == QLatin1String("mailto");
}

std::string AuthorMailtoUrl(const std::string& from)
{
    // The address alone, so that a mail program takes no name, comment or "?" for a part of it.
    return MailtoUrl(ReplyAddress(from));
}

std::string AuthorMailtoLine(const std::string& from)
{
    std::string_view name;
    const size_t lt = from.find('<');
    const size_t open = from.find('(');
    // The angle form wins when both '<' and '(' are present; for "\"Some Name\" <a@b>" the name is
    // Some Name, spaces, tabs and one pair of quotes removed.
    if (lt != std::string::npos) {
        name = std::string_view(from).substr(0, lt); // "Name <addr>"
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
    } else if (open != std::string::npos) {
        const size_t close = from.rfind(')'); // "addr (Name)"
        // For "a@b (Some Name)" the name is Some Name; with no ')' after the '(' the name runs to
        // the end of the text.
        name = std::string_view(from).substr(open + 1, (close > open ? close : from.size()) - open - 1);
    }
    std::string line = AuthorMailtoUrl(from);
    // With no name found, the line is the mailto URL alone.
    if (!name.empty())
        line += " (" + PersonField(std::string(name)) + ")";
    return line;
}

std::string FormatResultsHtml(const std::string& name, int hitCount, const std::vector<SavedHit>& hits)
{
    // The texts are UTF-8, and the page says so before its first text: a browser never guesses.
    std::string out = "<html><head>\r\n"
                      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
                      "<title>Quillsweep Search Results</title>\r\n</head><body>\r\n"
                      "<H3>Quillsweep Search Results for: " +
                      HtmlEscape(name) + HitCountText(hitCount) + "</H3>\r\n<dl>\r\n";
    auto link = [](const std::string& url, const std::string& inner) {
        // A URL of an unlinkable scheme leaves its text plain rather than wrapped in a link.
        if (!IsLinkableUrl(url))
            return inner;
        return "<a href=\"" + HtmlEscape(url) + "\">" + inner + "</a>";
    };
    for (const SavedHit& h : hits) {
        out += "<dt>" + HitDateText(h.date, HitDateForm::kDayMonthYear) + " - " +
               link(h.url, "<strong>" + HtmlEscape(DecodeHeaderText(h.subject)) + "</strong>");
        out += "<dd>" + link("news:" + h.newsgroup, "<b>" + HtmlEscape(h.newsgroup) + "</b>") + "<br>";
        out += link("news:" + h.messageId, "&lt;" + HtmlEscape(h.messageId) + "&gt;") + "<br>";
        out +=
            link(AuthorMailtoUrl(h.from), "&lt;" + HtmlEscape(DecodeHeaderText(h.from)) + "&gt;") + "<P>\r\n";
    }
    out += "</dl>\r\n</body>\r\n";
    return out;
}

std::string FormatResultsTabbed(const std::vector<SavedHit>& hits)
{
    // The header names the six columns that each hit row fills in the same order; this format
    // carries no search name or hit count, and its dates use the month-day-year form.
    std::string out = "Date\tSubject\tNewsGroup\tMessageId\tFrom\tURL\r\n";
    for (const SavedHit& h : hits)
        out += HitDateText(h.date, HitDateForm::kMonthDayYear) + "\t" + PersonField(h.subject) + "\t" +
               Field(h.newsgroup) + "\t" + Field(h.messageId) + "\t" + PersonField(h.from) + "\t" +
               Field(h.url) + "\r\n";
    return out;
}

std::string FormatResultsText(const std::string& name, int hitCount, const std::vector<SavedHit>& hits)
{
    std::string out =
        "Quillsweep Search Results\r\nSearch Results for: " + Field(name) + HitCountText(hitCount) + "\r\n";
    // Each field after the first goes on its own line, indented ten spaces.
    const std::string indent = "\r\n          ";
    for (const SavedHit& h : hits)
        out += "\r\n" + HitDateText(h.date, HitDateForm::kDayMonthYear) + " - " + PersonField(h.subject) +
               indent + "news:" + Field(h.newsgroup) + indent + "news:" + Field(h.messageId) + indent +
               AuthorMailtoLine(h.from) + indent + Field(h.url) + "\r\n";
    return out;
}

std::string FormatSearchResults(CNewsSearchSet& set, const std::string& name, int format)
{
    // The count is the set's stored hit count, taken before the list is read, so it need not match
    // the number of hits listed.
    const int count = set.GetHitCount(name.c_str());
    std::vector<SavedHit> hits;
    set.OpenHitList(name.c_str(), kSortDateNewest, true, true);
    while (CSearchHit* hit = set.GetNextHit(name.c_str()))
        hits.push_back({hit->date, hit->subject, hit->newsgroup, hit->messageId, hit->from, hit->url});
    switch (format) {
    case kSaveHtml:
        return FormatResultsHtml(name, count, hits);
    case kSaveTabbed:
        return FormatResultsTabbed(hits);
    // Any format value other than HTML or tabbed, kSaveFormatted included, yields the text report.
    default:
        return FormatResultsText(name, count, hits);
    }
}

std::string FormatEventLog(CEventLog& log)
{
    std::string out = "Date/Time  \tType\tSource\tEvent\r\n";
    log.BeginRead(); // the newest records the log keeps, oldest first
    CEventRecord r;
    while (log.ReadNext(&r))
        out += r.dateTime + "\t" + r.typeName + "\t" + r.source + "\t" + r.text + "\r\n";
    return out;
}

int SaveFormatFor(const QString& path, int chosenFilter)
{
    // A known extension overrides the filter: "out.TXT" saves tabbed whatever filter was chosen,
    // while an unknown one such as "csv" falls back to the filter.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("txt"))
        return kSaveTabbed;
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return kSaveHtml;
    if (ext == QLatin1String("prn"))
        return kSaveFormatted;
    switch (chosenFilter) {
    case 1:
        return kSaveTabbed;
    case 2:
        return kSaveFormatted;
    default:
        return kSaveHtml;
    }
}
