/*
 * Tests that build the plain-text new-hits report and the notification message that carries it.
 * SetUp switches to a German locale if one is available and fills a list of five hits, sorted
 * newest first. It also sets the report's name, recipient, completion time and hit counts. Each
 * test changes the notification flags or the mail listing limit and compares the CRLF text.
 * ReportOfOne builds a separate one-hit list with listing turned on, and TearDown puts the C
 * locale back.
 */
#include "search/mail/NewHitsReport.h"
#include "search/mail/OutgoingMessage.h"
#include "search/core/SearchHit.h"
#include "TestLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

// Turns local calendar fields into a time_t through mktime, so the expected dates follow the
// machine's time zone just as the report's formatting does.
std::time_t Local(int y, int mo, int d, int h, int mi)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // -1 lets mktime work out whether daylight saving applies, so a summer date is not moved by an
    // hour.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A null result means no German locale could be set; the locale-dependent test skips on
        // that.
        m_locale = UseGermanLocale();
        // Five hits in run-file order; the list reads them newest first.
        const char* subjects[] = {"Mai-Treffen", "Older", "Newest", "Middle", "Oldest"};
        const std::time_t dates[] = {Local(2026, 5, 3, 0, 0), Local(2026, 3, 2, 0, 0),
                                     Local(2026, 10, 9, 0, 0), Local(2026, 4, 1, 0, 0),
                                     Local(2025, 12, 24, 0, 0)};
        for (int i = 0; i < 5; ++i) {
            CSearchHit hit;
            hit.subject = subjects[i];
            hit.date = dates[i];
            hit.newsgroup = "de.test";
            hit.messageId = "id" + std::to_string(i) + "@example.org";
            hit.from = "user" + std::to_string(i) + "@example.org";
            hit.url = "http://av.example/msg@" + std::to_string(i);
            m_hits.Add(std::move(hit));
        }
        // Sorted newest first the order is Newest (Oct 9), Mai-Treffen (May 3), Middle, Older,
        // Oldest (Dec 24, 2025), so a listing limit of 2 shows Newest and Mai-Treffen.
        m_hits.Sort(kSortDateNewest);
        m_report.searchName = "Rust news";
        m_report.recipients = "me@example.org";
        // This time is what kHeader prints as "26/10/09 14:05 ".
        m_report.completed = Local(2026, 10, 9, 14, 5);
        // 5 of at most 500 hits, so the summary has no max-hits note until a test lowers maxHits.
        m_report.newHits = 5;
        m_report.maxHits = 500;
    }
    // Restores the C locale so the German one from SetUp cannot leak into later tests.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // The listing report of a run that found one hit, of newsgroup de.test and id m@x.test.
    std::string ReportOfOne(const std::string& subject, const std::string& from, int64_t date)
    {
        CSearchHitList hits;
        CSearchHit hit;
        hit.subject = subject;
        hit.from = from;
        hit.date = date;
        hit.newsgroup = "de.test";
        hit.messageId = "m@x.test";
        hit.url = "news://127.0.0.1/m@x.test";
        hits.Add(std::move(hit));
        // Overwrites the fixture's count of 5, so the summary speaks of one hit.
        m_report.newHits = 1;
        // The listing flag is added to the summary bit, so the one hit is listed in full.
        m_report.notification = 1 | kNotifyListHits;
        return BuildNewHitsReportText(m_report, &hits);
    }

    const char* m_locale = nullptr;
    CSearchHitList m_hits;
    NewHitsReport m_report;
};

// The completion time is printed as yy/mm/dd hh:mm with a trailing space before the CRLF, and a
// blank line ends the header.
const char kHeader[] = "Quillsweep Search Results for: Rust news\r\n"
                       "Search Completed: 26/10/09 14:05 \r\n"
                       "\r\n";

} // namespace

TEST_F(ReportTest, SummaryOnly)
{
    // Summary bit alone: the report is the header and one count line, with no hits listed.
    m_report.notification = 1;
    EXPECT_EQ(BuildNewHitsReportText(m_report, &m_hits),
              std::string(kHeader) + "5 new hits on last search.\r\n");

    // newHits equal to maxHits counts as reaching the maximum and adds the note.
    m_report.maxHits = 5; // the run reached its maximum
    EXPECT_EQ(BuildNewHitsReportText(m_report, &m_hits),
              std::string(kHeader) + "5 new hits on last search. (Max hits exceeded!)\r\n");
}

