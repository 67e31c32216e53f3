#pragma once
// The files the user can save: a search's results in three formats (HTML, tab-delimited text,
// formatted text) and the event log as tab-delimited text. Every format ends its lines with
// CR LF; dates are local time with English month names whatever the user's locale, blank when
// unknown (search/core/HitDate). Subjects and authors are written with their encoded words
// decoded (search/core/MimeText).

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class CEventLog;
class CNewsSearchSet;

// Save formats of search results.
constexpr int kSaveFormatted = 0; // ".prn"
constexpr int kSaveHtml = 1;      // ".htm"
constexpr int kSaveTabbed = 2;    // ".txt"

// One hit as the saved forms show it.
struct SavedHit
{
    int64_t date = 0;
    std::string subject;
    std::string newsgroup;
    std::string messageId;
    std::string from;
    std::string url;
};
std::string FormatResultsHtml(const std::string& name, int hitCount, const std::vector<SavedHit>& hits);
std::string FormatResultsTabbed(const std::vector<SavedHit>& hits);
std::string FormatResultsText(const std::string& name, int hitCount, const std::vector<SavedHit>& hits);
// The search's hits, newest first and read ones included, in `format`.
std::string FormatSearchResults(CNewsSearchSet& set, const std::string& name, int format);
// The newest records the log keeps, oldest first, under a heading line.
std::string FormatEventLog(CEventLog& log);
// `& < > "` as character references.
std::string HtmlEscape(const std::string& text);
// The mailto: URL of a hit's author (a From text): "mailto:" and the address alone,
// percent-encoded; the saved HTML and the new-hits report link the author so.
std::string AuthorMailtoUrl(const std::string& from);
// A hit's author on a line of plain text (the formatted results, the new-hits report): the
// mailto: URL, then the author's name in parentheses when the From names one, so that a mail
// program links the address alone and the reader still sees who wrote.
std::string AuthorMailtoLine(const std::string& from);
// http, https, news and mailto URLs may be links; nothing else is.
bool IsLinkableUrl(const std::string& url);
// The save format of a chosen file name: its extension ignoring case, else the chosen filter's
// (0 HTML, 1 tab-delimited, 2 formatted; any other the HTML preset).
int SaveFormatFor(const QString& path, int chosenFilter);
