#pragma once
// Starts a scripted fake server of tests/peers (fake_lines.py by default) with a script (see
// there) and reports whether the client followed it, with every line the client sent.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

class FakeLineServer
{
public:
    explicit FakeLineServer(const char* program = "fake_lines.py")
        : m_program(QStringLiteral(QS_SOURCE_DIR "/tests/peers/") + QLatin1String(program))
    {
    }

    // Starts the fake; false when it did not start. The port is then Port().
    bool Start(const std::vector<std::string>& steps)
    {
        if (!m_dir.isValid())
            return false;
        m_script = m_dir.filePath(QStringLiteral("script.txt"));
        QFile file(m_script);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (const auto& step : steps) {
            file.write(step.data(), static_cast<qint64>(step.size()));
            file.write("\n");
        }
        file.close();
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({m_program, m_script});
        // Only a guard against a fake that never comes up: on a busy machine a script of several
        // megabytes takes a Python start more than a few seconds to read.
        constexpr int kStartGuardMs = 60000;
        m_process.start();
        if (!m_process.waitForStarted(kStartGuardMs))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(kStartGuardMs))
                return false;
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        m_port = line.mid(5).toInt();
        return m_port > 0;
    }

    int Port() const { return m_port; }

    // How many connections the fake has taken so far, as it says ("ACCEPTED" for each: fake_lines.py,
    // and fake_nntp.py with "sessions").
    int Accepted()
    {
        TakePrinted();
        return m_accepted;
    }

    // Waits until the fake printed the line (fake_nntp.py's "say"); false after timeoutMs without it.
    bool WaitPrinted(const std::string& text, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            TakePrinted();
            for (const auto& line : m_printed)
                if (line == text)
                    return true;
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0 || !m_process.waitForReadyRead(static_cast<int>(left)))
                return false;
        }
    }

    // Lets the fake go on from its step "hold name"; false when it could not be told.
    bool Release(const std::string& name)
    {
        QFile file(m_script + QStringLiteral(".") + QString::fromStdString(name));
        return file.open(QIODevice::WriteOnly);
    }

    // Waits until the fake has taken `count` connections; false after timeoutMs without them.
    bool WaitAccepted(int count = 1, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (Accepted() < count) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0 || !m_process.waitForReadyRead(static_cast<int>(left)))
                return false;
        }
        return true;
    }

    // Waits for the fake to end. Empty when the client did what the script says, otherwise the
    // fake's complaint.
    std::string Finish(int timeoutMs = 40000)
    {
        // The process may have ended already while the test ran an event loop.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(2000);
            return "fake server did not finish";
        }
        if (m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0)
            return {};
        std::string why = m_process.readAllStandardError().toStdString();
        return why.empty() ? "fake server failed" : why;
    }

    // The lines the client sent (after Finish).
    std::vector<std::string> Seen() const
    {
        std::vector<std::string> lines;
        QFile file(m_script + QStringLiteral(".seen"));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& l : file.readAll().split('\n'))
            lines.push_back(l.toStdString());
        if (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    // Waits until the client has sent the line (false after timeoutMs without it).
    bool WaitSeen(const std::string& line, int timeoutMs = 60000) const
    {
        QElapsedTimer timer;
        timer.start();
        do {
            for (const auto& l : Seen())
                if (l == line)
                    return true;
            QThread::msleep(10);
        } while (timer.elapsed() < timeoutMs);
        return false;
    }

    ~FakeLineServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    // Takes in the lines the fake printed meanwhile.
    void TakePrinted()
    {
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(0);
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line == "ACCEPTED")
                ++m_accepted;
            else
                m_printed.push_back(line.toStdString());
        }
    }

    QString m_program;
    QTemporaryDir m_dir;
    QString m_script;
    QProcess m_process;
    int m_port = 0;
    int m_accepted = 0;
    std::vector<std::string> m_printed;
};
