#pragma once
// Core services for tests: settings are plain fields, events and notifications are recorded.
// Register it for one test with the Registration guard.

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
    struct Notification
    {
        std::string kind; // "status" or "results"
        std::string name;
        CNewsSearchSet* set;
    };

    std::string appDirectory = "/tmp/quillsweep-test/";
    bool proxyEnabled = false;
    std::string proxyAddress;
    std::string browserPath;
    std::string queryUrl;
    int retryMinutes = 0;
    int maxConnections = 4;
    bool persistentCache = false;
    bool mailConfigured = false;

    std::string GetAppDirectory() override { return appDirectory; }
    bool IsProxyEnabled() override { return proxyEnabled; }
    void GetProxyAddress(std::string& out) override { out = proxyAddress; }
    std::string GetBrowserPath() override { return browserPath; }
    void GetQueryUrl(std::string& out) override { out = queryUrl; }
    int GetAutoSearchRetryMinutes() override { return retryMinutes; }
    void LogEvent(int type, const char* source, const char* text) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({type, source ? source : "", text ? text : ""});
    }
    void NotifyEventLogChanged() override {}
    void SendOutgoingMessage(COutgoingMessage*) override {}
    bool CanSendMail() override { return mailConfigured; }
    void SetNewHitsIcon(bool on) override { newHitsIcon = on; }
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

    bool newHitsIcon = false;
    std::vector<Notification> notifications;

    // Registers the fake for the guard's lifetime.
    class Registration
    {
    public:
        explicit Registration(ICoreServices* services) : m_previous(CoreServices())
        {
            SetCoreServices(services);
        }
        ~Registration() { SetCoreServices(m_previous); }

    private:
        ICoreServices* m_previous;
    };

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
};
