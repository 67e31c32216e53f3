#include "platform/HttpTransfer.h"
#include "tests/HandleLimit.h"
#include "tests/PeerPorts.h"
#include "tests/ThreadBlocked.h"
#include "tests/search/FakeLineServer.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <netdb.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using qs_test::FixtureUrl;

namespace {

std::string Pattern(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "abcdefghijklmnopqrstuvwxyz";
    s.resize(n);
    return s;
}

qs::HttpTransferResult Fetch(const std::string& pathAndQuery, qs::HttpTransferOptions options = {})
{
    options.url = FixtureUrl(pathAndQuery);
    qs::CHttpSession session;
    return session.Get(options);
}

std::string ProxyAuth(const std::string& user, const std::string& password)
{
    return QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

} // namespace

TEST(HttpTransfer, ContentLengthCases)
{
    struct Row
    {
        const char* mode;
        int error;
        size_t bodySize;
    };
    const Row rows[] = {
        {"exact", qs::kHttpOk, 100000},
        {"zero", qs::kHttpOk, 0},
        {"none", qs::kHttpOk, 100000}, // read to the close, nothing cut at 64 KB
        {"larger", qs::kHttpConnectionAborted, 0},
        {"negative", qs::kHttpInvalidServerResponse, 0},
        {"garbage", qs::kHttpInvalidServerResponse, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        auto r = Fetch(std::string("/body/") + row.mode + "?size=100000");
        EXPECT_EQ(r.error, row.error) << r.detail;
        EXPECT_EQ(r.body.size(), row.bodySize);
        if (row.bodySize) {
            EXPECT_EQ(r.body, Pattern(row.bodySize));
        }
        EXPECT_FALSE(r.bodyCapped);
    }
}

TEST(HttpTransfer, StatusIsReportedWithItsBody)
{
    auto r = Fetch("/status/404");
    EXPECT_EQ(r.error, qs::kHttpOk);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "status 404");
    r = Fetch("/page/hello.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Hello from the fixture server.\n");
}

TEST(HttpTransfer, BodyCapKeepsTheFirstBytes)
{
    qs::HttpTransferOptions options;
    options.maxBodyBytes = 50000;
    for (const char* mode : {"none", "exact"}) {
        auto r = Fetch(std::string("/body/") + mode + "?size=100000", options);
        EXPECT_EQ(r.error, qs::kHttpOk) << mode;
        EXPECT_TRUE(r.bodyCapped) << mode;
        EXPECT_EQ(r.body, Pattern(50000)) << mode;
    }
}

TEST(HttpTransfer, RedirectsAreFollowedAndBounded)
{
    auto r = Fetch("/redirect?count=3");
    EXPECT_EQ(r.error, qs::kHttpOk);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Hello from the fixture server.\n");

    r = Fetch("/redirect?loop=1");
    EXPECT_EQ(r.error, qs::kHttpRedirectFailed);

    r = Fetch("/redirect?to=ftp://127.0.0.1/x");
    EXPECT_EQ(r.error, qs::kHttpRedirectFailed);
}

TEST(HttpTransfer, ConnectFailureAndTimeout)
{
    qs::CHttpSession session;
    qs::HttpTransferOptions options;
    options.url = "http://127.0.0.1:1/"; // nothing listens on port 1
    EXPECT_EQ(session.Get(options).error, qs::kHttpCannotConnect);

    options.url = FixtureUrl("/hang?delay=20");
    options.transferTimeoutSeconds = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Get(options).error, qs::kHttpTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s); // at the time-out, not when the server gives up
}

