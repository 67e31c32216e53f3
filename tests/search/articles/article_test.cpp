// The article display on its own: the fetch state machine driven by fake fetchers, the cache
// reads, the line-end conversion and the reply headers.

#include "search/TempHome.h"

#include "platform/UrlCache.h"
#include "search/articles/ArticleDisplay.h"
#include "search/articles/ArticleUrl.h"

#include <gtest/gtest.h>

namespace {

// Records what the display asks of its host, so each test can check pane text, read marks, logged
// events and the busy flag after a call. SetPaneText clears articleShown and ShowArticle sets it,
// so articleShown tells a real article apart from a status text such as "Getting Article...".
struct FakeHost : IArticleDisplayHost
{
    ArticleFetchSettings settings;
    QString pane;
    bool articleShown = false;
    bool cut = false;
    // Keys passed to MarkHitRead, in order; a test expects exactly one entry after a successful
    // show and none after a failure.
    std::vector<std::string> read;
    // Each event as "type source text", so a test compares one string, for example "1 ViewArticle
    // Unable to read news article: HTTP Status-Code: 404".
    std::vector<std::string> events;
    std::vector<std::string> messages;
    int activated = 0;
    // Mirrors the last SetGettingArticle call, so after a report it must be false unless a waiting
    // fetch was started.
    bool busy = false;

    ArticleFetchSettings FetchSettings() override { return settings; }
    void SetPaneText(const QString& text) override
    {
        pane = text;
        articleShown = false;
    }
    void ShowArticle(const QString& text, bool c) override
    {
        pane = text;
        articleShown = true;
        cut = c;
    }
    void SetStatusText(const QString&) override {}
    void UpdateSearchStatus() override {}
    void MarkHitRead(const std::string& key) override { read.push_back(key); }
    void ActivateArticlePane() override { ++activated; }
    void LogEvent(int type, const std::string& source, const std::string& text) override
    {
        events.push_back(std::to_string(type) + " " + source + " " + text);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void SetGettingArticle(bool on) override { busy = on; }
};

// Records what the display asks of the fetchers; a test then plays the fetcher's report, after
// putting the article into the cache as a real fetcher would.
struct FakeFetchers : IArticleFetchers
{
    // Every start and stop in order, as strings such as "news news.example a@x" or "http <url>
    // offline", compared whole against the expected sequence.
    std::vector<std::string> calls;
    std::string response;
    // TakeHttpResponse hands out response once and then clears this flag, so a second take in the
    // same report finds nothing.
    bool haveResponse = false;
    // Both HttpErrorText and NewsErrorText return this text, so the failure rows can look for
    // "Error 12029" in the pane whichever fetcher failed.
    std::string error = "Error 12029 (Cannot Connect)";

    void StartHttp(const std::string& url, const ArticleFetchSettings& s) override
    {
        calls.push_back("http " + url + (s.offline ? " offline" : ""));
    }
    void CloseHttp() override { calls.push_back("closeHttp"); }
    bool TakeHttpResponse(std::string& body) override
    {
        body = response;
        const bool had = haveResponse;
        haveResponse = false;
        return had;
    }
    std::string HttpErrorText() override { return error; }
    void StartNews(const std::string& host, const std::string& id, const std::string&,
                   const ArticleFetchSettings&) override
    {
        calls.push_back("news " + host + " " + id);
    }
    void AbortNews() override { calls.push_back("abortNews"); }
    std::string NewsErrorText() override { return error; }
};

class ArticleTest : public ::testing::Test
{
public:
    // Members are built in declaration order: home first, so its folder exists before the cache
    // opens a folder inside it; the display last, after the host, fetchers and cache it is given.
    ArticleTest() : cache(home.dir + "Cache/UrlCache"), display(host, fetchers, cache.Folder()) {}
    void Put(const std::string& url, const std::string& body)
    {
        // Stores as a Normal entry, as a real fetcher does before it reports, because the display
        // reads a fetched article back from the cache.
        ASSERT_TRUE(cache.Store(url, body, qs::CacheEntryType::Normal));
    }

