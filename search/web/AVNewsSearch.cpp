#include "search/web/AVNewsSearch.h"

#include "platform/AtomicFile.h"
#include "platform/ProgramLauncher.h"
#include "platform/Prompts.h"
#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/core/CoreServices.h"
#include "search/history/HistoryFiles.h"
#include "search/history/KnownMessageIds.h"
#include "search/mail/NewHitsReport.h"
#include "search/mail/OutgoingMessage.h"
#include "search/web/QueryCompiler.h"
#include "search/core/SearchInfo.h"

#include <algorithm>
#include <climits>

namespace {

const char kTextStopped[] = "Search Stopped";
const char kAutoSearchWaiting[] = "AutoSearch Waiting";
const char kSearchFinished[] = "Search Finished";
const char kTextStopping[] = "Search Stopping...";
const char kSearching[] = "Searching... ";
const char kSyntaxErrorText[] = "Syntax Error (bad query)";

std::string NewHitsText(unsigned n)
{
    return ": " + std::to_string(n) + " new hits on last search";
}

} // namespace

CAVNewsSearch::CAVNewsSearch(CAVNewsSearchSet& set, CAVNewsSearchDef& def)
    : m_set(set), m_def(&def), m_timer(this, [this] { OnTimer(kAutoSearchTimerId); }),
      m_post(qs::CPostTarget::For(this))
{
    setObjectName("Search");
    def.engine = this;
    m_request.SetServices(CoreServices());
    m_request.SetNotifyWindow(this, [this](int lParam) { OnHttpFetchDone(lParam); });
    // A proxy that asks for credentials: the request hands the hint over once, on this thread.
    m_request.SetProxyHintHandler([](const std::string& text) {
        qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    });
    m_openWithDefault = [](const std::string& opener, const std::string& file) {
        return qs::LaunchDetached(opener, {file}) == 0;
    };
    m_startBrowser = [](const std::string& browser, const std::string& file) {
        return qs::LaunchDetached(browser, {file}) == 0;
    };
}

CAVNewsSearch::~CAVNewsSearch()
{
    Shutdown();
}

void CAVNewsSearch::SetLaunchers(Launcher openWithDefault, Launcher startBrowser)
{
    m_openWithDefault = std::move(openWithDefault);
    m_startBrowser = std::move(startBrowser);
}

// ---- small helpers ------------------------------------------------------------------------------

HistoryRef CAVNewsSearch::HistoryRefLocked() const
{
    HistoryRef ref;
    if (ICoreServices* services = CoreServices())
        ref.appDir = services->GetAppDirectory();
    ref.base = m_def->historyBase;
    ref.fileLock = const_cast<std::mutex*>(&m_fileLock);
    ref.eventSource = HistoryEventSource(HistoryKind::AltaVista, m_def->name);
    return ref;
}

std::string CAVNewsSearch::QueryUrl() const
{
    std::string url;
    if (ICoreServices* services = CoreServices())
        services->GetQueryUrl(url);
    return url;
}

void CAVNewsSearch::LogEvent(int type, const std::string& name, const std::string& text)
{
    CAVNewsSearchSet::LogAVNewsEvent(type, name, text);
}

void CAVNewsSearch::Post(std::function<void()> fn)
{
    m_post->Post(std::move(fn)); // dropped when this object is gone
}

CAVNewsSearchDef CAVNewsSearch::SnapshotForSaveLocked() const
{
    // An edit waiting for the end of the run is what the store must keep: saving the running
    // definition would put the old settings back.
    return m_pending ? *m_pending : *m_def;
}

void CAVNewsSearch::Save(const CAVNewsSearchDef& snapshot)
{
    m_set.SaveSearchSnapshot(snapshot);
}

void CAVNewsSearch::GetStatusText(std::string& out)
{
    std::lock_guard<std::mutex> guard(m_runLock);
    out = m_def->status;
}

int CAVNewsSearch::GetState()
{
    std::lock_guard<std::mutex> guard(m_runLock);
    return m_def->state;
}

