#pragma once
// A loopback port that takes connections and never answers: a client connects and then waits for
// a greeting or a reply that does not come. Closed with the object.

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class SilentServer
{
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~SilentServer()
    {
        for (int fd : m_taken)
            ::close(fd);
        ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // Takes the next client's connection, once it came (a minute at most: a guard against a
    // hang), and keeps it silent; the events run meanwhile.
    bool WaitConnected()
    {
        return QTest::qWaitFor(
            [this] {
                pollfd fd{m_fd, POLLIN, 0};
                if (::poll(&fd, 1, 0) != 1)
                    return false;
                m_taken.push_back(::accept(m_fd, nullptr, nullptr));
                return m_taken.back() >= 0;
            },
            60000);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    std::vector<int> m_taken; // connections taken, never answered
    int m_port = 0;
};
