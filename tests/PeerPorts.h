#pragma once
// Loopback ports of the test peers started by tests/peers/start-*.sh.

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qs_test {

inline constexpr int kHttpFixturePort = 38471; // tests/peers/http_fixture.py
inline constexpr int kTinyproxyPort = 38472;   // tests/peers/start-tinyproxy.sh
inline constexpr const char* kProxyUser = "qsuser";
inline constexpr const char* kProxyPassword = "s3cret";

// The fixture server's port; QS_HTTP_FIXTURE_PORT moves it as it moves the start script's.
inline int HttpFixturePort()
{
    const char* port = std::getenv("QS_HTTP_FIXTURE_PORT");
    return port && *port ? std::atoi(port) : kHttpFixturePort;
}

inline std::string FixtureUrl(const std::string& pathAndQuery)
{
    return "http://127.0.0.1:" + std::to_string(HttpFixturePort()) + pathAndQuery;
}

// A mark that no other test process, nor another call in this one, uses. Requests under
// MarkedFixtureUrl(mark, ...) are logged apart, and the fixture's /requests?mark=<mark> gives
// only those: tests beside this one ask the same pages at the same time. Letters, digits and
// dashes only (label included), as it stands in a path.
inline std::string FixtureMark(const std::string& label)
{
    static std::atomic<int> count{0};
    return label + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

inline std::string MarkedFixtureUrl(const std::string& mark, const std::string& pathAndQuery)
{
    return FixtureUrl("/m/" + mark + pathAndQuery);
}

} // namespace qs_test