int64_t CAVNewsSearch::AutoSearchElapseMs(bool lastRequestFailed, unsigned newHits, int retryMinutes,
                                          uint32_t interval, uint32_t intervalUnit)
{
    int64_t ms;
    if (lastRequestFailed && newHits == 0 && retryMinutes > 0) {
        ms = int64_t{retryMinutes} * 60000;
    } else {
        int64_t unit = intervalUnit == kIntervalMinutes ? 60000
                       : intervalUnit == kIntervalDays  ? 86400000
                                                        : 3600000;
        ms = int64_t{interval} * unit;
    }
    return std::clamp<int64_t>(ms, 60000, INT_MAX);
}

std::string CAVNewsSearch::FirstPassStartDate(std::time_t now, uint32_t lastSearchTime, uint32_t maxDays)
{
    const int days = static_cast<int>(std::clamp<uint32_t>(maxDays, 1, 36500));
    std::time_t from = AddCalendarDays(now, -(days - 1));
    if (lastSearchTime != 0 && static_cast<std::time_t>(lastSearchTime) > from)
        from = std::min<std::time_t>(lastSearchTime, now);
    return FormatQueryDate(from);
}

// ---- starting and stopping ----------------------------------------------------------------------

void CAVNewsSearch::SetupProxyLocked()
{
    ICoreServices* services = CoreServices();
    m_request.SetServices(services);
    if (services && services->IsProxyEnabled()) {
        std::string proxy;
        services->GetProxyAddress(proxy);
        bool authEnable = false;
        std::string auth;
        services->GetProxyAuth(authEnable, auth);
        m_request.SetAccessType(INTERNET_OPEN_TYPE_PROXY);
        m_request.SetProxy(proxy);
        m_request.SetProxyAuth(authEnable, auth);
    } else {
        m_request.SetAccessType(INTERNET_OPEN_TYPE_DIRECT);
        m_request.SetProxyAuth(false, std::string());
    }
    m_request.CloseSession(); // every run opens a fresh session with the settings of this moment
}

void CAVNewsSearch::SendQueryLocked(const std::string& d0, const std::string& d1)
{
    std::string query;
    BuildFilteredQuery(query, *m_def);
    m_queryUrls.clear();
    m_linksTaken = 0;
    const std::string base = QueryUrl();
    SendQuery(m_request, base.c_str(), query.c_str(), m_def->ranking.c_str(), d0.c_str(), d1.c_str());
}

bool CAVNewsSearch::StartSearch()
{
    return BeginRun(false);
}

void CAVNewsSearch::OnTimer(int id)
{
    if (id == kAutoSearchTimerId)
        BeginRun(true);
}

bool CAVNewsSearch::BeginRun(bool fromTimer)
{
    if (m_shutdown)
        return true;
    std::string name;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        const int state = m_def->state;
        // A timer only ever starts a waiting search; Start also a stopped one.
        if (fromTimer ? state != kSearchAutoWaiting
                      : (state != kSearchStopped && state != kSearchAutoWaiting))
            return true;
        m_timer.Kill();
        SetupProxyLocked();

        const std::time_t now = Now();
        m_firstPass = true;
        m_currentDay = 0;
        m_def->status = kSearching + FormatStatusTime(now);
        if (!ResetRunFile(HistoryRefLocked(), m_def->maxHits))
            LogEvent(2, m_def->name, "The run file could not be emptied; new hits are appended to it");
        m_newHitCount = 0;
        m_runFileLines = 0;
        m_pageFailed = m_syntaxError = m_parseError = m_appendFailed = false;
        m_lastRequestResult = 0;
        m_def->state = kSearchSearching;
        name = m_def->name;
        SendQueryLocked(FirstPassStartDate(now, m_def->lastSearchTime, m_def->days), "");
    }
    m_set.NotifySearchStatusChanged(name.c_str());
    LogEvent(3, name, fromTimer ? "AutoSearch Started" : "Search Started");
    if (ICoreServices* services = CoreServices())
        services->NotifyEventLogChanged();
    return true;
}

