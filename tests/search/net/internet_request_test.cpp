/*
 * Tests CInternetRequest at two levels. First, the static helpers (URL splitting, request-target
 * encoding, error names) are checked against fixed tables. Then the RequestTest fixture runs real
 * requests against the fixture server, scripted fake servers and a proxy. The worker reports
 * through the owner callback, which only runs while Qt events are processed, so every wait below
 * pumps the event loop. The callback captures the body, error text and free connection counts at
 * the moment of the done message, then frees the response, so assertions read the captured copies
 * rather than the request.
 */
#include "search/net/InternetRequest.h"

#include "platform/UrlCache.h"
#include "tests/PeerPorts.h"
#include "tests/ThreadBlocked.h"
#include "tests/search/FakeCoreServices.h"
#include "tests/search/FakeLineServer.h"

#include <QByteArray>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using qs_test::FixtureUrl;

namespace {

// QCoreApplication keeps references to argc and argv for its whole life, so they are statics; the
// application is created once and never deleted, so every test in the process shares it.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "internet_request_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Done messages are only delivered while events are processed, so this pumps the loop in slices of
// up to 20 ms. The predicate is evaluated once more at the end, so a condition that turns true
// right at the deadline still counts as met.
template <class Pred> bool SpinUntil(Pred pred, std::chrono::milliseconds limit = 10s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// Repeats the alphabet and trims it to n bytes; for n = 30 the result is the whole alphabet
// followed by "abcd". Sized bodies in the tests below are compared against it.
std::string Pattern(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "abcdefghijklmnopqrstuvwxyz";
    s.resize(n);
    return s;
}

// An owner as the engine or the main frame would be: it counts done messages and keeps what
// the request delivered when the message came.
class RequestTest : public ::testing::Test
{
protected:
    // Each test gets its own mkdtemp home, so cache entries written by one test cannot answer
    // another.
    void SetUp() override
    {
        App();
        char tmpl[] = "/tmp/qs-request-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_home = std::string(tmpl) + "/";
        m_services = std::make_unique<FakeCoreServices>(m_home);
        m_request.SetServices(m_services.get());
        // The handler must copy the response and error text before FreeResponse, because the
        // response is gone afterwards; this is why HasResponse reads false once a run is over.
        m_request.SetNotifyWindow(&m_owner, [this](int lParam) {
            ++m_done;
            m_lParam = lParam;
            m_body = m_request.GetResponse();
            m_errorText = m_request.GetErrorText();
            // Records the free counts seen inside the done message; 4 there means the request had
            // already returned its connection count.
            m_freeCountsAtDone = m_services->semaphore.Available();
            m_request.FreeResponse();
        });
        // Saving m_done with each hint shows whether the hint arrived before the done message of
        // its own request.
        m_request.SetProxyHintHandler([this](const std::string& text) {
            m_hints.push_back(text);
            m_doneAtHint.push_back(m_done);
        });
    }
    void TearDown() override { std::filesystem::remove_all(m_home); }

    // Starts one request and waits for its done message; fails the test on a second one.
    int Run(const std::string& url, bool noCacheWrite = true)
    {
        // Only a rise above this snapshot counts, because m_done accumulates across runs in one
        // test.
        int before = m_done;
        m_request.StartRequest(url, noCacheWrite);
        EXPECT_TRUE(SpinUntil([&] { return m_done > before; })) << "no done message for " << url;
        // The predicate is never true, so this simply pumps events for 50 ms, giving a stray
        // second done message time to arrive so the next check can catch it.
        SpinUntil([] { return false; }, 50ms);
        EXPECT_EQ(m_done, before + 1) << "more than one done message for " << url;
        return m_lParam;
    }

    void UseProxy(const std::string& credentials)
    {
        m_request.SetAccessType(INTERNET_OPEN_TYPE_PROXY);
        m_request.SetProxy("127.0.0.1:" + std::to_string(qs_test::kTinyproxyPort));
        m_request.SetProxyAuth(!credentials.empty(), credentials);
    }

    // Builds the base64 form of "user:password"; for example, "a:b" becomes "YTpi".
    static std::string Credentials(const std::string& user, const std::string& password)
    {
        return QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
    }

    std::string m_home;
    std::unique_ptr<FakeCoreServices> m_services;
    QObject m_owner;
    CInternetRequest m_request;
    int m_done = 0;
    // Starts at -1 so a run that never got a done message can be told apart from a reported 0 or
    // 1.
    int m_lParam = -1;
    std::string m_body;
    std::string m_errorText;
    int m_freeCountsAtDone = -1;
    std::vector<std::string> m_hints;
    std::vector<int> m_doneAtHint;
};

} // namespace

// Error 0 means the URL was accepted. On any error the parts keep their defaults: empty host, port
// 80 and empty object. The rows show that host case is kept, IPv6 brackets stay in the host, the
// fragment is dropped and a bare query gets a leading "/". Only http is accepted; other schemes
// give 12006. Missing parts, an empty, zero, out-of-range or non-numeric port, user info, a blank
// in the host and an unclosed bracket all give 12005.
TEST(InternetRequestUrl, SplitTable)
{
    struct Row
    {
        const char* url;
        int error;
        const char* host;
        int port;
        const char* object;
    };
    const Row rows[] = {
        {"http://example.com", 0, "example.com", 80, ""},
        {"http://example.com/", 0, "example.com", 80, "/"},
        {"HTTP://Example.COM:8080/a/b?q=1&r=2#frag", 0, "Example.COM", 8080, "/a/b?q=1&r=2"},
        {"http://example.com?q=x", 0, "example.com", 80, "/?q=x"},
        {"http://127.0.0.1:38471/page/x", 0, "127.0.0.1", 38471, "/page/x"},
        {"http://[::1]:8080/x", 0, "[::1]", 8080, "/x"},
        {"http://h/msg@abc%40x/", 0, "h", 80, "/msg@abc%40x/"},
        {"https://example.com/", 12006, "", 80, ""},
        {"ftp://example.com/", 12006, "", 80, ""},
        {"news://server/id@host", 12006, "", 80, ""},
        {"example.com/path", 12005, "", 80, ""},
        {"", 12005, "", 80, ""},
        {"http://", 12005, "", 80, ""},
        {"http:///path", 12005, "", 80, ""},
        {"http:example.com", 12005, "", 80, ""},
        {"http://:80/", 12005, "", 80, ""},
        {"http://h:/", 12005, "", 80, ""},
        {"http://h:0/", 12005, "", 80, ""},
        {"http://h:65536/", 12005, "", 80, ""},
        {"http://h:8a/", 12005, "", 80, ""},
        {"http://user:pw@h/", 12005, "", 80, ""},
        {"http://h h/", 12005, "", 80, ""},
        {"http://[::1/", 12005, "", 80, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        // A fresh parts value for each row, so a failing row shows the defaults rather than values
        // left over from the previous row.
        InternetUrlParts parts;
        EXPECT_EQ(CInternetRequest::SplitUrl(row.url, parts), row.error);
        EXPECT_EQ(parts.host, row.host);
        EXPECT_EQ(parts.port, row.port);
        EXPECT_EQ(parts.object, row.object);
    }
}

// Valid escapes and the characters + & ? pass through unchanged. Blanks, control bytes, quotes,
// non-ASCII bytes and unsafe punctuation become uppercase %XX. A '%' not followed by two hex
// digits is itself encoded, so "/x%4" becomes "/x%254".
TEST(InternetRequestUrl, RequestTargetEncoding)
{
    const std::pair<std::string, std::string> rows[] = {
        {"/a/b?q=x+y&r=%41", "/a/b?q=x+y&r=%41"},  // already valid: unchanged
        {"/a b\t?q=\"x\"", "/a%20b%09?q=%22x%22"}, // blanks, controls, quotes
        {"/\xc3\xa9t\xc3\xa9", "/%C3%A9t%C3%A9"},  // UTF-8 bytes
        {"/100%/x%4", "/100%25/x%254"},            // a lone '%' becomes an escape
        {"/{x}|<y>^`\\", "/%7Bx%7D%7C%3Cy%3E%5E%60%5C"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(CInternetRequest::EncodeRequestTarget(in), out) << in;
}

// Texts are compared verbatim. A code without a name, such as 12035 even though it lies among
// named codes, yields nullptr rather than an empty string.
TEST(InternetRequestErrors, NamesAndTexts)
{
    CInternetRequest request;
    EXPECT_STREQ(CInternetRequest::ErrorName(2), "URL Not Found In OffLine Cache");
    EXPECT_STREQ(CInternetRequest::ErrorName(6), "Session Reset");
    EXPECT_STREQ(CInternetRequest::ErrorName(12029), "Cannot Connect");
    EXPECT_STREQ(CInternetRequest::ErrorName(12043), "Post is Non Secure");
    EXPECT_STREQ(CInternetRequest::ErrorName(12044), "Clinet Auth Cert Needed");
    EXPECT_STREQ(CInternetRequest::ErrorName(12159), "TCP/IP Not Installed");
    EXPECT_STREQ(CInternetRequest::ErrorName(12160), "HTTP Not Redirected");
    EXPECT_EQ(CInternetRequest::ErrorName(12035), nullptr);
    EXPECT_EQ(CInternetRequest::ErrorName(12345), nullptr);
}

// A success is logged at level 3, both the URL and the status line.
TEST_F(RequestTest, PageIsDeliveredAndLogged)
{
    const std::string url = FixtureUrl("/page/hello.txt");
    EXPECT_EQ(Run(url), 0);
    EXPECT_EQ(m_body, "Hello from the fixture server.\n");
    EXPECT_EQ(m_request.GetHost(), "127.0.0.1");
    EXPECT_EQ(m_request.GetObject(), "/page/hello.txt");
    EXPECT_TRUE(m_services->Logged(3, url));
    EXPECT_TRUE(m_services->Logged(3, "HTTP Status-Code: 200"));
    // The count is back before the owner hears of the end.
    EXPECT_EQ(m_freeCountsAtDone, 4);
    EXPECT_FALSE(m_request.HasResponse()); // freed by the handler
}

// lParam 1 marks a failure, and a failed run delivers an empty body. Library failures read "Error
// N (Name)", while refusing HTTP statuses read "HTTP Status-Code: N". The 100000-byte row shows
// that no 64 KB limit applies by default.
TEST_F(RequestTest, ReplyCases)
{
    struct Row
    {
        const char* path;
        int lParam;
        size_t bodySize;
        const char* errorText;
    };
    const Row rows[] = {
        {"/body/none?size=100000", 0, 100000, nullptr}, // whole, not cut at 64 KB
        {"/body/zero", 0, 0, nullptr},
        {"/body/larger?size=1000", 1, 0, "Error 12030 (Connection Aborted)"},
        {"/body/garbage?size=1000", 1, 0, "Error 12152 (HTTP Invalid Server Response)"},
        {"/status/404", 1, 0, "HTTP Status-Code: 404"},
        {"/status/503", 1, 0, "HTTP Status-Code: 503"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(Run(FixtureUrl(row.path)), row.lParam);
        EXPECT_EQ(m_body.size(), row.bodySize);
        if (row.bodySize) {
            EXPECT_EQ(m_body, Pattern(row.bodySize));
        }
        if (row.errorText) {
            EXPECT_EQ(m_errorText, row.errorText);
        }
    }
    // Besides the level-3 trace, a refusing status is also logged at level 1.
    EXPECT_TRUE(m_services->Logged(1, "HTTP Status-Code: 404"));

    // A reply over the cap is delivered cut, with a warning.
    m_request.SetMaxBodyBytes(50000);
    const std::string url = FixtureUrl("/body/none?size=100000");
    EXPECT_EQ(Run(url), 0);
    EXPECT_EQ(m_body, Pattern(50000));
    EXPECT_TRUE(m_services->Logged(2, "Reply of " + url + " cut at 50000 bytes"));
}

TEST_F(RequestTest, BadUrlsFailAtOnceWithOneMessage)
{
    // Unsupported schemes and malformed URLs fail before any connection, each with exactly one
    // done message; Run checks that there is only one.
    EXPECT_EQ(Run("https://127.0.0.1/"), 1);
    EXPECT_EQ(m_errorText, "Error 12006 (Unrecognized Scheme)");
    EXPECT_EQ(Run("http:///nohost"), 1);
    EXPECT_EQ(m_errorText, "Error 12005 (Invalid URL)");
    // Nothing listens on port 1, so the connection is refused, giving 12029.
    EXPECT_EQ(Run("http://127.0.0.1:1/"), 1);
    EXPECT_EQ(m_errorText, "Error 12029 (Cannot Connect)");
    // The next request starts with a clean error.
    EXPECT_EQ(Run(FixtureUrl("/page/hello.txt")), 0);
    // After a success, GetLastError reads 0, so an earlier failure does not carry over to the next
    // request.
    EXPECT_EQ(m_request.GetLastError(), 0);
}

TEST_F(RequestTest, RequestsAreHttp10AndAReplyWithoutAStatusIsAnInvalidResponse)
{
    // No status line (an HTTP/0.9 reply), or a status code that is not a number: the server's
    // reply is at fault, not the scheme of the URL.
    for (const char* reply : {"hello there", "HTTP/1.0 abc Weird", "HTTP/1.1 2x0 OK"}) {
        SCOPED_TRACE(reply);
        FakeLineServer fake;
        // The script expects a request line ending in HTTP/1.0, then answers with the raw reply
        // and closes. Finish returning an empty string is taken to mean the script ran as written.
        ASSERT_TRUE(fake.Start({"<~ GET /page HTTP/1\\.0", "<... ", std::string("> ") + reply, "close"}));
        EXPECT_EQ(Run("http://127.0.0.1:" + std::to_string(fake.Port()) + "/page"), 1);
        EXPECT_EQ(m_errorText, "Error 12152 (HTTP Invalid Server Response)");
        EXPECT_EQ(fake.Finish(), "");
    }
}

// Each row is one scripted server run. Two Content-Length values that differ fail whichever comes
// first. The same value repeated, with different header-name case and spacing, is accepted. A
// redirect's own length does not carry over to the reply it leads to. A gzip body is decoded,
// while an unknown coding fails.
TEST_F(RequestTest, FramingThatDisagreesFailsAndACodedBodyIsDecoded)
{
    // Replies of the scripted fake (tests/peers/fake_http.py), one a connection; "\\r\\n" as the
    // script writes it.
    const std::string body = Pattern(500);
    struct Row
    {
        const char* name;
        std::vector<std::string> replies;
        int lParam;
        const char* errorText;
    };
    const Row rows[] = {
        // RFC 9112 section 6.3: Content-Length values that differ leave the length unknown.
        {"two lengths",
         {"HTTP/1.0 200 OK\\r\\nContent-Length: 500\\r\\nContent-Length: 60\\r\\n\\r\\n" + body},
         1,
         "Error 12152 (HTTP Invalid Server Response)"},
        {"two lengths, the cut one first",
         {"HTTP/1.0 200 OK\\r\\nContent-Length: 60\\r\\nContent-Length: 500\\r\\n\\r\\n" + body},
         1,
         "Error 12152 (HTTP Invalid Server Response)"},
        {"the same length twice",
         {"HTTP/1.0 200 OK\\r\\nContent-Length: 500\\r\\ncontent-length:500\\r\\n\\r\\n" + body},
         0,
         nullptr},
        // Each reply of a redirect frames itself.
        {"redirect, then another length",
         {"HTTP/1.0 302 Found\\r\\nLocation: /next\\r\\nContent-Length: 5\\r\\n\\r\\nmoved",
          "HTTP/1.0 200 OK\\r\\nContent-Length: 500\\r\\n\\r\\n" + body},
         0,
         nullptr},
        // A request without Accept-Encoding takes any coding (RFC 9110 section 12.5.3).
        {"gzip", {"gzip HTTP/1.0 200 OK\\r\\nContent-Encoding: gzip\\r\\n\\r\\n" + body}, 0, nullptr},
        {"a coding nobody knows",
         {"HTTP/1.0 200 OK\\r\\nContent-Encoding: x-squash\\r\\n\\r\\n" + body},
         1,
         "Error 12152 (HTTP Invalid Server Response)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeLineServer fake("fake_http.py");
        ASSERT_TRUE(fake.Start(row.replies));
        // The '@' characters sit in the path, which SplitTable shows is kept as part of the object
        // rather than read as user info.
        EXPECT_EQ(Run("http://127.0.0.1:" + std::to_string(fake.Port()) + "/a/plain@msg@1"), row.lParam);
        if (row.errorText) {
            EXPECT_EQ(m_errorText, row.errorText);
        } else {
            EXPECT_EQ(m_body, body);
        }
        EXPECT_EQ(fake.Finish(), "");
    }
}

TEST_F(RequestTest, TargetIsEncodedOnTheWire)
{
    // The fixture answers 200 only for the query strings listed beside the page.
    EXPECT_EQ(Run(FixtureUrl("/page/query-check.txt?q=a b&r=\xc3\xa9")), 0);
    EXPECT_EQ(m_body, "The query string was the one expected.\n");
    EXPECT_EQ(Run(FixtureUrl("/page/query-check.txt?q=other")), 1);
    EXPECT_EQ(m_errorText, "HTTP Status-Code: 400");
}

TEST_F(RequestTest, ProxyRoadWithoutAProxyHostFails)
{
    m_request.SetAccessType(INTERNET_OPEN_TYPE_PROXY);
    // A proxy string with only a port is rejected with 12033; the request does not fall back to a
    // direct connection.
    m_request.SetProxy(":8080");
    EXPECT_EQ(Run(FixtureUrl("/page/hello.txt")), 1);
    EXPECT_EQ(m_errorText, "Error 12033 (Invalid Proxy Request)");
}

TEST_F(RequestTest, AbortDuringSlowBody)
{
    m_request.StartRequest(FixtureUrl("/slow?size=65536&delay=0.2"), true);
    // Aborted while it talks to the server (it holds a connection count then).
    ASSERT_TRUE(SpinUntil([&] { return m_services->semaphore.Available() == 3; }, 60s));
    auto start = std::chrono::steady_clock::now();
    m_request.CloseSession();
    ASSERT_TRUE(SpinUntil([&] { return m_done == 1; }, 60s));
    // The abort must cut the read short instead of waiting out the whole slow body. The error is
    // Session Reset, and the count comes back before the done message.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s); // the whole body takes 13 s
    EXPECT_EQ(m_lParam, 1);
    EXPECT_EQ(m_errorText, "Error 6 (Session Reset)");
    EXPECT_EQ(m_freeCountsAtDone, 4);
}

TEST_F(RequestTest, AbortWhileWaitingForTheSemaphore)
{
    // Every count is taken by other connections.
    std::vector<std::unique_ptr<qs::SemaphoreHold>> others;
    // All four counts are taken up front, so the worker can only block waiting for one.
    for (int i = 0; i < 4; ++i)
        others.push_back(std::make_unique<qs::SemaphoreHold>(m_services->semaphore, nullptr));
    const std::set<pid_t> threads = qs_test::ThreadIds();
    m_request.StartRequest(FixtureUrl("/page/hello.txt"), true);
    // Its worker waits for a count.
    EXPECT_NE(qs_test::WaitUntilANewThreadBlocksIn(threads, {SYS_futex}), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_done, 0); // still waiting
    m_request.CloseSession();
    ASSERT_TRUE(SpinUntil([&] { return m_done == 1; }, 60s));
    EXPECT_EQ(m_lParam, 1);
    EXPECT_EQ(m_errorText, "Error 6 (Session Reset)");
    // The worker never got a count, so none came back. Releasing the outside holds restores 4,
    // which shows the aborted wait took nothing.
    EXPECT_EQ(m_freeCountsAtDone, 0); // took none, gave none back
    others.clear();
    EXPECT_EQ(m_services->semaphore.Available(), 4);
}

TEST_F(RequestTest, OfflineHitAndMiss)
{
    // An article page fetched online with the persistent flag lands in the cache, sticky.
    const std::string url = FixtureUrl("/page/hello.txt");
    // Persistent together with noCacheWrite false stores the page as a Sticky entry.
    m_request.SetPersistent(true);
    ASSERT_EQ(Run(url, /*noCacheWrite=*/false), 0);
    qs::CUrlCache cache(qs::CUrlCache::FolderFor(m_home));
    auto entry = cache.RetrieveStream(url);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Type(), qs::CacheEntryType::Sticky);
    EXPECT_EQ(entry->ReadAll(), "Hello from the fixture server.\n");

    // Offline: the cache answers, no server is asked (nothing listens on port 1).
    ASSERT_TRUE(cache.Store("http://127.0.0.1:1/cached", "from the cache", qs::CacheEntryType::Normal));
    m_request.SetOffline(true);
    // The session is closed between the online and offline runs.
    m_request.CloseSession();
    EXPECT_EQ(Run("http://127.0.0.1:1/cached"), 0);
    EXPECT_EQ(m_body, "from the cache");
    EXPECT_EQ(Run(url), 0);
    EXPECT_EQ(m_body, "Hello from the fixture server.\n");
    // An offline miss fails with error 2 rather than trying the network.
    EXPECT_EQ(Run("http://127.0.0.1:1/missing"), 1);
    EXPECT_EQ(m_errorText, "Error 2 (URL Not Found In OffLine Cache)");
}

TEST_F(RequestTest, ResultPagesNeverEnterTheCache)
{
    const std::string url = FixtureUrl("/page/hello.txt?nocache");
    ASSERT_EQ(Run(url, /*noCacheWrite=*/true), 0);
    qs::CUrlCache cache(qs::CUrlCache::FolderFor(m_home));
    EXPECT_FALSE(cache.Contains(url));
    // A failed page is not cached either.
    ASSERT_EQ(Run(FixtureUrl("/status/404"), false), 1);
    EXPECT_FALSE(cache.Contains(FixtureUrl("/status/404")));
}

TEST_F(RequestTest, ProxyRoad)
{
    const std::string good = Credentials(qs_test::kProxyUser, qs_test::kProxyPassword);
    struct Row
    {
        const char* name;
        bool proxy;
        bool enable;
        std::string credentials;
        int lParam;
        const char* errorText;
    };
    // Rows run in order and share one request, so each row sets access type and credentials again.
    // Only rows 2 and 3 are refused: without enabled credentials the proxy answers 407, with a
    // wrong password 401. Direct access with credentials enabled still succeeds.
    const Row rows[] = {
        {"proxy with credentials", true, true, good, 0, nullptr},
        {"proxy, credentials not enabled", true, false, good, 1, "HTTP Status-Code: 407"},
        {"proxy, wrong password", true, true, Credentials(qs_test::kProxyUser, "nope"), 1,
         "HTTP Status-Code: 401"},
        {"direct with credentials enabled", false, true, good, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.proxy) {
            m_request.SetAccessType(INTERNET_OPEN_TYPE_PROXY);
            m_request.SetProxy("127.0.0.1:" + std::to_string(qs_test::kTinyproxyPort));
        } else {
            m_request.SetAccessType(INTERNET_OPEN_TYPE_DIRECT);
        }
        m_request.SetProxyAuth(row.enable, row.credentials);
        EXPECT_EQ(Run(FixtureUrl("/echo")), row.lParam);
        if (row.lParam == 0) {
            EXPECT_NE(m_body.find("GET /echo"), std::string::npos);
            // The echoed request must not contain an authorization header, through the proxy or
            // direct.
            EXPECT_EQ(QByteArray::fromStdString(m_body).toLower().indexOf("authorization"), -1) << m_body;
        } else {
            EXPECT_EQ(m_errorText, row.errorText);
        }
    }
    // Each refusal hinted the user once, on the owner's thread, before the done message.
    ASSERT_EQ(m_hints.size(), 2u);
    EXPECT_EQ(m_hints[0], CInternetRequest::kProxyHint407);
    EXPECT_EQ(m_hints[1], CInternetRequest::kProxyHint401);
    // Row 2's hint saw one done message (row 1's), and row 3's saw two. So each hint came before
    // the done message of its own row.
    EXPECT_EQ(m_doneAtHint, (std::vector<int>{1, 2})); // rows 2 and 3, each before its own message

    // The same refusal again does not hint again.
    m_request.SetAccessType(INTERNET_OPEN_TYPE_PROXY);
    m_request.SetProxyAuth(false, good);
    EXPECT_EQ(Run(FixtureUrl("/echo")), 1);
    EXPECT_EQ(m_hints.size(), 2u);
}

TEST_F(RequestTest, OwnerGoneBeforeTheReply)
{
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    // The callback is bound to a separate owner that is destroyed while the reply is still
    // arriving.
    m_request.SetNotifyWindow(owner.get(), [&](int) { ++calls; });
    const std::set<pid_t> threads = qs_test::ThreadIds();
    m_request.StartRequest(FixtureUrl("/slow?size=4096&delay=0.1"), true);
    const std::set<pid_t> worker = qs_test::NewThreads(threads);
    owner.reset();
    // The worker ends once it has posted its report; whatever it posted is handled here.
    ASSERT_TRUE(qs_test::WaitUntilEnded(worker));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    // No callback runs once its owner is gone, yet the worker still read all 4096 bytes.
    EXPECT_EQ(m_request.GetBytesRead(), 4096u); // the reply came whole, to no one
}

TEST(InternetRequestLifetime, DestroyedWhileRunning)
{
    App();
    // This request gets its own services with four counts, so the availability checks below see
    // only this request.
    FakeCoreServices services(FakeCoreServices().appDirectory, 4); // with a connection count of its own
    QObject owner;
    auto start = std::chrono::steady_clock::now();
    {
        CInternetRequest request;
        request.SetServices(&services);
        request.SetNotifyWindow(&owner, [](int) {});
        request.StartRequest(FixtureUrl("/slow?size=65536&delay=0.2"), true);
        // Destroyed while it talks to the server (it holds a connection count then).
        ASSERT_TRUE(SpinUntil([&] { return services.semaphore.Available() == 3; }, 60s));
        start = std::chrono::steady_clock::now();
    }                                                        // aborts and joins the worker
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s); // the whole body takes 13 s
    EXPECT_EQ(services.semaphore.Available(), 4);
    // Any report posted before destruction is processed here, after the request is gone.
    QCoreApplication::processEvents(); // the late done call, if any, must not crash
}
