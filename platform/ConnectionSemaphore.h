#pragma once
// A counting semaphore whose waits can be cancelled: a waiter passes the stop flag of its run,
// and Stop (or shut-down) sets that flag and calls WakeAll() so the waiter gives up at once.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qs {

class CSemaphore
{
public:
    explicit CSemaphore(int count);

    // Takes one count. Returns false, taking nothing, when *cancel became true (or the
    // semaphore is shut down) before a count was free.
    bool Lock(const std::atomic<bool>* cancel = nullptr);
    void Unlock();
    bool TryLock();

    // Makes every waiter look at its cancel flag again.
    void WakeAll();
    // Fails every present and future wait (program shut-down).
    void Shutdown();

    int Available() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count;
    bool m_shutdown = false;
};

// Holds one count for its lifetime.
class SemaphoreHold
{
public:
    SemaphoreHold(CSemaphore& sem, const std::atomic<bool>* cancel) : m_sem(sem), m_held(sem.Lock(cancel)) {}
    ~SemaphoreHold()
    {
        if (m_held)
            m_sem.Unlock();
    }
    bool Held() const { return m_held; }
    SemaphoreHold(const SemaphoreHold&) = delete;
    SemaphoreHold& operator=(const SemaphoreHold&) = delete;

private:
    CSemaphore& m_sem;
    bool m_held;
};

} // namespace qs