TEST_F(ReportTest, SummaryWithTheNewestHitsListedUnderAForeignLocale)
{
    if (!m_locale)
        GTEST_SKIP() << "no German locale available";
    // Checks that strftime really gives the German month name for May, so the expected "May" below
    // shows that the report's dates do not follow the process locale.
    char probe[32];
    std::tm may{};
    may.tm_mon = 4;
    std::strftime(probe, sizeof probe, "%b", &may);
    ASSERT_STREQ(probe, "Mai") << "the German locale is in effect";

    m_report.notification = 3;
    // A limit of 2 below the 5 new hits adds the "First 2" line and lists only two entries. Each
    // entry is "dd Mon yy - subject" followed by ten-space indented lines for the group, the
    // message id, the sender and the URL.
    m_report.mailMaxHits = 2;
    const std::string expected = std::string(kHeader) + "5 new hits on last search.\r\n"
                                                        "First 2 new hits listed below.\r\n"
                                                        "\r\n"
                                                        "09 Oct 26 - Newest\r\n"
                                                        "          news:de.test\r\n"
                                                        "          news:id2@example.org\r\n"
                                                        "          mailto:user2@example.org\r\n"
                                                        "          http://av.example/msg@2\r\n"
                                                        "\r\n"
                                                        "03 May 26 - Mai-Treffen\r\n"
                                                        "          news:de.test\r\n"
                                                        "          news:id0@example.org\r\n"
                                                        "          mailto:user0@example.org\r\n"
                                                        "          http://av.example/msg@0\r\n";
    EXPECT_EQ(BuildNewHitsReportText(m_report, &m_hits), expected);

    // Every hit, without the "First" line, when the list holds them all.
    m_report.mailMaxHits = 500;
    const std::string all = BuildNewHitsReportText(m_report, &m_hits);
    EXPECT_EQ(all.find("First "), std::string::npos);
    EXPECT_NE(all.find("24 Dec 25 - Oldest"), std::string::npos);
}

TEST_F(ReportTest, EncodedWordsAreListedDecoded)
{
    // Both the subject and the sender's name are MIME encoded words, one in ISO-8859-1 and one in
    // UTF-8; the list must show them as UTF-8 text. The sender's name moves into parentheses after
    // the address.
    const std::string text = ReportOfOne(
        "=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=", "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>",
        Local(2026, 10, 9, 0, 0));
    EXPECT_NE(text.find(" - Gr\xC3\xBC\xC3\x9F"
                        "e aus K\xC3\xB6ln\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("mailto:juergen@example.test (J\xC3\xBCrgen M\xC3\xBCller)\r\n"), std::string::npos) << text;
}

TEST_F(ReportTest, TheMailLinkHoldsTheAddressAlone)
{
    // Whatever form the From takes, the link is "mailto:" and the address a mail program opens.
    const struct
    {
        const char* from;
        const char* link;
    } rows[] = {
        {"Bj\xC3\xB6rn Gr\xC3\xB6\xC3\x9F"
         "e <bjoern@example.test>",
         "mailto:bjoern@example.test (Bj\xC3\xB6rn Gr\xC3\xB6\xC3\x9F"
         "e)"},
        {"carol@x.test (Carol K\xC3\xB6hler)", "mailto:carol@x.test (Carol K\xC3\xB6hler)"},
        {"\"Who?\" <a?cc=b@x.test>", "mailto:a%3Fcc%3Db@x.test (Who?)"},
        {"=?UTF-8?Q?J=C3=BCrgen?= <j@x.test>", "mailto:j@x.test (J\xC3\xBCrgen)"},
        {"plain@x.test", "mailto:plain@x.test"},
    };
    for (const auto& r : rows) {
        const std::string text = ReportOfOne("s", r.from, Local(2026, 10, 9, 0, 0));
        // Matching between the message-id line and the URL line ties the mail link to the third
        // indented line of the entry.
        EXPECT_NE(text.find("          news:m@x.test\r\n          " + std::string(r.link) +
                            "\r\n          news://127.0.0.1/m@x.test\r\n"),
                  std::string::npos)
            << text;
    }
}

TEST_F(ReportTest, AnUnknownDateIsListedBlank)
{
    // A date of 0 is printed as nothing, so the entry line starts with " - " right after the blank
    // line that comes before it.
    const std::string text = ReportOfOne("Undated", "a@x.test", 0); // a date that could not be read
    EXPECT_NE(text.find("\r\n\r\n - Undated\r\n          news:de.test\r\n"), std::string::npos) << text;
}

TEST_F(ReportTest, MessageIsANotificationToTheRecipients)
{
    COutgoingMessage message;
    // A value set in advance must be cleared by the builder, not carried into the notification.
    message.header.cc = "stale";
    BuildNewHitsReportMessage(m_report, &m_hits, message);
    EXPECT_TRUE(message.notification);
    EXPECT_EQ(message.header.subject, "Quillsweep Results: Rust news");
    EXPECT_EQ(message.header.to, "me@example.org");
    EXPECT_TRUE(message.header.fromAddress.empty());
    EXPECT_TRUE(message.header.cc.empty());
    EXPECT_FALSE(message.header.xNoArchive);
    EXPECT_TRUE(message.attachmentFile.empty());
    // The message body is exactly the text builder's output for the same report and hits.
    EXPECT_EQ(message.body, BuildNewHitsReportText(m_report, &m_hits));
}
