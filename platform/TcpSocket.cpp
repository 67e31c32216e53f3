#include "platform/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qs {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kConnectSliceMs = 100; // how often a connect in progress looks for Close()

std::string ErrnoText(const char* what, int err)
{
    return std::string(what) + ": " + std::strerror(err);
}

using Clock = std::chrono::steady_clock;
using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// The one resolver of the program's TCP clients: the addresses of host for a stream connection
// to service (empty: any port). Null, with the reason in error, when the name cannot be resolved;
// `noHandles` then tells a lookup that failed because the resolver could not open its own files
// or sockets (it answers EAI_SYSTEM, or even EAI_NONAME, with errno EMFILE or ENFILE): the name
// may be fine, and the reason is the system's.
AddressList Resolve(const std::string& host, const std::string& service, std::string& error, bool& noHandles)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = service.empty() ? 0 : AI_NUMERICSERV;
    addrinfo* list = nullptr;
    errno = 0;
    int rc = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &list);
    const int err = errno;
    noHandles = false;
    if (rc != 0 || list == nullptr) {
        noHandles = rc != 0 && (err == EMFILE || err == ENFILE);
        if (noHandles || (rc == EAI_SYSTEM && err != 0))
            error = ErrnoText(("cannot look up " + host).c_str(), err);
        else
            error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return AddressList(nullptr, &::freeaddrinfo);
    }
    return AddressList(list, &::freeaddrinfo);
}

int RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

} // namespace

CTcpSocket::CTcpSocket() : m_buffer(kBufferSize) {}

CTcpSocket::~CTcpSocket()
{
    Close();
}

void CTcpSocket::SetTimeouts(int connectMs, int readMs)
{
    m_connectMs = std::max(0, connectMs);
    m_readMs = std::max(0, readMs);
}

bool CTcpSocket::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_handle != nullptr;
}

std::string CTcpSocket::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void CTcpSocket::SetError(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_error = text;
}

void CTcpSocket::Fail(NetStatus status, const std::string& text)
{
    SetError(text);
    // A time-out or an over-long line leaves the stream out of step with the protocol: end it.
    if (status == NetStatus::TimedOut || status == NetStatus::TooLong)
        Close();
}

CTcpSocket::Handle* CTcpSocket::Acquire() const
{
    std::lock_guard lock(m_mutex);
    if (!m_handle)
        return nullptr;
    ++m_handle->users;
    return m_handle.get();
}

void CTcpSocket::Release(Handle* handle) const
{
    std::lock_guard lock(m_mutex);
    if (--handle->users > 0 || handle == m_handle.get())
        return;
    // The connection was closed while this call used it: now the descriptor can go.
    ::close(handle->fd);
    std::erase_if(m_retired, [handle](const auto& h) { return h.get() == handle; });
}

ConnectStatus CTcpSocket::Connect(const std::string& host, int port, std::string& error)
{
    Close();
    m_begin = m_end = 0;
    m_inPiecedLine = false;
    {
        std::lock_guard lock(m_mutex);
        m_error.clear();
        m_closed = false; // from here on a Close() aborts the attempt
    }
    if (port <= 0 || port > 65535) {
        error = "invalid port " + std::to_string(port);
        SetError(error);
        return ConnectStatus::BadAddress;
    }

    bool noHandles = false;
    AddressList guard = Resolve(host, std::to_string(port), error, noHandles);
    if (!guard) {
        SetError(error);
        m_closed = true;
        return noHandles ? ConnectStatus::NoSocket : ConnectStatus::BadAddress;
    }
    addrinfo* list = guard.get();

    const int connectMs = m_connectMs;
    const auto deadline = Clock::now() + std::chrono::milliseconds(connectMs ? connectMs : (1 << 30));
    ConnectStatus result = ConnectStatus::Failed;
    error = "no address for " + host;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            error = ErrnoText("socket", errno);
            result = ConnectStatus::NoSocket;
            continue;
        }
        auto handle = std::make_unique<Handle>();
        handle->fd = fd;
        // Until it is published the descriptor belongs to this attempt alone.
        struct CloseUnpublished
        {
            std::unique_ptr<Handle>& h;
            ~CloseUnpublished()
            {
                if (h)
                    ::close(h->fd);
            }
        } closeUnpublished{handle};
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                err = 0;
                for (;;) {
                    if (m_closed) {
                        error = "connect aborted";
                        SetError(error);
                        return ConnectStatus::Aborted;
                    }
                    int left = RemainingMs(deadline);
                    if (left == 0) {
                        err = ETIMEDOUT;
                        break;
                    }
                    pollfd p{fd, POLLOUT, 0};
                    int n = ::poll(&p, 1, std::min(left, kConnectSliceMs));
                    if (n < 0 && errno != EINTR) {
                        err = errno;
                        break;
                    }
                    if (n > 0) {
                        socklen_t len = sizeof(err);
                        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                            err = errno;
                        break;
                    }
                }
            }
        }
        if (err != 0) {
            error = ErrnoText("connect", err);
            result = err == ETIMEDOUT ? ConnectStatus::TimedOut : ConnectStatus::Failed;
            if (result == ConnectStatus::TimedOut)
                break; // the time-out covers the whole attempt, not each address
            continue;
        }

        // Blocking from here on: reads and sends wait at most the read time-out (SO_RCVTIMEO, SO_SNDTIMEO).
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        if (int readMs = m_readMs; readMs > 0) {
            timeval tv{readMs / 1000, (readMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        }
        m_rcvTimeoutApplied = -1; // a new descriptor: the reader sets its receive time-out
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            error = "connect aborted";
            m_error = error;
            return ConnectStatus::Aborted;
        }
        m_handle = std::move(handle);
        error.clear();
        return ConnectStatus::Ok;
    }
    SetError(error);
    m_closed = true;
    return result;
}

