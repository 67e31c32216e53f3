#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QLockFile>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qs {

namespace {

const char kRaise[] = "raise\n";
const char kAck[] = "ok\n";

// sun_path holds 108 bytes; a deep home folder gets a short per-user name in /tmp instead.
std::string SocketPathFor(const std::string& home)
{
    std::string path = home + "instance.sock";
    if (path.size() < sizeof(sockaddr_un::sun_path))
        return path;
    QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(home), QCryptographicHash::Sha256).toHex();
    return "/tmp/quillsweep-" + std::to_string(getuid()) + "-" + hash.left(16).toStdString() + ".sock";
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits for `events` on fd for at most ms milliseconds.
bool WaitFor(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool SameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

} // namespace

CSingleInstance::CSingleInstance(std::string homeDirectory) : m_home(std::move(homeDirectory))
{
    if (!m_home.empty() && m_home.back() != '/')
        m_home += '/';
    m_socketPath = SocketPathFor(m_home);
}

CSingleInstance::~CSingleInstance()
{
    m_notifier.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str());
    }
}

CSingleInstance::Result CSingleInstance::Acquire(std::string* error)
{
    m_lock = std::make_unique<QLockFile>(QString::fromStdString(m_home + "instance.lock"));
    m_lock->setStaleLockTime(0); // stale only when its process is gone
    if (m_lock->tryLock(0))
        return Result::First;
    if (m_lock->error() == QLockFile::LockFailedError)
        return Result::Another;
    if (error)
        *error = "cannot create the lock file in " + m_home;
    return Result::Failed;
}

bool CSingleInstance::Listen(std::function<void()> onRaise, std::string* error)
{
    m_onRaise = std::move(onRaise);
    sockaddr_un addr;
    if (!FillAddress(m_socketPath, addr)) {
        if (error)
            *error = "socket path too long";
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    ::unlink(m_socketPath.c_str()); // we hold the lock: any socket there is a dead instance's
    mode_t old = ::umask(0077);     // only this user may connect
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 4) != 0) {
        if (error)
            *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
    return true;
}

void CSingleInstance::OnReadable()
{
    for (;;) {
        int peer = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        bool ask = false;
        if (SameUser(peer) && WaitFor(peer, POLLIN, 1000)) {
            char buf[16] = {};
            ssize_t n = ::recv(peer, buf, sizeof buf - 1, 0);
            ask = n >= static_cast<ssize_t>(sizeof kRaise - 1) &&
                  std::memcmp(buf, kRaise, sizeof kRaise - 1) == 0;
        }
        if (ask) {
            if (m_onRaise)
                m_onRaise();
            ::send(peer, kAck, sizeof kAck - 1, MSG_NOSIGNAL);
        }
        ::close(peer);
    }
}

bool CSingleInstance::AskToRaise(int timeoutMs, std::string* error)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    sockaddr_un addr;
    if (!FillAddress(m_socketPath, addr))
        return false;
    std::string why = "no answer";
    while (Clock::now() < deadline) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRaise - 1)) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            char buf[8] = {};
            if (WaitFor(fd, POLLIN, std::max(left, 1)) && ::recv(fd, buf, sizeof buf - 1, 0) > 0 &&
                std::strncmp(buf, kAck, sizeof kAck - 1) == 0) {
                ::close(fd);
                return true;
            }
        } else {
            why = std::strerror(errno);
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the first one may still be starting
    }
    if (error)
        *error = why;
    return false;
}

} // namespace qs
