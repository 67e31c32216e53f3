#pragma once
// One running program per user and home folder. The first start takes a lock file in the home
// folder and listens on a local socket beside it; a later start finds the lock taken, asks the
// first through the socket to bring its window to the front, and ends. Only a peer of the same
// user is listened to.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QLockFile;
class QSocketNotifier;

namespace qs {

class CSingleInstance : public QObject
{
public:
    enum class Result
    {
        First,   // this process is the one instance; Listen() next
        Another, // another instance holds the lock
        Failed   // the lock could not be taken or checked (reason in *error)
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

private:
    void OnReadable();

    std::string m_home;
    std::string m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onRaise;
};

} // namespace qs