    TempHome home;
    qs::CUrlCache cache;
    FakeHost host;
    FakeFetchers fetchers;
    CArticleDisplay display;
};

// Two news articles on one server; NewsUrlHost of either gives "news.example", which is the host
// in the recorded "news" calls.
const std::string kNewsA = "news://news.example/a@x";
const std::string kNewsB = "news://news.example/b@x";
// A web hit on a msg@ page; the display fetches kWebPlain instead: "plain@" goes before "msg@",
// and the query is decoded and encoded again, so "%41%20b" becomes "A%20b".
const std::string kWeb = "http://web.example/cgi-bin/msg@123?x=%41%20b";
const std::string kWebPlain = "http://web.example/cgi-bin/plain@msg@123?x=A%20b";

// MakeArticleUrl keeps news URLs as they are, rewrites http URLs whose path has a msg@ page, and
// refuses any other http URL. NewsUrlHost gives an empty host when nothing follows the host name.
TEST(ArticleUrlTest, RewriteAndHost)
{
    struct Row
    {
        const char* hit;
        bool ok;
        const char* url;
    } rows[] = {
        {"news://srv/id@host", true, "news://srv/id@host"},
        {"http://h/cgi/msg@1", true, "http://h/cgi/plain@msg@1"},
        {"http://h/cgi/msg@1?q=%E4%20a", true,
         "http://h/cgi/plain@msg@1?q=%E4%20a"}, // decoded, then encoded again
        {"http://h/cgi/msg@1?q=%3Cx%3E", true, "http://h/cgi/plain@msg@1?q=%3Cx%3E"},
        {"http://h/cgi/article?1", false, ""},
    };
    for (const Row& r : rows) {
        std::string out;
        EXPECT_EQ(MakeArticleUrl(r.hit, out), r.ok) << r.hit;
        // On a refused hit the out value is not checked.
        if (r.ok) {
            EXPECT_EQ(out, r.url) << r.hit;
        }
    }
    EXPECT_EQ(NewsUrlHost("news://srv.example/id@h"), "srv.example");
    EXPECT_EQ(NewsUrlHost("news://srv.example"), "");
}

// Runs every row against both kinds, because news and web fetches share one state machine and
// differ only in how they are started, stopped and report.
TEST_F(ArticleTest, FetchStatesAndReports)
{
    // The same machine for both fetchers: what the running fetch is, how it is stopped, how it
    // reports.
    struct Kind
    {
        const char* name;
        // cacheA and cacheB are the URLs the fetched text is stored under: the same as urlA and
        // urlB for news, the plain@ forms for web. startA and startB are the calls expected to
        // begin each fetch.
        std::string urlA, urlB, cacheA, cacheB, startA, startB, stop;
        // Plays the fetcher's completion with lParam: 0 for success, anything else for failure.
        std::function<void(CArticleDisplay&, int)> report;
    };
    const std::vector<Kind> kinds = {
        {"news", kNewsA, kNewsB, kNewsA, kNewsB, "news news.example a@x", "news news.example b@x",
         "abortNews", [](CArticleDisplay& d, int l) { d.OnNntpArticleDone(l); }},
        {"web", "http://w.example/msg@A", "http://w.example/msg@B", "http://w.example/plain@msg@A",
         "http://w.example/plain@msg@B", "http http://w.example/plain@msg@A",
         "http http://w.example/plain@msg@B", "closeHttp",
         [](CArticleDisplay& d, int l) { d.OnHttpArticleDone(l); }},
    };
    // Each row: what happens while article A is fetched, then A's report.
    enum During
    {
        Nothing,
        // Article B is asked for while A is still fetched.
        ViewB,
        Stop,
        // Article B is shown from the cache while A is still fetched.
        CachedB
    };
    struct Row
    {
        const char* name;
        During during;
        int lParam;
        // Checked with contains, so an empty string matches any pane.
        const char* paneAfter; // substring of the pane text after A's report
        bool articleShown;
        // True when the report of A starts B's fetch, which waited for A to end.
        bool restarted;
    };
    // A superseded fetch leaves "Getting Article..." whether it succeeded or failed and then
    // starts B. A stopped fetch leaves an empty pane and shows nothing even on success. A cached
    // hit keeps B on the pane, so A's late success does not replace it.
    const Row rows[] = {
        {"fetching, success", Nothing, 0, "Body A", true, false},
        {"fetching, failure", Nothing, 1, "Unable to read news article\r\nError 12029", false, false},
        {"superseded, failure", ViewB, 1, "Getting Article...", false, true},
        {"superseded, success", ViewB, 0, "Getting Article...", false, true},
        {"cancelled by stop, success", Stop, 0, "", false, false},
        {"cancelled by stop, failure", Stop, 1, "", false, false},
        {"cancelled by cached hit", CachedB, 0, "Body B", true, false},
    };
    for (const Kind& k : kinds) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(k.name) + ": " + row.name);
            // Removes what the previous row cached, through a second cache object on the same
            // folder; a cached A would be shown at once and no fetch would start.
            qs::CUrlCache(cache.Folder()).DeleteEntry(k.cacheA);
            qs::CUrlCache(cache.Folder()).DeleteEntry(k.cacheB);
            // A fresh recorder for each row; the display itself lives across all rows and kinds.
            host = FakeHost();
            fetchers.calls.clear();
            display.ViewArticle("a@x", k.urlA);
            EXPECT_TRUE(display.IsGettingArticle());
            EXPECT_TRUE(host.busy);
            EXPECT_EQ(host.pane, "Getting Article...");
            ASSERT_FALSE(fetchers.calls.empty());
            EXPECT_EQ(fetchers.calls.back(), k.startA);
            // Clears the calls so that expected holds only what happens after A has started.
            fetchers.calls.clear();
            std::vector<std::string> expected;
            switch (row.during) {
            case Nothing:
                break;
            case ViewB:
                display.ViewArticle("b@x", k.urlB);
                expected = {k.stop};
                break;
            case Stop:
                display.StopGettingArticle();
                EXPECT_TRUE(display.IsGettingArticle()); // until the cancelled fetch reports
                EXPECT_EQ(host.pane, "");
                expected = {k.stop};
                break;
            case CachedB:
                Put(k.cacheB, "Subject: cached B\n\nBody B\n");
                EXPECT_TRUE(display.ShowCachedArticle("b@x", k.urlB));
                expected = {k.stop};
                break;
            }
            // On success the article is in the cache before the report, as a real fetcher leaves
            // it, and the HTTP response is ready for the web kind to take.
            if (row.lParam == 0) {
                Put(k.cacheA, "Subject: A\r\n\r\nBody A\r\n");
                fetchers.response = "Subject: A\r\n\r\nBody A\r\n";
                fetchers.haveResponse = true;
            }
            k.report(display, row.lParam);
            // Busy may stay on only when A's report started B.
            EXPECT_FALSE(host.busy && !row.restarted);
            EXPECT_TRUE(host.pane.contains(QString::fromUtf8(row.paneAfter))) << host.pane.toStdString();
            EXPECT_EQ(host.articleShown, row.articleShown);
            // The read mark comes with the shown article: A's in the success row, B's in the
            // cached row.
            EXPECT_EQ(host.read.size(), row.articleShown ? 1u : 0u);
            // The display is idle after A's report unless B was started.
            EXPECT_EQ(display.IsGettingArticle(), row.restarted);
            if (row.restarted) {
                EXPECT_EQ(fetchers.calls.back(), k.startB);
                // Ends B with a failure so the next row does not find a fetch still running.
                k.report(display, 1); // let B end
            } else {
                // Without a restart, the only call after A started is the one stop of A; the
                // report itself starts nothing.
                EXPECT_EQ(fetchers.calls, expected);
            }
        }
    }
}

