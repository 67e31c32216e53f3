#pragma once
// The template members of TSearchRun (search/sets/SearchRun.h); included by that header only.

#include "search/sets/SearchRun.h"

#include "search/mail/ReplyExchange.h"

#include <algorithm>
#include <utility>

template <class Set, class Definition>
TSearchRun<Set, Definition>::TSearchRun(Set& set, Definition& def, RunRules rules)
    : m_set(set), m_def(&def), m_rules(rules), m_timer(this, [this] { OnTimer(kAutoSearchTimerId); }),
      m_post(qs::CPostTarget::For(this))
{
    setObjectName("Search");
    def.engine = this;
}

// ---- snapshots and helpers -----------------------------------------------------------------------

template <class Set, class Definition> int TSearchRun<Set, Definition>::GetState()
{
    std::lock_guard<std::mutex> guard(m_runLock);
    return m_def->state;
}

template <class Set, class Definition> std::string TSearchRun<Set, Definition>::GetStatusText()
{
    std::lock_guard<std::mutex> guard(m_runLock);
    return m_def->status;
}

template <class Set, class Definition> uint32_t TSearchRun<Set, Definition>::GetHitCount()
{
    std::lock_guard<std::mutex> guard(m_runLock);
    return m_def->hitCount;
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::LogLocked(int type, const std::string& text)
{
    m_set.LogSearchEvent(type, m_def->name, text);
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::Log(int type, const std::string& text)
{
    std::string name;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        name = m_def->name;
    }
    m_set.LogSearchEvent(type, name, text);
}

template <class Set, class Definition> HistoryRef TSearchRun<Set, Definition>::HistoryRefLocked() const
{
    HistoryRef ref;
    ref.appDir = m_set.AppDirectory();
    ref.base = m_def->historyBase;
    ref.fileLock = const_cast<std::mutex*>(&m_fileLock);
    ref.eventSource = HistoryEventSource(m_set.GetHistoryKind(), m_def->name);
    return ref;
}

template <class Set, class Definition> Definition TSearchRun<Set, Definition>::SnapshotForSaveLocked() const
{
    // An edit waiting for the end of the run is what the store must keep: saving the running
    // definition would put the old settings back.
    return Set::CopyForSave(m_pending ? *m_pending : *m_def);
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::SaveDefinition()
{
    Definition snapshot;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        snapshot = SnapshotForSaveLocked();
    }
    m_set.SaveSearchSnapshot(snapshot);
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::NotifyStatus()
{
    std::string name;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        name = m_def->name;
    }
    m_set.NotifySearchStatusChanged(name.c_str());
}

// ---- starting and stopping -----------------------------------------------------------------------

template <class Set, class Definition> void TSearchRun<Set, Definition>::OnTimer(int id)
{
    if (id == kAutoSearchTimerId)
        BeginRun(true);
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::BeginRun(bool fromTimer)
{
    if (m_shutdown)
        return;
    BeforeRun();
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        const int state = m_def->state;
        // A timer only ever starts a waiting search; Start also a stopped one.
        if (fromTimer ? state != kSearchAutoWaiting : (state != kSearchStopped && state != kSearchAutoWaiting))
            return;
        m_timer.Kill();
        const std::time_t now = Now();
        m_def->status = kStatusSearching + FormatStatusTime(now);
        m_keptHits = 0;
        if (std::exchange(m_firstRun, false))
            m_keptHits = KeepRunFile(HistoryRefLocked(), m_def->maxHits); // never reported yet
        else if (!ResetRunFile(HistoryRefLocked(), m_def->maxHits))
            LogLocked(CEventLog::Warning, "The run file could not be emptied; new hits are appended to it");
        m_def->state = kSearchSearching;
        m_runActive = true;
        ++m_runNumber;
        BeginRunLocked(now);
    }
    NotifyStatus();
    Log(CEventLog::Info, fromTimer ? "AutoSearch Started" : "Search Started");
    if (ICoreServices* services = CoreServices())
        services->NotifyEventLogChanged();
    LaunchRun();
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::StopSearch()
{
    const char* event = nullptr;
    bool abort = false;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        m_timer.Kill();
        if (m_def->state == kSearchAutoWaiting) {
            m_def->state = kSearchStopped;
            m_def->status = kStatusStopped;
            event = "Search Stopped";
        } else if (m_def->state == kSearchSearching) {
            // The state changes first: a worker that sees its exchange end must already find
            // the run stopping, or it would end the run as finished.
            m_def->state = kSearchStopping;
            m_def->status = kStatusStopping;
            event = "Search Stopping";
            abort = true;
        }
        if (m_reportAbort)
            m_reportAbort->Abort(); // closes the report's socket: no network wait
    }
    if (abort)
        AbortRun();
    if (event)
        Log(CEventLog::Info, event);
    if (ICoreServices* services = CoreServices())
        services->NotifyEventLogChanged();
    NotifyStatus();
    SaveDefinition();
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::BeginShutdown()
{
    if (m_shutdown.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        if (m_def->state == kSearchSearching)
            m_def->state = kSearchStopping; // a quit is a stop: no error, no retry
        if (m_reportAbort)
            m_reportAbort->Abort();
    }
    m_timer.Kill();
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::Shutdown()
{
    if (std::exchange(m_joined, true) && !m_runActive)
        return;
    BeginShutdown();
    AbortRun();
    JoinWorkers();
    // A run its worker could not end (the next step of a web run never comes): it ends here,
    // and keeps what it found, without the report mail.
    if (m_runActive) {
        RunEnd end;
        end.newHits = HitsOfCutRun();
        end.mailReport = false;
        EndRun(end);
    }
}

template <class Set, class Definition> bool TSearchRun<Set, Definition>::StillSearchingLocked()
{
    if (m_def->state == kSearchSearching && m_set.IsQuitting())
        m_def->state = kSearchStopping; // a quit is a stop: no error, no retry
    return m_def->state == kSearchSearching;
}

// ---- history clear and edits ---------------------------------------------------------------------

template <class Set, class Definition> bool TSearchRun<Set, Definition>::TakeClearRequestLocked()
{
    return std::exchange(m_clearRequested, false);
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::RequestClearHistory()
{
    Definition snapshot;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        if (m_def->state == kSearchSearching || m_def->state == kSearchStopping) {
            // The run owns the run file while it is active; the kind clears where its run
            // takes the request up.
            m_clearRequested = true;
            return;
        }
        ClearHistoryLocked();
        if (m_def->state == kSearchStopped)
            m_def->status = kStatusStopped;
        else
            m_def->status = m_def->autoSearch ? kStatusWaiting : kStatusFinished;
        snapshot = SnapshotForSaveLocked();
    }
    m_set.SaveSearchSnapshot(snapshot);
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::ClearHistoryLocked()
{
    ClearHistoryFiles(HistoryRefLocked());
    m_keptHits = 0;
    m_def->hitCount = 0;
    m_def->newResults = 0;
    ClearRunValuesLocked();
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::ApplyEditedSearch(Definition* edited)
{
    if (!edited)
        return;
    std::lock_guard<std::mutex> guard(m_runLock);
    edited->engine = this;
    if (m_def->state == kSearchSearching || m_def->state == kSearchStopping)
        m_pending = edited; // a previous pending edit stays with the set, which frees it
    else
        SwapSearchDefLocked(edited);
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::SwapSearchDefLocked(Definition* edited)
{
    if (edited == m_def)
        return;
    edited->hitCount = m_def->hitCount;
    edited->status = m_def->status;
    edited->state = m_def->state;
    edited->newResults = m_def->newResults;
    CarryOverLocked(*m_def, *edited);
    m_def = edited; // the set frees the old definition (CollectRetiredDefinitions)
    if (m_pending == edited)
        m_pending = nullptr;
}

// ---- the end of a run ----------------------------------------------------------------------------

template <class Set, class Definition> void TSearchRun<Set, Definition>::EndRun(const RunEnd& end)
{
    // The report (mail exchange, merge) runs without the run lock, so Start and Stop stay
    // responsive; a Stop meanwhile only changes the final status text.
    CSearchDefinition report;
    HistoryRef ref;
    uint32_t newHits; // the run's own and those an interrupted run left it
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        report = *m_def;
        ref = HistoryRefLocked();
        newHits = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{end.newHits} + m_keptHits, UINT32_MAX));
        m_keptHits = 0;
    }
    bool merged = true;
    std::string mergeError; // the hits wait in the run file for the next start; the status says so
    if (newHits > 0) {
        std::optional<COutgoingMessage> mail;
        std::string listError;
        if (end.mailReport)
            mail = BuildNewHitsReport(report, newHits, Now(), ref, &listError);
        if (!listError.empty())
            Log(CEventLog::Error, "The report of the new hits goes without their list: " + listError);
        merged = MergeHistory(ref, report.maxHits, &mergeError);
        if (mail)
            SendReport(*mail);
    }

    Definition saved;
    std::string statusEvent;
    uint64_t runNumber;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        runNumber = m_runNumber;
        Definition& def = *m_def;
        if (newHits > 0) {
            def.newResults = 1;
            m_iconPending = true;
        }
        const int endedFrom = def.state;
        m_elapseToArm = -1;
        if (endedFrom == kSearchStopping) {
            def.state = kSearchStopped;
            def.status = kStatusStopped;
        } else if (endedFrom == kSearchSearching && def.autoSearch) {
            def.state = kSearchAutoWaiting;
            def.status = kStatusWaiting;
            ICoreServices* services = CoreServices();
            const int retry = services ? services->GetAutoSearchRetryMinutes() : 0;
            m_elapseToArm =
                AutoSearchDelayMs(def.interval, def.intervalUnit, newHits, retry, m_rules.retry, end.failed);
        } else if (endedFrom == kSearchSearching) {
            def.state = kSearchStopped;
            def.status = kStatusFinished;
        }
        // The kept hits were counted when the load took them into the history.
        def.hitCount = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{def.hitCount} + end.newHits, def.maxHits));
        def.status += FormatRunEndText(newHits, def.maxHits);
        EndRunLocked(end, endedFrom, merged);
        statusEvent = m_def->status;
        if (const std::string& error = end.errorText.empty() ? mergeError : end.errorText; !error.empty()) {
            m_def->status += ": " + error;
            if (m_rules.statusEventWithError)
                statusEvent = m_def->status;
        }
        m_lastRunHits = newHits;
        if (m_pending)
            SwapSearchDefLocked(m_pending);
        saved = Set::CopyForSave(*m_def);
    }
    Log(CEventLog::Info, statusEvent);
    m_set.SaveSearchSnapshot(saved);
    Post([this] { OnSearchDone(); });
    std::lock_guard<std::mutex> guard(m_runLock);
    if (m_runNumber == runNumber) // a Start meanwhile began the next run
        m_runActive = false;
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::SendReport(COutgoingMessage& message)
{
    ICoreServices* services = CoreServices();
    if (!services)
        return;
    CExchangeAbort abort;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        if (m_shutdown) {
            LogLocked(CEventLog::Error, "New hits not mailed: the program was quitting");
            return;
        }
        m_reportAbort = &abort;
    }
    message.abort = &abort;
    services->SendOutgoingMessage(&message); // the sender logs its own failures
    std::lock_guard<std::mutex> guard(m_runLock);
    m_reportAbort = nullptr;
}

template <class Set, class Definition> void TSearchRun<Set, Definition>::OnSearchDone()
{
    RunEnded();
    std::string name;
    bool icon, results;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        name = m_def->name;
        const int64_t elapse = std::exchange(m_elapseToArm, -1);
        icon = std::exchange(m_iconPending, false);
        results = m_lastRunHits > 0 || ResultsChangedLocked();
        // Armed here, on the UI thread, and only while the search still waits for it.
        if (m_def->state == kSearchAutoWaiting && elapse >= 0 && !m_shutdown) {
            m_timer.Arm(elapse);
            m_lastArmedElapse = elapse;
        }
    }
    ICoreServices* services = CoreServices();
    if (icon && services)
        services->SetNewHitsIcon(true);
    m_set.CollectRetiredDefinitions();
    m_set.NotifySearchStatusChanged(name.c_str());
    if (services)
        services->NotifyEventLogChanged();
    if (results)
        m_set.NotifySearchResultsChanged(name.c_str());
}
