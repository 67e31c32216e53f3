/*
 * Tests for posting calls from worker threads onto a QObject's thread and for one-shot timers,
 * with Qt's event loop driven by hand. Each test first calls App() to make the single
 * QCoreApplication, which posted calls and timers need. SpinUntil then pumps events until a
 * condition holds or time runs out. The tests check where posted calls run, that calls to a
 * destroyed receiver are dropped or refused, and that timers fire once, can be killed and clamp
 * their delays.
 */
#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The application is made with new and never deleted, so it lasts the whole program; argc and argv
// are static because QCoreApplication keeps references to them.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "ui_thread_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until pred() holds or the time is up.
template <class Pred> bool SpinUntil(Pred pred, std::chrono::milliseconds limit = 5s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Checked once more after the loop, so a condition met during the last processEvents still
    // counts as success.
    return pred();
}

} // namespace

TEST(PostTarget, WorkerCallRunsOnTheReceiversThread)
{
    App();
    QObject receiver;
    auto target = qs::CPostTarget::For(&receiver);
    std::atomic<bool> ran{false};
    QThread* ranOn = nullptr;
    std::thread worker([&] {
        EXPECT_TRUE(target->Post([&] {
            ranOn = QThread::currentThread();
            ran = true;
        }));
    });
    worker.join();
    // The posted call runs only when this thread's event loop handles it, so the test spins
    // instead of checking ran right after join.
    ASSERT_TRUE(SpinUntil([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(PostTarget, CallsToAReceiverThatIsGoneAreDropped)
{
    App();
    int ran = 0;
    auto receiver = std::make_unique<QObject>();
    auto target = qs::CPostTarget::For(receiver.get());
    // Posted while alive, receiver destroyed before the event loop ran: dropped with it.
    EXPECT_TRUE(target->Post([&] { ++ran; }));
    receiver.reset();
    EXPECT_FALSE(target->Alive());
    // Posted after: refused at once.
    EXPECT_FALSE(target->Post([&] { ++ran; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

TEST(PostTarget, ReceiverDestroyedWhileWorkersPost)
{
    App();
    for (int round = 0; round < 20; ++round) {
        auto receiver = std::make_unique<QObject>();
        auto target = qs::CPostTarget::For(receiver.get());
        std::atomic<int> ran{0};
        std::atomic<bool> stop{false};
        // The worker posts until the receiver is gone: some calls have run by then, others
        // wait in the queue, and more are posted while it goes.
        std::thread worker([&] {
            while (!stop)
                target->Post([&] { ++ran; });
        });
        while (ran == 0)
            QCoreApplication::processEvents();
        receiver.reset();
        stop = true;
        worker.join();
        // After the worker stops, anything still queued is processed; ran must stay at this count.
        int seen = ran;
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, seen) << "a call ran after its receiver was destroyed";
    }
}

TEST(OneShotTimer, FiresOnceAndCanBeKilled)
{
    App();
    QObject owner;
    int fired = 0;
    qs::COneShotTimer timer(&owner, [&] { ++fired; });
    timer.Arm(20);
    EXPECT_TRUE(timer.IsArmed());
    ASSERT_TRUE(SpinUntil([&] { return fired > 0; }));
    // Spinning 100 ms with a predicate that never holds gives a second firing time to show up.
    SpinUntil([] { return false; }, 100ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.IsArmed());

    timer.Arm(50);
    timer.Kill();
    // 150 ms is three times the 50 ms delay, so a timer the kill missed would have fired by now.
    SpinUntil([] { return false; }, 150ms);
    EXPECT_EQ(fired, 1);
}

TEST(OneShotTimer, ArmedFromAWorkerFiresOnTheOwnersThread)
{
    App();
    QObject owner;
    QThread* firedOn = nullptr;
    qs::COneShotTimer timer(&owner, [&] { firedOn = QThread::currentThread(); });
    std::thread worker([&] { timer.ArmFromAnyThread(10); });
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return firedOn != nullptr; }));
    EXPECT_EQ(firedOn, owner.thread());
}

TEST(OneShotTimer, DelaysAreClamped)
{
    // -5 becomes 0; 25 days is 2,160,000,000 ms, above the int maximum of 2,147,483,647, so it
    // becomes that maximum.
    EXPECT_EQ(qs::COneShotTimer::ClampDelay(-5), 0);
    EXPECT_EQ(qs::COneShotTimer::ClampDelay(600000), 600000);
    // 25 days in milliseconds would wrap a 32-bit int.
    EXPECT_EQ(qs::COneShotTimer::ClampDelay(int64_t{25} * 86400000), std::numeric_limits<int>::max());
}
