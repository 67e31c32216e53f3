/*
 * Holds the program's general settings behind a mutex, owns the event log and the mail dispatcher,
 * and answers the core-services interface for sets, engines and workers. The constructor loads the
 * settings; Start builds the event log and dispatcher and only then registers the object as the
 * core services, and Stop undoes that. Workers log through an atomic pointer, which Stop clears
 * before the log is destroyed. Widget work goes through the window callbacks, with the new-hits
 * icon posted to the window's thread when asked from another thread.
 */
#include "search/core/ProgramServices.h"

#include "platform/SettingsStore.h"
#include "platform/UiThread.h"
#include "search/core/EventLog.h"
#include "search/mail/MailDispatcher.h"

#include <QThread>

CProgramServices::CProgramServices(qs::SettingsStore& store, std::string appDirectory)
    : m_store(store), m_appDirectory(std::move(appDirectory)), m_settingsStore(store)
{
    // Warnings from this load are not logged yet, since the event log exists only after Start;
    // Start logs them.
    LoadSettings();
}

CProgramServices::~CProgramServices()
{
    Stop();
}

void CProgramServices::Start(QObject* window, WindowCallbacks callbacks, IMailDispatchHost& mailHost)
{
    m_window = std::move(callbacks);
    // With no window, no post target is kept and SetNewHitsIcon always calls the callback
    // directly.
    m_windowTarget = window ? qs::CPostTarget::For(window) : nullptr;
    m_windowThread = window ? window->thread() : nullptr;
    m_mailDispatcher = std::make_unique<CMailDispatcher>(mailHost, this);
    const GeneralSettings s = Settings();
    m_eventLog = std::make_unique<CEventLog>(s.EventLevel, s.MaxEvents, m_appDirectory);
    // Published only after the log is fully built, so a worker calling LogEvent never sees a
    // half-made log.
    m_liveEventLog.store(m_eventLog.get());
    m_eventLog->AddEvent(CEventLog::Info, "Quillsweep", "Program started");
    for (const std::string& warning : m_settingsStore.TakeWarnings())
        m_eventLog->AddEvent(CEventLog::Warning, "Quillsweep", warning.c_str());
    // Registered last, so anything reaching the services through CoreServices finds the log and
    // dispatcher already in place.
    SetCoreServices(this);
}

void CProgramServices::Stop()
{
    // Unregisters only if this object is the one registered, so stopping a second instance does
    // not remove another's registration.
    if (CoreServices() == this)
        SetCoreServices(nullptr);
    // The workers' pointer is cleared before the log is destroyed, so later LogEvent calls see
    // null and drop the event.
    m_liveEventLog.store(nullptr);
    m_eventLog.reset();
}

GeneralSettings CProgramServices::Settings() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings;
}

void CProgramServices::ChangeSettings(const std::function<void(GeneralSettings&)>& change)
{
    std::lock_guard lock(m_settingsLock);
    // The change runs with the lock held, so it must not call Settings or ChangeSettings itself:
    // std::mutex is not recursive.
    change(m_settings);
}

void CProgramServices::LoadSettings()
{
    // The store is read outside the lock; only the replacement of the settings is locked.
    GeneralSettings loaded = m_settingsStore.Load();
    std::lock_guard lock(m_settingsLock);
    m_settings = std::move(loaded);
}

bool CProgramServices::SaveSettings(const WindowPlacementValues& window, SaveMoment moment)
{
    return SaveTellingFailure(
        [&]() -> std::optional<std::string> {
            const bool ok = m_settingsStore.Save(Settings(), window);
            // Warnings are taken after every save attempt, successful or not, so they reach the
            // event log either way.
            for (const std::string& warning : m_settingsStore.TakeWarnings())
                LogEvent(CEventLog::Warning, "Quillsweep", warning.c_str());
            if (ok)
                return std::nullopt;
            const std::string reason = m_store.LastError();
            LogEvent(CEventLog::Error, "Quillsweep", ("Unable to save the settings: " + reason).c_str());
            return reason;
        },
        "the settings", m_store.Path(), moment);
}

bool CProgramServices::IsProxyEnabled()
{
    return Settings().UseProxy != 0;
}

void CProgramServices::GetProxyAddress(std::string& out)
{
    const GeneralSettings s = Settings();
    // For example proxy "host" with port 8080 gives "host:8080"; the port is appended even when no
    // proxy is set.
    out = s.Proxy + ":" + std::to_string(s.ProxyPort);
}

void CProgramServices::GetProxyAuth(bool& enable, std::string& base64Credentials)
{
    const GeneralSettings s = Settings();
    enable = s.ProxyAuthEnable != 0;
    base64Credentials = s.ProxyAuth;
}

std::string CProgramServices::GetBrowserPath()
{
    return Settings().Browser;
}

void CProgramServices::GetQueryUrl(std::string& out)
{
    out = Settings().AltaVistaQueryURL;
}

int CProgramServices::GetAutoSearchRetryMinutes()
{
    const GeneralSettings s = Settings();
    // With retrying switched off the period is ignored and 0 is returned.
    return s.AutoSearchRetry ? s.AutoSearchRetryPeriod : 0;
}

int CProgramServices::GetMaxConnections()
{
    return Settings().MaxConnections;
}

bool CProgramServices::IsPersistentCache()
{
    return Settings().PersistentCache != 0;
}

void CProgramServices::LogEvent(int type, const char* source, const char* text)
{
    // Before Start or after Stop the pointer is null and the event is dropped; null source or text
    // become empty strings.
    if (CEventLog* log = m_liveEventLog.load())
        log->AddEvent(type, source ? source : "", text ? text : "");
}

void CProgramServices::NotifyEventLogChanged()
{
    if (m_window.eventLogChanged)
        m_window.eventLogChanged();
}

void CProgramServices::SendOutgoingMessage(COutgoingMessage* msg)
{
    // Before Start there is no dispatcher, so the message is not sent, and CanSendMail reports
    // false.
    if (m_mailDispatcher)
        m_mailDispatcher->SendMail(msg);
}

bool CProgramServices::CanSendMail()
{
    return m_mailDispatcher && m_mailDispatcher->IsMailConfigured();
}

void CProgramServices::SetNewHitsIcon(bool on)
{
    if (!m_window.newHitsIcon)
        return;
    // The icon is the window's: a worker's change goes to the window's thread.
    if (!m_windowTarget || QThread::currentThread() == m_windowThread) {
        m_window.newHitsIcon(on);
        return;
    }
    // The callback is copied into the posted task instead of capturing this, so the task does not
    // reach back into this object.
    m_windowTarget->Post([icon = m_window.newHitsIcon, on] { icon(on); });
}

void CProgramServices::UpdateSearchStatus(const char* name, CNewsSearchSet* set)
{
    if (m_window.updateSearchStatus)
        m_window.updateSearchStatus(name, set);
}

void CProgramServices::RefreshSearchResults(const char* name, CNewsSearchSet* set)
{
    if (m_window.refreshSearchResults)
        m_window.refreshSearchResults(name, set);
}
