#pragma once
// Another process holding a write transaction on an SQLite file, as a second program using the
// settings store would: a child Python process runs BEGIN IMMEDIATE and keeps it until Release()
// (or destruction) closes its input.

#include <QProcess>
#include <QString>

#include <string>

class StoreHolder
{
public:
    // Starts the child and waits until it holds the transaction; Held() says whether it does.
    explicit StoreHolder(const std::string& dbPath)
    {
        static const char kScript[] = "import sqlite3, sys\n"
                                      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                      "c.execute('BEGIN IMMEDIATE')\n"
                                      "print('held', flush=True)\n"
                                      "sys.stdin.read()\n"
                                      "c.execute('ROLLBACK')\n"
                                      "c.close()\n";
        m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's own interpreter: its standard library carries the sqlite3 module.
        m_child.start("/usr/bin/python3", {"-c", kScript, QString::fromStdString(dbPath)});
        m_held = m_child.waitForStarted(10000) && m_child.waitForReadyRead(10000) &&
                 m_child.readLine().trimmed() == "held";
    }
    ~StoreHolder() { Release(); }
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;

    bool Held() const { return m_held; }
    // Ends the transaction and waits for the child to close the file.
    void Release()
    {
        if (m_child.state() == QProcess::NotRunning)
            return;
        m_child.closeWriteChannel();
        if (!m_child.waitForFinished(10000)) {
            m_child.kill();
            m_child.waitForFinished(5000);
        }
        m_held = false;
    }

private:
    QProcess m_child;
    bool m_held = false;
};
