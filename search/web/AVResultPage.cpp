/*
 * Implements the stateless protocol helpers for an AltaVista news query. BuildQueryUrl,
 * ApplyProxySettings and SendQuery build the first request. ScanResultPage then reads each
 * returned page line by line: it first looks for a status or count line, then parses each "news:"
 * line into a hit with ParseResultLine. Known message-ids are skipped, new hits go through the
 * context's append callback, and the next-page URL comes from ExtractNextLink. The calendar
 * helpers turn times into the local dates the query's d0 and d1 use, counting whole days rather
 * than seconds.
 */
#include "search/web/AVResultPage.h"

#include "search/core/CoreServices.h"
#include "search/core/HitDate.h"
#include "search/net/InternetRequest.h"
#include "search/history/KnownMessageIds.h"
#include "search/core/SearchHit.h"
#include "search/core/TextCodecs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The text between the first `open` and the first `close` after it; false when either is missing.
bool Between(std::string_view text, std::string_view open, std::string_view close, std::string& out)
{
    // Only the first occurrence of open is used, so a later pair of markers on the same text is
    // never reached.
    size_t a = text.find(open);
    if (a == std::string_view::npos)
        return false;
    a += open.size();
    size_t b = text.find(close, a);
    if (b == std::string_view::npos)
        return false;
    out.assign(text.substr(a, b - a));
    return true;
}

