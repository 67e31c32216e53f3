#include "search/news/NNTPSearchLogic.h"
#include "search/core/HitDate.h"
#include "search/core/SearchHit.h"
#include "search/sets/SearchRun.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(NNTPGroupRange, MarkerDecidesWhereTheSearchStarts)
{
    struct Case
    {
        const char* marker;
        const char* first;
        const char* last;
        bool skip;
        const char* start;
    } cases[] = {
        {"", "100", "200", false, "100"},               // never searched
        {"150", "100", "200", false, "150"},            // from the marker on
        {"200", "100", "200", true, "100"},             // nothing new: no search at all
        {"50", "100", "200", false, "100"},             // articles below the marker expired
        {"300", "100", "200", false, "100"},            // renumbered group
        {"150", "200", "100", false, "150"},            // last < first: a marker between still counts
        {"100", "200", "100", true, "200"},             // ... and equal to last is nothing new
        {"junk", "1", "10", false, "1"},                // not a number: from the first article
        {"99999999999", "1", "99999999999", true, "1"}, // numbers above 32 bits
        // Never cut to the digits that fit: 10^23 does not compare equal to a 19-digit last.
        {"100000000000000000000000", "1", "1000000000000000000", false, "1"},
        {"9223372036854775807", "1", "9223372036854775807", true, "1"}, // 2^63 - 1 still counts
        {"9223372036854775808", "1", "9223372036854775807", false, "1"},
    };
    for (const auto& c : cases) {
        GroupRange r = ComputeGroupRange(c.marker, c.first, c.last);
        EXPECT_EQ(r.skip, c.skip) << c.marker << " in " << c.first << "-" << c.last;
        if (!c.skip) {
            EXPECT_EQ(r.Range(), std::string(c.start) + "-") << c.marker;
        }
    }
}

TEST(NNTPMatches, BothHeadersMustMatchInFromOrder)
{
    EXPECT_EQ(IntersectMatches({"1", "2", "3", "5"}, {"5", "4", "2"}), (std::vector<std::string>{"5", "2"}));
    EXPECT_TRUE(IntersectMatches({}, {"1"}).empty());
}

