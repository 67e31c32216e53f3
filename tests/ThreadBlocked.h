#pragma once
// Waiting until a thread is surely blocked, for a test that acts on a blocked thread (wakes it,
// cancels its wait, closes under it): a sleep before the act only hopes the thread got there,
// which a busy machine does not grant. A thread counts as blocked once it sleeps in one of the
// system calls given (SYS_futex for a lock, a condition or a join; SYS_poll, SYS_ppoll,
// SYS_recvfrom for a socket read), as /proc/self/task/TID/syscall tells.

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace qs_test {

// The system call the thread sleeps in; -1 while it runs (or is gone).
inline long BlockingCallOf(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return in >> number ? number : -1; // "running" reads as no number
}

// Whether the thread sleeps in one of calls now.
inline bool SleepsIn(pid_t tid, std::initializer_list<long> calls)
{
    return std::find(calls.begin(), calls.end(), BlockingCallOf(tid)) != calls.end();
}

// Waits until the thread sleeps in one of calls. False after a minute without it: a guard
// against a thread that never gets there.
inline bool WaitUntilBlockedIn(pid_t tid, std::initializer_list<long> calls)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
        if (SleepsIn(tid, calls))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The threads of this process now.
inline std::set<pid_t> ThreadIds()
{
    std::set<pid_t> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                ids.insert(static_cast<pid_t>(std::stol(e->d_name)));
        ::closedir(dir);
    }
    return ids;
}

// For a thread the code under test starts itself: waits until a thread that was not among
// `before` sleeps in one of calls; its id, or 0 after a minute without one.
inline pid_t WaitUntilANewThreadBlocksIn(const std::set<pid_t>& before, std::initializer_list<long> calls)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
        for (pid_t tid : ThreadIds()) {
            if (!before.count(tid) && SleepsIn(tid, calls))
                return tid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

// The threads started since `before` was taken.
inline std::set<pid_t> NewThreads(const std::set<pid_t>& before)
{
    std::set<pid_t> started;
    for (pid_t tid : ThreadIds())
        if (!before.count(tid))
            started.insert(tid);
    return started;
}

// Waits until every one of threads has ended; false after a minute (a hang guard).
inline bool WaitUntilEnded(const std::set<pid_t>& threads)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const std::set<pid_t> now = ThreadIds();
        bool left = false;
        for (pid_t tid : threads)
            left = left || now.count(tid);
        if (!left)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace qs_test
