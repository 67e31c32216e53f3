#include "search/core/CoreServices.h"

#include "search/core/SearchSemaphore.h"

#include <atomic>

namespace {
std::atomic<ICoreServices*> g_services{nullptr};
}

ICoreServices* CoreServices()
{
    return g_services.load(std::memory_order_acquire);
}

void SetCoreServices(ICoreServices* services)
{
    g_services.store(services, std::memory_order_release);
}

qs::CSemaphore* ICoreServices::GetSearchSemaphore()
{
    return SearchSemaphore();
}
