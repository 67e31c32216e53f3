#pragma once
// Starts tests/peers/fake_nntp.py with a script and reports whether the client followed it.

#include <QDir>
#include <QProcess>
#include <QTemporaryFile>
#include <string>
#include <vector>

class FakeNntpServer
{
public:
    // Starts the fake with one step per entry (see fake_nntp.py). False when it did not start.
    bool Start(const std::vector<std::string>& steps)
    {
        m_script.setFileTemplate(QDir::tempPath() + QStringLiteral("/fake_nntp_XXXXXX.txt"));
        if (!m_script.open())
            return false;
        for (const auto& step : steps) {
            m_script.write(step.data(), static_cast<qint64>(step.size()));
            m_script.write("\n");
        }
        m_script.flush();
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(
            {QStringLiteral(QS_SOURCE_DIR "/tests/peers/fake_nntp.py"), m_script.fileName()});
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(5000))
                return false;
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        m_port = line.mid(5).toInt();
        qputenv("QUILLSWEEP_NNTP_PORT", QByteArray::number(m_port));
        return m_port > 0;
    }

    int Port() const { return m_port; }

    // Waits for the fake to end. Empty when the client did exactly what the script says,
    // otherwise the fake's complaint.
    std::string Finish(int timeoutMs = 40000)
    {
        if (!m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(2000);
            return "fake server did not finish";
        }
        if (m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0)
            return {};
        std::string why = m_process.readAllStandardError().toStdString();
        return why.empty() ? "fake server failed" : why;
    }

    ~FakeNntpServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    QTemporaryFile m_script;
    QProcess m_process;
    int m_port = 0;
};
