#include "search/news/NNTPNewsSearch.h"

#include "platform/ConnectionSemaphore.h"
#include "platform/LineReader.h"
#include "platform/Prompts.h"
#include "platform/UiThread.h"
#include "search/core/CoreServices.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearchDef.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/news/NNTPSearchLogic.h"
#include "search/mail/NewHitsReport.h"
#include "search/mail/OutgoingMessage.h"
#include "search/core/SearchHit.h"
#include "search/core/SearchInfo.h"
#include "search/core/SearchSemaphore.h"
#include "search/core/TextCodecs.h"
#include "search/history/KnownMessageIds.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>

namespace {

// How many bytes of hit lines a run collects before it writes them to the run file.
constexpr std::size_t kRunFileBlock = 64 * 1024;

constexpr int kEventError = 1;
constexpr int kEventWarning = 2;
constexpr int kEventInfo = 3;

std::string LocalTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%y/%m/%d %H:%M", &tm);
    return buf;
}

qs::CSemaphore* ConnectionSemaphore()
{
    if (auto* services = CoreServices())
        return services->GetSearchSemaphore();
    return SearchSemaphore();
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

CNNTPNewsSearch::CNNTPNewsSearch(CNNTPNewsSearchSet& set, CNNTPNewsSearchDef& def)
    : m_set(set), m_def(&def), m_searchName(def.name)
{
    def.engine = this;
    m_timer = std::make_unique<qs::COneShotTimer>(this, [this] { OnTimer(); });
    m_target = qs::CPostTarget::For(this);
}

CNNTPNewsSearch::~CNNTPNewsSearch()
{
    Shutdown();
}

// ---- snapshots -----------------------------------------------------------------------------------

int CNNTPNewsSearch::GetState()
{
    std::lock_guard lock(m_runLock);
    return m_def->runState;
}

std::string CNNTPNewsSearch::GetStatusText()
{
    std::lock_guard lock(m_runLock);
    return m_def->status;
}

int CNNTPNewsSearch::GetHitCount()
{
    std::lock_guard lock(m_runLock);
    return m_def->hitCount;
}

// ---- helpers -----------------------------------------------------------------------------------

void CNNTPNewsSearch::Log(int type, const std::string& text)
{
    std::string name;
    {
        std::lock_guard lock(m_runLock);
        name = m_def->name;
    }
    LogNNTPNewsEvent(type, name, text);
}

HistoryRef CNNTPNewsSearch::MakeRef(const RunParams& params)
{
    HistoryRef ref;
    ref.appDir = params.appDir;
    ref.base = params.historyBase;
    ref.fileLock = &m_fileLock;
    ref.eventSource = HistoryEventSource(HistoryKind::NewsServer, params.name);
    return ref;
}

void CNNTPNewsSearch::SaveDefinition()
{
    CNNTPNewsSearchDef copy;
    {
        std::lock_guard lock(m_runLock);
        copy = CNNTPNewsSearchSet::CopyForSave(*m_def);
    }
    m_set.SaveSearchSnapshot(copy);
}

void CNNTPNewsSearch::NotifyStatus()
{
    std::string name;
    {
        std::lock_guard lock(m_runLock);
        name = m_def->name;
    }
    m_set.NotifySearchStatusChanged(name.c_str());
}

void CNNTPNewsSearch::JoinFinishedThread()
{
    if (m_thread.joinable() && !m_threadActive.load())
        m_thread.join();
}

bool CNNTPNewsSearch::IsStopRequestedLocked() const
{
    return m_newHits >= m_def->maxHits || m_def->runState == kSearchStopping;
}

bool CNNTPNewsSearch::IsStopping()
{
    std::lock_guard lock(m_runLock);
    return m_def->runState != kSearchSearching;
}

// ---- run control (UI thread) ----------------------------------------------------------------------

bool CNNTPNewsSearch::StartSearch()
{
    BeginRun("Search Started");
    return true;
}

void CNNTPNewsSearch::OnTimer()
{
    // Only a search still waiting for this timer starts; a stop or a manual run came first
    // otherwise.
    if (GetState() != kSearchAutoWaiting)
        return;
    BeginRun("AutoSearch Started");
}

bool CNNTPNewsSearch::BeginRun(const char* eventText)
{
    JoinFinishedThread();
    RunParams params;
    {
        std::lock_guard lock(m_runLock);
        if (m_def->runState != kSearchStopped && m_def->runState != kSearchAutoWaiting)
            return false;
        // The worker of the last run is still on its way out.
        if (m_threadActive.load())
            return false;
        m_timer->Kill();
        m_def->status = "Searching... " + LocalTimeText();
        params.appDir = m_set.AppDirectory();
        params.name = m_def->name;
        params.historyBase = m_def->historyBase;
        ResetRunFile(MakeRef(params), m_def->maxHits);
        m_newHits = 0;
        m_def->runState = kSearchSearching;
        // The server record changes only on this thread: the run takes a copy.
        if (m_def->server) {
            params.server = m_def->server->name;
            params.user = m_def->server->username;
            params.password = m_def->server->password;
        }
        params.subjectWords = m_def->subjectWords;
        params.subjectAny = m_def->subjectAny;
        params.subjectNoCase = m_def->subjectNoCase;
        params.fromWords = m_def->fromWords;
        params.fromAny = m_def->fromAny;
        params.fromNoCase = m_def->fromNoCase;
        params.maxHits = m_def->maxHits;
        m_searchName = m_def->name;
    }
    m_cancel.store(false);
    NotifyStatus();
    Log(kEventInfo, eventText);
    if (auto* services = CoreServices())
        services->NotifyEventLogChanged();
    LaunchSearchThread(std::move(params));
    return true;
}

void CNNTPNewsSearch::LaunchSearchThread(RunParams params)
{
    if (auto* services = CoreServices())
        services->LogEvent(kEventInfo, "NNTP Search Thread", params.name.c_str());
    m_threadActive.store(true);
    m_thread = std::thread([this, p = std::move(params)]() mutable { RunThread(std::move(p)); });
}

void CNNTPNewsSearch::StopSearch()
{
    // The state changes first: a worker that sees its connection close or its wait end must
    // already find the run stopping, or it would end the run as finished.
    {
        std::lock_guard lock(m_runLock);
        m_timer->Kill();
        if (m_def->runState == kSearchAutoWaiting) {
            m_def->runState = kSearchStopped;
            m_def->status = "Search Stopped";
        } else if (m_def->runState == kSearchSearching) {
            m_def->runState = kSearchStopping;
            m_def->status = "Search Stopping...";
        } else {
            return;
        }
    }
    // Then a waiting or running exchange ends: the worker holds no lock across the network, but
    // it must notice the stop now rather than at its next reply.
    m_cancel.store(true);
    if (auto* sem = ConnectionSemaphore())
        sem->WakeAll();
    if (m_threadActive.load() && m_client.Socket().IsConnected())
        m_client.Quit();
    Log(kEventInfo, GetState() == kSearchStopped ? "Search Stopped" : "Search Stopping");
    if (auto* services = CoreServices())
        services->NotifyEventLogChanged();
    NotifyStatus();
    SaveDefinition();
}

void CNNTPNewsSearch::Shutdown()
{
    {
        std::lock_guard lock(m_runLock);
        if (m_def->runState == kSearchSearching)
            m_def->runState = kSearchStopping;
    }
    m_cancel.store(true);
    if (auto* sem = ConnectionSemaphore())
        sem->WakeAll();
    if (m_threadActive.load() && m_client.Socket().IsConnected())
        m_client.Quit();
    if (m_thread.joinable())
        m_thread.join();
    if (m_timer)
        m_timer->Kill();
}

void CNNTPNewsSearch::RequestClearHistory()
{
    bool save = false;
    {
        std::lock_guard lock(m_runLock);
        if (m_threadActive.load()) {
            // A run (searching or stopping) still writes the files: the next run clears first.
            m_clearPending = true;
        } else {
            ClearHistoryLocked();
            if (m_def->runState == kSearchStopped)
                m_def->status = "Search Stopped";
            else if (m_def->runState == kSearchAutoWaiting)
                m_def->status = m_def->autoSearch ? "AutoSearch Waiting" : "Search Finished";
            save = true;
        }
    }
    if (save)
        SaveDefinition();
}

void CNNTPNewsSearch::ClearHistoryLocked()
{
    RunParams params;
    params.appDir = m_set.AppDirectory();
    params.name = m_def->name;
    params.historyBase = m_def->historyBase;
    ClearHistoryFiles(MakeRef(params));
    m_def->hitCount = 0;
    m_def->newResults = false;
    m_def->groups.ClearMarkers();
}

void CNNTPNewsSearch::ApplyEditedSearch(CNNTPNewsSearchDef* edited)
{
    if (!edited)
        return;
    {
        std::lock_guard lock(m_runLock);
        edited->engine = this;
        if (m_threadActive.load()) {
            m_pending = edited; // a copy still waiting is replaced; the set frees it
            return;
        }
        SwapSearchDefLocked(edited);
    }
    m_set.CollectRetiredDefinitions();
}

void CNNTPNewsSearch::SwapSearchDefLocked(CNNTPNewsSearchDef* copy)
{
    copy->hitCount = m_def->hitCount;
    copy->status = m_def->status;
    copy->runState = m_def->runState;
    copy->newResults = m_def->newResults;
    m_def = copy;
    if (m_pending == copy)
        m_pending = nullptr;
}

// ---- the worker ------------------------------------------------------------------------------------

void CNNTPNewsSearch::RunThread(RunParams params)
{
    std::string errorText;
    std::optional<qs::SemaphoreHold> hold;
    bool proceed = true;
    if (auto* sem = ConnectionSemaphore()) {
        hold.emplace(*sem, &m_cancel);
        proceed = hold->Held();
    }
    KnownMessageIds known;
    bool knownLoaded = false;
    std::vector<std::string> groups;
    {
        std::lock_guard lock(m_runLock);
        if (m_clearPending) {
            m_clearPending = false;
            ClearHistoryLocked();
        }
        m_newHits = 0;
        if (m_def->runState != kSearchSearching)
            proceed = false;
        m_runGroups = m_def->groups;
        for (const auto& entry : m_runGroups.GetEntries())
            groups.push_back(entry.group);
    }

    if (proceed && params.server.empty()) {
        errorText = "The search has no news server";
        Log(kEventError, errorText);
        proceed = false;
    }
    if (proceed) {
        int rc = m_client.Connect(params.server, params.user, params.password);
        if (rc != 0 && IsStopping()) {
            m_client.Socket().Close(); // a stop is no failure of the server
        } else if (rc != 0) {
            errorText = m_client.StatusText();
            Log(kEventError, errorText);
            m_client.Socket().Close(); // never leave a half-open connection behind
            if (rc == -1) {
                // The worker shows nothing itself: the UI thread tells the user.
                const std::string text = "NNTP Server Authentication Failed\nServer: " + params.server;
                m_target->Post(
                    [text] { qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation); });
            }
        } else {
            Log(kEventInfo, m_client.StatusText());
            if (!m_client.ProbeCapabilities()) {
                if (!IsStopping()) {
                    errorText = m_client.StatusText();
                    Log(kEventError, errorText);
                }
            } else {
                for (const auto& group : groups) {
                    {
                        std::lock_guard lock(m_runLock);
                        if (IsStopRequestedLocked())
                            break;
                    }
                    GroupOutcome outcome = SearchGroup(params, group, known, knownLoaded);
                    if (!outcome.complete && !m_client.Socket().IsConnected())
                        break;
                }
            }
            m_client.Quit();
        }
    }
    hold.reset(); // the connection count goes back before the history work
    EndOfRun(params, errorText);
}

