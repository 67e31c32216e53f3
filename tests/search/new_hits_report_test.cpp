/*
 * Checks the text of the new-hits mail. A summary always comes first, with the search name, the
 * completion time as two-digit year, month and day plus hours and minutes, and the count of new
 * hits. At notification level 3, up to the mail's own limit of hits follows, each as a date line
 * and four indented lines. A warning is added when the new count reaches the search's hit limit.
 * Local builds times in the machine's own zone, so the printed time matches what was given.
 */
#include "search/NewHitsReport.h"
#include "search/SearchHit.h"

#include <gtest/gtest.h>

namespace {

// A tm_isdst of -1 lets mktime decide daylight saving itself, so the hour and minute come back
// unchanged in the report.
std::time_t Local(int year, int month, int day, int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Each field carries the tag n, so every listing line can be traced to its hit. The time is
// midnight of the given day.
CSearchHit Hit(int day, const std::string& n)
{
    CSearchHit hit;
    hit.date = Local(2026, 12, day, 0, 0);
    hit.subject = "Subject " + n;
    hit.newsgroup = "quill.test";
    hit.messageId = n + "@x";
    hit.from = "a" + n + "@example.test";
    hit.url = "news://127.0.0.1/" + n + "@x";
    return hit;
}

TEST(NewHitsReport, SummaryAndList)
{
    NewHitsReportInput in;
    in.searchName = "Tables";
    in.mailAddresses = "me@example.test";
    in.completed = Local(2026, 12, 9, 14, 5);
    in.newHits = 5;
    in.maxHits = 500;

    const std::string summary =
        "Quillsweep Search Results for: Tables\r\nSearch Completed: 26/12/09 14:05 \r\n\r\n"
        "5 new hits on last search.\r\n";
    CSearchHitList hits;
    hits.Add(Hit(8, "n1"));
    hits.Add(Hit(7, "n2"));
    hits.Add(Hit(6, "n3"));

    // Level 1 gives the summary alone, even though hits are passed.
    in.mailNotification = 1; // the count only, even with hits at hand
    EXPECT_EQ(FormatNewHitsReport(in, &hits), summary);

    in.mailNotification = 3;
    // With a limit of 2, only the first two of the three hits are listed, in the order they were
    // added. Each hit starts with a blank line, then the date and subject, then the group, the
    // message id, the sender and the URL, each indented ten spaces.
    in.mailMaxHits = 2;
    EXPECT_EQ(FormatNewHitsReport(in, &hits),
              summary + "First 2 new hits listed below.\r\n"
                        "\r\n08 Dec 26 - Subject n1\r\n          news:quill.test\r\n          news:n1@x"
                        "\r\n          mailto:an1@example.test\r\n          news://127.0.0.1/n1@x\r\n"
                        "\r\n07 Dec 26 - Subject n2\r\n          news:quill.test\r\n          news:n2@x"
                        "\r\n          mailto:an2@example.test\r\n          news://127.0.0.1/n2@x\r\n");

    // maxHits equal to newHits turns on the warning. It goes before the summary's final CR LF,
    // hence the two characters cut off.
    in.mailNotification = 1;
    in.maxHits = 5;
    EXPECT_EQ(FormatNewHitsReport(in, nullptr),
              summary.substr(0, summary.size() - 2) + " (Max hits exceeded!)\r\n");

    COutgoingMessage mail = MakeNewHitsReport(in, nullptr);
    EXPECT_TRUE(mail.notification);
    EXPECT_EQ(mail.header.subject, "Quillsweep Results: Tables");
    EXPECT_EQ(mail.header.to, "me@example.test");
}

} // namespace
