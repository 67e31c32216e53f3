#include "search/web/AVNewsSearch.h"

#include "platform/AtomicFile.h"
#include "platform/ProgramLauncher.h"
#include "platform/Prompts.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/history/HistoryFiles.h"
#include "search/history/KnownMessageIds.h"
#include "search/web/QueryCompiler.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const char kSyntaxErrorText[] = "Syntax Error (bad query)";
const char kUnknownReplyText[] = "Unknown reply from search engine";

std::string NewHitsText(unsigned n)
{
    return ": " + std::to_string(n) + " new hits on last search";
}

// A last search time later than now (a clock that was wrong then, a store from another machine)
// counts as none: trusted, it would keep the run from asking for the days it never covered.
uint32_t TrustedLastSearchTime(std::time_t now, uint32_t lastSearchTime)
{
    return static_cast<std::time_t>(lastSearchTime) > now ? 0 : lastSearchTime;
}

} // namespace

CAVNewsSearch::CAVNewsSearch(CAVNewsSearchSet& set, CAVNewsSearchDef& def)
    : TSearchRun(set, def, {AutoSearchRetryRule::AfterFailedRun, false})
{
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

std::string CAVNewsSearch::QueryUrl() const
{
    std::string url;
    if (ICoreServices* services = CoreServices())
        services->GetQueryUrl(url);
    return url;
}

int64_t CAVNewsSearch::AutoSearchElapseMs(bool lastRequestFailed, unsigned newHits, int retryMinutes,
                                          uint32_t interval, uint32_t intervalUnit)
{
    return AutoSearchDelayMs(interval, intervalUnit, newHits, retryMinutes, AutoSearchRetryRule::AfterFailedRun,
                             lastRequestFailed);
}

std::string CAVNewsSearch::FirstPassStartDate(std::time_t now, uint32_t lastSearchTime, uint32_t maxDays)
{
    const int days = static_cast<int>(std::clamp<uint32_t>(maxDays, 1, 36500));
    std::time_t from = AddCalendarDays(now, -(days - 1));
    lastSearchTime = TrustedLastSearchTime(now, lastSearchTime);
    if (lastSearchTime != 0 && static_cast<std::time_t>(lastSearchTime) > from)
        from = lastSearchTime;
    return FormatQueryDate(from);
}

// ---- the run shell's hooks ---------------------------------------------------------------------

void CAVNewsSearch::BeginRunLocked(std::time_t now)
{
    SetupProxyLocked();
    m_firstPass = true;
    m_currentDay = 0;
    m_newHitCount = 0;
    m_runFileLines = 0;
    m_failure.clear();
    m_syntaxError = m_parseError = m_appendFailed = false;
    m_lastRequestResult = 0;
    // The day-by-day passes stop at the last search time too.
    m_def->lastSearchTime = TrustedLastSearchTime(now, m_def->lastSearchTime);
    SendQueryLocked(FirstPassStartDate(now, m_def->lastSearchTime, m_def->days), "");
}

void CAVNewsSearch::BeginShutdown()
{
    TSearchRun::BeginShutdown();
    // A quit frees counts run after run: a page request still waiting must not take one.
    m_request.RefuseConnections();
}

void CAVNewsSearch::AbortRun()
{
    m_request.CloseSession(); // the page request fails and the worker ends the run
}

void CAVNewsSearch::JoinWorkers()
{
    if (m_worker.joinable())
        m_worker.join();
}

uint32_t CAVNewsSearch::HitsOfCutRun()
{
    std::lock_guard<std::mutex> guard(m_runLock);
    return std::exchange(m_runFileLines, 0u);
}

void CAVNewsSearch::ClearRunValuesLocked()
{
    m_seenIds.reset();
    m_def->lastSearchTime = 0;
    // The hits found so far went with the run file.
    m_newHitCount = 0;
    m_runFileLines = 0;
}

void CAVNewsSearch::CarryOverLocked(const CAVNewsSearchDef& from, CAVNewsSearchDef& to)
{
    to.syntaxError = from.syntaxError;
    // A run's progress through the days still holds while the search asks for the same things.
    if (!SearchCriteriaChanged(from, to))
        to.lastSearchTime = from.lastSearchTime;
}

void CAVNewsSearch::EndRunLocked(const RunEnd& end, int endedFrom, bool)
{
    CAVNewsSearchDef& def = *m_def;
    // The days a run covers count as asked for only when every page of it was read and kept.
    if (!end.failed && endedFrom != kSearchStopping && m_endTime > 86400)
        def.lastSearchTime = static_cast<uint32_t>(std::min<std::time_t>(m_endTime - 86400, UINT32_MAX));
    m_seenIds.reset();
    if (m_syntaxError) {
        LogLocked(CEventLog::Error, kSyntaxErrorText);
        def.status += std::string(": ") + kSyntaxErrorText;
        def.syntaxError = 1;
    }
    if (m_parseError)
        LogLocked(CEventLog::Error, "Error parsing search results");
    if (TakeClearRequestLocked()) // asked for while the run was ending
        ClearHistoryLocked();
}

// ---- pages ----------------------------------------------------------------------------------------

void CAVNewsSearch::PageFailedLocked(const std::string& reason)
{
    LogLocked(CEventLog::Error, reason);
    if (m_failure.empty())
        m_failure = reason;
}

void CAVNewsSearch::SetupProxyLocked()
{
    // Every run opens a fresh session with the settings of this moment.
    ApplyProxySettings(m_request, CoreServices());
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

void CAVNewsSearch::OnHttpFetchDone(int lParam)
{
    if (IsShuttingDown())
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
    if (IsShuttingDown())
        return;
    m_lastRequestResult = lastResult;
    const unsigned linesBefore = m_runFileLines;

    if (TakeClearRequestLocked())
        ClearHistoryLocked();
    bool goesOn = false;
    if (lastResult == 0 && m_def->state == kSearchSearching) {
        goesOn = ProcessPageLocked(statusTime, lock);
    } else if (lastResult != 0) {
        // A request that failed because the user stopped the run is no error.
        const bool stopped =
            m_def->state == kSearchStopping && m_request.GetLastError() == CInternetRequest::kErrorSessionReset;
        if (!stopped)
            PageFailedLocked(m_request.GetErrorText());
    }
    if (!goesOn) {
        m_request.FreeResponse();
        goesOn = !ContinueOrFinishLocked(now);
    }
    if (goesOn) {
        const bool raised = m_runFileLines > linesBefore;
        lock.unlock();
        if (raised)
            Post([this] { NotifyStatus(); });
        return;
    }

    RunEnd end;
    end.newHits = m_runFileLines;
    end.failed = !m_failure.empty();
    end.errorText = m_failure;
    m_endTime = now;
    lock.unlock();
    EndRun(end);
}

bool CAVNewsSearch::ProcessPageLocked(const std::string& statusTime, std::unique_lock<std::mutex>& lock)
{
    const std::string page = m_request.GetResponse();
    const std::size_t cutAt = m_request.GetResponseCutAt();
    const HistoryRef ref = HistoryRefLocked();

    PageScanContext context;
    context.firstPass = m_firstPass;
    context.threshold = m_def->threshold;
    context.maxHits = m_def->maxHits;
    context.baseUrl = QueryUrl();
    context.newHitCount = &m_newHitCount;
    // A history whose ids cannot be read keeps every hit of the page out of the run file: each
    // would pass for a new one. Its reason, or the run file's, fails the run.
    std::string unreadHistory, appendError;
    KnownMessageIds none;
    context.seenIds = [this, &ref, &lock, &unreadHistory, &none]() -> KnownMessageIds& {
        if (!m_seenIds) {
            // A long history takes a while to read: the window's state and status reads, which
            // take the run lock, must not wait for it. Only this worker changes the history
            // while the run lasts.
            lock.unlock();
            auto ids = std::make_unique<KnownMessageIds>(LoadKnownMessageIds(ref, &unreadHistory));
            lock.lock();
            if (!unreadHistory.empty())
                return none;
            if (!m_seenIds)
                m_seenIds = std::move(ids);
        }
        return *m_seenIds;
    };
    context.appendHit = [&ref, &unreadHistory, &appendError](const CSearchHit& hit) {
        if (!unreadHistory.empty())
            return false;
        errno = 0;
        if (AppendHitToRunFile(ref, hit))
            return true;
        if (appendError.empty())
            appendError = "Unable to write new hits to " + ref.PathOf(".tmp") +
                          (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    };
    PageScanResult result = ScanResultPage(page, context);

    m_runFileLines += result.appended;
    m_syntaxError = m_syntaxError || result.syntaxError;
    m_parseError = m_parseError || result.parseError;
    if (!unreadHistory.empty()) {
        PageFailedLocked(unreadHistory);
    } else if (result.appendFailed && !m_appendFailed) {
        m_appendFailed = true;
        PageFailedLocked(appendError);
    }
    // The hits past the cut were never read: the run must not count their days as searched.
    if (cutAt != 0)
        PageFailedLocked("Reply cut at " + std::to_string(cutAt) + " bytes");
    if (!result.recognized) {
        PageFailedLocked(kUnknownReplyText);
        // Only the first page of a query is shown to the user, on the UI thread, while the run
        // goes on.
        if (m_linksTaken == 0)
            Post([this, page] { ShowUnknownReply(page); });
    }
    m_request.FreeResponse();

    // A Stop or a shut-down while the history was read has aborted the request already: the
    // next page must not start a new one.
    if (!result.hasNext || m_def->state != kSearchSearching)
        return false;
    ++m_linksTaken;
    // The pass's limit (the threshold in the first pass), and never past the maximum hits.
    const uint32_t limit =
        m_firstPass && m_def->threshold > 0 ? std::min(m_def->threshold, m_def->maxHits) : m_def->maxHits;
    if (m_newHitCount >= limit || m_linksTaken > kMaxLinksPerQuery)
        return false;
    if (!m_queryUrls.insert(result.nextUrl).second)
        return false; // the server sent a link already taken: the query would never end
    m_def->status = kStatusSearching + statusTime + NewHitsText(m_runFileLines) + ".";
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
            m_def->status = kStatusSearching + FormatStatusTime(now);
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
            m_def->status = kStatusSearching + FormatStatusTime(now) + NewHitsText(m_runFileLines) + ".";
            const std::string text = FormatQueryDate(day);
            SendQueryLocked(text, text);
            return false;
        }
    }
    return true;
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
        Log(CEventLog::Error, "Unable to write " + path + ": " + error);
        return;
    }
    // The desktop's handler first; the configured browser, with the file as its one argument,
    // when that cannot be started.
    if (!(m_openWithDefault && m_openWithDefault("xdg-open", path)) && m_startBrowser)
        m_startBrowser(browser, path);
}

CAVNewsSearchSet::EngineFactory MakeAVEngineFactory()
{
    return [](CAVNewsSearchSet& set, CAVNewsSearchDef& def) -> std::unique_ptr<IAVSearchEngine> {
        return std::make_unique<CAVNewsSearch>(set, def);
    };
}