// A web article asked for during a news fetch waits for that fetch, then loads; the pane and
// headers come from the web article's cache entry.
TEST_F(ArticleTest, WebArticleWaitsForRunningNewsFetchThenLoads)
{
    display.ViewArticle("a@x", kNewsA);
    fetchers.calls.clear();
    // The news fetch is not aborted: only the HTTP side is closed, so the news fetch can still
    // report.
    display.ViewArticle("w1", kWeb);
    // The HTTP request is the one "stopped"; the news fetch runs on.
    EXPECT_EQ(fetchers.calls, std::vector<std::string>{"closeHttp"});
    // A's report starts the waiting web fetch, even though nothing for A was cached.
    display.OnNntpArticleDone(0);
    ASSERT_EQ(fetchers.calls.size(), 2u);
    EXPECT_EQ(fetchers.calls[1], "http " + kWebPlain);
    Put(kWebPlain, "From: w@example\nSubject: web\n\nweb body\n");
    fetchers.response = "web body";
    fetchers.haveResponse = true;
    display.OnHttpArticleDone(0);
    EXPECT_FALSE(display.IsGettingArticle());
    EXPECT_TRUE(host.articleShown);
    // The pane gains a carriage return before each bare line feed of the cached text.
    EXPECT_TRUE(host.pane.contains("web body\r\n"));
    EXPECT_EQ(host.read, std::vector<std::string>{"w1"});
    // The headers come from the cached article's header block, not from the response body "web
    // body".
    EXPECT_EQ(display.Headers().from, "w@example");

    // Shown a second time: from the cache, no fetch, no "Getting Article..." left behind.
    fetchers.calls.clear();
    // The plain@ entry is now cached, so this view shows it at once and starts no fetch.
    display.ViewArticle("w1", kWeb);
    EXPECT_TRUE(fetchers.calls.empty());
    EXPECT_FALSE(display.IsGettingArticle());
    EXPECT_TRUE(host.pane.contains("web body"));
}

// A failed web fetch puts the fetcher's error on the pane and logs one event, and the entry its
// URL was stored under is deleted from the cache.
TEST_F(ArticleTest, FailedHttpFetchIsNeitherShownNorReadNorCached)
{
    display.ViewArticle("w1", kWeb);
    // An error page that somehow reached the cache must not stay there.
    Put(kWebPlain, "<html>404 Not Found</html>");
    fetchers.error = "HTTP Status-Code: 404";
    display.OnHttpArticleDone(1);
    EXPECT_FALSE(host.articleShown);
    // The pane is "Unable to read news article", the fetcher's error text, each followed by CR LF.
    EXPECT_EQ(host.pane, "Unable to read news article\r\nHTTP Status-Code: 404\r\n");
    EXPECT_TRUE(host.read.empty());
    EXPECT_FALSE(qs::CUrlCache(cache.Folder()).Contains(kWebPlain));
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0], "1 ViewArticle Unable to read news article: HTTP Status-Code: 404");
}

// A web URL without a msg@ page cannot be rewritten, so no fetch starts and the host shows a
// message; the cache lookup for it fails too.
TEST_F(ArticleTest, WebUrlWithoutMessagePageIsRefused)
{
    display.ViewArticle("k", "http://web.example/other");
    EXPECT_TRUE(fetchers.calls.empty());
    EXPECT_EQ(host.messages, std::vector<std::string>{"unable to get article"});
    EXPECT_FALSE(display.ShowCachedArticle("k", "http://web.example/other"));
}

// The settings are read from the host when a fetch starts and handed to the fetcher.
TEST_F(ArticleTest, OfflineSettingReachesTheFetcher)
{
    host.settings.offline = true;
    display.ViewArticle("w1", kWeb);
    EXPECT_EQ(fetchers.calls.back(), "http " + kWebPlain + " offline");
}

// Each bare line feed becomes CR LF, CR LF and a lone CR stay, and a CR LF is always added at the
// end, so "" gives "\r\n". cut starts true in each row to show that DisplayText clears it.
TEST(ArticleTextTest, OnlyBareLineFeedsGainACarriageReturn)
{
    struct Row
    {
        std::string in, out;
    } rows[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n\r\n"},
        {"\n\n", "\r\n\r\n\r\n"},
        {"a\rb", "a\rb\r\n"},
        {"", "\r\n"},
    };
    for (const Row& r : rows) {
        bool cut = true;
        EXPECT_EQ(CArticleDisplay::DisplayText(r.in, cut), r.out);
        EXPECT_FALSE(cut);
    }
}

