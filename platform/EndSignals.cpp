/*
 * Turns SIGTERM, SIGHUP and SIGINT into calls on the owning object's thread through a pipe the
 * object owns. The handler writes the signal number as one byte to the pipe's non-blocking write
 * end. A QSocketNotifier watches the read end, and OnReadable drains it, calling the callback once
 * per byte. The constructor installs the handler only for signals that are not ignored and keeps
 * their earlier dispositions in file-scope arrays; the destructor restores those before closing
 * the pipe.
 */
#include "platform/EndSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace qs {

namespace {

// The order of this array indexes g_previous and g_taken.
const int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's write end for the handler; a lock-free atomic is safe to read in a signal handler.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction g_previous[std::size(kEndSignals)];
bool g_taken[std::size(kEndSignals)] = {};

extern "C" void OnEndSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds requests enough; nothing else may be done here.
    if (fd >= 0 && ::write(fd, &number, 1) < 0) {
    }
    // write may change errno, so it is put back and the interrupted code sees its own value.
    errno = savedErrno;
}

} // namespace

CEndSignals::CEndSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    int fds[2];
    // If the pipe cannot be made, m_readFd stays -1, there is no notifier and no handler is
    // installed. O_NONBLOCK makes a write to a full pipe fail instead of blocking inside the
    // handler.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readFd = fds[0];
    // The write end is published before any handler is installed, so a signal that comes right
    // after installation finds the pipe.
    g_writeFd.store(fds[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });

    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // other threads' calls go on as if nothing came
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        struct sigaction previous = {};
        // Reads the current disposition without changing it; an ignored signal is skipped, stays
        // ignored and keeps g_taken false.
        if (::sigaction(kEndSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        // g_taken records success, so the destructor restores only dispositions that were really
        // replaced.
        g_taken[i] = ::sigaction(kEndSignals[i], &action, &g_previous[i]) == 0;
    }
}

CEndSignals::~CEndSignals()
{
    // The dispositions are restored before the pipe closes, so new signals stop reaching
    // OnEndSignal before its descriptor goes; exchange clears each flag so none is restored twice.
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
        if (std::exchange(g_taken[i], false))
            ::sigaction(kEndSignals[i], &g_previous[i], nullptr);
    m_notifier.reset();
    const int writeFd = g_writeFd.exchange(-1);
    if (writeFd >= 0)
        ::close(writeFd);
    if (m_readFd >= 0)
        ::close(m_readFd);
}

void CEndSignals::OnReadable()
{
    unsigned char numbers[32];
    for (;;) {
        // The read end is non-blocking, so the loop drains the pipe until read fails with nothing
        // left. One activation handles a burst: three queued signals give three bytes and three
        // callbacks, in order.
        const ssize_t n = ::read(m_readFd, numbers, sizeof numbers);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            if (m_onSignal)
                m_onSignal(numbers[i]);
    }
}

std::string CEndSignals::Name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal " + std::to_string(signalNumber);
    }
}

} // namespace qs