CNNTPNewsSearch::GroupOutcome CNNTPNewsSearch::SearchGroup(const RunParams& params, const std::string& group,
                                                           KnownMessageIds& known, bool& knownLoaded)
{
    GroupOutcome outcome;
    if (m_client.SelectGroup(group) != 211) {
        outcome.complete = false;
        bool stopping;
        {
            std::lock_guard lock(m_runLock);
            stopping = m_def->runState != kSearchSearching;
        }
        if (stopping)
            m_client.Socket().Close();
        else
            Log(kEventWarning, m_client.StatusText());
        return outcome;
    }
    if (m_client.ArticleCount() == "0")
        return outcome;
    const std::string first = m_client.FirstArticle();
    const std::string last = m_client.LastArticle();

    std::string marker;
    uint32_t newHits;
    bool badMarker = false;
    {
        std::lock_guard lock(m_runLock);
        m_runGroups.GetMarker(group, marker);
        newHits = m_newHits;
        int64_t number = 0;
        badMarker = !marker.empty() && !ParseArticleNumber(marker, number);
        if (badMarker)
            m_def->groups.SetMarker(group, "");
    }
    if (badMarker) {
        // Never cut to the digits that fit: that would compare equal to another article.
        Log(kEventWarning, "The marker of " + group + " (" + FieldText(marker) +
                               ") is not an article number; the group is searched from its first article");
        marker.clear();
    }
    const GroupRange range = ComputeGroupRange(marker, first, last);
    if (range.skip)
        return outcome;
    {
        char count[16];
        std::snprintf(count, sizeof count, "%u", newHits);
        std::lock_guard lock(m_runLock);
        m_def->status = "Searching: " + group + "... " + count + " new hits found";
    }
    m_target->Post([this] { NotifyStatus(); });
    Log(kEventInfo, "Searching " + group + " " + range.Range());

    bool ok = true;
    std::vector<std::string> matches, subjectMatches, fromMatches;
    const bool bySubject = !params.subjectWords.empty();
    const bool byFrom = !params.fromWords.empty();
    // One header search; a refusal is an error unless the run is being stopped, and malformed
    // entries are skipped with a warning while the group goes on.
    auto search = [&](const char* header, const std::string& words, bool noCase, bool any,
                      std::vector<std::string>& into) {
        if (m_client.SearchHeader(header, words, range.Range(), noCase, any) != 221) {
            if (!IsStopping())
                Log(kEventError, m_client.StatusText());
            return false;
        }
        for (const auto& entry : m_client.SkippedEntries())
            Log(kEventWarning, "Malformed search entry skipped in " + group + ": " + entry);
        if (m_client.SkippedEntryCount() > m_client.SkippedEntries().size())
            Log(kEventWarning,
                std::to_string(m_client.SkippedEntryCount() - m_client.SkippedEntries().size()) +
                    " more malformed search entries skipped in " + group);
        into = m_client.ReplyList();
        return true;
    };
    if (bySubject)
        ok = search("subject", params.subjectWords, params.subjectNoCase, params.subjectAny,
                    byFrom ? subjectMatches : matches);
    if (byFrom && ok)
        ok = search("from", params.fromWords, params.fromNoCase, params.fromAny,
                    bySubject ? fromMatches : matches);
    if (ok && bySubject && byFrom)
        matches = IntersectMatches(subjectMatches, fromMatches);
    if (ok && !matches.empty())
        ok = FetchHitHeaders(params, group, matches, known, knownLoaded);

    std::lock_guard lock(m_runLock);
    // The marker moves only over a range searched completely; otherwise the next run covers it
    // again (the known message-ids keep hits from counting twice).
    if (ok)
        m_runGroups.SetMarker(group, last);
    if (m_newHits >= params.maxHits)
        m_runGroups.SetMarker(group, ""); // the rest of the group waits for the next run
    outcome.complete = ok;
    return outcome;
}