// Decodes the character references a result page writes in text and links, in one pass from
// left to right, so "&amp;lt;" stays "&lt;" as the page meant.
std::string DecodeEntities(std::string_view s)
{
    static const struct
    {
        std::string_view name;
        char c;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    out.reserve(s.size());
    // Unknown references such as "&nbsp;" or a bare '&' are copied through unchanged, one
    // character at a time.
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& e : kEntities) {
                if (s.substr(i, e.name.size()) == e.name) {
                    out += e.c;
                    i += e.name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += s[i++];
    }
    return out;
}

std::tm LocalTm(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    return tm;
}

std::string Format(std::time_t when, const char* format)
{
    std::tm tm = LocalTm(when);
    char buf[64];
    // strftime returns 0 when the result does not fit in the buffer, which gives an empty string;
    // "%d/%m/%y" needs only eight characters.
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    // The year is counted from March, so a leap day falls at the end of the counted year. Worked
    // check: 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

} // namespace

std::string EncodeQueryValue(std::string_view value)
{
    return PercentEncode(value, {}, true);
}

std::string BuildQueryUrl(const std::string& baseUrl, const std::string& query, const std::string& ranking,
                          const std::string& d0, const std::string& d1)
{
    // Query and ranking are percent-encoded, but d0 and d1 are appended raw, so they must already
    // be safe in a URL.
    return baseUrl + "?pg=aq&ufmt=d&fmt=d&lang=gb&kl=XX&text=yes&what=news&q=" + EncodeQueryValue(query) +
           "&r=" + EncodeQueryValue(ranking) + "&d0=" + d0 + "&d1=" + d1;
}

void ApplyProxySettings(CInternetRequest& request, ICoreServices* services)
{
    request.SetServices(services);
    // A null services pointer, like disabled proxy settings, gives a direct connection with proxy
    // credentials cleared.
    if (services && services->IsProxyEnabled()) {
        std::string proxy;
        services->GetProxyAddress(proxy);
        bool authEnable = false;
        std::string auth;
        services->GetProxyAuth(authEnable, auth);
        request.SetAccessType(INTERNET_OPEN_TYPE_PROXY);
        request.SetProxy(proxy);
        request.SetProxyAuth(authEnable, auth);
    } else {
        request.SetAccessType(INTERNET_OPEN_TYPE_DIRECT);
        request.SetProxyAuth(false, std::string());
    }
    request.CloseSession();
}

void SendQuery(CInternetRequest& request, const char* baseUrl, const char* query, const char* ranking,
               const char* d0, const char* d1)
{
    // Null arguments become empty strings, so an absent ranking or date gives "&r=" or "&d0=" with
    // nothing after it.
    auto s = [](const char* p) { return std::string(p ? p : ""); };
    request.StartRequest(BuildQueryUrl(s(baseUrl), s(query), s(ranking), s(d0), s(d1)), true);
}

bool ParseResultLine(const std::string& line, CSearchHit* hit)
{
    if (!hit)
        return false;
    *hit = CSearchHit{};
    // Every parsed hit starts as unread and new; the cleared hit is still left in *hit when
    // parsing fails partway.
    hit->flags = kHitUnread | kHitNew;

    // The URL runs from the first "http:" on the line up to the next double quote.
    size_t u = line.find("http:");
    if (u == std::string::npos)
        return false;
    size_t uEnd = line.find('"', u);
    if (uEnd == std::string::npos)
        return false;
    hit->url = line.substr(u, uEnd - u);

    std::string subject;
    if (!Between(line, "<strong>", "</strong>", subject))
        return false;
    hit->subject = DecodeEntities(subject);
    // An empty subject is stored as a single blank, so the field is never empty.
    if (hit->subject.empty())
        hit->subject = " ";

    size_t dd = line.find("<dd>");
    if (dd == std::string::npos)
        return false;
    // The date text ("17 Aug 96") is the nine characters after "<dd>".
    hit->date = ParseArticleDate(std::string_view(line).substr(dd + 4, 9));

    // Newsgroup, message-id and author are each searched from the start of the text after "<dd>",
    // independently of one another, so their order on the line does not matter.
    std::string_view rest = std::string_view(line).substr(dd + 4);
    if (!Between(rest, "<b>", "</b>", hit->newsgroup))
        return false;
    if (!Between(rest, "news:", "\"", hit->messageId))
        return false;
    if (!Between(rest, "mailto:", "\"", hit->from))
        return false;
    return true;
}

uint64_t ReadReportedCount(std::string_view line, size_t p)
{
    auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(line[i])) != 0; };
    p = std::min(p, line.size());
    size_t end = p;
    // Steps back past non-digits to the end of the nearest number before p. Example: "about 1,234
    // documents match" with p at "documents" gives end just after '4' and begin at '1', giving
    // 1234.
    while (end > 0 && !digit(end - 1))
        --end;
    if (end == 0)
        return 0;
    size_t begin = end;
    // Digits, and separators that stand between two digits ("1,234").
    while (begin > 0 && (digit(begin - 1) || (line[begin - 1] == ',' && begin >= 2 && digit(begin - 2))))
        --begin;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (!digit(i))
            continue;
        // Larger counts are clamped to UINT64_MAX rather than wrapping, so they still reach any
        // threshold.
        if (value > (UINT64_MAX - 9) / 10)
            return UINT64_MAX;
        value = value * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    return value;
}

bool ExtractNextLink(std::string_view page, const std::string& baseUrl, std::string& nextUrl)
{
    nextUrl.clear();
    // The marker is tried in three forms in turn; the link taken is the last "?pg=" before the
    // first marker found, cut at the next double quote.
    size_t at = page.find("[ Next");
    if (at == std::string_view::npos)
        at = page.find("[Next");
    if (at == std::string_view::npos)
        at = page.find("ext]");
    if (at == std::string_view::npos)
        return false;
    std::string_view before = page.substr(0, at);
    size_t pg = before.rfind("?pg=");
    if (pg == std::string_view::npos)
        return false;
    std::string_view link = before.substr(pg);
    link = link.substr(0, link.find('"'));

    nextUrl = baseUrl;
    for (char c : DecodeEntities(link)) {
        if (c == '\r')
            nextUrl += "%0D";
        else if (c == '\n')
            nextUrl += "%0A";
        else if (c == ' ')
            nextUrl += '+';
        else
            nextUrl += c;
    }
    return true;
}