// The cut is tested against the converted size: half the limit of line feeds doubles past the
// limit and is cut at a line end, while half the limit plus ten 'x' bytes converts to half the
// limit plus twelve and is shown whole.
TEST(ArticleTextTest, LongArticleIsCutBelowTheLimitWithoutSplittingACharacter)
{
    // Mostly line feeds: the doubled text passes the limit.
    std::string lfs(CArticleDisplay::kDisplayLimit / 2, '\n');
    bool cut = false;
    std::string shown = CArticleDisplay::DisplayText(lfs, cut);
    EXPECT_TRUE(cut);
    // The cut text stays below the limit with one byte to spare.
    EXPECT_LT(shown.size() + 1, CArticleDisplay::kDisplayLimit);
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\n\r\n");

    // Doubled size past the limit, converted text below it: shown whole.
    std::string text(CArticleDisplay::kDisplayLimit / 2 + 10, 'x');
    shown = CArticleDisplay::DisplayText(text, cut);
    EXPECT_FALSE(cut);

    // A two-byte character repeated until the limit, so a cut at the limit could fall inside one.
    std::string utf8;
    while (utf8.size() < CArticleDisplay::kDisplayLimit)
        utf8 += "\xC3\xA4";
    shown = CArticleDisplay::DisplayText(utf8, cut);
    EXPECT_TRUE(cut);
    // No replacement character after decoding means the cut came between whole characters.
    EXPECT_FALSE(CArticleDisplay::DecodeArticle(shown).contains(QChar(0xFFFD)));
    EXPECT_EQ(CArticleDisplay::DecodeArticle("caf\xE9"), QString::fromUtf8("caf\xC3\xA9")); // Latin-1
}

// Each row stores its article under the same URL and shows it from the cache; the body is decoded
// by its declared transfer encoding and charset. An unknown charset, a transfer encoding without a
// charset, or a us-ascii body with 8-bit bytes falls back to the rule for an undeclared body,
// which the "no declaration" rows show: valid UTF-8 is taken as UTF-8, other bytes as Latin-1.
TEST_F(ArticleTest, ArticlesAreShownByTheirDeclaredCharsetAndTransferEncoding)
{
    const std::string head = "From: a@example.test\r\nSubject: s\r\n";
    struct Row
    {
        const char* name;
        std::string article;
        const char* shown; // UTF-8, a line of the pane
    } rows[] = {
        {"windows-1252", head + "Content-Type: text/plain; charset=windows-1252\r\n\r\nPrice: 5 \x80\r\n",
         "Price: 5 \xE2\x82\xAC"},
        {"KOI8-R, quoted and upper case",
         head + "MIME-Version: 1.0\r\nContent-Type: TEXT/Plain; "
                "CHARSET=\"KOI8-R\"\r\n\r\n\xF0\xD2\xC9\xD7\xC5\xD4\n",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"ISO-8859-15 (not Latin-1)",
         head + "Content-Type: text/plain; charset=iso-8859-15\r\n\r\n5 \xA4\r\n", "5 \xE2\x82\xAC"},
        {"folded Content-Type",
         head + "Content-Type: text/plain;\r\n\tformat=flowed;\r\n charset=windows-1252\r\n\r\nPrice: 5 "
                "\x80\r\n",
         "Price: 5 \xE2\x82\xAC"},
        {"quoted-printable: soft break, trailing blanks, a lone '='",
         head +
             "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
             "Sch=C3=B6ne Gr=c3=bc=C3=9Fe=\r\n aus K=C3=B6ln =3D 1=  \r\n+1 =ZZ   \r\n",
         "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
         "e aus K\xC3\xB6ln = 1+1 =ZZ"},
        {"base64 over lines, windows-1252",
         head + "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: BASE64\r\n\r\n"
                "UHJpY2U6\r\nIDUggA0K\r\n",
         "Price: 5 \xE2\x82\xAC"},
        {"transfer encoding without a charset: the undeclared rule after it",
         head + "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9\r\n", "caf\xC3\xA9"},
        {"unknown charset: the undeclared rule",
         head + "Content-Type: text/plain; charset=x-no-such\r\n\r\ncaf\xE9\r\n", "caf\xC3\xA9"},
        {"declared US-ASCII with 8-bit bytes: the undeclared rule",
         head + "Content-Type: text/plain; charset=us-ascii\r\n\r\ncaf\xC3\xA9\r\n", "caf\xC3\xA9"},
        {"no declaration, Latin-1 bytes", head + "\r\ncaf\xE9\r\n", "caf\xC3\xA9"},
        {"no declaration, UTF-8", head + "\r\ncaf\xC3\xA9 =3D\r\n", "caf\xC3\xA9 =3D"},
        {"encoded words in the header lines, folded",
         "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>\r\n"
         "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n =?ISO-8859-1?B?IGF1cyBL9mxu?=\r\n\r\nbody\r\n",
         "Subject: Gr\xC3\xBC\xC3\x9F"
         "e aus K\xC3\xB6ln"},
        {"encoded words: the From line",
         "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>\r\n\r\nbody\r\n",
         "From: J\xC3\xBCrgen M\xC3\xBCller <juergen@example.test>"},
        {"fields that name the article stay as they came",
         "Subject: =?UTF-8?Q?a?=\r\nMessage-ID: <=?UTF-8?Q?a?=@x>\r\nReferences: "
         "<=?UTF-8?Q?b?=@x>\r\n\r\nbody\r\n",
         "Message-ID: <=?UTF-8?Q?a?=@x>\r\nReferences: <=?UTF-8?Q?b?=@x>"},
        {"encoded words with a Latin-1 body", "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\r\ncaf\xE9\r\n",
         "caf\xC3\xA9"},
    };
    // Each row also checks that nothing was cut and no byte was undecodable.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Put(kNewsA, r.article);
        ASSERT_TRUE(display.ShowCachedArticle("a@x", kNewsA));
        EXPECT_TRUE(host.pane.contains(QString::fromUtf8(r.shown))) << host.pane.toStdString();
        EXPECT_FALSE(host.pane.contains(QChar(0xFFFD))) << host.pane.toStdString();
        EXPECT_FALSE(host.cut);
    }
}

