#pragma once
// A blocking TCP connection with a buffered line reader, for the line protocols (NNTP, SMTP).
//
// - Host names go through getaddrinfo; every address is tried within the connect time-out.
// - The read time-out bounds a whole line, not each recv(): a peer that drips one byte at a time
//   ends like one that says nothing. A time-out ends the connection, so callers see it as a lost
//   connection and never read a late reply as the answer to the next command.
// - Close() may come from another thread while a reader is blocked: it shuts the socket down, which
//   wakes the reader, and the descriptor is released only when no call is using it any more (a
//   count of users under the mutex), so a reused descriptor number is never read or written.
// - Lock-step exchanges must not wait on delayed acknowledgements: TCP_NODELAY is set once and
//   TCP_QUICKACK before every read (Linux clears it again after it fires).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qs {

enum class NetStatus
{
    Ok,
    Closed,   // orderly close by the peer
    TimedOut, // no data within the read time-out (the connection is closed then)
    Error,    // a socket error (the text says which)
    Aborted,  // Close() was called, from this or another thread
    TooLong,  // a line exceeded the caller's limit
};

enum class ConnectStatus
{
    Ok,
    BadAddress, // the name cannot be resolved (or the port is invalid)
    NoSocket,   // no socket could be made, or the resolver could not make its own handles: the
                // error holds the system's reason ("Too many open files"), never a bad name
    Failed,     // refused, unreachable or other error
    TimedOut,   // no connection within the connect time-out
    Aborted,    // Close() was called while connecting
};

class CTcpSocket
{
public:
    CTcpSocket();
    ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Time-outs in milliseconds; 0 means wait without limit.
    void SetTimeouts(int connectMs, int readMs);

    // Closes any earlier connection first. On failure `error` holds a short description.
    ConnectStatus Connect(const std::string& host, int port, std::string& error);

    bool IsOpen() const;

    // Sends all bytes (looping over partial sends, MSG_NOSIGNAL). Returns length or -1.
    long Send(const char* data, std::size_t length);

    using Clock = std::chrono::steady_clock;

    // Reads one line. The line end (LF, or CR LF) is kept when keepEnd is set and removed
    // otherwise; a CR without LF stays in the line. A line longer than maxLength bytes gives
    // TooLong. On any status but Ok the line is empty and what was read of it is dropped.
    NetStatus ReadLine(std::string& line, bool keepEnd, std::size_t maxLength);
    // The same for a line that continues a longer unit (the further lines of a multi-line reply):
    // it must be whole by `deadline`, however its bytes trickle in.
    NetStatus ReadLineBy(std::string& line, bool keepEnd, std::size_t maxLength, Clock::time_point deadline);
    // The time by which the last line read (or being read) had to be whole; the further lines of
    // a unit share it.
    Clock::time_point LastLineDeadline() const { return m_lastLineDeadline; }

    // Reads at most maxPiece bytes, stopping after the first LF. endOfLine tells whether the piece
    // ends a line. Lets a caller copy arbitrarily long lines with bounded memory; the pieces of one
    // line share the line's time-out.
    NetStatus ReadPiece(std::string& piece, std::size_t maxPiece, bool& endOfLine);

    // Up to size bytes, from the buffer or one recv(). Count, 0 on close, -1 on error/time-out.
    long Receive(char* buffer, std::size_t size);

    // True when a byte can be read without waiting (buffered or already arrived).
    bool IsDataWaiting();
    // Discards every byte that has already arrived; never waits for more.
    void DrainInput();

    // Closes the connection once; later calls do nothing. Safe from any thread.
    void Close();

    // Text of the last failure.
    std::string LastError() const;

    // Counters for measurements.
    std::uint64_t RecvCalls() const { return m_recvCalls.load(); }
    std::uint64_t BytesReceived() const { return m_bytesReceived.load(); }

private:
    struct Handle
    {
        int fd = -1;
        int users = 0; // calls using fd right now
    };
    // Marks the connection's descriptor as in use for the lifetime of a call.
    class Use
    {
    public:
        explicit Use(const CTcpSocket& socket) : m_socket(socket), m_handle(socket.Acquire()) {}
        ~Use()
        {
            if (m_handle)
                m_socket.Release(m_handle);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        explicit operator bool() const { return m_handle != nullptr; }
        int Fd() const { return m_handle->fd; }

    private:
        const CTcpSocket& m_socket;
        Handle* m_handle;
    };

    Handle* Acquire() const;
    void Release(Handle* handle) const;
    // Reads what arrives before the deadline into the buffer. `more` marks a read that continues a
    // line begun earlier: it waits only for the rest of the line's time.
    NetStatus Fill(Clock::time_point deadline, bool more);
    Clock::time_point LineDeadline() const;
    // ReadLine and ReadLineBy: `more` waits only for what is left of the deadline from the start.
    NetStatus ReadLineUntil(std::string& line, bool keepEnd, std::size_t maxLength,
                            Clock::time_point deadline, bool more);
    void Fail(NetStatus status, const std::string& text);
    void SetError(const std::string& text);

    mutable std::mutex m_mutex; // guards the handles and m_error
    std::unique_ptr<Handle> m_handle;
    // Closed connections whose descriptor a call on another thread still uses; the last user
    // closes the descriptor and drops the handle.
    mutable std::vector<std::unique_ptr<Handle>> m_retired;
    std::string m_error;
    std::mutex m_sendMutex; // one sender at a time (QUIT from a stopping thread)
    std::atomic<bool> m_closed{true};
    std::atomic<int> m_connectMs{30000};
    std::atomic<int> m_readMs{120000};
    int m_rcvTimeoutApplied = -1; // the SO_RCVTIMEO now set on the descriptor, reader thread only

    // Receive buffer: bytes [m_begin, m_end) are unread. Only the reading thread touches it.
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_inPiecedLine = false; // ReadPiece handed out the start of a line, not its end
    Clock::time_point m_pieceDeadline;
    Clock::time_point m_lastLineDeadline; // reader thread only

    std::atomic<std::uint64_t> m_recvCalls{0};
    std::atomic<std::uint64_t> m_bytesReceived{0};
};

// The numeric address (IPv4 or IPv6 text) of a host name, by the resolver Connect uses. False,
// with the reason in error, when the name cannot be resolved; noHandles, when given, then tells
// whether the resolver failed for want of a handle of its own (the error holds the system's
// reason) rather than for the name.
bool ResolveNumericAddress(const std::string& host, std::string& numeric, std::string& error,
                           bool* noHandles = nullptr);

// True when the text, without brackets, is an IPv6 address as inet_pton reads one.
bool IsIPv6Address(const std::string& text);
// True when the text is a numeric address: IPv4 in dotted form or IPv6 (without brackets), as
// inet_pton reads them.
bool IsNumericAddress(const std::string& text);

} // namespace qs
