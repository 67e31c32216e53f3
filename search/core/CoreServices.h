#pragma once
// What the search core needs of the main frame and the application object. The main frame
// implements it; tests give a fake. Settings readers return copies taken under the
// implementation's lock, so workers may call them from any thread.

#include <string>

namespace qs {
class CSemaphore;
}

class COutgoingMessage;
class CNewsSearchSet;

class ICoreServices
{
public:
    virtual ~ICoreServices() = default;

    // The home folder, ending with '/'; cache and history paths are this + a relative path.
    virtual std::string GetAppDirectory() = 0;
    virtual bool IsProxyEnabled() = 0;
    virtual void GetProxyAddress(std::string& out) = 0; // Proxy + ":" + ProxyPort
    // ProxyAuthEnable and ProxyAuth (base64 of "user:password", unsealed), which a request sends
    // to the proxy only. Implementations need not override it (no credentials).
    virtual void GetProxyAuth(bool& enable, std::string& base64Credentials)
    {
        enable = false;
        base64Credentials.clear();
    }
    virtual std::string GetBrowserPath() = 0;
    virtual void GetQueryUrl(std::string& out) = 0;
    virtual int GetAutoSearchRetryMinutes() = 0; // 0 = no early retry
    // type 1 error, 2 warning, 3 information. Does nothing while there is no event log.
    virtual void LogEvent(int type, const char* source, const char* text) = 0;
    virtual void NotifyEventLogChanged() = 0; // UI thread only
    virtual void SendOutgoingMessage(COutgoingMessage* msg) = 0;
    virtual bool CanSendMail() = 0;
    virtual void SetNewHitsIcon(bool on) = 0;
    // The connection semaphore that the first search set made (see SearchSemaphore.h); null
    // before any set exists. Implementations need not override it.
    virtual qs::CSemaphore* GetSearchSemaphore();

    // The two settings the core reads directly.
    virtual int GetMaxConnections() = 0;
    virtual bool IsPersistentCache() = 0;

    // A search's run state or status text changed (an empty name: only the status bar needs
    // refreshing), and a search has new or cleared results. The search sets call these from
    // their notification operations, on the UI thread only. The main frame overrides them.
    virtual void UpdateSearchStatus(const char* name, CNewsSearchSet* set) {}
    virtual void RefreshSearchResults(const char* name, CNewsSearchSet* set) {}
};

// The services the running program registered (the main frame sets them at creation and clears
// them at destruction). Null before that and after. Safe to read from any thread.
ICoreServices* CoreServices();
void SetCoreServices(ICoreServices* services);
