#pragma once
// Core services for tests: settings are plain fields, events and notifications are recorded.
// Register it for one test with the Registration guard. With a connection count given, the fake
// owns a semaphore of its own; without, it answers the one the first search set created.

#include "platform/ConnectionSemaphore.h"
#include "platform/RegisteredService.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"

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
    struct Notification
    {
        std::string kind; // "status" or "results"
        std::string name;
        CNewsSearchSet* set;
    };

    FakeCoreServices() = default;
    explicit FakeCoreServices(std::string appDir, int connections = 4)
        : appDirectory(std::move(appDir)), semaphore(connections), m_ownSemaphore(true)
    {
    }

    std::string appDirectory = "/tmp/quillsweep-test/";
    bool proxyEnabled = false;
    std::string proxyAddress;
    std::string browserPath;
    std::string queryUrl;
    int retryMinutes = 0;
    int maxConnections = 4;
    bool persistentCache = false;
    bool mailConfigured = false;
    CEventLog* eventLog = nullptr; // events go to this file as well when set

    std::string GetAppDirectory() override { return appDirectory; }
    bool IsProxyEnabled() override { return proxyEnabled; }
    void GetProxyAddress(std::string& out) override { out = proxyAddress; }
    std::string GetBrowserPath() override { return browserPath; }
    void GetQueryUrl(std::string& out) override { out = queryUrl; }
    int GetAutoSearchRetryMinutes() override { return retryMinutes; }
    void LogEvent(int type, const char* source, const char* text) override
    {
        if (eventLog)
            eventLog->AddEvent(type, source, text);
        std::lock_guard lock(m_mutex);
        m_events.push_back({type, source ? source : "", text ? text : ""});
    }
    void NotifyEventLogChanged() override {}
    void SendOutgoingMessage(COutgoingMessage*) override {}
    bool CanSendMail() override { return mailConfigured; }
    void SetNewHitsIcon(bool on) override { newHitsIcon = on; }
    qs::CSemaphore* GetSearchSemaphore() override
    {
        return m_ownSemaphore ? &semaphore : ICoreServices::GetSearchSemaphore();
    }
    int GetMaxConnections() override { return maxConnections; }
    bool IsPersistentCache() override { return persistentCache; }
    void UpdateSearchStatus(const char* name, CNewsSearchSet* set) override
    {
        notifications.push_back({"status", name, set});
    }
    void RefreshSearchResults(const char* name, CNewsSearchSet* set) override
    {
        notifications.push_back({"results", name, set});
    }

    std::vector<Event> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void ClearEvents()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    bool Logged(int type, const std::string& text)
    {
        for (const auto& e : Events())
            if (e.type == type && e.text == text)
                return true;
        return false;
    }

    bool newHitsIcon = false;
    std::vector<Notification> notifications;

    // Registers the fake for the guard's lifetime.
    using Registration = qs::RegisteredService<ICoreServices>::Scope;

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;

public:
    // Answered by GetSearchSemaphore only when the fake was made with a connection count.
    qs::CSemaphore semaphore{4};

private:
    bool m_ownSemaphore = false;
};
