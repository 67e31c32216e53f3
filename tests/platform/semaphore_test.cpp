/*
 * Tests for CSemaphore: that a count limit of two keeps a third thread waiting, that a cancelled
 * wait returns false without taking a count, and that Shutdown fails a waiter. Before acting, each
 * test uses WaitUntilBlockedIn to check that the waiting thread is really blocked in a futex call,
 * not merely slow to start.
 */
#include "platform/ConnectionSemaphore.h"
#include "tests/ThreadBlocked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

TEST(ConnectionSemaphore, ThirdThreadWaitsForAFreeCount)
{
    // Two threads hold the two counts until told to go; the third must wait in Lock for one.
    qs::CSemaphore sem(2);
    std::mutex mutex;
    std::condition_variable changed;
    // All of these are guarded by mutex: inside is how many threads hold a count now, maxInside is
    // the peak, and done counts finished threads.
    int inside = 0, maxInside = 0, done = 0;
    bool go = false;
    std::vector<pid_t> tids(3, 0);
    std::vector<bool> entered(3, false);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            {
                std::lock_guard lock(mutex);
                tids[i] = ::gettid();
            }
            changed.notify_all();
            qs::SemaphoreHold hold(sem, nullptr);
            ASSERT_TRUE(hold.Held());
            std::unique_lock lock(mutex);
            entered[i] = true;
            maxInside = std::max(maxInside, ++inside);
            changed.notify_all();
            // The count stays held until go is set, so the third thread cannot get one.
            changed.wait(lock, [&] { return go; });
            --inside;
            ++done;
        });
    }
    pid_t waiter = 0;
    {
        std::unique_lock lock(mutex);
        // Once two threads are inside and all three ids are known, the thread not yet entered is
        // the waiter; for example, if threads 0 and 2 entered, waiter is tids[1].
        changed.wait(lock, [&] { return inside >= 2 && std::count(tids.begin(), tids.end(), 0) == 0; });
        for (int i = 0; i < 3; ++i)
            if (!entered[i])
                waiter = tids[i];
    }
    EXPECT_NE(waiter, 0) << "all three took a count";
    if (waiter != 0) {
        EXPECT_TRUE(qs_test::WaitUntilBlockedIn(waiter, {SYS_futex})) << "the third thread did not wait";
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(inside, 2);
        go = true;
    }
    changed.notify_all();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(done, 3);
    // A peak of 2 shows the limit held. Available() being 2 shows each hold gave its count back.
    EXPECT_EQ(maxInside, 2);
    EXPECT_EQ(sem.Available(), 2);
}

TEST(ConnectionSemaphore, CancelledWaitReturnsWithoutACount)
{
    qs::CSemaphore sem(1);
    // This takes the only count, so the second thread's Lock must block.
    ASSERT_TRUE(sem.Lock());
    std::atomic<bool> stop{false};
    std::atomic<bool> result{true};
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
        tid = ::gettid();
        result = sem.Lock(&stop);
    });
    while (tid == 0)
        std::this_thread::yield();
    EXPECT_TRUE(qs_test::WaitUntilBlockedIn(tid, {SYS_futex})); // waiting for the count
    // stop is set before WakeAll so the woken waiter finds it set.
    stop = true;
    sem.WakeAll();
    waiter.join();
    EXPECT_FALSE(result.load());
    sem.Unlock();
    // This is 1 after the single Unlock; it would be 0 had the cancelled wait taken the count.
    EXPECT_EQ(sem.Available(), 1);
}

TEST(ConnectionSemaphore, ShutdownFailsWaiters)
{
    // With zero counts, Lock can only return through Shutdown.
    qs::CSemaphore sem(0);
    std::atomic<bool> result{true};
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
        tid = ::gettid();
        result = sem.Lock();
    });
    while (tid == 0)
        std::this_thread::yield();
    EXPECT_TRUE(qs_test::WaitUntilBlockedIn(tid, {SYS_futex})); // waiting for a count
    sem.Shutdown();
    waiter.join();
    EXPECT_FALSE(result.load());
}