// A multipart article shows the first text part with content in full and lists each other part as
// "[Part: type, "name", N bytes]", N being the size after transfer decoding. Preambles, epilogues,
// delimiter lines and part header fields never reach the pane.
TEST_F(ArticleTest, MultipartArticlesShowTheirFirstTextPartAndListTheOthers)
{
    const std::string head = "From: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
    // Thirty multiparts, one inside the other, with a text at the bottom.
    std::string deep = "Content-Type: multipart/mixed; boundary=d0\r\n\r\n";
    // Each step opens a part on the previous boundary whose content is itself a multipart with the
    // next boundary.
    for (int i = 1; i <= 30; ++i)
        deep += "--d" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=d" +
                std::to_string(i) + "\r\n\r\n";
    // The only text lies in the innermost part; the last row expects it hidden and the multipart
    // listed.
    deep += "--d30\r\n\r\ndeep down\r\n";
    struct Row
    {
        const char* name;
        std::string article;
        std::string shown;               // UTF-8, lines of the pane
        std::vector<std::string> hidden; // never in the pane
    } rows[] = {
        {"mixed: a quoted-printable text and a base64 attachment, preamble and epilogue",
         head + "Content-Type: multipart/mixed; boundary=\"=_b 1\"\r\n\r\n"
                "This is a multi-part message in MIME format.\r\n\r\n"
                "--=_b 1\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n\r\nna=C3=AFve caf=C3=A9\r\n"
                "--=_b 1\r\nContent-Type: image/png; name=\"x.png\"\r\n"
                "Content-Disposition: attachment; filename=\"photo.png\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
                "--=_b 1--\r\nepilogue\r\n",
         "\r\n\r\nna\xC3\xAFve caf\xC3\xA9\r\n[Part: image/png, \"photo.png\", 8 bytes]\r\n",
         {"iVBOR", "=C3", "multi-part message", "epilogue", "--=_b 1"}},
        {"alternative: a Latin-1 text and an HTML copy, bare line feeds, padded delimiters",
         head + "Content-Type: multipart/alternative;\r\n boundary=alt\r\n\r\n"
                "--alt \t\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: 8bit\n\n"
                "caf\xE9 cr\xE8me\n--alt\nContent-Type: text/html\n\n<p>caf&eacute;</p>\n--alt-- \n",
         "\r\n\r\ncaf\xC3\xA9 cr\xC3\xA8me\r\n[Part: text/html, 18 bytes]\r\n",
         {"<p>", "--alt"}},
        {"nested: the text inside an alternative, a part without header fields, an encoded name",
         head + "Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
                "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
                "--inner\r\n\r\nPlain words\r\n"
                "--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<b>x</b>\r\n--inner--\r\n"
                "--outer\r\nContent-Type: application/pdf; name=\"=?UTF-8?Q?Gr=C3=BC=C3=9Fe.pdf?=\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0x\r\nLjQK\r\n--outer--\r\n",
         "\r\n\r\nPlain words\r\n[Part: text/html, 8 bytes]\r\n"
         "[Part: application/pdf, \"Gr\xC3\xBC\xC3\x9F"
         "e.pdf\", 9 bytes]\r\n",
         {"<b>", "JVBER", "--inner", "--outer"}},
        {"the text after an attachment, no close delimiter, a line only like a delimiter",
         head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                "--b\r\nContent-Type: application/octet-stream\r\n"
                "Content-Disposition: attachment; filename=data.bin\r\n\r\n0123456789\r\n"
                "--b\r\nContent-Type: text/plain\r\n\r\nfirst line\r\n--bx is no delimiter\r\nlast line\r\n",
         "\r\n\r\n[Part: application/octet-stream, \"data.bin\", 10 bytes]\r\n"
         "first line\r\n--bx is no delimiter\r\nlast line\r\n",
         {"0123456789"}},
        {"a part that starts without a header block, a transfer encoding on the multipart",
         head + "Content-Type: multipart/mixed; boundary=\"b\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                "--b\r\nQUJD\r\n",
         "\r\n\r\nQUJD\r\n",
         {"--b"}},
        {"no delimiter of the boundary: the body as it came",
         head + "Content-Type: multipart/mixed; boundary=nowhere\r\n\r\n--other\r\nsome text\r\n",
         "\r\n\r\n--other\r\nsome text\r\n",
         {}},
        {"no boundary: the body as it came",
         head + "Content-Type: multipart/mixed\r\n\r\n--b\r\ntext\r\n",
         "\r\n\r\n--b\r\ntext\r\n",
         {}},
        {"an inner multipart on its parent's boundary, empty: the text after it shown",
         head + "Content-Type: multipart/mixed; boundary=\"----=_Part_7\"\r\n\r\n"
                "------=_Part_7\r\nContent-Type: multipart/alternative; boundary=\"----=_Part_7\"\r\n\r\n"
                "------=_Part_7\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                "Content-Transfer-Encoding: 7bit\r\n\r\nMeeting moved to 3pm\r\n"
                "------=_Part_7\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                "<p>Meeting moved to <b>3pm</b></p>\r\n------=_Part_7--\r\n",
         "\r\n\r\n[Part: multipart/alternative, 0 bytes]\r\nMeeting moved to 3pm\r\n"
         "[Part: text/html, 34 bytes]\r\n",
         {"<p>", "------=_Part_7"}},
        {"a tree of multiparts, an empty one on its parent's boundary, the text last",
         head + "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                "--m\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
                "--r\r\nContent-Type: multipart/alternative; boundary=r\r\n\r\n"
                "--r\r\nContent-Type: application/octet-stream\r\n\r\nab\r\n"
                "--r\r\nContent-Type: application/octet-stream\r\n\r\ncd\r\n"
                "--r\r\nContent-Type: text/plain\r\n\r\nThe text at the bottom of the tree.\r\n--r--\r\n"
                "--m--\r\n",
         "\r\n\r\n[Part: multipart/alternative, 0 bytes]\r\n[Part: application/octet-stream, 2 bytes]\r\n"
         "[Part: application/octet-stream, 2 bytes]\r\nThe text at the bottom of the tree.\r\n",
         {"--r", "--m"}},
        {"an inner multipart with a boundary of its own, only blank lines: the text after it shown",
         head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                "--b\r\nContent-Type: multipart/alternative; boundary=own\r\n\r\n\r\n\r\n"
                "--b\r\nContent-Type: text/plain\r\n\r\nwords\r\n--b--\r\n",
         "\r\n\r\n[Part: multipart/alternative, 2 bytes]\r\nwords\r\n",
         {"--b"}},
        {"an inner multipart on its parent's boundary holding a line: that line as it came",
         head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                "--b\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\nstray line\r\n"
                "--b\r\nContent-Type: text/plain\r\n\r\nwords\r\n--b--\r\n",
         "\r\n\r\nstray line\r\n[Part: text/plain, 5 bytes]\r\n",
         {}},
        {"an empty text part, one of blanks, then the text: the text shown",
         head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                "--b\r\nContent-Type: text/plain\r\n\r\n"
                "--b\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
                "quoted-printable\r\n\r\n=20\r\n\t\r\n"
                "--b\r\nContent-Type: text/plain\r\n\r\nwords\r\n--b--\r\n",
         "\r\n\r\n[Part: text/plain, 0 bytes]\r\n[Part: text/plain, 3 bytes]\r\nwords\r\n",
         {}},
        {"nested past the bound: listed, not entered",
         head + deep,
         "[Part: multipart/mixed, ",
         {"deep down"}},
    };
    // The same article URL is stored over for each row, and the pane is checked for the expected
    // lines, for each hidden string and for replacement characters.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Put(kNewsA, r.article);
        ASSERT_TRUE(display.ShowCachedArticle("a@x", kNewsA));
        EXPECT_TRUE(host.pane.contains(QString::fromUtf8(r.shown))) << host.pane.toStdString();
        for (const std::string& hidden : r.hidden)
            EXPECT_FALSE(host.pane.contains(QString::fromUtf8(hidden))) << hidden;
        EXPECT_FALSE(host.pane.contains(QChar(0xFFFD))) << host.pane.toStdString();
        EXPECT_FALSE(host.cut);
    }
}

