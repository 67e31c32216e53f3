#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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

// What a lock file says of its holder.
struct LockInfo
{
    long long pid = 0; // 0: none readable
    std::string host;  // empty: this machine (older writers left it out)
    std::string bootId;
};

// Reads "pid\nname\nhost\nmachine id\nboot id\n"; anything else reads as naming nobody.
LockInfo ReadLockInfo(int fd)
{
    char buffer[1024];
    ssize_t n;
    do {
        n = ::pread(fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    std::vector<std::string> lines;
    std::string line;
    for (ssize_t i = 0; i < n && lines.size() < 5; ++i) {
        if (buffer[i] != '\n') {
            line += buffer[i];
            continue;
        }
        lines.push_back(std::move(line));
        line.clear();
    }
    LockInfo info;
    if (lines.empty() || lines[0].empty() || lines[0].size() > 18 ||
        lines[0].find_first_not_of("0123456789") != std::string::npos)
        return info;
    info.pid = std::stoll(lines[0]);
    if (lines.size() > 2)
        info.host = lines[2];
    if (lines.size() > 4)
        info.bootId = lines[4];
    return info;
}

bool OfThisMachine(const LockInfo& info)
{
    return info.host.empty() || info.host == QSysInfo::machineHostName().toStdString();
}

bool ProcessAlive(long long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// What QLockFile writes, so that a copy of the program built on it reads this lock as well.
std::string LockContents()
{
    std::error_code ec;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    if (name.empty())
        name = "QSweep";
    const std::string host = QSysInfo::machineHostName().toStdString();
    return std::to_string(::getpid()) + "\n" + name + "\n" + host + "\n" +
           QSysInfo::machineUniqueId().toStdString() + "\n" + QSysInfo::bootUniqueId().toStdString() + "\n";
}

bool WriteLockContents(int fd)
{
    const std::string text = LockContents();
    if (::ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    ::fdatasync(fd); // best effort: the kernel's lock, not these bytes, is what counts
    return true;
}

std::string UnusableText(const std::string& path, const std::string& reason)
{
    return "Unable to use the lock file " + path + ": " + reason + ".\n\nQuillsweep cannot start without it.";
}

std::string OtherMachineText(const std::string& path, const LockInfo& info)
{
    const std::string process = info.pid > 0 ? " as process " + std::to_string(info.pid) : std::string();
    return "The lock file " + path + " says that Quillsweep is running on the computer \"" + info.host +
           "\"" + process + ", which shares this folder.\n\n" +
           "Quit Quillsweep there first. If it no longer runs there, delete the lock file.";
}

} // namespace

CSingleInstance::CSingleInstance(std::string homeDirectory) : m_home(std::move(homeDirectory))
{
    if (!m_home.empty() && m_home.back() != '/')
        m_home += '/';
    m_socketPath = SocketPathFor(m_home);
    m_lockPath = m_home + "instance.lock";
}

CSingleInstance::~CSingleInstance()
{
    m_notifier.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str());
    }
    if (m_lockFd >= 0) {
        // Removed while still held, and only when the path still names the file this process
        // holds, so that no later start's lock is removed.
        struct stat held = {}, named = {};
        if (::fstat(m_lockFd, &held) == 0 && ::stat(m_lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlink(m_lockPath.c_str());
        ::close(m_lockFd);
    }
}

CSingleInstance::Result CSingleInstance::Acquire(std::string* error)
{
    auto refuse = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return Result::Refused;
    };
    m_holderPid = 0;
    // A start whose file was removed or replaced between its open and its lock tries again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0)
            return refuse(UnusableText(m_lockPath, std::strerror(errno)));
        struct FdGuard
        {
            int fd;
            ~FdGuard()
            {
                if (fd >= 0)
                    ::close(fd);
            }
        } guard{fd};
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            return refuse(UnusableText(m_lockPath, "it is not a file"));

        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const int lockError = locked ? 0 : errno;
        if (lockError == EINTR)
            continue;
        if (lockError == EWOULDBLOCK) {
            // Held by a live process. Its lines follow its lock at once: until they are in, the
            // file holds nothing or what the stale lock it took over said.
            LockInfo info = ReadLockInfo(fd);
            for (int i = 0; i < 50 && OfThisMachine(info) && !ProcessAlive(info.pid); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                info = ReadLockInfo(fd);
            }
            if (!OfThisMachine(info))
                return refuse(OtherMachineText(m_lockPath, info));
            m_holderPid = info.pid;
            return Result::Another;
        }
        if (locked) {
            struct stat named = {};
            if (::stat(m_lockPath.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
                named.st_ino != opened.st_ino)
                continue; // the holder that ended removed it; this one locked a file nobody sees
        }
        // Nobody holds it: whatever it says is stale, unless another machine wrote it, whose
        // lock may not reach this one.
        const LockInfo info = ReadLockInfo(fd);
        if (!OfThisMachine(info))
            return refuse(OtherMachineText(m_lockPath, info));
        if (!locked) {
            // No such locks on this file system: its contents decide, as QLockFile's do.
            const bool sameBoot =
                info.bootId.empty() || info.bootId == QSysInfo::bootUniqueId().toStdString();
            if (info.pid != ::getpid() && sameBoot && ProcessAlive(info.pid)) {
                m_holderPid = info.pid;
                return Result::Another;
            }
        }
        if (!WriteLockContents(fd))
            return refuse(UnusableText(m_lockPath, std::strerror(errno)));
        m_lockFd = std::exchange(guard.fd, -1);
        return Result::First;
    }
    return refuse(UnusableText(m_lockPath, "other starts kept replacing it"));
}

std::string CSingleInstance::NotAnsweringText() const
{
    return "Quillsweep is already running" +
           (m_holderPid > 0 ? " as process " + std::to_string(m_holderPid) : std::string()) +
           " but does not answer. It holds the lock file " + m_lockPath +
           ".\n\nEnd that process, or wait until it answers, then start Quillsweep again.";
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
