#pragma once
// A TCP relay on loopback that holds every byte for a fixed delay in each direction, so that a
// benchmark sees the round trip of a distant server (2 x delay) with loopback's bandwidth.
// Each accepted connection gets its own connection to the upstream port and two pumps; a pump's
// reader stamps what arrives and its writer sends it on when its time has come, so bytes in
// flight keep flowing while later ones wait. Stop (or the destructor) ends and joins everything.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DelayRelay
{
public:
    DelayRelay() = default;
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;
    ~DelayRelay() { Stop(); }

    // Listens on a free loopback port (Port()) and relays to 127.0.0.1:upstreamPort.
    bool Start(int upstreamPort, int delayMs)
    {
        m_upstream = upstreamPort;
        m_delay = std::chrono::milliseconds(delayMs);
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_accepter = std::thread([this] { AcceptLoop(); });
        return true;
    }

    int Port() const { return m_port; }

    void Stop()
    {
        if (m_stopping.exchange(true))
            return;
        if (m_accepter.joinable())
            m_accepter.join();
        for (auto& c : m_connections)
            c->Shutdown();
        m_connections.clear(); // joins the pumps
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
    }

private:
    using Clock = std::chrono::steady_clock;

    static sockaddr_in Loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    static void NoDelay(int fd)
    {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    // One direction of one connection.
    class Pump
    {
    public:
        Pump(int from, int to, Clock::duration delay) : m_from(from), m_to(to), m_delay(delay)
        {
            m_reader = std::thread([this] { Read(); });
            m_writer = std::thread([this] { Write(); });
        }
        ~Pump()
        {
            m_reader.join();
            m_writer.join();
        }

    private:
        struct Piece
        {
            Clock::time_point due;
            std::string bytes; // empty: the sender closed
        };

        void Read()
        {
            std::vector<char> buffer(256 * 1024);
            for (;;) {
                int one = 1;
                ::setsockopt(m_from, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
                const ssize_t n = ::recv(m_from, buffer.data(), buffer.size(), 0);
                std::lock_guard lock(m_mutex);
                m_queue.push_back(
                    {Clock::now() + m_delay, n > 0 ? std::string(buffer.data(), n) : std::string()});
                m_wake.notify_one();
                if (n <= 0)
                    return;
            }
        }

        void Write()
        {
            for (;;) {
                Piece piece;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [&] { return !m_queue.empty(); });
                    const auto due = m_queue.front().due;
                    lock.unlock();
                    std::this_thread::sleep_until(due);
                    lock.lock();
                    piece = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                if (piece.bytes.empty()) {
                    ::shutdown(m_to, SHUT_WR);
                    return;
                }
                for (std::size_t sent = 0; sent < piece.bytes.size();) {
                    const ssize_t n =
                        ::send(m_to, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) {
                        // The other side is gone: the reader of this pump ends with its socket.
                        ::shutdown(m_from, SHUT_RDWR);
                        Drain();
                        return;
                    }
                    sent += static_cast<std::size_t>(n);
                }
            }
        }

        // Waits for the reader's end mark after a failed write, so the reader never blocks on us.
        void Drain()
        {
            for (;;) {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_queue.empty(); });
                const bool end = m_queue.back().bytes.empty();
                m_queue.clear();
                if (end)
                    return;
            }
        }

        int m_from, m_to;
        Clock::duration m_delay;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::deque<Piece> m_queue;
        std::thread m_reader, m_writer;
    };

    class Connection
    {
    public:
        Connection(int client, int server, Clock::duration delay)
            : m_client{client}, m_server{server}, m_up(client, server, delay), m_down(server, client, delay)
        {
        }
        ~Connection()
        {
            Shutdown();
            // The pumps are joined before the sockets close (members go in reverse order).
        }
        void Shutdown()
        {
            ::shutdown(m_client.fd, SHUT_RDWR);
            ::shutdown(m_server.fd, SHUT_RDWR);
        }

    private:
        struct Fd
        {
            int fd;
            ~Fd() { ::close(fd); }
        };
        Fd m_client, m_server;
        Pump m_up, m_down;
    };

    void AcceptLoop()
    {
        while (!m_stopping) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = Loopback(m_upstream);
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            NoDelay(client);
            NoDelay(server);
            m_connections.push_back(std::make_unique<Connection>(client, server, m_delay));
        }
    }

    int m_upstream = 0;
    int m_port = 0;
    int m_listen = -1;
    Clock::duration m_delay{};
    std::atomic<bool> m_stopping{false};
    std::thread m_accepter;
    std::list<std::unique_ptr<Connection>> m_connections; // touched by the accepter until it is joined
};
