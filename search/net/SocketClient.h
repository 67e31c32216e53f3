#pragma once
// The blocking TCP client under the line protocols (NNTP search and fetch, news posting, SMTP).
// Lines are read whole through a buffer; IsDataWaiting and DrainInput look at the buffer first,
// so a line read never leaves bytes that those two would miss.

#include "platform/TcpSocket.h"

#include <cstdint>
#include <string>
#include <string_view>

class CSocketClient
{
public:
    // Longest line ReadLine accepts; a longer one ends the connection.
    static constexpr std::size_t kMaxLineLength = 1024 * 1024;

    CSocketClient() = default;
    // Releases the connection if the owner did not call Close.
    ~CSocketClient() = default;
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    // Connect and read time-outs in milliseconds (0: no limit). A time-out ends the connection.
    void SetTimeouts(int connectMs, int readMs) { m_socket.SetTimeouts(connectMs, readMs); }

    // 0 connected; 1 the address cannot be resolved; 2 the connection was refused, failed or timed
    // out; 3 no socket could be made, or the resolver could not make its own handles (LastError
    // holds the system's reason, "Too many open files"). Any earlier connection is closed first.
    int Connect(int port, const std::string& address);
    // Closes the connection exactly once; safe from another thread, where it wakes a blocked read.
    // Always 0.
    int Close();
    bool IsConnected() const { return m_socket.IsOpen(); }

    // Sends all bytes (length <= 0: the text length of data). The count sent, or -1.
    int Send(const char* data, int length);
    int Send(std::string_view data);
    int SendText(const std::string& text) { return Send(std::string_view(text)); }
    // The number of bytes sent, or -1 when the file cannot be opened or read or a send fails.
    long SendFile(const std::string& path);
    // Up to size bytes: the count, 0 on an orderly close, -1 on an error.
    int Receive(char* buffer, int size);

    // One line without its end; its length. 0 with an empty line on an empty line, a closed
    // connection or an error: use ReadLineStatus where those must be told apart.
    int ReadLine(std::string& line);
    // As ReadLine, but the line end (CR LF or LF) stays and counts.
    int ReadRawLine(std::string& line);
    // One whole line, with the reason when there is none. A line over maxLength bytes ends the
    // connection (TooLong).
    qs::NetStatus ReadLineStatus(std::string& line, bool keepEnd = false,
                                 std::size_t maxLength = kMaxLineLength);
    // One further line of a multi-line reply: it shares the time of the reply's first line (the
    // line read last before it), so a reply dripped line by line ends within one read time-out.
    qs::NetStatus ReadNextLineOfReply(std::string& line, std::size_t maxLength)
    {
        return m_socket.ReadLineBy(line, false, maxLength, m_socket.LastLineDeadline());
    }
    // At most maxPiece bytes of a line, for copying lines of any length (see CTcpSocket).
    qs::NetStatus ReadPiece(std::string& piece, std::size_t maxPiece, bool& endOfLine)
    {
        return m_socket.ReadPiece(piece, maxPiece, endOfLine);
    }

    bool IsDataWaiting() { return m_socket.IsDataWaiting(); }
    // Discards whatever input has already arrived. Always 0.
    int DrainInput();

    // How the opening of a line protocol went (ConnectAndGreet). The values are the Connect
    // results of the protocol clients.
    enum class Greeting
    {
        Ok = 0,
        BadName = 1,      // the host cannot be resolved: "Invalid <kind> server name"
        NoConnection = 2, // refused, unreachable or timed out: "Connect failed"; no handle for the
                          // socket or the resolver: "Connect failed: " and the system's reason
        NoGreeting = 4,   // the connection ended before a line came: "Connect terminated"
    };
    // The first steps of every client of a line protocol (NNTP, SMTP): the host of the server
    // text (ServerHost), the connection to it, and the server's first line, read within the read
    // time-out. On failure the connection is closed and failureText says why, with kind ("NNTP",
    // "SMTP") naming the server in it.
    Greeting ConnectAndGreet(const std::string& server, int port, const char* kind, std::string& greeting,
                             std::string& failureText);

    // The host a server text names: what follows its last '@' (a mail address names the host of
    // its domain; an '@' in the first position does not count), else the whole text.
    static std::string ServerHost(const std::string& server);
    // 0 with the numeric address of the host in out; 2 the name cannot be resolved. The host is
    // ServerHost(name).
    static int ResolveHost(const std::string& name, std::string& out);
    // True when the text is not a numeric IPv4 or IPv6 address.
    static bool IsHostName(const std::string& text);

    int Port() const { return m_port; }
    const std::string& Address() const { return m_address; }
    std::string LastError() const { return m_socket.LastError(); }
    std::uint64_t RecvCalls() const { return m_socket.RecvCalls(); }
    std::uint64_t BytesReceived() const { return m_socket.BytesReceived(); }

private:
    qs::CTcpSocket m_socket;
    int m_port = 0;
    std::string m_address;
};
