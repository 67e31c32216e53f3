/*
 * Wraps qs::CTcpSocket for the line-protocol clients and maps its statuses to the small integer
 * codes they use. Connect records the port and address and then translates ConnectStatus. The
 * ReadLine variants go through ReadLineStatus and turn every non-Ok status into 0. ConnectAndGreet
 * chains ServerHost, Connect and a first ReadLineStatus, and closes the socket on any failure, so
 * a caller never keeps a half-opened connection.
 */
#include "search/net/SocketClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

int CSocketClient::Connect(int port, const std::string& address)
{
    m_port = port;
    m_address = address;
    std::string error;
    // Any status other than the three named here, such as a refusal or a time-out, becomes 2.
    switch (m_socket.Connect(address, port, error)) {
    case qs::ConnectStatus::Ok:
        return 0;
    case qs::ConnectStatus::BadAddress:
        return 1;
    case qs::ConnectStatus::NoSocket:
        return 3;
    default:
        return 2;
    }
}

int CSocketClient::Close()
{
    m_socket.Close();
    return 0;
}

int CSocketClient::Send(const char* data, int length)
{
    if (data == nullptr)
        return -1;
    // With length <= 0 the size is taken by strlen, so data must then be NUL-terminated.
    std::size_t n = length > 0 ? static_cast<std::size_t>(length) : std::strlen(data);
    return static_cast<int>(m_socket.Send(data, n));
}

int CSocketClient::Send(std::string_view data)
{
    long n = m_socket.Send(data.data(), data.size());
    return n < 0 ? -1 : static_cast<int>(n);
}

long CSocketClient::SendFile(const std::string& path)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return -1;
    char piece[16 * 1024];
    long total = 0;
    for (;;) {
        std::size_t n = std::fread(piece, 1, sizeof(piece), file.get());
        if (n > 0) {
            if (m_socket.Send(piece, n) < 0)
                return -1;
            total += static_cast<long>(n);
        }
        // A short piece means end of file or an error; a file that ends exactly on a 16 KiB
        // boundary takes one more pass, where fread returns 0.
        if (n < sizeof(piece)) {
            // A read error is a failure, not the end of the file.
            return std::ferror(file.get()) ? -1 : total;
        }
    }
}

int CSocketClient::Receive(char* buffer, int size)
{
    // A non-positive size is refused before the cast to size_t, where a negative value would
    // become a huge count.
    if (buffer == nullptr || size <= 0)
        return -1;
    return static_cast<int>(m_socket.Receive(buffer, static_cast<std::size_t>(size)));
}

qs::NetStatus CSocketClient::ReadLineStatus(std::string& line, bool keepEnd, std::size_t maxLength)
{
    return m_socket.ReadLine(line, keepEnd, maxLength);
}

int CSocketClient::ReadLine(std::string& line)
{
    // A failed read and an empty line both return 0.
    return ReadLineStatus(line, false) == qs::NetStatus::Ok ? static_cast<int>(line.size()) : 0;
}

int CSocketClient::ReadRawLine(std::string& line)
{
    return ReadLineStatus(line, true) == qs::NetStatus::Ok ? static_cast<int>(line.size()) : 0;
}

int CSocketClient::DrainInput()
{
    m_socket.DrainInput();
    return 0;
}

CSocketClient::Greeting CSocketClient::ConnectAndGreet(const std::string& server, int port, const char* kind,
                                                       std::string& greeting, std::string& failureText)
{
    greeting.clear();
    const std::string host = ServerHost(server);
    // A line break or NUL in the name would reach the resolver as part of it.
    const bool printable = std::none_of(host.begin(), host.end(), [](unsigned char c) { return c < 0x20; });
    // An empty host, or one with a control byte, never reaches the resolver and is reported as 1,
    // a bad name.
    const int connected = host.empty() || !printable ? 1 : Connect(port, host);
    if (connected != 0) {
        // A name the resolver could not look up for want of a handle is no bad name: the
        // system's reason is told.
        const std::string reason = connected == 3 ? LastError() : std::string();
        Close();
        failureText = connected == 1   ? std::string("Invalid ") + kind + " server name"
                      : connected == 3 ? "Connect failed: " + reason
                                       : std::string("Connect failed");
        // Results 2 and 3 both become NoConnection and differ only in failureText.
        return connected == 1 ? Greeting::BadName : Greeting::NoConnection;
    }
    if (ReadLineStatus(greeting) != qs::NetStatus::Ok) {
        Close();
        failureText = "Connect terminated";
        return Greeting::NoGreeting;
    }
    return Greeting::Ok;
}

std::string CSocketClient::ServerHost(const std::string& server)
{
    // "user@host" gives "host", "a@b@c" gives "c", and "@host" is kept whole because the '@' is at
    // position 0.
    std::size_t at = server.rfind('@');
    return at != std::string::npos && at >= 1 ? server.substr(at + 1) : server;
}

int CSocketClient::ResolveHost(const std::string& name, std::string& out)
{
    const std::string host = ServerHost(name);
    std::string numeric, error;
    // An empty host counts as unresolvable without a lookup; 2 is the only failure result.
    if (host.empty() || !qs::ResolveNumericAddress(host, numeric, error))
        return 2;
    out = numeric;
    return 0;
}

bool CSocketClient::IsHostName(const std::string& text)
{
    return !qs::IsNumericAddress(text);
}
