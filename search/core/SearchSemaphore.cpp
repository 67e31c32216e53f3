/*
 * Keeps one semaphore for the whole process. It is created under a mutex, and an atomic pointer
 * publishes it so that readers can fetch it without locking.
 */
#include "search/core/SearchSemaphore.h"

#include "platform/ConnectionSemaphore.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
std::unique_ptr<qs::CSemaphore> g_semaphore;
// Stored once, after construction, with release order; the acquire load in SearchSemaphore then
// sees either null or a fully built semaphore.
std::atomic<qs::CSemaphore*> g_published{nullptr};
} // namespace

int ClampMaxConnections(int requested)
{
    // 0 becomes 1 and 100 becomes 64; both are logged as warnings.
    int count = requested < kMinConnections   ? kMinConnections
                : requested > kMaxConnections ? kMaxConnections
                                              : requested;
    if (count != requested) {
        // Without core services the value is still clamped; only the warning is skipped.
        if (ICoreServices* services = CoreServices()) {
            std::string text = "MaxConnections " + std::to_string(requested) + " is outside " +
                               std::to_string(kMinConnections) + ".." + std::to_string(kMaxConnections) +
                               "; using " + std::to_string(count);
            services->LogEvent(CEventLog::Warning, "Quillsweep", text.c_str());
        }
    }
    return count;
}

qs::CSemaphore& CreateSearchSemaphore(int maxConnections)
{
    std::lock_guard lock(g_mutex);
    if (!g_semaphore) {
        g_semaphore = std::make_unique<qs::CSemaphore>(ClampMaxConnections(maxConnections));
        g_published.store(g_semaphore.get(), std::memory_order_release);
    }
    return *g_semaphore;
}

qs::CSemaphore* SearchSemaphore()
{
    return g_published.load(std::memory_order_acquire);
}
