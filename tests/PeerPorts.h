#pragma once
// Loopback ports of the test peers started by tests/peers/start-*.sh.

#include <string>

namespace qs_test {

inline constexpr int kHttpFixturePort = 38471; // tests/peers/http_fixture.py
inline constexpr int kTinyproxyPort = 38472;   // tests/peers/start-tinyproxy.sh
inline constexpr const char* kProxyUser = "qsuser";
inline constexpr const char* kProxyPassword = "s3cret";

inline std::string FixtureUrl(const std::string& pathAndQuery)
{
    return "http://127.0.0.1:" + std::to_string(kHttpFixturePort) + pathAndQuery;
}

} // namespace qs_test