// With no handle free libcurl can make neither its socket nor, for a host name it looks up
// itself, its resolver's: the transfer fails as out of handles with the system's reason, never
// as a name that does not resolve or a server that cannot be reached. A lookup that could not be
// made says nothing of the name, so a name that resolves nowhere is out of handles too (libcurl
// answers "localhost" itself, and this machine's name may not resolve); with handles, it is told
// as a name that does not resolve.
TEST(HttpTransfer, NoHandleLeftIsToldWithTheSystemsReason)
{
    struct Row
    {
        std::string host;
        std::string proxy;
        int withHandles;
    };
    std::vector<Row> rows = {
        {"127.0.0.1", "", qs::kHttpOk},
        {"localhost", "", qs::kHttpOk},
        {"no-such-host.invalid", "", qs::kHttpNameNotResolved},
        {"127.0.0.1", "no-such-proxy.invalid:3128", qs::kHttpNameNotResolved},
    };
    char name[256] = "";
    addrinfo* found = nullptr;
    // This machine's own name, when the resolver finds it (from /etc/hosts, as a rule).
    if (::gethostname(name, sizeof name - 1) == 0 && ::getaddrinfo(name, nullptr, nullptr, &found) == 0) {
        ::freeaddrinfo(found);
        rows.push_back({name, "", qs::kHttpOk});
    }
    const std::string fixture = FixtureUrl("/body/exact?size=10");
    const std::string portAndPath = fixture.substr(fixture.find(':', 7));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host + (row.proxy.empty() ? "" : " through " + row.proxy));
        qs::HttpTransferOptions options;
        options.url = "http://" + row.host + portAndPath;
        options.proxy = row.proxy;
        qs::CHttpSession session;
        qs::HttpTransferResult r;
        {
            HandleLimit none(0);
            r = session.Get(options);
        }
        EXPECT_EQ(r.error, qs::kHttpOutOfHandles) << r.detail;
        EXPECT_NE(r.detail.find("Too many open files"), std::string::npos) << r.detail;
        // With handles the same session goes on.
        r = session.Get(options);
        EXPECT_EQ(r.error, row.withHandles) << r.detail;
    }
}

TEST(HttpTransfer, AbortDuringSlowBody)
{
    // The server sends the head and the first kilobyte of a body of 64, then nothing more: the
    // abort comes once the transfer has taken what came and waits for the rest.
    FakeLineServer fake("fake_http.py");
    ASSERT_TRUE(fake.Start({"part HTTP/1.1 200 OK\\r\\nContent-Length: 65536\\r\\n\\r\\n" + Pattern(1024)}));
    std::atomic<bool> abort{false};
    qs::HttpTransferOptions options;
    options.abort = &abort;
    options.url = "http://127.0.0.1:" + std::to_string(fake.Port()) + "/slow";
    std::atomic<pid_t> fetcher{0};
    qs::HttpTransferResult r;
    std::thread worker([&] {
        fetcher = ::gettid();
        qs::CHttpSession session;
        r = session.Get(options);
    });
    EXPECT_TRUE(fake.WaitPrinted("SENT"));
    while (fetcher == 0)
        std::this_thread::yield();
    EXPECT_TRUE(qs_test::WaitUntilBlockedIn(fetcher, {SYS_poll, SYS_ppoll}));
    const auto start = std::chrono::steady_clock::now();
    abort = true;
    worker.join();
    EXPECT_EQ(r.error, qs::kHttpAborted);
    EXPECT_TRUE(r.body.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s); // not at the stall time-out (a minute)
    EXPECT_EQ(fake.Finish(), "");
}

TEST(HttpTransfer, ProxyCredentialsGoOnlyToTheProxy)
{
    const std::string proxy = "127.0.0.1:" + std::to_string(qs_test::kTinyproxyPort);
    const std::string good = ProxyAuth(qs_test::kProxyUser, qs_test::kProxyPassword);
    struct Row
    {
        const char* name;
        std::string proxy;
        std::string auth;
        int status;
    };
    const Row rows[] = {
        {"proxy, right credentials", proxy, good, 200},
        {"proxy, no credentials", proxy, "", 407},
        {"proxy, wrong password", proxy, ProxyAuth(qs_test::kProxyUser, "nope"), 401}, // tinyproxy's answer
        {"proxy, credentials not base64", proxy, "!!!", 407},
        {"direct, credentials ignored", "", good, 200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qs::HttpTransferOptions options;
        options.proxy = row.proxy;
        options.proxyAuthBase64 = row.auth;
        auto r = Fetch("/echo", options);
        ASSERT_EQ(r.error, qs::kHttpOk) << r.detail;
        EXPECT_EQ(r.status, row.status);
        if (r.status == 200) {
            EXPECT_NE(r.body.find("GET /echo"), std::string::npos) << r.body;
            // The origin server sees neither header, whatever the road.
            EXPECT_EQ(QByteArray::fromStdString(r.body).toLower().indexOf("authorization"), -1) << r.body;
        }
    }
}

TEST(HttpTransfer, EnvironmentProxyIsNotUsed)
{
    // The program's own proxy setting decides the road, not the process environment.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    auto r = Fetch("/page/hello.txt");
    unsetenv("http_proxy");
    EXPECT_EQ(r.error, qs::kHttpOk) << r.detail;
    EXPECT_EQ(r.status, 200);
}