std::time_t AddCalendarDays(std::time_t when, int days)
{
    std::tm tm = LocalTm(when);
    tm.tm_mday += days;
    // tm_isdst of -1 lets mktime decide daylight saving for the new date. mktime also normalises
    // an overflowing day, so 30 January plus 5 gives 4 February.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

long CalendarDaysBetween(std::time_t earlier, std::time_t later)
{
    std::tm a = LocalTm(earlier), b = LocalTm(later);
    // Comparing day numbers of the two local dates makes 23:59 and 00:01 on the next day count as
    // one day apart.
    return DaysFromCivil(b.tm_year + 1900L, static_cast<unsigned>(b.tm_mon + 1),
                         static_cast<unsigned>(b.tm_mday)) -
           DaysFromCivil(a.tm_year + 1900L, static_cast<unsigned>(a.tm_mon + 1),
                         static_cast<unsigned>(a.tm_mday));
}

std::string FormatQueryDate(std::time_t when)
{
    return Format(when, "%d/%m/%y");
}

PageScanResult ScanResultPage(std::string_view page, const PageScanContext& context)
{
    PageScanResult r;
    unsigned dummyCount = 0;
    // The count is a reference to the run's counter, so maxHits limits the whole run, not just
    // this page; without a counter a local one stands in.
    unsigned& count = context.newHitCount ? *context.newHitCount : dummyCount;
    KnownMessageIds* seen = nullptr;
    // The known message-ids are fetched only once hits begin, so pages that end in a syntax error,
    // a zero count or a reached threshold never load them.
    auto loadSeen = [&] {
        if (!seen && context.seenIds)
            seen = &context.seenIds();
    };

    bool stop = false;
    size_t start = 0;
    while (!stop && start < page.size()) {
        size_t lf = page.find('\n', start);
        size_t end = lf == std::string_view::npos ? page.size() : lf + 1;
        std::string line(page.substr(start, end - start));
        // Each line keeps its '\n', and the final unterminated piece is given one too.
        if (lf == std::string_view::npos)
            line += '\n'; // the last piece is handled like every other line
        start = end;

        if (!r.hitsBegun) {
            std::string lower = Lower(line);
            size_t p;
            // "no documents match" is tested before "documents match" because the latter is
            // contained in it.
            if (lower.find("syntax error") != std::string::npos) {
                r.syntaxError = r.recognized = stop = true;
            } else if (lower.find("no documents match") != std::string::npos) {
                r.recognized = stop = true;
            } else if ((p = lower.find("documents match")) != std::string::npos ||
                       (p = lower.find("matching the query")) != std::string::npos) {
                r.recognized = true;
                uint64_t reported = ReadReportedCount(lower, p);
                // The threshold applies only to the first page of a run. Example: threshold 100
                // and a count line reporting 250 set the count to 100 and stop without reading
                // hits.
                if (context.firstPass && context.threshold > 0 && reported >= context.threshold) {
                    count = context.threshold;
                    r.thresholdReached = stop = true;
                } else {
                    r.hitsBegun = true;
                    loadSeen();
                }
            } else if (lower.find("news:") != std::string::npos) {
                // Hits without a count line: read, but noted as not quite what was expected.
                r.hitsBegun = r.parseError = r.recognized = true;
                loadSeen();
            }
            continue;
        }

        if (line.find("news:") == std::string::npos)
            continue;
        r.hitLineSeen = true;
        CSearchHit hit;
        if (!ParseResultLine(line, &hit)) {
            r.parseError = true;
            continue;
        }
        // Hits whose message-id is already known are dropped silently and count neither toward
        // appended nor toward maxHits.
        if (seen && IsKnownHit(*seen, hit))
            continue;
        if (!context.appendHit || !context.appendHit(hit)) {
            r.appendFailed = true;
            continue;
        }
        ++count;
        ++r.appended;
        // A written hit's id joins the known set at once, so a repeat of it later in the same run
        // is skipped.
        if (seen)
            seen->Insert(hit.messageId);
        if (count >= context.maxHits)
            stop = true;
    }

    // A page whose hits began but that had no hit line is treated as unrecognised, and no next
    // page is sought.
    if (r.hitsBegun && r.hitLineSeen)
        r.hasNext = ExtractNextLink(page, context.baseUrl, r.nextUrl);
    else if (r.hitsBegun)
        r.recognized = false;
    return r;
}