bool CNNTPNewsSearch::FetchHitHeaders(const RunParams& params, const std::string& group,
                                      const std::vector<std::string>& matches, KnownMessageIds& known,
                                      bool& knownLoaded)
{
    const HistoryRef ref = MakeRef(params);
    if (!knownLoaded) {
        known = LoadKnownMessageIds(ref);
        knownLoaded = true;
    }
    bool parseError = false;
    bool ok = true;
    CSearchHit hit;
    std::string line;
    // One open file for the group's hits; O_APPEND keeps each block whole at the end.
    qs::FileDescriptor fd = qs::OpenFile(ref.PathOf(".tmp"), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (!fd.IsOpen()) {
        Log(kEventError, "The run file " + ref.PathOf(".tmp") + " cannot be opened");
        return false;
    }
    // The group's hits are written in blocks: one write per hit cost as much as the exchange that
    // found it. Hits are counted as they are found and uncounted again if their block cannot be
    // written, so nothing stays counted that is not on disk.
    std::string pending;
    uint32_t pendingHits = 0;
    auto flush = [&]() {
        bool written = pending.empty() || qs::WriteAll(fd.Get(), pending);
        if (!written) {
            std::lock_guard lock(m_runLock);
            m_newHits -= pendingHits;
        }
        pending.clear();
        pendingHits = 0;
        return written;
    };
    // An article cancelled since the search is simply gone; anything else (a lost connection, a
    // stop) leaves the group unfinished, and only a failure that is not a stop is an error.
    enum class Fetched
    {
        Ok,
        Gone,
        Failed
    };
    auto fetched = [&](int rc) {
        if (rc == 0)
            return Fetched::Ok;
        const std::string& reply = m_client.ReplyLine();
        if (StartsWith(reply, "423") || StartsWith(reply, "430"))
            return Fetched::Gone;
        if (!IsStopping())
            Log(kEventError, "Error parsing search results");
        return Fetched::Failed;
    };
    // The fetches are pipelined; each reply is handled here in the order of the matches.
    m_client.FetchOverviews(matches, [&](std::size_t /*index*/, bool head, int rc) {
        using Step = CNNTPClient::FetchStep;
        Fetched state = fetched(rc);
        bool parsed = false;
        if (state == Fetched::Ok) {
            const auto& lines = m_client.ReplyList();
            parsed = head || lines.size() > 1 ? ParseHeaderLines(lines, hit)
                     : lines.size() == 1 ? ParseOverviewLine(lines.front(), m_client.OverviewPositions(), hit)
                                         : false;
            // An overview line short of fields or with its message-id out of place: the
            // article's own header tells, and only then does the run go past it.
            if (!parsed && !head && lines.size() == 1)
                return Step::Head;
        }
        if (state == Fetched::Failed) {
            ok = false;
            return Step::Stop;
        }
        if (!parsed || hit.messageId.empty()) {
            parseError = true;
            return Step::Next;
        }
        if (IsKnownHit(known, hit))
            return Step::Next;
        hit.newsgroup = group;
        hit.url = "news://" + params.server + "/" + hit.messageId;
        if (!FormatHitLine(hit, line)) {
            Log(kEventError, "The hit could not be written to the run file");
            ok = false;
            return Step::Stop;
        }
        pending += line;
        ++pendingHits;
        known.Insert(hit.messageId);
        bool full;
        {
            std::lock_guard lock(m_runLock);
            full = ++m_newHits >= params.maxHits;
        }
        if (pending.size() >= kRunFileBlock && !flush()) {
            Log(kEventError, "The hit could not be written to the run file");
            ok = false;
            return Step::Stop;
        }
        return full ? Step::Stop : Step::Next;
    });
    if (!flush()) {
        Log(kEventError, "The hit could not be written to the run file");
        ok = false;
    }
    if (!fd.Close())
        ok = false;
    if (parseError)
        Log(kEventError, "Error parsing search results");
    return ok;
}

void CNNTPNewsSearch::EndOfRun(const RunParams& params, const std::string& errorText)
{
    uint32_t newHits;
    bool armTimer = false;
    int64_t delayMs = 0;
    std::string status;
    CNNTPNewsSearchDef copy;
    NewHitsReport report;
    bool mailReport = false;
    {
        std::lock_guard lock(m_runLock);
        newHits = m_newHits;
        mailReport = newHits > 0 && m_def->mailOutput && !m_def->mailAddresses.empty();
        report.searchName = m_def->name;
        report.recipients = m_def->mailAddresses;
        report.notification = static_cast<uint32_t>(m_def->mailNotification);
        report.mailMaxHits = m_def->mailMaxHits;
        report.maxHits = m_def->maxHits;
        report.newHits = newHits;
    }
    if (mailReport) {
        // Sent without the run lock: the mail exchange may take as long as the server needs, and
        // no other thread writes the run file while this run's worker is alive.
        report.completed = std::time(nullptr);
        HitListResult hits;
        if (report.notification & kNotifyListHits)
            hits = ReadHitList(MakeRef(params).PathOf(".tmp"), &m_fileLock, kSortDateNewest, true, true);
        COutgoingMessage message;
        BuildNewHitsReportMessage(report, hits.list.get(), message);
        if (auto* services = CoreServices())
            services->SendOutgoingMessage(&message);
    }
    {
        std::lock_guard lock(m_runLock);
        bool merged = true;
        if (newHits > 0) {
            merged = MergeHistory(MakeRef(params), m_def->maxHits);
            m_def->newResults = true;
        }
        // The run's markers reach the definition, and so any save, only with its hits in the
        // history: a marker saved ahead of them would skip their articles for good after a crash.
        if (merged)
            m_def->groups = m_runGroups;
        if (m_def->runState == kSearchStopping) {
            m_def->runState = kSearchStopped;
            m_def->status = "Search Stopped";
        } else if (m_def->runState == kSearchSearching) {
            if (m_def->autoSearch) {
                m_def->status = "AutoSearch Waiting";
                m_def->runState = kSearchAutoWaiting;
                int retry = CoreServices() ? CoreServices()->GetAutoSearchRetryMinutes() : 0;
                delayMs = AutoSearchDelayMs(m_def->interval, m_def->intervalUnit, newHits, retry);
                armTimer = true;
            } else {
                m_def->status = "Search Finished";
                m_def->runState = kSearchStopped;
            }
        }
        int64_t count = int64_t(m_def->hitCount) + newHits;
        m_def->hitCount = static_cast<int>(std::min<int64_t>(count, m_def->maxHits));
        m_def->status += FormatRunEndText(newHits, m_def->maxHits);
        if (!errorText.empty())
            m_def->status += ": " + errorText;
        status = m_def->status;
        if (m_pending) {
            SwapSearchDefLocked(m_pending);
            m_pending = nullptr;
        }
        copy = CNNTPNewsSearchSet::CopyForSave(*m_def);
    }
    Log(kEventInfo, status);
    m_set.SaveSearchSnapshot(copy);
    if (armTimer)
        m_lastDelayMs.store(delayMs);
    m_target->Post([this, armTimer, delayMs, newHits] {
        // Armed here, on the UI thread, and only while the search still waits for it.
        if (armTimer && GetState() == kSearchAutoWaiting)
            m_timer->Arm(delayMs);
        OnSearchDone(newHits);
    });
    m_threadActive.store(false);
}

void CNNTPNewsSearch::OnSearchDone(uint32_t newHits)
{
    JoinFinishedThread();
    m_set.CollectRetiredDefinitions();
    std::string name;
    {
        std::lock_guard lock(m_runLock);
        name = m_def->name;
    }
    m_set.NotifySearchStatusChanged(name.c_str());
    if (auto* services = CoreServices()) {
        services->NotifyEventLogChanged();
        if (newHits > 0)
            services->SetNewHitsIcon(true);
    }
    if (newHits > 0)
        m_set.NotifySearchResultsChanged(name.c_str());
}
