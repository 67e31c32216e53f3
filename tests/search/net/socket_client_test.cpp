// CSocketClient: line reading over the buffer, waiting input, sends, and stopping from another
// thread, against a loopback peer in this process.
#include "search/net/SocketClient.h"

#include "tests/HandleLimit.h"
#include "tests/ThreadBlocked.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Accepts one connection on 127.0.0.1 and lets the test write to it or close it.
class LoopbackPeer
{
public:
    LoopbackPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(m_listener, 1);
        socklen_t len = sizeof(addr);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~LoopbackPeer()
    {
        CloseConnection();
        ::close(m_listener);
    }
    int Port() const { return m_port; }
    void Accept() { m_conn = ::accept(m_listener, nullptr, nullptr); }
    void Write(const std::string& data)
    {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::send(m_conn, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }
    std::string ReadAll()
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(m_conn, buf, sizeof(buf), 0)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    void CloseConnection()
    {
        if (m_conn >= 0)
            ::close(m_conn);
        m_conn = -1;
    }

private:
    int m_listener = -1;
    int m_conn = -1;
    int m_port = 0;
};

struct Connected
{
    LoopbackPeer peer;
    CSocketClient client;
    Connected()
    {
        EXPECT_EQ(client.Connect(peer.Port(), "127.0.0.1"), 0);
        peer.Accept();
    }
};

} // namespace

TEST(SocketClient, LineReadingTable)
{
    const std::string exact(64 * 1024, 'x'); // exactly the size of the receive buffer
    const std::string huge(300000, 'y');
    struct Case
    {
        const char* name;
        std::string sent;
        std::vector<std::string> lines;    // ReadLine results, in order
        std::vector<std::string> rawLines; // ReadRawLine results, in order
    };
    const std::vector<Case> cases = {
        {"CR LF", "200 ready\r\n", {"200 ready"}, {"200 ready\r\n"}},
        {"lone LF", "\n", {""}, {"\n"}},
        {"LF ends a line", "abc\ndef\r\n", {"abc", "def"}, {"abc\n", "def\r\n"}},
        {"CR without LF stays", "a\rb\r\n", {"a\rb"}, {"a\rb\r\n"}},
        {"line of the buffer length", exact + "\r\nnext\r\n", {exact, "next"}, {exact + "\r\n", "next\r\n"}},
        {"longer than the buffer", huge + "\r\n", {huge}, {huge + "\r\n"}},
    };
    for (const auto& c : cases) {
        for (bool raw : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (raw ? " raw" : ""));
            Connected s;
            // From another thread: a long line may not fit into the socket buffers at once.
            std::thread writer([&] { s.peer.Write(c.sent); });
            for (const auto& want : raw ? c.rawLines : c.lines) {
                std::string line;
                int n = raw ? s.client.ReadRawLine(line) : s.client.ReadLine(line);
                EXPECT_EQ(n, static_cast<int>(want.size()));
                EXPECT_TRUE(line == want) << "line of " << line.size() << " bytes differs";
            }
            writer.join();
            EXPECT_FALSE(s.client.IsDataWaiting());
        }
    }
}

TEST(SocketClient, CloseInMidLineDropsThePartialLine)
{
    Connected s;
    s.peer.Write("complete\r\npart");
    s.peer.CloseConnection();
    std::string line;
    EXPECT_EQ(s.client.ReadLine(line), 8);
    EXPECT_EQ(s.client.ReadLineStatus(line), qs::NetStatus::Closed);
    EXPECT_EQ(line, "");
    EXPECT_EQ(s.client.ReadLine(line), 0);
}

TEST(SocketClient, WaitingInputAndDrain)
{
    Connected s;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.client.IsDataWaiting());
    s.client.DrainInput(); // nothing there: returns at once, without waiting for the read time-out
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    s.peer.Write("211 one\r\nsurplus\r\n");
    std::string line;
    EXPECT_EQ(s.client.ReadLine(line), 7);
    // The surplus line came in the same read; it is still waiting, in the buffer.
    EXPECT_TRUE(s.client.IsDataWaiting());
    s.client.DrainInput();
    EXPECT_FALSE(s.client.IsDataWaiting());
    s.peer.Write("next\r\n");
    EXPECT_EQ(s.client.ReadLine(line), 4);
    EXPECT_EQ(line, "next");
}

TEST(SocketClient, SendFileSendsEveryByte)
{
    Connected s;
    EXPECT_EQ(s.client.SendFile("/nonexistent/quillsweep-file"), -1);
    char name[] = "/tmp/qs_sendfile_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    std::string content;
    for (int i = 0; i < 40000; ++i)
        content += static_cast<char>(i % 251);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    EXPECT_EQ(s.client.SendFile(name), static_cast<long>(content.size()));
    s.client.Close();
    EXPECT_TRUE(s.peer.ReadAll() == content);
    std::remove(name);
}

