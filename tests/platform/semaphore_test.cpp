#include "platform/ConnectionSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(ConnectionSemaphore, ThirdThreadWaitsForAFreeCount)
{
    qs::CSemaphore sem(2);
    std::atomic<int> inside{0}, maxInside{0}, done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            qs::SemaphoreHold hold(sem, nullptr);
            ASSERT_TRUE(hold.Held());
            int now = ++inside;
            int seen = maxInside.load();
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(50ms);
            --inside;
            ++done;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(maxInside.load(), 2);
    EXPECT_EQ(sem.Available(), 2);
}

TEST(ConnectionSemaphore, CancelledWaitReturnsWithoutACount)
{
    qs::CSemaphore sem(1);
    ASSERT_TRUE(sem.Lock());
    std::atomic<bool> stop{false};
    std::atomic<bool> result{true};
    std::thread waiter([&] { result = sem.Lock(&stop); });
    std::this_thread::sleep_for(30ms);
    stop = true;
    sem.WakeAll();
    waiter.join();
    EXPECT_FALSE(result.load());
    sem.Unlock();
    EXPECT_EQ(sem.Available(), 1);
}

TEST(ConnectionSemaphore, ShutdownFailsWaiters)
{
    qs::CSemaphore sem(0);
    std::atomic<bool> result{true};
    std::thread waiter([&] { result = sem.Lock(); });
    std::this_thread::sleep_for(20ms);
    sem.Shutdown();
    waiter.join();
    EXPECT_FALSE(result.load());
}