void CAVNewsSearch::StopSearch()
{
    CAVNewsSearchDef snapshot;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        m_timer.Kill();
        if (m_def->state == kSearchAutoWaiting) {
            m_def->state = kSearchStopped;
            m_def->status = kTextStopped;
            LogEvent(3, m_def->name, "Search Stopped");
        } else if (m_def->state == kSearchSearching) {
            m_def->state = kSearchStopping;
            m_def->status = kTextStopping;
            LogEvent(3, m_def->name, "Search Stopping");
            m_request.CloseSession(); // the page request fails and the worker ends the run
        }
        snapshot = SnapshotForSaveLocked();
    }
    if (ICoreServices* services = CoreServices())
        services->NotifyEventLogChanged();
    m_set.NotifySearchStatusChanged(snapshot.name.c_str());
    Save(snapshot);
}

// ---- history clear and edits --------------------------------------------------------------------

void CAVNewsSearch::RequestClearHistory()
{
    CAVNewsSearchDef snapshot;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        if (m_def->state == kSearchSearching || m_def->state == kSearchStopping) {
            // The worker owns the run file while a run is active; it clears at its next step.
            m_clearRequested = true;
            return;
        }
        ClearHistoryLocked();
        if (m_def->state == kSearchStopped)
            m_def->status = kTextStopped;
        else
            m_def->status = m_def->autoSearch ? kAutoSearchWaiting : kSearchFinished;
        snapshot = SnapshotForSaveLocked();
    }
    Save(snapshot);
}

void CAVNewsSearch::ClearHistoryLocked()
{
    m_seenIds.reset();
    ClearHistoryFiles(HistoryRefLocked());
    m_def->hitCount = 0;
    m_def->newResults = 0;
    m_def->lastSearchTime = 0;
    // The hits found so far went with the run file.
    m_newHitCount = 0;
    m_runFileLines = 0;
}

void CAVNewsSearch::ApplyEditedSearch(CAVNewsSearchDef* edited)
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

void CAVNewsSearch::SwapSearchDefLocked(CAVNewsSearchDef* edited)
{
    if (edited == m_def)
        return;
    edited->hitCount = m_def->hitCount;
    edited->status = m_def->status;
    edited->state = m_def->state;
    edited->newResults = m_def->newResults;
    edited->syntaxError = m_def->syntaxError;
    // A run's progress through the days still holds while the search asks for the same things.
    if (!SearchCriteriaChanged(*m_def, *edited))
        edited->lastSearchTime = m_def->lastSearchTime;
    m_def = edited; // the set frees the old definition (CollectRetiredDefinitions)
    if (m_pending == edited)
        m_pending = nullptr;
}

// ---- pages ----------------------------------------------------------------------------------------

void CAVNewsSearch::OnHttpFetchDone(int lParam)
{
    if (m_shutdown)
        return;
    // The previous worker started this page's request as its last act; it is ending or gone.
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread([this, lParam] { ResultThreadProc(lParam); });
}

void CAVNewsSearch::ResultThreadProc(int lastResult)
{
    const std::time_t now = Now();
    const std::string statusTime = FormatStatusTime(now);
    std::unique_lock<std::mutex> lock(m_runLock);
    // Shut-down takes the run over (it merges what was found); checked under the lock, so no
    // request is started after Shutdown aborted the last one.
    if (m_shutdown)
        return;
    m_lastRequestResult = lastResult;
    const unsigned linesBefore = m_runFileLines;

    if (m_clearRequested) {
        m_clearRequested = false;
        ClearHistoryLocked();
    }
    if (lastResult == 0 && m_def->state == kSearchSearching) {
        if (ProcessPageLocked(statusTime)) {
            const bool raised = m_runFileLines > linesBefore;
            lock.unlock();
            if (raised)
                Post([this] { OnSearchProgress(); });
            return;
        }
    } else if (lastResult != 0) {
        m_pageFailed = true;
    }
    m_request.FreeResponse();

    if (!ContinueOrFinishLocked(now)) {
        const bool raised = m_runFileLines > linesBefore;
        lock.unlock();
        if (raised)
            Post([this] { OnSearchProgress(); });
        return;
    }

    // The run ends. The report (mail exchange, merge) runs without the run lock, so Start and
    // Stop stay responsive; a Stop meanwhile only changes the final status text.
    const CAVNewsSearchDef reportDef = *m_def;
    const unsigned newHits = m_runFileLines;
    lock.unlock();
    ReportNewHits(reportDef, newHits);
    lock.lock();

    CAVNewsSearchDef saved;
    EndRunLocked(now, saved);
    lock.unlock();
    Save(saved);
    Post([this] { OnSearchDone(); });
}

