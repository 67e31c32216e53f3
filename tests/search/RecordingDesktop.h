#pragma once
// Desktop programs replaced by tests/peers/record-argv.sh: a private PATH in which "xdg-open" and
// "my-browser" (and "xdg-email" when asked) record the argument vectors they were started with.

#include <QByteArray>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

// A PATH of recording stand-ins: "xdg-open" and "my-browser" always, "xdg-email" when asked.
class Desktop
{
public:
    explicit Desktop(bool composer)
    {
        m_bin = m_dir.filePath(QStringLiteral("bin")).toStdString();
        m_argv = m_dir.filePath(QStringLiteral("argv")).toStdString();
        std::filesystem::create_directories(m_bin);
        std::filesystem::create_directories(m_argv);
        const std::string script = QS_SOURCE_DIR "/tests/peers/record-argv.sh";
        std::vector<std::string> names = {"xdg-open", "my-browser"};
        if (composer)
            names.push_back("xdg-email");
        for (const auto& n : names)
            std::filesystem::create_symlink(script, m_bin + "/" + n);
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(m_bin));
        qputenv("QS_ARGV_DIR", QByteArray::fromStdString(m_argv));
    }
    ~Desktop() { qputenv("PATH", m_oldPath); }

    std::string Browser() const { return m_bin + "/my-browser"; }

    // The argument vectors recorded so far, once there are atLeast of them (a minute at most: a
    // guard against a program that never starts).
    std::vector<std::vector<std::string>> Launched(std::size_t atLeast = 1)
    {
        std::vector<std::vector<std::string>> all;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            all.clear();
            for (const auto& e : std::filesystem::directory_iterator(m_argv)) {
                if (e.path().extension() == ".tmp")
                    continue;
                std::ifstream in(e.path(), std::ios::binary);
                std::vector<std::string> argv;
                std::string arg;
                while (std::getline(in, arg, '\0'))
                    argv.push_back(arg);
                all.push_back(argv);
            }
            if (all.size() >= atLeast || timer.elapsed() > 60000)
                return all;
            QThread::msleep(20);
        }
    }

    // Waits until no stand-in started with this PATH runs any more (a minute at most: a guard
    // against one that hangs), so whatever they record is recorded. A program started detached
    // has taken its environment before its start returned.
    bool WaitUntilNoneRuns() const
    {
        const std::string mark = "QS_ARGV_DIR=" + m_argv;
        const std::string self = std::to_string(::getpid());
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            bool running = false;
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
                const std::string pid = e.path().filename().string();
                if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                std::ifstream in(e.path() / "environ", std::ios::binary);
                std::string entry;
                while (!running && std::getline(in, entry, '\0'))
                    running = entry == mark;
                if (running)
                    break;
            }
            if (!running)
                return true;
            if (timer.elapsed() > 60000)
                return false;
            QThread::msleep(5);
        }
    }

private:
    QTemporaryDir m_dir;
    std::string m_bin, m_argv;
    QByteArray m_oldPath;
};
