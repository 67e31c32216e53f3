#pragma once
// A recording stand-in for the main frame's core services.

#include "platform/ConnectionSemaphore.h"
#include "search/CoreServices.h"

#include <mutex>
#include <string>
#include <vector>

class FakeCoreServices : public ICoreServices
{
public:
    struct Event
    {
        int type;
        std::string source;
        std::string text;
    };

    explicit FakeCoreServices(std::string appDir = "/nonexistent/", int connections = 4)
        : appDir(std::move(appDir)), semaphore(connections)
    {
    }

    std::string GetAppDirectory() override { return appDir; }
    bool IsProxyEnabled() override { return false; }
    void GetProxyAddress(std::string& out) override { out.clear(); }
    std::string GetBrowserPath() override { return {}; }
    void GetQueryUrl(std::string& out) override { out.clear(); }
    int GetAutoSearchRetryMinutes() override { return 0; }
    void LogEvent(int type, const char* source, const char* text) override
    {
        std::lock_guard lock(mutex);
        events.push_back({type, source, text});
    }
    void NotifyEventLogChanged() override {}
    void SendOutgoingMessage(COutgoingMessage*) override {}
    bool CanSendMail() override { return false; }
    void SetNewHitsIcon(bool) override {}
    qs::CSemaphore* GetSearchSemaphore() override { return &semaphore; }
    int GetMaxConnections() override { return 4; }
    bool IsPersistentCache() override { return false; }

    std::vector<Event> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    bool Logged(int type, const std::string& text)
    {
        for (const auto& e : Events())
            if (e.type == type && e.text == text)
                return true;
        return false;
    }

    std::string appDir;
    qs::CSemaphore semaphore;
    std::mutex mutex;
    std::vector<Event> events;
};