bool CAVNewsSearch::ProcessPageLocked(const std::string& statusTime)
{
    const std::string page = m_request.GetResponse();
    const HistoryRef ref = HistoryRefLocked();

    PageScanContext context;
    context.firstPass = m_firstPass;
    context.threshold = m_def->threshold;
    context.maxHits = m_def->maxHits;
    context.baseUrl = QueryUrl();
    context.newHitCount = &m_newHitCount;
    context.seenIds = [this, &ref]() -> KnownMessageIds& {
        if (!m_seenIds)
            m_seenIds = std::make_unique<KnownMessageIds>(LoadKnownMessageIds(ref));
        return *m_seenIds;
    };
    context.appendHit = [&ref](const CSearchHit& hit) { return AppendHitToRunFile(ref, hit); };
    PageScanResult result = ScanResultPage(page, context);

    m_runFileLines += result.appended;
    m_syntaxError = m_syntaxError || result.syntaxError;
    m_parseError = m_parseError || result.parseError;
    if (result.appendFailed && !m_appendFailed) {
        m_appendFailed = true;
        LogEvent(1, m_def->name, "Unable to write new hits to " + ref.PathOf(".tmp"));
    }
    // Only the first page of a query can be a reply the reader does not know; the user sees it
    // on the UI thread while the run goes on.
    if (!result.recognized && m_linksTaken == 0)
        Post([this, page] { ShowUnknownReply(page); });
    m_request.FreeResponse();

    if (!result.hasNext)
        return false;
    ++m_linksTaken;
    // The pass's limit (the threshold in the first pass), and never past the maximum hits.
    const uint32_t limit =
        m_firstPass && m_def->threshold > 0 ? std::min(m_def->threshold, m_def->maxHits) : m_def->maxHits;
    if (m_newHitCount >= limit || m_linksTaken > kMaxLinksPerQuery)
        return false;
    if (!m_queryUrls.insert(result.nextUrl).second)
        return false; // the server sent a link already taken: the query would never end
    m_def->status = kSearching + statusTime + NewHitsText(m_runFileLines) + ".";
    m_request.StartRequest(result.nextUrl, true);
    return true;
}

bool CAVNewsSearch::ContinueOrFinishLocked(std::time_t now)
{
    if (m_syntaxError || m_def->state != kSearchSearching)
        return true;
    if (m_firstPass) {
        m_firstPass = false;
        if (m_def->threshold > 0 && m_newHitCount > 0 && m_newHitCount >= m_def->threshold) {
            // Too many documents for one query: ask day by day, newest day first.
            m_currentDay = now;
            m_def->status = kSearching + FormatStatusTime(now);
            m_newHitCount = 0; // the hits already written stay in the run file and the seen set
            const std::string day = FormatQueryDate(now);
            SendQueryLocked(day, day);
            return false;
        }
        return true;
    }
    if (m_newHitCount < m_def->maxHits) {
        const std::time_t day = AddCalendarDays(m_currentDay, -1);
        const long maxBack = static_cast<long>(std::max<uint32_t>(m_def->days, 1)) - 1;
        if (day >= static_cast<std::time_t>(m_def->lastSearchTime) &&
            CalendarDaysBetween(day, now) <= maxBack) {
            m_currentDay = day;
            m_def->status = kSearching + FormatStatusTime(now) + NewHitsText(m_runFileLines) + ".";
            const std::string text = FormatQueryDate(day);
            SendQueryLocked(text, text);
            return false;
        }
    }
    return true;
}

