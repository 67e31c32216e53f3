// Test programs link this until the program's own registry of core services is in the search
// library; the definitions are weak, so the library's win as soon as it provides them.
#include "search/CoreServices.h"

namespace {
ICoreServices* g_testServices = nullptr;
}

__attribute__((weak)) ICoreServices* CoreServices()
{
    return g_testServices;
}

__attribute__((weak)) void SetCoreServices(ICoreServices* services)
{
    g_testServices = services;
}
