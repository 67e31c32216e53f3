#pragma once
// A fixture HTTP server (tests/peers/http_fixture.py) of this source tree on a free loopback
// port, for tests whose routes are new: the shared one on the fixed port may serve another
// checkout's pages. Stopped with the object.

#include <QProcess>
#include <QString>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class OwnFixtureServer
{
public:
    bool Start()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        ::close(fd);
        if (!bound)
            return false;
        m_port = ntohs(a.sin_port);
        m_process.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(QS_SOURCE_DIR "/tests/peers/http_fixture.py"), QString::number(m_port)});
        if (!m_process.waitForStarted(5000))
            return false;
        return QTest::qWaitFor([this] { return Answers(); }, 10000);
    }
    ~OwnFixtureServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    bool Answers() const
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    QProcess m_process;
    int m_port = 0;
};