TEST(SocketClient, CloseFromAnotherThreadWakesReadLine)
{
    Connected s;
    qs::NetStatus status = qs::NetStatus::Ok;
    std::atomic<pid_t> tid{0};
    std::thread reader([&] {
        tid = ::gettid();
        std::string line;
        status = s.client.ReadLineStatus(line);
    });
    while (tid == 0)
        std::this_thread::yield();
    // The close comes once the reader waits for data.
    EXPECT_TRUE(qs_test::WaitUntilBlockedIn(tid, {SYS_recvfrom, SYS_poll, SYS_ppoll}));
    auto start = std::chrono::steady_clock::now();
    s.client.Close();
    reader.join();
    // Woken at once, not after the read time-out (two minutes).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(status, qs::NetStatus::Aborted);
    EXPECT_FALSE(s.client.IsConnected());
    EXPECT_EQ(s.client.Close(), 0); // a second close does nothing
    EXPECT_EQ(s.client.SendText("x\r\n"), -1);
}

TEST(SocketClient, ReadTimeOutEndsTheConnection)
{
    LoopbackPeer peer;
    CSocketClient client;
    client.SetTimeouts(2000, 200);
    ASSERT_EQ(client.Connect(peer.Port(), "127.0.0.1"), 0);
    peer.Accept();
    std::string line;
    EXPECT_EQ(client.ReadLineStatus(line), qs::NetStatus::TimedOut);
    // A late reply must not be taken for the answer to the next command.
    peer.Write("late\r\n");
    EXPECT_EQ(client.ReadLine(line), 0);
    EXPECT_FALSE(client.IsConnected());
}

TEST(SocketClient, ADrippedLineTimesOutLikeSilence)
{
    // One byte every 50 ms, for ten seconds, keeps every recv() short; the time-out bounds the
    // whole line, read whole or in pieces.
    for (bool pieces : {false, true}) {
        SCOPED_TRACE(pieces ? "pieces" : "line");
        LoopbackPeer peer;
        CSocketClient client;
        client.SetTimeouts(2000, 400);
        ASSERT_EQ(client.Connect(peer.Port(), "127.0.0.1"), 0);
        peer.Accept();
        std::atomic<bool> stop{false};
        std::thread dripper([&] {
            for (int i = 0; i < 200 && !stop; ++i) {
                peer.Write("x");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const auto started = std::chrono::steady_clock::now();
        qs::NetStatus status = qs::NetStatus::Ok;
        std::string line;
        if (pieces) {
            bool endOfLine = false;
            while ((status = client.ReadPiece(line, 64 * 1024, endOfLine)) == qs::NetStatus::Ok &&
                   !endOfLine) {
            }
        } else {
            status = client.ReadLineStatus(line);
        }
        const auto took = std::chrono::steady_clock::now() - started;
        stop = true;
        dripper.join();
        EXPECT_EQ(status, qs::NetStatus::TimedOut);
        EXPECT_LT(took, std::chrono::seconds(5)); // not when the dripping stops
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST(SocketClient, ConnectFailuresAndAddresses)
{
    int port;
    {
        LoopbackPeer unused; // a port that nobody listens on once this closes
        port = unused.Port();
    }
    CSocketClient client;
    EXPECT_EQ(client.Connect(port, "127.0.0.1"), 2);
    EXPECT_EQ(client.Connect(119, "no-such-host.invalid"), 1);

    std::string out;
    EXPECT_EQ(CSocketClient::ResolveHost("localhost", out), 0);
    EXPECT_TRUE(out == "127.0.0.1" || out == "::1") << out;
    EXPECT_EQ(CSocketClient::ResolveHost("user@host@localhost", out), 0); // after the last '@'
    EXPECT_EQ(CSocketClient::ResolveHost("no-such-host.invalid", out), 2);
    EXPECT_FALSE(CSocketClient::IsHostName("127.0.0.1"));
    EXPECT_FALSE(CSocketClient::IsHostName("::1"));
    EXPECT_TRUE(CSocketClient::IsHostName("news.example.test"));
}

// With no handle free, neither the resolver (it opens /etc/hosts and sockets of its own) nor
// socket() can work: the opening fails with the system's reason, never as a bad server name.
TEST(SocketClient, NoHandleLeftIsToldWithTheSystemsReason)
{
    LoopbackPeer peer;
    for (const char* server : {"127.0.0.1", "localhost", "user@localhost"}) {
        SCOPED_TRACE(server);
        CSocketClient client;
        std::string greeting, failure;
        CSocketClient::Greeting greeted;
        {
            HandleLimit none(0);
            greeted = client.ConnectAndGreet(server, peer.Port(), "NNTP", greeting, failure);
        }
        EXPECT_EQ(greeted, CSocketClient::Greeting::NoConnection);
        EXPECT_EQ(failure.rfind("Connect failed: ", 0), 0u) << failure;
        EXPECT_NE(failure.find("Too many open files"), std::string::npos) << failure;
        EXPECT_FALSE(client.IsConnected());
    }
    // A name that does not resolve is still told as one.
    CSocketClient client;
    std::string greeting, failure;
    EXPECT_EQ(client.ConnectAndGreet("no-such-host.invalid", peer.Port(), "SMTP", greeting, failure),
              CSocketClient::Greeting::BadName);
    EXPECT_EQ(failure, "Invalid SMTP server name");
}

TEST(SocketClient, EndlessLineEndsTheConnection)
{
    Connected s;
    std::thread writer([&] { s.peer.Write(std::string(CSocketClient::kMaxLineLength + 10, 'z')); });
    std::string line;
    EXPECT_EQ(s.client.ReadLineStatus(line), qs::NetStatus::TooLong);
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(s.client.IsConnected());
    writer.join(); // the peer's send fails once the client has closed
}
