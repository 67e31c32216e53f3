/*
 * Reaches the registered core services; the default semaphore getter returns whatever
 * SearchSemaphore() holds.
 */
#include "search/core/CoreServices.h"

#include "platform/RegisteredService.h"
#include "search/core/SearchSemaphore.h"

ICoreServices* CoreServices()
{
    return qs::RegisteredService<ICoreServices>::Get();
}

void SetCoreServices(ICoreServices* services)
{
    qs::RegisteredService<ICoreServices>::Set(services);
}

qs::CSemaphore* ICoreServices::GetSearchSemaphore()
{
    return SearchSemaphore();
}
