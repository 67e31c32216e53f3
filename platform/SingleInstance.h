#pragma once
// One running program per user and home folder. The first start holds an exclusive lock (flock)
// on the lock file "instance.lock" in the home folder for its whole life and writes into it what
// QLockFile writes (process id, program name, host name, machine and boot ids, one a line); it
// listens on a local socket beside it. A later start finds the lock held, asks the first through
// the socket to bring its window to the front, and ends. Only a peer of the same user is listened
// to.
//
// The kernel's lock is the proof of a live holder: it goes with its process, however that ends.
// So a lock file whose lock nobody holds is stale whatever it holds (empty after a power cut,
// garbage, the id of a process that is gone) and is taken over; two starts at once still end with
// one holder. A file written by another machine that shares the home is not taken over, as that
// machine's lock may not reach this one. On a file system without such locks the file's contents
// decide, as with QLockFile: a live process of this machine holds it.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace qs {

class CSingleInstance : public QObject
{
public:
    enum class Result
    {
        First,   // this process is the one instance; Listen() next
        Another, // another instance of this machine holds the lock (HolderPid())
        Refused  // the lock cannot be used or is another machine's: *error says why, for the user
    };

    explicit CSingleInstance(std::string homeDirectory);
    ~CSingleInstance() override;

    Result Acquire(std::string* error);
    // Starts answering raise requests; onRaise runs on this object's thread.
    bool Listen(std::function<void()> onRaise, std::string* error);
    // Asks the running instance to raise its window; true once it acknowledged. Retries while the
    // first one is still starting, for at most timeoutMs.
    bool AskToRaise(int timeoutMs, std::string* error);

    const std::string& SocketPath() const { return m_socketPath; }
    const std::string& LockPath() const { return m_lockPath; }
    // The process id the lock file names after Acquire gave Another; 0 when it names none.
    long long HolderPid() const { return m_holderPid; }
    // What the user is told when the instance that holds the lock did not answer AskToRaise.
    std::string NotAnsweringText() const;

private:
    void OnReadable();

    std::string m_home;
    std::string m_socketPath;
    std::string m_lockPath;
    int m_lockFd = -1;
    long long m_holderPid = 0;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onRaise;
};

} // namespace qs