TEST(NNTPAutoSearchDelay, ComputedWideAndClamped)
{
    struct Case
    {
        int interval, unit;
        uint32_t newHits;
        int retry;
        int64_t expected;
    } cases[] = {
        {30, 0, 1, 0, 30 * 60000LL},
        {2, 1, 5, 10, 2 * 3600000LL}, // hits found: the interval, not the retry
        {2, 1, 0, 10, 10 * 60000LL},  // nothing new and a retry period: retry
        {2, 1, 0, 0, 2 * 3600000LL},
        {3, 2, 1, 0, 3 * 86400000LL},
        {100000, 2, 1, 0, kMaxAutoSearchDelayMs}, // would overflow 32 bits
        {0, 0, 1, 0, 60000},                      // never a busy loop
        {-5, 1, 1, 0, 3600000},
        {1, 7, 1, 0, 3600000},                        // unknown unit: hours
        {1, 0, 0, 2000000000, kMaxAutoSearchDelayMs}, // retry minutes overflowing 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoSearchDelayMs(c.interval, c.unit, c.newHits, c.retry), c.expected)
            << c.interval << "/" << c.unit << "/" << c.newHits << "/" << c.retry;
}

int64_t LocalMidnight(int year, int month, int day)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(NNTPArticleDate, NewsDatesGiveLocalMidnight)
{
    struct Case
    {
        const char* text;
        int year, month, day;
    } cases[] = {
        {"17 Jan 98 10:00:00 GMT", 1998, 1, 17},
        {"1 jan 05 00:00:01 +0100", 2005, 1, 1},
        {"Sat, 17 Jan 1998 23:59:59 -0800", 1998, 1, 17},
        {"Mon,  3 Dec 2001 12:00:00 GMT", 2001, 12, 3},
        {"Tue, 17 Feb 98 10:00:00 EST", 1998, 2, 17},
        {"Wed, 5 Jun 96 23:10:01 PDT", 1996, 6, 5},
        {"Thu, 01 Aug 2002 12:00:00 UT", 2002, 8, 1},
        {"1 Aug 2002 12:00:00 Z", 2002, 8, 1},
        {"Fri, 20 Dec 1996 10:00:00", 1996, 12, 20},  // no zone
        {"20 Dec 1996 10:00:00 +0530", 1996, 12, 20}, // no weekday
        {"Sat, 1 Jan 00 00:00:00 GMT", 2000, 1, 1},   // a real year 00
        {"Sun, 31 Oct 99 23:59:59 -0000", 1999, 10, 31},
        {"45 Mar 2010 10:00", 2010, 3, 1}, // day out of range: 1
        {"0 Mar 2010 10:00", 2010, 3, 1},
        {"5 Jun 36", 2036, 6, 5},
        {"5 Jun 37", 1937, 6, 5},
        {"  5 Jun 96", 1996, 6, 5}, // blanks before the day
        {"1996-12-20 10:00:00", 1996, 12, 20},
        {"2024-02-29T08:15:00Z", 2024, 2, 29},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseArticleDate(c.text), LocalMidnight(c.year, c.month, c.day)) << c.text;
}

TEST(NNTPArticleDate, UnreadableDatesGiveNoDate)
{
    // No month name and no ISO day, or no year: nothing is made up, the date is unknown (0).
    for (const char* text : {"", "sometime last week", "17 Foo 1998 10:00", "Tuesday", "17 Jan",
                             "Tue, 17 Jan 10:00:00", "1996-13-01", "1996-02-30 10:00"})
        EXPECT_EQ(ParseArticleDate(text), 0) << '"' << text << '"';
}

TEST(NNTPOverview, LinesBecomeHits)
{
    const std::array<int, 7> standard{0, 1, 2, 3, 4, 5, 6};
    CSearchHit hit;
    ASSERT_TRUE(ParseOverviewLine(
        "4711\tRe: tables\tJane <j@x.example>\t17 Jan 98 10:00:00 GMT\t<abc@x.example>\t<p@x>\t1234\t20",
        standard, hit));
    EXPECT_EQ(hit.subject, "Re: tables");
    EXPECT_EQ(hit.from, "Jane <j@x.example>");
    EXPECT_EQ(hit.messageId, "abc@x.example");
    EXPECT_EQ(hit.references, "<p@x>");
    EXPECT_EQ(hit.bytes, "1234");
    EXPECT_EQ(hit.lines, "20");
    EXPECT_EQ(hit.date, LocalMidnight(1998, 1, 17));
    EXPECT_EQ(hit.flags, kHitUnread | kHitNew);

    // A long subject and empty fields.
    const std::string subject(20000, 's');
    ASSERT_TRUE(ParseOverviewLine("1\t" + subject + "\t\t\t<id@x>\t\t\t", standard, hit));
    EXPECT_EQ(hit.subject, subject);
    EXPECT_EQ(hit.messageId, "id@x");
    EXPECT_EQ(hit.from, "");

    // A message-id out of its brackets: the fields cannot be trusted (here a TAB inside the
    // subject shifted them, and the date stands where the message-id belongs).
    EXPECT_FALSE(ParseOverviewLine("1\tid@x\t\t\tid@x\t\t\t", standard, hit));
    EXPECT_FALSE(ParseOverviewLine("7\tTables\tand more\tJane <j@x>\t17 Jan 98 10:00:00 GMT\t<t@x>\t\t99\t3",
                                   standard, hit));
    EXPECT_FALSE(ParseOverviewLine("1\ts\tf\td\t<>\t\t\t", standard, hit));

    // Another field order reported by the server.
    ASSERT_TRUE(ParseOverviewLine("9\tfrom\tsubj\t<m@x>\tdate\tr\t1\t2", {1, 0, 3, 2, 4, 5, 6}, hit));
    EXPECT_EQ(hit.subject, "subj");
    EXPECT_EQ(hit.messageId, "m@x");

    EXPECT_FALSE(ParseOverviewLine("1\ta\tb\tc", standard, hit));
    EXPECT_FALSE(ParseOverviewLine("no tab at all", standard, hit));
    EXPECT_FALSE(ParseOverviewLine("1\ta\tb\tc\td\te\tf\tg", {0, 1, 2, 3, 4, 5, 9}, hit));
    EXPECT_EQ(StripMessageId("<>"), "");
    EXPECT_EQ(StripMessageId("<"), "<");
}

TEST(NNTPHead, HeaderNamesIgnoreCaseAndFoldedLinesAreUnfolded)
{
    CSearchHit hit;
    ASSERT_TRUE(ParseHeaderLines({"Path: a!b", "Message-Id: <abc@x.example>", "SUBJECT: Tables and",
                                  "\tgraphs in Word", "from: Jane <j@x.example>",
                                  "Date: Sat, 17 Jan 1998 10:00:00 GMT", "Lines: 12", "",
                                  "Subject: body text, not a header"},
                                 hit));
    EXPECT_EQ(hit.messageId, "abc@x.example");
    EXPECT_EQ(hit.subject, "Tables and graphs in Word");
    EXPECT_EQ(hit.from, "Jane <j@x.example>");
    EXPECT_EQ(hit.lines, "12");
    EXPECT_EQ(hit.date, LocalMidnight(1998, 1, 17));

    ASSERT_TRUE(ParseHeaderLines({"Subject: no id here"}, hit));
    EXPECT_EQ(hit.messageId, ""); // such a hit is skipped by the run
}

} // namespace
