// The saved forms of search results and of the event log: golden files, the newest records,
// HTML escaping and the schemes that may become links.

#include "search/TempHome.h"

#include "search/core/EventLog.h"
#include "search/core/SaveFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

std::string Golden(const char* name)
{
    return TempHome::Read(std::string(QS_SOURCE_DIR) + "/tests/search/core/golden/" + name);
}

TEST(SavedEventLog, GoldenAndNewestRecords)
{
    TempHome home;
    // TZ is set to UTC and tzset applied so that the timestamps FormatEventLog writes do not
    // depend on the machine's zone; the golden file must match byte for byte. The setting stays in
    // force for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    {
        // The second argument bounds how many records are kept: the log built below with 10 keeps
        // only its newest 10 of 15. This log lives in its own block, so it is gone before the
        // second one is made.
        CEventLog log(3, 500, home.dir);
        // A fixed clock gives every record the same time, so the saved text can be compared with
        // the golden file.
        log.SetClock([] { return std::time_t(1764583200); });
        log.AddEvent(3, "Quillsweep", "Program started");
        log.AddEvent(2, "AltaVista News: Cajun", "Proxy answered 407");
        log.AddEvent(1, "SMTP", "Unable to connect");
        EXPECT_EQ(FormatEventLog(log), Golden("eventlog.txt"));
    }
    CEventLog small(3, 10, home.dir + "small/");
    // Each log gets its own home, and the Cache directory under it is made before any record is
    // added.
    std::filesystem::create_directories(home.dir + "small/Cache");
    for (int i = 1; i <= 15; ++i)
        small.AddEvent(3, "T", ("event " + std::to_string(i)).c_str());
    std::string saved = FormatEventLog(small);
    // 15 records added and 10 kept: one head line plus 10 record lines gives 11 newlines, and
    // events 1 to 5 are gone. The tab before and the CRLF after anchor each search to a whole
    // record text.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 11); // head + the newest 10
    EXPECT_NE(saved.find("\tevent 15\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("\tevent 5\r\n"), std::string::npos);
}

TEST(SavedHtml, SaysItIsUtf8AsItsBytesAre)
{
    SavedHit hit;
    hit.subject = "Grüße aus Köln";
    hit.from = "Jürgen <j@example.test>";
    hit.newsgroup = "de.test";
    // The subject, sender and search text all hold bytes above 0x7F, so the first such byte lies
    // somewhere after the head.
    const std::string saved = FormatResultsHtml("Grüße", 1, {hit});
    // A browser reads the declaration from the head, before the first byte that needs it.
    const size_t meta = saved.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    ASSERT_NE(meta, std::string::npos) << saved;
    EXPECT_GT(meta, saved.find("<head>"));
    EXPECT_LT(meta, saved.find("</head>"));
    // firstHigh would be end() for an all-ASCII page; here it always finds a byte, and the
    // declaration must come before it.
    const auto firstHigh = std::find_if(saved.begin(), saved.end(),
                                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    EXPECT_LT(meta, static_cast<size_t>(firstHigh - saved.begin()));
    // The texts are written as the UTF-8 they are.
    EXPECT_NE(saved.find("<strong>Grüße aus Köln</strong>"), std::string::npos);
    // The whole sender is escaped and then wrapped in an escaped pair of angle brackets, so the
    // address's own brackets show up twice.
    EXPECT_NE(saved.find("&lt;Jürgen &lt;j@example.test&gt;&gt;"), std::string::npos);
}

TEST(SavedResults, EncodedWordsAreSavedDecodedAndTheMailLinkHoldsTheAddress)
{
    SavedHit hit;
    hit.subject = "=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=";
    hit.from = "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>";
    hit.newsgroup = "de.test";
    hit.messageId = "g@x.test";
    const std::string subject = "Gr\xC3\xBC\xC3\x9F"
                                "e aus K\xC3\xB6ln";
    const std::string from = "J\xC3\xBCrgen M\xC3\xBCller <juergen@example.test>";

    const std::string html = FormatResultsHtml("s", 1, {hit});
    EXPECT_NE(html.find("<strong>" + subject + "</strong>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"mailto:juergen@example.test\">&lt;J\xC3\xBCrgen M\xC3\xBCller "
                        "&lt;juergen@example.test&gt;&gt;</a>"),
              std::string::npos)
        << html;
    // No "=?" may remain anywhere in the page: every encoded word in subject and sender was
    // decoded.
    EXPECT_EQ(html.find("=?"), std::string::npos) << html;

    // A tabbed row holds the subject, newsgroup, message id and sender in that order, each behind
    // a tab.
    EXPECT_NE(FormatResultsTabbed({hit}).find("\t" + subject + "\tde.test\tg@x.test\t" + from + "\t"),
              std::string::npos);
    const std::string text = FormatResultsText("s", 1, {hit});
    EXPECT_NE(text.find(" - " + subject + "\r\n"), std::string::npos) << text;
    // Plain text: the link holds the address alone, the name follows it for the reader.
    EXPECT_NE(text.find("          mailto:juergen@example.test (J\xC3\xBCrgen M\xC3\xBCller)\r\n"),
              std::string::npos)
        << text;

    // The link's address is percent-encoded where a mail program would read more into it; an
    // address in a comment form is found too.
    hit.from = "=?UTF-8?Q?Who=3F?= <a?cc=b@x.test>";
    // '?' becomes %3F and '=' becomes %3D in the href, while the visible text keeps the decoded
    // name with its '?'.
    EXPECT_NE(FormatResultsHtml("s", 1, {hit}).find("href=\"mailto:a%3Fcc%3Db@x.test\">&lt;Who? &lt;"),
              std::string::npos);
    hit.from = "carol@x.test (=?UTF-8?Q?Carol_K=C3=B6hler?=)";
    // The address stands outside any angle brackets here; the decoded name in parentheses stays in
    // the visible text but not in the href.
    EXPECT_NE(FormatResultsHtml("s", 1, {hit})
                  .find("href=\"mailto:carol@x.test\">&lt;carol@x.test (Carol K\xC3\xB6hler)"),
              std::string::npos);
}

TEST(SavedResults, AnUnknownDateIsWrittenBlank)
{
    SavedHit hit;
    // A date of 0 is written as nothing, so the HTML entry and the text line both begin with " -
    // ".
    hit.date = 0; // the article's date could not be read
    hit.subject = "Undated";
    hit.from = "a@x.test";
    hit.newsgroup = "de.test";
    hit.messageId = "u@x.test";
    hit.url = "news://127.0.0.1/u@x.test";
    const std::string html = FormatResultsHtml("s", 1, {hit});
    // No date text at all appears between "<dt>" and the dash.
    EXPECT_NE(html.find("<dt> - <a href=\"news://127.0.0.1/u@x.test\"><strong>Undated"), std::string::npos)
        << html;
    const std::string tabbed = FormatResultsTabbed({hit});
    EXPECT_NE(tabbed.find("\r\n\tUndated\tde.test\t"), std::string::npos) << tabbed;
    const std::string text = FormatResultsText("s", 1, {hit});
    EXPECT_NE(text.find("\r\n\r\n - Undated\r\n"), std::string::npos) << text;
}

TEST(HtmlRules, EscapingAndLinkableSchemes)
{
    // Only the double quote is turned into an entity; the single quote passes through unchanged.
    EXPECT_EQ(HtmlEscape("a<b>&\"c\"'"), "a&lt;b&gt;&amp;&quot;c&quot;'");
    struct
    {
        const char* url;
        bool linkable;
    } rows[] = {{"http://x", true},      {"HTTPS://x", true},    {"news:a.b", true},  {"mailto:a@b", true},
                {"javascript:x", false}, {"file:///etc", false}, {"noscheme", false}, {"", false}};
    // The scheme check ignores case (HTTPS passes); of the rows, only http, https, news and mailto
    // are linkable, and a string with no scheme or an empty one is not.
    for (auto r : rows)
        EXPECT_EQ(IsLinkableUrl(r.url), r.linkable) << r.url;
}

} // namespace