void CAVNewsSearch::ReportNewHits(const CAVNewsSearchDef& def, unsigned newHits)
{
    if (newHits == 0)
        return; // nothing to report, merge or show
    ICoreServices* services = CoreServices();
    HistoryRef ref;
    ref.appDir = services ? services->GetAppDirectory() : std::string();
    ref.base = def.historyBase;
    ref.fileLock = &m_fileLock;
    ref.eventSource = HistoryEventSource(HistoryKind::AltaVista, def.name);

    if (def.mailOutput && !def.mailAddresses.empty() && services) {
        NewHitsReport report;
        report.searchName = def.name;
        report.recipients = def.mailAddresses;
        report.completed = Now();
        report.newHits = newHits;
        report.maxHits = def.maxHits;
        report.notification = def.mailNotification;
        report.mailMaxHits = def.mailMaxHits;
        HitListResult hits;
        if (def.mailNotification & kNotifyListHits)
            hits = ReadHitList(ref.PathOf(".tmp"), &m_fileLock, kSortDateNewest, true, true);
        COutgoingMessage message;
        BuildNewHitsReportMessage(report, hits.list.get(), message);
        services->SendOutgoingMessage(&message); // the sender logs its own failures
    }
    MergeHistory(ref, def.maxHits);
    std::lock_guard<std::mutex> guard(m_runLock);
    m_def->newResults = 1;
    m_iconPending = true;
}

void CAVNewsSearch::EndRunLocked(std::time_t now, CAVNewsSearchDef& saved)
{
    CAVNewsSearchDef& def = *m_def;
    const bool lastFailed = m_lastRequestResult != 0;
    const unsigned newHits = m_runFileLines;
    std::string errorText;
    if (lastFailed)
        errorText = m_request.GetErrorText();

    if (!lastFailed && !m_pageFailed && def.state != kSearchStopping && now > 86400)
        def.lastSearchTime = static_cast<uint32_t>(std::min<std::time_t>(now - 86400, UINT32_MAX));
    m_seenIds.reset();

    m_elapseToArm = -1;
    if (def.state == kSearchStopping) {
        def.state = kSearchStopped;
        def.status = kTextStopped;
    } else if (def.state == kSearchSearching) {
        if (def.autoSearch) {
            def.status = kAutoSearchWaiting;
            def.state = kSearchAutoWaiting;
            int retry = 0;
            if (ICoreServices* services = CoreServices())
                retry = services->GetAutoSearchRetryMinutes();
            m_elapseToArm = AutoSearchElapseMs(lastFailed, newHits, retry, def.interval, def.intervalUnit);
        } else {
            def.status = kSearchFinished;
            def.state = kSearchStopped;
        }
    }

    const uint64_t total = uint64_t{def.hitCount} + newHits;
    def.hitCount = static_cast<uint32_t>(std::min<uint64_t>(total, def.maxHits));
    def.status += FormatRunEndText(newHits, def.maxHits);
    if (m_syntaxError) {
        LogEvent(1, def.name, kSyntaxErrorText);
        def.status += std::string(": ") + kSyntaxErrorText;
        def.syntaxError = 1;
    }
    if (m_parseError)
        LogEvent(1, def.name, "Error parsing search results");
    if (lastFailed) {
        LogEvent(1, def.name, errorText);
        LogEvent(3, def.name, def.status);
        def.status += ": " + errorText;
    } else {
        LogEvent(3, def.name, def.status);
    }

    if (m_clearRequested) { // asked for while the run was ending
        m_clearRequested = false;
        ClearHistoryLocked();
    }
    m_lastRunHits = newHits;
    if (m_pending) {
        SwapSearchDefLocked(m_pending);
        m_pending = nullptr;
    }
    saved = *m_def;
}

// ---- UI-thread handlers ---------------------------------------------------------------------------

