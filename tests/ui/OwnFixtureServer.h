#pragma once
// A fixture HTTP server (tests/peers/http_fixture.py) of this source tree on a free loopback
// port, for tests whose routes are new: the shared one on the fixed port may serve another
// checkout's pages. Stopped with the object.

#include <QProcess>
#include <QString>
#include <QTest>

#include <string>

class OwnFixtureServer
{
public:
    bool Start()
    {
        // The server takes a free port itself and names it once it listens: a port picked here and
        // freed for it could be taken by another test's server in between.
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(QS_SOURCE_DIR "/tests/peers/http_fixture.py"), QStringLiteral("0")});
        if (!m_process.waitForStarted(60000))
            return false;
        if (!QTest::qWaitFor(
                [this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; }, 60000))
            return false;
        bool number = false;
        m_port =
            m_process.canReadLine() ? QString::fromLatin1(m_process.readLine()).trimmed().toInt(&number) : 0;
        return number && m_port > 0;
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
    QProcess m_process;
    int m_port = 0;
};
