#pragma once
// The core side of the running program: the general settings, the event log and mail dispatch,
// answering the core services for the search sets, engines and workers. Settings are handed out
// as copies taken under a short lock, so any thread may ask. What must touch widgets (the
// new-hits icon, refreshing the panes) it leaves to callbacks that the main frame gives; they run
// on the UI thread only (a worker's new-hits icon is posted there).
//
// The main frame owns one: it is made before the panes (they read the settings), started once the
// window exists, and stopped at shut-down after every worker has been joined.

#include "search/core/CoreServices.h"
#include "search/core/StoreSaveFailure.h"
#include "search/settings/GeneralSettings.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QObject;
class QThread;
class CEventLog;
class CMailDispatcher;
class IMailDispatchHost;
namespace qs {
class CPostTarget;
class SettingsStore;
} // namespace qs

class CProgramServices : public ICoreServices
{
public:
    // The window's side of the notifications; an unset one is skipped.
    struct WindowCallbacks
    {
        std::function<void(const char* name, CNewsSearchSet* set)> updateSearchStatus;
        std::function<void(const char* name, CNewsSearchSet* set)> refreshSearchResults;
        std::function<void()> eventLogChanged;
        std::function<void(bool on)> newHitsIcon;
    };

    // Loads the settings. `appDirectory` is the home folder ending in '/'.
    CProgramServices(qs::SettingsStore& store, std::string appDirectory);
    ~CProgramServices() override;
    CProgramServices(const CProgramServices&) = delete;
    CProgramServices& operator=(const CProgramServices&) = delete;

    // Opens the event log (logging "Program started" and the warnings of the settings load),
    // sends mail through `mailHost`, posts the new-hits icon to `window`'s thread, and registers
    // itself as the core services. UI thread.
    void Start(QObject* window, WindowCallbacks callbacks, IMailDispatchHost& mailHost);
    // Unregisters and closes the event log; events logged afterwards go nowhere. Call once every
    // worker that might log is joined.
    void Stop();

    // Settings: a copy taken under the lock, and a change made under it.
    GeneralSettings Settings() const;
    void ChangeSettings(const std::function<void(GeneralSettings&)>& change);
    void LoadSettings();
    // Saves the settings with the window's values; warnings and a failure go to the event log,
    // and a failure is told to the user with its reason (SaveTellingFailure). The settings stay as
    // they are, so the next save writes what this one could not; at closing the user may retry
    // or close without saving. UI thread.
    using SaveMoment = ::SaveMoment;
    bool SaveSettings(const WindowPlacementValues& window, SaveMoment moment = SaveMoment::Change);

    CEventLog* EventLog() const { return m_eventLog.get(); }
    CMailDispatcher& MailDispatcher() { return *m_mailDispatcher; }
    // The settings store the program runs on (the diagnostics list it).
    qs::SettingsStore& Store() const { return m_store; }

    // ---- core services ---------------------------------------------------------------------------
    std::string GetAppDirectory() override { return m_appDirectory; }
    bool IsProxyEnabled() override;
    void GetProxyAddress(std::string& out) override;
    void GetProxyAuth(bool& enable, std::string& base64Credentials) override;
    std::string GetBrowserPath() override;
    void GetQueryUrl(std::string& out) override;
    int GetAutoSearchRetryMinutes() override;
    void LogEvent(int type, const char* source, const char* text) override;
    void NotifyEventLogChanged() override;
    void SendOutgoingMessage(COutgoingMessage* msg) override;
    bool CanSendMail() override;
    void SetNewHitsIcon(bool on) override;
    int GetMaxConnections() override;
    bool IsPersistentCache() override;
    void UpdateSearchStatus(const char* name, CNewsSearchSet* set) override;
    void RefreshSearchResults(const char* name, CNewsSearchSet* set) override;

private:
    qs::SettingsStore& m_store;
    std::string m_appDirectory;
    GeneralSettingsStore m_settingsStore;
    mutable std::mutex m_settingsLock;
    GeneralSettings m_settings; // guarded by m_settingsLock

    WindowCallbacks m_window;
    std::shared_ptr<qs::CPostTarget> m_windowTarget;
    QThread* m_windowThread = nullptr;
    std::unique_ptr<CMailDispatcher> m_mailDispatcher;
    std::unique_ptr<CEventLog> m_eventLog;
    std::atomic<CEventLog*> m_liveEventLog{nullptr}; // what workers append to; null once it goes
};