void CTcpSocket::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    if (!m_handle)
        return;
    // Shutdown wakes a reader blocked in recv() on another thread. The descriptor itself is
    // closed only when no call uses it, so its number cannot be reused under a running call.
    ::shutdown(m_handle->fd, SHUT_RDWR);
    if (m_handle->users == 0)
        ::close(m_handle->fd);
    else
        m_retired.push_back(std::move(m_handle));
    m_handle.reset();
}

long CTcpSocket::Send(const char* data, std::size_t length)
{
    if (m_closed)
        return -1;
    Use use(*this);
    if (!use)
        return -1;
    std::lock_guard lock(m_sendMutex);
    std::size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::send(use.Fd(), data + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            int err = errno;
            if (err == EINTR)
                continue;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                Fail(NetStatus::TimedOut, "send timed out");
                return -1;
            }
            SetError(ErrnoText("send", err));
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<long>(length);
}

CTcpSocket::Clock::time_point CTcpSocket::LineDeadline() const
{
    const int readMs = m_readMs;
    return readMs > 0 ? Clock::now() + std::chrono::milliseconds(readMs) : Clock::time_point::max();
}

NetStatus CTcpSocket::Fill(Clock::time_point deadline, bool more)
{
    if (m_closed)
        return NetStatus::Aborted;
    Use use(*this);
    if (!use)
        return NetStatus::Aborted;
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    } else if (m_end == m_buffer.size()) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    const int fd = use.Fd();
    const int readMs = m_readMs;
    auto timedOut = [&] {
        Fail(NetStatus::TimedOut, "no reply within " + std::to_string(readMs / 1000) + " s");
        return NetStatus::TimedOut;
    };
    // The first read of a line waits on the socket's own receive time-out, so it is one recv()
    // with no poll() before it: lock-step exchanges cost a system call less each.
    if (readMs != m_rcvTimeoutApplied) {
        timeval tv{readMs / 1000, (readMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        m_rcvTimeoutApplied = readMs;
    }
    for (;;) {
        if (more && readMs > 0 && deadline != Clock::time_point::max()) {
            // The rest of a line waits only for what is left of the line's time, however the
            // bytes trickle in.
            const int left = RemainingMs(deadline);
            if (left == 0)
                return timedOut();
            pollfd p{fd, POLLIN, 0};
            const int n = ::poll(&p, 1, left);
            if (n == 0)
                return timedOut();
            if (n < 0 && errno == EINTR)
                continue;
        }
        // Acknowledge at once: a server that sends its reply in small pieces would otherwise wait
        // for our delayed ACK before sending the rest (Nagle), costing ~40 ms per exchange.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
        ssize_t got = ::recv(fd, m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
        ++m_recvCalls;
        if (got > 0) {
            m_end += static_cast<std::size_t>(got);
            m_bytesReceived += static_cast<std::uint64_t>(got);
            return NetStatus::Ok;
        }
        if (got == 0) {
            if (m_closed)
                return NetStatus::Aborted;
            SetError("connection closed by the server");
            return NetStatus::Closed;
        }
        int err = errno;
        if (m_closed)
            return NetStatus::Aborted;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            if (readMs > 0 && Clock::now() >= deadline)
                return timedOut();
            more = true;
            continue;
        }
        if (err == EINTR)
            continue;
        SetError(ErrnoText("recv", err));
        return NetStatus::Error;
    }
}

NetStatus CTcpSocket::ReadLine(std::string& line, bool keepEnd, std::size_t maxLength)
{
    return ReadLineUntil(line, keepEnd, maxLength, LineDeadline(), false);
}

NetStatus CTcpSocket::ReadLineBy(std::string& line, bool keepEnd, std::size_t maxLength,
                                 Clock::time_point deadline)
{
    return ReadLineUntil(line, keepEnd, maxLength, deadline, true);
}

NetStatus CTcpSocket::ReadLineUntil(std::string& line, bool keepEnd, std::size_t maxLength,
                                    Clock::time_point deadline, bool more)
{
    line.clear();
    m_lastLineDeadline = deadline;
    if (m_closed)
        return NetStatus::Aborted;
    for (;;) {
        const char* start = m_buffer.data() + m_begin;
        const std::size_t avail = m_end - m_begin;
        if (const void* lf = std::memchr(start, '\n', avail)) {
            const std::size_t n = static_cast<const char*>(lf) - start + 1;
            line.append(start, n);
            m_begin += n;
            std::size_t content = line.size() - 1;
            if (content > 0 && line[content - 1] == '\r')
                --content;
            if (content > maxLength) {
                line.clear();
                Fail(NetStatus::TooLong, "line longer than " + std::to_string(maxLength) + " bytes");
                return NetStatus::TooLong;
            }
            if (!keepEnd)
                line.resize(content);
            return NetStatus::Ok;
        }
        line.append(start, avail);
        m_begin = m_end = 0;
        // One byte of slack for a CR whose LF has not arrived yet.
        if (line.size() > maxLength + 1) {
            line.clear();
            Fail(NetStatus::TooLong, "line longer than " + std::to_string(maxLength) + " bytes");
            return NetStatus::TooLong;
        }
        NetStatus status = Fill(deadline, more);
        if (status != NetStatus::Ok) {
            line.clear();
            return status;
        }
        more = true;
    }
}

NetStatus CTcpSocket::ReadPiece(std::string& piece, std::size_t maxPiece, bool& endOfLine)
{
    piece.clear();
    endOfLine = false;
    if (m_closed)
        return NetStatus::Aborted;
    if (!m_inPiecedLine)
        m_pieceDeadline = LineDeadline();
    if (m_begin == m_end) {
        NetStatus status = Fill(m_pieceDeadline, m_inPiecedLine);
        if (status != NetStatus::Ok) {
            m_inPiecedLine = false;
            return status;
        }
    }
    const char* start = m_buffer.data() + m_begin;
    const std::size_t avail = std::min(m_end - m_begin, std::max<std::size_t>(maxPiece, 1));
    const void* lf = std::memchr(start, '\n', avail);
    const std::size_t n = lf ? static_cast<const char*>(lf) - start + 1 : avail;
    piece.assign(start, n);
    m_begin += n;
    endOfLine = lf != nullptr;
    m_inPiecedLine = !endOfLine;
    return NetStatus::Ok;
}

long CTcpSocket::Receive(char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    if (m_begin == m_end) {
        NetStatus status = Fill(LineDeadline(), false);
        if (status == NetStatus::Closed)
            return 0;
        if (status != NetStatus::Ok)
            return -1;
    }
    const std::size_t n = std::min(size, m_end - m_begin);
    std::memcpy(buffer, m_buffer.data() + m_begin, n);
    m_begin += n;
    return static_cast<long>(n);
}

bool CTcpSocket::IsDataWaiting()
{
    if (m_closed)
        return false;
    if (m_begin < m_end)
        return true;
    Use use(*this);
    if (!use)
        return false;
    char c;
    return ::recv(use.Fd(), &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void CTcpSocket::DrainInput()
{
    m_begin = m_end = 0;
    Use use(*this);
    if (!use || m_closed)
        return;
    char scratch[4096];
    // Bounded: a peer that keeps sending cannot hold us here.
    for (int i = 0; i < 1024; ++i) {
        ssize_t n = ::recv(use.Fd(), scratch, sizeof(scratch), MSG_DONTWAIT);
        if (n <= 0)
            break;
    }
}

bool ResolveNumericAddress(const std::string& host, std::string& numeric, std::string& error, bool* noHandles)
{
    bool noHandle = false;
    AddressList list = Resolve(host, std::string(), error, noHandle);
    if (noHandles)
        *noHandles = noHandle;
    if (!list)
        return false;
    char text[NI_MAXHOST];
    if (::getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) != 0) {
        error = "cannot resolve " + host;
        return false;
    }
    numeric = text;
    return true;
}

bool IsIPv6Address(const std::string& text)
{
    in6_addr address;
    return text.find('\0') == std::string::npos && ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool IsNumericAddress(const std::string& text)
{
    in_addr address;
    return IsIPv6Address(text) ||
           (text.find('\0') == std::string::npos && ::inet_pton(AF_INET, text.c_str(), &address) == 1);
}

} // namespace qs