// "Отчёт 2026.pdf" as UTF-8, and the same name written the RFC 2231 way.
const std::string kReportName = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 2026.pdf";
// In the RFC 2231 form the value is charset, an empty language, then percent-encoded bytes.
const std::string kReportName2231 = "UTF-8''%D0%9E%D1%82%D1%87%D1%91%D1%82%202026.pdf";

// Each row's attachment follows a plain text part, so its part line comes right after "The
// report.". The base64 body "JVBERi0xLjQK" is twelve characters, which gives the 9 bytes listed.
TEST_F(ArticleTest, AttachmentNamesWrittenTheRfc2231WayAreListed)
{
    struct Row
    {
        const char* name;
        std::string fields; // the attachment's header fields
        std::string listed; // its name in the part line
        const char* hidden;
    } rows[] = {
        {"filename*", "Content-Disposition: attachment; filename*=" + kReportName2231 + "\r\n", kReportName,
         nullptr},
        {"encoded continuations, folded, a character split between two, the last one plain",
         "Content-Disposition: attachment;\r\n filename*0*=UTF-8''%D0%9E%D1;\r\n"
         " filename*1*=%82%D1%87%D1%91%D1%82%202026;\r\n filename*2=\".pdf\"\r\n",
         kReportName, nullptr},
        {"name* on the Content-Type, Latin-1 with a language",
         "Content-Type: application/pdf; name*=iso-8859-1'de'Gr%FC%DFe.pdf\r\n",
         "Gr\xC3\xBC\xC3\x9F"
         "e.pdf",
         nullptr},
        {"plain continuations of name, out of order",
         "Content-Type: application/pdf;\r\n name*1=\"report.pdf\"; name*0=\"Quarterly \"\r\n",
         "Quarterly report.pdf", nullptr},
        {"both forms: the RFC 2231 one holds",
         "Content-Disposition: attachment; filename=\"Otchet 2026.pdf\";\r\n filename*=" + kReportName2231 +
             "\r\n",
         kReportName, "Otchet"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string fields = r.fields;
        // Adds a Content-Type when the row gives none, so every part line names application/pdf.
        if (fields.find("Content-Type") == std::string::npos)
            fields = "Content-Type: application/pdf\r\n" + fields;
        Put(kNewsA, "From: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                    "--b\r\nContent-Type: text/plain\r\n\r\nThe report.\r\n"
                    "--b\r\n" +
                        fields + "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n");
        ASSERT_TRUE(display.ShowCachedArticle("a@x", kNewsA));
        EXPECT_TRUE(host.pane.contains(
            QString::fromUtf8("The report.\r\n[Part: application/pdf, \"" + r.listed + "\", 9 bytes]\r\n")))
            << host.pane.toStdString();
        // When both forms are given, the plain filename must not appear at all.
        if (r.hidden) {
            EXPECT_FALSE(host.pane.contains(QString::fromUtf8(r.hidden))) << host.pane.toStdString();
        }
    }
}

// The charset parameter may itself be written the RFC 2231 way, with a charset and language of its
// own, as continuations, or with percent-encoded characters; each row must decode to the same
// text.
TEST_F(ArticleTest, ACharsetGivenTheRfc2231WayDecodesTheText)
{
    const std::string head = "From: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
    // "Добрый день!" in KOI8-R, as it is and quoted-printable.
    const std::string koi8 = "\xE4\xCF\xC2\xD2\xD9\xCA \xC4\xC5\xCE\xD8!";
    // The same bytes as koi8, written quoted-printable.
    const std::string koi8Qp = "=E4=CF=C2=D2=D9=CA =C4=C5=CE=D8!";
    struct Row
    {
        const char* name;
        std::string article;
    } rows[] = {
        {"charset*", head + "Content-Type: text/plain; charset*=us-ascii'en'KOI8-R\r\n\r\n" + koi8 + "\r\n"},
        {"plain continuations, quoted-printable",
         head +
             "Content-Type: text/plain; charset*0=\"koi\"; charset*1=8-r\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
             koi8Qp + "\r\n"},
        {"the text part of a multipart, an encoded hyphen",
         head +
             "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
             "--b\r\nContent-Type: text/plain; charset*=''KOI8%2DR\r\n\r\n" +
             koi8 + "\r\n--b--\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Put(kNewsA, r.article);
        ASSERT_TRUE(display.ShowCachedArticle("a@x", kNewsA));
        // The text follows the header block's blank line and ends with CR LF in every row, the
        // multipart one included.
        EXPECT_TRUE(
            host.pane.contains(QString::fromUtf8("\r\n\r\n\xD0\x94\xD0\xBE\xD0\xB1\xD1\x80\xD1\x8B\xD0\xB9 "
                                                 "\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C!\r\n")))
            << host.pane.toStdString();
    }
}

// A boundary given as boundary* or as continuations must split the parts exactly as a plain
// boundary would. In the first row "%3D" decodes to '=', giving "----=_Part_42"; the delimiter
// lines then carry two more hyphens.
TEST_F(ArticleTest, ABoundaryGivenTheRfc2231WayOpensTheParts)
{
    const std::string parts =
        "This is a multi-part message in MIME format.\r\n"
        "------=_Part_42\r\nContent-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nSch=C3=B6ne Gr=C3=BC=C3=9Fe\r\n"
        "------=_Part_42\r\nContent-Type: image/png\r\n"
        "Content-Disposition: attachment; filename=photo.png\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
        "------=_Part_42--\r\n";
    struct Row
    {
        const char* name;
        std::string contentType;
    } rows[] = {
        {"boundary*, its '=' encoded", "multipart/mixed; boundary*=us-ascii''----%3D_Part_42"},
        {"plain continuations", "multipart/mixed;\r\n boundary*0=\"----=_Pa\";\r\n boundary*1=\"rt_42\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Put(kNewsA, "From: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: " +
                        r.contentType + "\r\n\r\n" + parts);
        ASSERT_TRUE(display.ShowCachedArticle("a@x", kNewsA));
        EXPECT_TRUE(
            host.pane.contains(QString::fromUtf8("\r\n\r\nSch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                                                 "e\r\n[Part: image/png, \"photo.png\", 8 bytes]\r\n")))
            << host.pane.toStdString();
        // The delimiters, the preamble, the part header fields and the undecoded bytes of either
        // part stay off the pane.
        for (const char* hidden :
             {"=_Part_42\r\n", "multi-part message", "Content-Transfer-Encoding", "=C3", "iVBOR"})
            EXPECT_FALSE(host.pane.contains(QString::fromUtf8(hidden))) << hidden;
    }
}

// Each body is far past the pane's limit and is cut after decoding. The cut must fall between
// whole characters, and the host must get the kArticleCut message exactly once.
TEST_F(ArticleTest, ALongDecodedBodyIsCutWholeCharactersAndSaidSo)
{
    // Bodies far past the pane's limit, whose bytes make the decoded part end inside a character.
    struct Row
    {
        const char* name;
        std::string head, line;
        QChar shown;
    } rows[] = {
        {"base64 of UTF-8",
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n",
         "w7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8\r\n", QChar(0xFC)},
        {"Shift_JIS after one byte", "Content-Type: text/plain; charset=Shift_JIS\r\n\r\na",
         std::string(20 * 2, '\0') + "\r\n", QChar(0x65E5)},
        {"base64 of UTF-8 in the text part of a multipart",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n",
         "w7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8\r\n", QChar(0xFC)},
    };
    // Replaces each pair of NUL bytes with the two bytes of one character, keeping the line's
    // closing CR LF; after the header's single 'a', every pair begins at an odd offset of the
    // body.
    for (size_t i = 0; i < 20; ++i)
        rows[1].line.replace(2 * i, 2, "\x93\xFA"); // U+65E5
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string article = r.head;
        // Repeats the line until the body is about five times the limit; for a 42-byte line that
        // is 5 × kDisplayLimit / 42 copies.
        for (size_t n = 5 * CArticleDisplay::kDisplayLimit / r.line.size(); n > 0; --n)
            article += r.line;
        Put(kNewsA, article);
        host.messages.clear();
        ASSERT_TRUE(display.ShowCachedArticle("a@x", kNewsA));
        EXPECT_TRUE(host.cut);
        EXPECT_EQ(host.messages, std::vector<std::string>{CArticleDisplay::kArticleCut});
        EXPECT_LT(host.pane.toUtf8().size() + 1, static_cast<qsizetype>(CArticleDisplay::kDisplayLimit));
        // More than 100000 copies of the character are shown, so the cut comes near the limit and
        // not far before it.
        EXPECT_GT(host.pane.count(r.shown), 100000);
        EXPECT_FALSE(host.pane.contains(QChar(0xFFFD)));
    }

    // Parts past counting: their list ends at the pane's limit too.
    std::string parts = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    while (parts.size() < 5 * CArticleDisplay::kDisplayLimit)
        parts += "--b\r\n\r\nx\r\n";
    Put(kNewsA, parts);
    ASSERT_TRUE(display.ShowCachedArticle("a@x", kNewsA));
    EXPECT_TRUE(host.cut);
    EXPECT_LT(host.pane.toUtf8().size() + 1, static_cast<qsizetype>(CArticleDisplay::kDisplayLimit));
    EXPECT_GT(host.pane.count(QStringLiteral("[Part: text/plain, 1 byte]")), 10000);
}

// WriteArticleFromCache hands the cached article of the shown hit to the sink in pieces of
// kSavePiece bytes, adding a CR only before bare line feeds.
TEST_F(ArticleTest, WholeArticleIsWrittenInPiecesWithoutDoubledCarriageReturns)
{
    // A CR LF pair split across the 64 KB boundary stays one line end.
    std::string body(CArticleDisplay::kSavePiece - 1, 'a');
    // The 'a' run is one byte short of a piece, so this CR is the last byte of the first piece and
    // its LF the first byte of the second; treating that LF as bare would write "\r\r\n".
    body += "\r\nb\nc\r\n";
    Put(kNewsA, body);
    // The write reads the entry of the article last shown, so the article is shown first.
    display.ShowCachedArticle("a@x", kNewsA);
    std::string out;
    int pieces = 0;
    // The sink returns true for every piece.
    ASSERT_TRUE(display.WriteArticleFromCache([&](std::string_view p) {
        out.append(p);
        ++pieces;
        return true;
    }));
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(out, std::string(CArticleDisplay::kSavePiece - 1, 'a') + "\r\nb\r\nc\r\n");

    // Gone from the cache: false, so the save falls back.
    qs::CUrlCache(cache.Folder()).DeleteEntry(kNewsA);
    std::string error;
    // After the entry is deleted the write returns false and fills the optional error text.
    EXPECT_FALSE(display.WriteArticleFromCache([](std::string_view) { return true; }, &error));
    EXPECT_FALSE(error.empty());
}

// Only the lines before the first blank line count as headers. Names match in any case,
// continuation lines join the line before without its line end, and trailing blanks are trimmed:
// "a long", "\tfolded subject  " becomes "a long\tfolded subject".
TEST_F(ArticleTest, HeadersComeFromTheHeaderBlockOnly)
{
    display.ParseArticleHeaders("X-Posting-Date: wrong\r\n"
                                "from: Ann <ann@example>\r\n"
                                "Subject: a long\r\n"
                                "\tfolded subject  \r\n"
                                "Message-ID: <m1@example>\r\n"
                                "References: <r1@x>\r\n <r2@x>\r\n"
                                "Date: Mon, 1 Jan 2001 00:00:00 +0000\r\n"
                                "\r\n"
                                "Reply-To: quoted@body\r\n"
                                "Newsgroups: in.the.body\r\n");
    const CArticleHeaders& h = display.Headers();
    EXPECT_EQ(h.from, "Ann <ann@example>");
    EXPECT_EQ(h.subject, "a long\tfolded subject");
    EXPECT_EQ(h.messageId, "<m1@example>");
    EXPECT_EQ(h.references, "<r1@x> <r2@x>");
    EXPECT_EQ(h.date, "Mon, 1 Jan 2001 00:00:00 +0000");
    // Reply-To and Newsgroups appear only below the blank line, so both stay empty.
    EXPECT_EQ(h.replyTo, "");
    EXPECT_EQ(h.newsgroups, "");

    // The last line without a line end; a header that is missing stays empty.
    display.ParseArticleHeaders("Newsgroups: a.b\nSubject: last");
    EXPECT_EQ(display.Headers().subject, "last");
    // A second parse leaves no field from the first: Message-ID is missing here and is empty.
    EXPECT_EQ(display.Headers().messageId, "");
}

} // namespace