void CAVNewsSearch::OnSearchDone()
{
    std::string name;
    int state;
    int64_t elapse;
    bool icon, results;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        name = m_def->name;
        state = m_def->state;
        elapse = m_elapseToArm;
        m_elapseToArm = -1;
        icon = m_iconPending;
        m_iconPending = false;
        results = m_lastRunHits > 0 || m_def->syntaxError;
        // Armed here, on the UI thread, and only while the search still waits for it.
        if (state == kSearchAutoWaiting && elapse >= 0 && !m_shutdown) {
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

void CAVNewsSearch::OnSearchProgress()
{
    std::string name;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        name = m_def->name;
    }
    m_set.NotifySearchStatusChanged(name.c_str());
}

void CAVNewsSearch::ShowUnknownReply(const std::string& reply)
{
    std::string text = "Unknown reply from search engine!\r\n"
                       "1. Please check that your configuration is correct in the Quillsweep Options menu "
                       "items.\r\n"
                       "2. This may also be due to a temporary network failure. Check with your network "
                       "administrator if problem persists.\r\n"
                       "\r\n";
    ICoreServices* services = CoreServices();
    const std::string browser = services ? services->GetBrowserPath() : std::string();
    if (browser.empty()) {
        text += "Unknown reply:";
        std::string shown = reply;
        if (shown.size() > kUnknownReplyShown) {
            text += "(first 512 bytes):";
            shown.resize(kUnknownReplyShown);
        }
        text += "\r\n\r\n" + shown;
        qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
        return;
    }
    text += "View unknown reply in browser?";
    if (qs::ShowPrompt(text, qs::PromptButtons::YesNo, qs::PromptIcon::Question) != qs::PromptAnswer::Yes)
        return;
    const std::string path = (services ? services->GetAppDirectory() : std::string()) + "Cache/unknown.htm";
    std::string error;
    if (!qs::ReplaceFileContents(path, reply, &error)) {
        std::string name;
        {
            std::lock_guard<std::mutex> guard(m_runLock);
            name = m_def->name;
        }
        LogEvent(1, name, "Unable to write " + path + ": " + error);
        return;
    }
    // The desktop's handler first; the configured browser, with the file as its one argument,
    // when that cannot be started.
    if (!(m_openWithDefault && m_openWithDefault("xdg-open", path)) && m_startBrowser)
        m_startBrowser(browser, path);
}

// ---- shut-down ------------------------------------------------------------------------------------

void CAVNewsSearch::Shutdown()
{
    if (m_shutdown.exchange(true) && !m_worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        m_request.CloseSession();
    }
    m_timer.Kill();
    if (m_worker.joinable())
        m_worker.join();

    // A run cut short by shut-down keeps what it found: the run file goes into the history.
    CAVNewsSearchDef saved;
    bool save = false;
    {
        std::unique_lock<std::mutex> lock(m_runLock);
        const int state = m_def->state;
        if (state == kSearchSearching || state == kSearchStopping || state == kSearchAutoWaiting) {
            const unsigned newHits = m_runFileLines;
            const bool wasRunning = state != kSearchAutoWaiting;
            m_runFileLines = 0;
            if (wasRunning && newHits > 0) {
                const HistoryRef ref = HistoryRefLocked();
                const uint32_t maxHits = m_def->maxHits;
                lock.unlock();
                MergeHistory(ref, maxHits);
                lock.lock();
                m_def->newResults = 1;
                m_def->hitCount =
                    static_cast<uint32_t>(std::min<uint64_t>(uint64_t{m_def->hitCount} + newHits, maxHits));
            }
            m_def->state = kSearchStopped;
            m_def->status = kTextStopped;
            if (wasRunning) {
                // The run ends here, and the log says so as it does for a stopped run.
                m_def->status += FormatRunEndText(newHits, m_def->maxHits);
                LogEvent(3, m_def->name, m_def->status);
            }
            if (m_pending) {
                SwapSearchDefLocked(m_pending);
                m_pending = nullptr;
            }
            saved = *m_def;
            save = true;
        }
    }
    if (save)
        Save(saved);
}

CAVNewsSearchSet::EngineFactory MakeAVEngineFactory()
{
    return [](CAVNewsSearchSet& set, CAVNewsSearchDef& def) -> std::unique_ptr<IAVSearchEngine> {
        return std::make_unique<CAVNewsSearch>(set, def);
    };
}
