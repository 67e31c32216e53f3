#pragma once
// Loopback ports of the test peers started by tests/peers/start-*.sh.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

// A token that no earlier run, no other test process and no earlier call of this one used:
// letters, digits and dashes (prefix included), so that it may stand in a path. Tests put it in
// what they send where peers that outlive them keep it: the fixture server's marked log (requests
// under MarkedFixtureUrl(token, ...), read back with FixtureRequests(token)), the mail sink's
// folder, the news server's groups. The process id alone would not do: ids come round again
// while those peers run.
inline std::string UniqueToken(const std::string& prefix)
{
    static std::atomic<int> count{0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(ms.count()) + "-" +
           std::to_string(++count);
}

inline std::string MarkedFixtureUrl(const std::string& mark, const std::string& pathAndQuery)
{
    return FixtureUrl("/m/" + mark + pathAndQuery);
}

// The request lines the fixture server logged under `mark`, oldest first; empty when it could not
// be asked. A plain blocking exchange, so that a test may ask from any thread.
inline std::vector<std::string> FixtureRequests(const std::string& mark)
{
    std::string reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(HttpFixturePort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string ask = "GET /requests?mark=" + mark + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) // it closes once answered
                reply.append(buffer, static_cast<size_t>(n));
        }
    }
    if (fd >= 0)
        ::close(fd);
    std::vector<std::string> lines;
    const size_t body = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos)
        return lines;
    std::istringstream in(reply.substr(body + 4));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace qs_test
