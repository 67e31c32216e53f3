/*
 * Checks the web search's query-URL building, result-line parsing, result-page scanning, date
 * helpers and scheduling arithmetic, using literal inputs and exact expected values. Most tests
 * are tables of rows run through one free function or a static of CAVNewsSearch. ScanFixture gives
 * ScanResultPage a context whose callbacks record written message ids in memory and share one
 * known-id set and one hit counter, so a scan can be checked without files. Expected times come
 * from Local, which goes through mktime in the process time zone; ScopedTimeZone pins TZ for the
 * daylight-saving test and restores it afterwards.
 */
#include "search/web/AVNewsSearch.h"
#include "search/web/AVResultPage.h"
#include "search/history/HistoryFiles.h"
#include "search/history/KnownMessageIds.h"
#include "search/core/SearchHit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Runs a test body in a given time zone and restores the previous one.
class ScopedTimeZone
{
public:
    // The old TZ value is copied into a string before setenv runs, because the pointer getenv
    // returns may be overwritten by the next setenv; tzset makes the C library read the new zone
    // before any mktime or localtime.
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // m_hadOld separates an unset TZ from one set to an empty string, so the environment is put
    // back exactly as it was, and tzset again makes the change take effect.
    ~ScopedTimeZone()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

// Turns calendar fields into a local time_t; tm_isdst = -1 lets mktime decide whether daylight
// saving applies, so a summer date is not shifted by an hour. Example: Local(1996, 8, 17, 0, 0) is
// local midnight of 17 Aug 1996.
std::time_t Local(int y, int mo, int d, int h = 12, int mi = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// One result line in the layout ParseResultLine reads: the hit URL in the first href, the subject
// inside strong, the date after dd, the newsgroup inside b, the message id after news: and the
// author after mailto:.
std::string HitLine(const std::string& subject, const std::string& date)
{
    return "<dt><a href=\"http://av.example/msg@1\"><strong>" + subject + "</strong></a><dd>" + date +
           " <b>comp.lang.c</b> <a href=\"news:id1@host\">id</a> <a "
           "href=\"mailto:joe@example.org\">joe</a>\n";
}

} // namespace

TEST(AVQueryUrl, QueryAndRankingAreEncodedAsQueryValues)
{
    // Spaces become '+', and '&', '(', '|', ')' and '!' are percent-encoded so they cannot split
    // the query string; the date values appear unchanged in d0 and d1, and an empty end date still
    // gives "d1=".
    const std::string url =
        BuildQueryUrl("http://h/cgi-bin/query", "alpha beta & (c|d) ~e!", "date&time x", "04/03/26", "");
    EXPECT_EQ(url, "http://h/cgi-bin/query?pg=aq&ufmt=d&fmt=d&lang=gb&kl=XX&text=yes&what=news"
                   "&q=alpha+beta+%26+%28c%7Cd%29+~e%21&r=date%26time+x&d0=04/03/26&d1=");

    // '+' and '%' are themselves encoded so they cannot be read back as a space or an escape; CR
    // LF becomes %0D%0A, each UTF-8 byte gets its own uppercase escape, and the characters of
    // "A-z_0.9~" pass unchanged.
    struct Row
    {
        std::string in, out;
    } rows[] = {
        {"a+b", "a%2Bb"},
        {"50%", "50%25"},
        {"\"quoted\"", "%22quoted%22"},
        {"line\r\nnext", "line%0D%0Anext"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"A-z_0.9~", "A-z_0.9~"},
        {"from:x=y#z", "from%3Ax%3Dy%23z"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(EncodeQueryValue(r.in), r.out) << r.in;
}

TEST(AVResultLine, ParsesEveryField)
{
    CSearchHit hit;
    // The subject holds entities; one decoding pass turns "&amp;lt;" into "&lt;" and not into '<'.
    // Every freshly parsed hit carries both the unread and the new flag.
    ASSERT_TRUE(ParseResultLine(HitLine("&lt;b&gt; &amp; &quot;q&quot; &amp;lt;", "17 Aug 96"), &hit));
    EXPECT_EQ(hit.url, "http://av.example/msg@1");
    EXPECT_EQ(hit.subject, "<b> & \"q\" &lt;"); // one decoding pass, as the page meant it
    EXPECT_EQ(hit.newsgroup, "comp.lang.c");
    EXPECT_EQ(hit.messageId, "id1@host");
    EXPECT_EQ(hit.from, "joe@example.org");
    EXPECT_EQ(hit.flags, kHitUnread | kHitNew);
    // "17 Aug 96" becomes local midnight of 1996-08-17, since a result line carries no time of
    // day.
    EXPECT_EQ(hit.date, Local(1996, 8, 17, 0, 0));

    // An empty subject is stored as a single space, not as an empty string.
    ASSERT_TRUE(ParseResultLine(HitLine("", "17 Aug 96"), &hit));
    EXPECT_EQ(hit.subject, " ");
}

TEST(AVResultLine, TwoDigitYearsAndMonths)
{
    // The two-digit year pivots between 36 and 37: 00 to 36 land in 2000 to 2036 and 37 to 99 in
    // 1937 to 1999. Month names match in any case ("SEP"), and a day padded with a leading space
    // is read.
    struct Row
    {
        const char* date;
        int year, month, day;
    } rows[] = {
        {"01 Jan 00", 2000, 1, 1}, {"31 Dec 36", 2036, 12, 31}, {"15 Jun 37", 1937, 6, 15},
        {"09 SEP 99", 1999, 9, 9}, {" 7 Aug 96", 1996, 8, 7},
    };
    for (const auto& r : rows) {
        CSearchHit hit;
        ASSERT_TRUE(ParseResultLine(HitLine("s", r.date), &hit)) << r.date;
        EXPECT_EQ(hit.date, Local(r.year, r.month, r.day, 0, 0)) << r.date;
    }
}

TEST(AVResultLine, UnreadableDateGivesNoDate)
{
    // The hit is kept; its date is unknown (0) rather than made up.
    for (const char* date : {"05 Xyz 98", "17 Aug", "", "soon"}) {
        CSearchHit hit;
        ASSERT_TRUE(ParseResultLine(HitLine("s", date), &hit)) << date;
        EXPECT_EQ(hit.date, 0) << '"' << date << '"';
    }
}

TEST(AVResultLine, MissingFieldsFail)
{
    const std::string good = HitLine("s", "17 Aug 96");
    // Removes the first occurrence of one marker from the good line; for "http:" that is the hit
    // link, for "news:" the message-id link.
    auto without = [&](const std::string& piece) {
        std::string line = good;
        line.erase(line.find(piece), piece.size());
        return line;
    };
    for (const char* piece : {"http:", "<strong>", "</strong>", "<dd>", "<b>", "</b>", "news:", "mailto:"}) {
        CSearchHit hit;
        EXPECT_FALSE(ParseResultLine(without(piece), &hit)) << piece;
    }
    CSearchHit hit;
    EXPECT_FALSE(ParseResultLine("<a href=\"http://x", &hit)); // no closing quote
}

TEST(AVResultPage, ReportedCountIsReadWhole)
{
    // ReadReportedCount takes the line and the position of the phrase and reads the number just
    // before it: commas are skipped, a closing tag between number and phrase is passed over, the
    // earlier "2" in "page 2:" is ignored, no number gives 0 and an overflowing number saturates
    // at UINT64_MAX.
    struct Row
    {
        std::string line;
        uint64_t count;
    } rows[] = {
        {"about 1,234 documents match your query.", 1234},
        {"250 documents match your query", 250},
        {"<b>about 12,345,678</b> documents match", 12345678},
        {"documents match your query", 0},
        {"page 2: 17 documents match", 17},
        {"99999999999999999999999 documents match", UINT64_MAX},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ReadReportedCount(r.line, r.line.find("documents match")), r.count) << r.line;
}

TEST(AVResultPage, NextLinkKeepsItsOwnEncoding)
{
    // The link's path is dropped and its query is appended to the base "B". "&amp;" becomes '&',
    // an existing "%26" stays as it is and a raw space becomes '+'. A link without the Next
    // marker, or whose query has no pg parameter, is not taken.
    struct Row
    {
        std::string page;
        bool found;
        std::string url;
    } rows[] = {
        {"<a href=\"/q?pg=q&amp;q=a%26b&amp;stq=10\">[ Next ]</a>", true, "B?pg=q&q=a%26b&stq=10"},
        {"<a href=\"/q?pg=q&amp;stq=20\">[Next]</a>", true, "B?pg=q&stq=20"},
        {"<a href=\"/q?pg=q&stq=30&x=a b\">Next]</a>", true, "B?pg=q&stq=30&x=a+b"},
        {"<a href=\"/q?pg=q&stq=40\">more</a>", false, ""},
        {"<a href=\"/q?stq=40\">[ Next ]</a>", false, ""},
        // The link before the marker counts, not one after it.
        {"<a href=\"?pg=1\">x</a><a href=\"/q\">[ Next ]</a><a href=\"?pg=9\">", true, "B?pg=1"},
    };
    for (const auto& r : rows) {
        std::string url;
        // When no link is found the output string is left empty, as the rows with found == false
        // expect.
        EXPECT_EQ(ExtractNextLink(r.page, "B", url), r.found) << r.page;
        EXPECT_EQ(url, r.url) << r.page;
    }
}

namespace {

// count receives the new-hit total, ids is the known-id set handed out through seenIds, written
// records each message id passed to appendHit, and failWrites makes appendHit return false to act
// as a failed write.
struct ScanFixture
{
    unsigned count = 0;
    KnownMessageIds ids;
    std::vector<std::string> written;
    bool failWrites = false;
    // The returned callbacks capture this, so the context is only usable while its fixture lives.
    PageScanContext Context(bool firstPass, uint32_t threshold, uint32_t maxHits)
    {
        PageScanContext c;
        c.firstPass = firstPass;
        c.threshold = threshold;
        c.maxHits = maxHits;
        c.baseUrl = "B";
        c.newHitCount = &count;
        c.seenIds = [this]() -> KnownMessageIds& { return ids; };
        c.appendHit = [this](const CSearchHit& h) {
            if (failWrites)
                return false;
            written.push_back(h.messageId);
            return true;
        };
        return c;
    }
};

// A minimal parsable hit whose URL and message id are both id, dated 01 Mar 26.
std::string Hit(const std::string& id)
{
    return "<dt><a href=\"http://av/" + id +
           "\"><strong>s</strong></a><dd>01 Mar 26 <b>g</b> <a href=\"news:" + id +
           "\">x</a> <a href=\"mailto:a@b\">a</a>\n";
}

} // namespace

TEST(AVResultPage, ScanThresholdKnownIdsAndLimits)
{
    // The page reports 3 documents and holds h1, h2, a "news:" line that does not parse, then h3
    // and a Next link; the broken line is what sets parseError below.
    const std::string page = "<p>3 documents match</p>\n" + Hit("h1") + Hit("h2") + "<p>news: broken\n" +
                             Hit("h3") + "<a href=\"/q?pg=q&amp;stq=3\">[ Next ]</a>";
    { // Below the threshold: hits are read, a known id is neither counted nor written.
        ScanFixture f;
        f.ids.Insert("h2");
        PageScanResult r = ScanResultPage(page, f.Context(true, 100, 500));
        EXPECT_TRUE(r.recognized);
        EXPECT_TRUE(r.parseError);
        EXPECT_EQ(f.written, (std::vector<std::string>{"h1", "h3"}));
        EXPECT_EQ(f.count, 2u);
        EXPECT_EQ(r.appended, 2u);
        // A written hit's id joins the known set, so the same id is skipped later in the run.
        EXPECT_TRUE(f.ids.Contains("h3"));
        EXPECT_TRUE(r.hasNext);
        EXPECT_EQ(r.nextUrl, "B?pg=q&stq=3");
    }
    { // At the threshold in the first pass: counted as the threshold, nothing read.
        ScanFixture f;
        PageScanResult r = ScanResultPage(page, f.Context(true, 3, 500));
        EXPECT_TRUE(r.thresholdReached);
        // When the reported count reaches the threshold on the first pass, the counter is set to
        // that count, no hit is read and no Next link is followed.
        EXPECT_EQ(f.count, 3u);
        EXPECT_TRUE(f.written.empty());
        EXPECT_FALSE(r.hasNext);
    }
    { // Threshold 0 is no threshold; the same count in day-by-day mode reads hits.
        // The ScanFixture temporaries die at the end of this initializer, so their counter and
        // callbacks are replaced below with ones bound to the live fixture before the scan runs.
        for (PageScanContext c :
             {ScanFixture().Context(true, 0, 500), ScanFixture().Context(false, 3, 500)}) {
            ScanFixture f;
            c.newHitCount = &f.count;
            c.appendHit = [&](const CSearchHit& h) { return f.written.push_back(h.messageId), true; };
            c.seenIds = [&]() -> KnownMessageIds& { return f.ids; };
            ScanResultPage(page, c);
            EXPECT_EQ(f.written.size(), 3u);
        }
    }
    { // Maximum hits stop the page.
        ScanFixture f;
        ScanResultPage(page, f.Context(true, 100, 2));
        // With maxHits 2 the scan stops after h1 and h2, before the broken line and h3.
        EXPECT_EQ(f.written, (std::vector<std::string>{"h1", "h2"}));
    }
    { // A hit that cannot be written is not counted.
        ScanFixture f;
        f.failWrites = true;
        PageScanResult r = ScanResultPage(page, f.Context(true, 100, 500));
        // The failed hit is neither counted nor added to the known ids, so a later scan still
        // treats it as new.
        EXPECT_TRUE(r.appendFailed);
        EXPECT_EQ(f.count, 0u);
        EXPECT_FALSE(f.ids.Contains("h1"));
    }
}

TEST(AVResultPage, AnIdWithTabCrOrNulIsKnownOnTheNextRun)
{
    // The history line holds such an id with blanks; what the next run compares must be the same.
    static const char kId[] = "t\tab\rcr\0nul@x";
    // sizeof counts the terminator but not the embedded NUL as an end, so the id keeps its NUL and
    // drops only the final one.
    const std::string id(kId, sizeof kId - 1);
    const std::string page = "<p>1 documents match</p>\n" + Hit(id);
    std::string history;
    ScanFixture first;
    PageScanContext c = first.Context(true, 100, 500);
    c.appendHit = [&](const CSearchHit& hit) {
        std::string line;
        return FormatHitLine(hit, line) && (history += line, true);
    };
    EXPECT_EQ(ScanResultPage(page, c).appended, 1u);

    ScanFixture next;
    CSearchHit stored;
    // The stored history line holds the id with tab, CR and NUL each turned into a blank, and that
    // blanked form is what the next run gets as a known id.
    ASSERT_TRUE(ParseHitLine(history, stored, true));
    EXPECT_EQ(stored.messageId, "t ab cr nul@x");
    next.ids.Insert(stored.messageId);
    // The second scan appends nothing, so ScanResultPage compares the page's id in the same
    // blanked form the history holds.
    const PageScanResult r = ScanResultPage(page, next.Context(true, 100, 500));
    EXPECT_EQ(r.appended, 0u);
    EXPECT_TRUE(next.written.empty());
}

TEST(AVResultPage, ScanRecognizesTheServersOtherReplies)
{
    // A syntax-error page is recognized but its hits are not read; "No documents match" is
    // recognized with no hits; a count line without any hit line starts the hit section yet is not
    // recognized; "results matching" is accepted as a count phrase.
    struct Row
    {
        std::string page;
        bool recognized, syntax, hitsBegun;
    } rows[] = {
        {"<p>Syntax Error in query</p>\n" + Hit("h1"), true, true, false},
        {"<p>No documents match the query.</p>", true, false, false},
        {"<p>12 documents match</p>\n<dl></dl>", false, false, true}, // count line, no hit line
        {"<p>3 results matching the query</p>\n" + Hit("h1"), true, false, true},
        {"<html>Welcome</html>", false, false, false},
        {"no newline and no hits", false, false, false},
    };
    for (const auto& r : rows) {
        ScanFixture f;
        PageScanResult res = ScanResultPage(r.page, f.Context(true, 100, 500));
        EXPECT_EQ(res.recognized, r.recognized) << r.page;
        EXPECT_EQ(res.syntaxError, r.syntax) << r.page;
        EXPECT_EQ(res.hitsBegun, r.hitsBegun) << r.page;
    }
    // Hits without a count line are read and noted.
    ScanFixture f;
    PageScanResult res = ScanResultPage(Hit("h1") + Hit("h2"), f.Context(true, 100, 500));
    EXPECT_TRUE(res.recognized);
    EXPECT_TRUE(res.parseError);
    EXPECT_EQ(f.written, (std::vector<std::string>{"h2"})); // the first "news:" line starts the hits
}

TEST(AVDates, CalendarDaysAcrossDaylightSaving)
{
    ScopedTimeZone zone("Europe/Berlin");
    // 2026-03-29 has 23 hours in Berlin; 86,400-second steps from just after midnight would
    // skip back two dates.
    const std::time_t after = Local(2026, 3, 30, 0, 30);
    // After the short day, stepping back one and two calendar days lands on 29 and 28 March,
    // written as dd/mm/yy.
    EXPECT_EQ(FormatQueryDate(AddCalendarDays(after, -1)), "29/03/26");
    EXPECT_EQ(FormatQueryDate(AddCalendarDays(after, -2)), "28/03/26");
    // CalendarDaysBetween counts dates, so six steps back across the 23-hour day still give 6.
    EXPECT_EQ(CalendarDaysBetween(AddCalendarDays(after, -6), after), 6);
    EXPECT_EQ(FormatQueryDate(AddCalendarDays(Local(2026, 3, 1), -1)), "28/02/26");
    // FormatStatusTime writes yy/mm/dd hh:mm.
    EXPECT_EQ(FormatStatusTime(Local(2026, 3, 10, 9, 5)), "26/03/10 09:05");
}

TEST(AVEngineSchedule, FirstPassStartDate)
{
    // The first pass starts days - 1 calendar days before now: with days 7 and now 10 March that
    // is 4 March. A last search inside that span moves the start to its own date, an older one or
    // one in the future is ignored, and a days value of 0 is treated as 1.
    const std::time_t now = Local(2026, 3, 10, 12, 0);
    const auto lst = [](std::time_t t) { return static_cast<uint32_t>(t); };
    struct Row
    {
        uint32_t lastSearch, days;
        const char* d0;
    } rows[] = {
        {0, 7, "04/03/26"},
        {lst(Local(2026, 3, 8, 9, 0)), 7, "08/03/26"}, // last run two days ago
        {lst(Local(2026, 2, 1, 9, 0)), 7, "04/03/26"}, // longer ago than the days
        {0, 1, "10/03/26"},
        {0, 0, "10/03/26"},                             // 0 days counts as 1
        {lst(Local(2026, 3, 20, 9, 0)), 7, "04/03/26"}, // a future time (clock set back): none
        {0, 4000000000u, nullptr},
    };
    for (const auto& r : rows) {
        std::string d0 = CAVNewsSearch::FirstPassStartDate(now, r.lastSearch, r.days);
        if (r.d0)
            EXPECT_EQ(d0, r.d0) << r.lastSearch << " " << r.days;
        else
            EXPECT_EQ(d0.size(), 8u); // a huge count stays a date
    }
}

TEST(AVEngineSchedule, AutoSearchElapse)
{
    // unit 0 is minutes, 1 hours, 2 days. A failed run with no hits waits the retry minutes (10
    // gives 600,000 ms); otherwise, or with retry 0, the interval is used. 21 days is
    // 1,814,400,000 ms, below INT_MAX; larger results clamp to INT_MAX and an interval of 0 gives
    // one minute.
    struct Row
    {
        bool failed;
        unsigned hits;
        int retry;
        uint32_t interval, unit;
        int64_t ms;
    } rows[] = {
        {true, 0, 10, 1, 1, 600000},            // failed, nothing found: the retry period
        {true, 3, 10, 1, 1, 3600000},           // hits found: the normal interval
        {false, 0, 10, 15, 0, 900000},          // minutes
        {true, 0, 0, 2, 1, 7200000},            // no retry configured
        {false, 0, 0, 1, 2, 86400000},          // days
        {false, 0, 0, 21, 2, 1814400000},       // the longest the pages allow
        {false, 0, 0, 4000000000u, 2, INT_MAX}, // clamped, never wrapped
        {false, 0, 0, 0, 0, 60000},             // never a zero elapse
        {true, 0, 100000000, 1, 1, INT_MAX},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CAVNewsSearch::AutoSearchElapseMs(r.failed, r.hits, r.retry, r.interval, r.unit), r.ms)
            << r.interval << " unit " << r.unit;
}
