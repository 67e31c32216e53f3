/*
 * A counting semaphore kept under one mutex and condition variable. Lock waits until a count is
 * free, its cancel flag is set or the semaphore is shut down. Unlock, WakeAll and Shutdown change
 * state under the mutex, then wake every waiter.
 */
#include "platform/ConnectionSemaphore.h"

namespace qs {

// A negative start count is held as zero, so the first Lock then waits for an Unlock.
CSemaphore::CSemaphore(int count) : m_count(count < 0 ? 0 : count) {}

bool CSemaphore::Lock(const std::atomic<bool>* cancel)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_shutdown || m_count > 0 || (cancel && cancel->load()); });
    // Cancel and shut-down win over a free count, so a waiter woken with both takes nothing.
    if (m_shutdown || (cancel && cancel->load()))
        return false;
    --m_count;
    return true;
}

bool CSemaphore::TryLock()
{
    std::lock_guard lock(m_mutex);
    if (m_shutdown || m_count <= 0)
        return false;
    --m_count;
    return true;
}

void CSemaphore::Unlock()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    m_cv.notify_all();
}

void CSemaphore::WakeAll()
{
    // Taking the mutex orders this wake after a flag the caller set before calling.
    { std::lock_guard lock(m_mutex); }
    m_cv.notify_all();
}

void CSemaphore::Shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
    }
    m_cv.notify_all();
}

int CSemaphore::Available() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace qs
