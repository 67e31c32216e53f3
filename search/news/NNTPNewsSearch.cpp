#include "search/news/NNTPNewsSearch.h"

#include "platform/ConnectionSemaphore.h"
#include "platform/LineReader.h"
#include "platform/Prompts.h"
#include "platform/UiThread.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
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
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>

namespace {

// How many bytes of hit lines a run collects before it writes them to the run file.
constexpr std::size_t kRunFileBlock = 64 * 1024;

qs::CSemaphore* ConnectionSemaphore()
{
    if (auto* services = CoreServices())
        return services->GetSearchSemaphore();
    return SearchSemaphore();
}

} // namespace

CNNTPNewsSearch::CNNTPNewsSearch(CNNTPNewsSearchSet& set, CNNTPNewsSearchDef& def)
    : TSearchRun(set, def, {AutoSearchRetryRule::AfterEmptyRun, true})
{
}

CNNTPNewsSearch::~CNNTPNewsSearch()
{
    Shutdown();
}

// ---- helpers -----------------------------------------------------------------------------------

HistoryRef CNNTPNewsSearch::MakeRef(const RunParams& params)
{
    HistoryRef ref;
    ref.appDir = params.appDir;
    ref.base = params.historyBase;
    ref.fileLock = &m_fileLock;
    ref.eventSource = HistoryEventSource(HistoryKind::NewsServer, params.name);
    return ref;
}

void CNNTPNewsSearch::JoinFinishedThread()
{
    if (m_thread.joinable() && !IsRunActive())
        m_thread.join();
}

bool CNNTPNewsSearch::IsStopRequestedLocked() const
{
    return m_newHits >= m_def->maxHits || m_def->state == kSearchStopping;
}

bool CNNTPNewsSearch::IsStopping()
{
    std::lock_guard lock(m_runLock);
    return m_def->state != kSearchSearching;
}

// ---- the run shell's hooks ---------------------------------------------------------------------

void CNNTPNewsSearch::BeforeRun()
{
    // A worker whose run has left the searching and stopping states is on its way out (saving,
    // posting its end) and never waits for this thread: it is joined before the next one starts.
    const int state = GetState();
    if (m_thread.joinable() && state != kSearchSearching && state != kSearchStopping)
        m_thread.join();
}

void CNNTPNewsSearch::BeginRunLocked(std::time_t)
{
    m_newHits = 0;
    RunParams& params = m_params;
    params = RunParams();
    params.appDir = m_set.AppDirectory();
    params.name = m_def->name;
    params.historyBase = m_def->historyBase;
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
    m_cancel.store(false);
}

void CNNTPNewsSearch::LaunchRun()
{
    RunParams params;
    {
        std::lock_guard lock(m_runLock);
        params = m_params;
    }
    if (auto* services = CoreServices())
        services->LogEvent(CEventLog::Info, "NNTP Search Thread", params.name.c_str());
    m_thread = std::thread([this, p = std::move(params)]() mutable { RunThread(std::move(p)); });
}

void CNNTPNewsSearch::AbortRun()
{
    // A waiting or running exchange ends: the worker holds no lock across the network, but it
    // must notice the stop now rather than at its next reply.
    m_cancel.store(true);
    if (auto* sem = ConnectionSemaphore())
        sem->WakeAll();
    if (IsRunActive() && m_client.Socket().IsConnected())
        m_client.Quit();
}

void CNNTPNewsSearch::JoinWorkers()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CNNTPNewsSearch::ClearRunValuesLocked()
{
    m_def->groups.ClearMarkers();
}

void CNNTPNewsSearch::EndRunLocked(const RunEnd&, int, bool merged)
{
    // The run's markers reach the definition, and so any save, only with its hits in the
    // history: a marker saved ahead of them would skip their articles for good after a crash.
    if (merged)
        m_def->groups = m_runGroups;
}

void CNNTPNewsSearch::RunEnded()
{
    JoinFinishedThread();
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
        if (TakeClearRequestLocked())
            ClearHistoryLocked();
        m_newHits = 0;
        if (!StillSearchingLocked())
            proceed = false;
        m_runGroups = m_def->groups;
        for (const auto& entry : m_runGroups.GetEntries())
            groups.push_back(entry.group);
    }

    if (proceed && params.server.empty()) {
        errorText = "The search has no news server";
        Log(CEventLog::Error, errorText);
        proceed = false;
    }
    if (proceed) {
        int rc = m_client.Connect(params.server, params.user, params.password);
        if (rc != 0 && IsStopping()) {
            m_client.Socket().Close(); // a stop is no failure of the server
        } else if (rc != 0) {
            errorText = m_client.StatusText();
            Log(CEventLog::Error, errorText);
            m_client.Socket().Close(); // never leave a half-open connection behind
            if (rc == -1) {
                // The worker shows nothing itself: the UI thread tells the user.
                const std::string text = "NNTP Server Authentication Failed\nServer: " + params.server;
                Post(
                    [text] { qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation); });
            }
        } else {
            Log(CEventLog::Info, m_client.StatusText());
            if (!m_client.ProbeCapabilities()) {
                if (!IsStopping()) {
                    errorText = m_client.StatusText();
                    Log(CEventLog::Error, errorText);
                }
            } else {
                bool anySearched = false;
                std::string firstRefusal;
                for (const auto& group : groups) {
                    {
                        std::lock_guard lock(m_runLock);
                        if (IsStopRequestedLocked())
                            break;
                    }
                    GroupOutcome outcome = SearchGroup(params, group, known, knownLoaded);
                    if (!outcome.error.empty())
                        errorText = outcome.error;
                    anySearched = anySearched || outcome.searched;
                    if (firstRefusal.empty())
                        firstRefusal = outcome.refusal;
                    if (!outcome.complete && !m_client.Socket().IsConnected())
                        break;
                }
                // A run that could search none of its groups failed as a refused connection
                // does: its status says why, not only the event log.
                if (errorText.empty() && !anySearched && !firstRefusal.empty() && !IsStopping())
                    errorText = firstRefusal;
            }
            m_client.Quit();
        }
    }
    hold.reset(); // the connection count goes back before the history work
    RunEnd end;
    {
        std::lock_guard lock(m_runLock);
        end.newHits = m_newHits;
    }
    end.errorText = errorText;
    end.failed = !errorText.empty();
    EndRun(end);
}

CNNTPNewsSearch::GroupOutcome CNNTPNewsSearch::SearchGroup(const RunParams& params, const std::string& group,
                                                           KnownMessageIds& known, bool& knownLoaded)
{
    GroupOutcome outcome;
    const int selected = m_client.SelectGroup(group);
    if (selected != 211) {
        outcome.complete = false;
        bool stopping;
        {
            std::lock_guard lock(m_runLock);
            stopping = m_def->state != kSearchSearching;
        }
        if (stopping) {
            m_client.Socket().Close();
            return outcome;
        }
        outcome.refusal = m_client.StatusText();
        if (selected == 480) {
            outcome.error = m_client.StatusText();
            Log(CEventLog::Error, outcome.error);
        } else {
            Log(CEventLog::Warning, m_client.StatusText());
        }
        return outcome;
    }
    if (m_client.ArticleCount() == "0") {
        outcome.searched = true;
        return outcome;
    }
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
        Log(CEventLog::Warning, "The marker of " + group + " (" + FieldText(marker) +
                               ") is not an article number; the group is searched from its first article");
        marker.clear();
    }
    const GroupRange range = ComputeGroupRange(marker, first, last);
    outcome.searched = range.skip;
    if (range.skip)
        return outcome;
    {
        char count[16];
        std::snprintf(count, sizeof count, "%u", newHits);
        std::lock_guard lock(m_runLock);
        m_def->status = "Searching: " + group + "... " + count + " new hits found";
    }
    Post([this] { NotifyStatus(); });
    Log(CEventLog::Info, "Searching " + group + " " + range.Range());

    bool ok = true;
    std::vector<std::string> matches, subjectMatches, fromMatches;
    const bool bySubject = !params.subjectWords.empty();
    const bool byFrom = !params.fromWords.empty();
    // One header search; a refusal is an error unless the run is being stopped, and malformed
    // entries are skipped with a warning while the group goes on.
    auto search = [&](const char* header, const std::string& words, bool noCase, bool any,
                      std::vector<std::string>& into) {
        const int code = m_client.SearchHeader(header, words, range.Range(), noCase, any);
        if (code != 221) {
            if (!IsStopping()) {
                Log(CEventLog::Error, m_client.StatusText());
                outcome.refusal = m_client.StatusText();
                if (code == 480)
                    outcome.error = m_client.StatusText();
            }
            return false;
        }
        for (const auto& entry : m_client.SkippedEntries())
            Log(CEventLog::Warning, "Malformed search entry skipped in " + group + ": " + entry);
        if (m_client.SkippedEntryCount() > m_client.SkippedEntries().size())
            Log(CEventLog::Warning,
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
    outcome.searched = ok;
    if (ok && bySubject && byFrom)
        matches = IntersectMatches(subjectMatches, fromMatches);
    if (ok && !matches.empty())
        ok = FetchHitHeaders(params, group, matches, known, knownLoaded, outcome.error);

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
                                      bool& knownLoaded, std::string& error)
{
    const HistoryRef ref = MakeRef(params);
    const std::string runFile = ref.PathOf(".tmp");
    // The group's hits cannot be kept: the group stays unfinished (its marker where it was) and
    // the reason ends the run's status.
    const auto cannotKeep = [&](const std::string& reason) {
        error = reason;
        Log(CEventLog::Error, reason);
        return false;
    };
    if (!knownLoaded) {
        std::string unreadable;
        known = LoadKnownMessageIds(ref, &unreadable);
        // Without the history's ids every hit found would count as a new one.
        if (!unreadable.empty())
            return cannotKeep(unreadable);
        knownLoaded = true;
    }
    bool parseError = false;
    bool ok = true;
    CSearchHit hit;
    std::string line;
    // One open file for the group's hits; O_APPEND keeps each block whole at the end.
    qs::FileDescriptor fd = qs::OpenFile(runFile, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (!fd.IsOpen())
        return cannotKeep("The run file " + runFile + " cannot be opened: " + std::strerror(errno));
    const auto writeFailed = [&] {
        cannotKeep("The hit could not be written to the run file " + runFile + ": " + std::strerror(errno));
    };
    // The group's hits are written in blocks: one write per hit cost as much as the exchange that
    // found it. Hits are counted as they are found and uncounted again if their block cannot be
    // written, so nothing stays counted that is not on disk.
    std::string pending;
    uint32_t pendingHits = 0;
    auto flush = [&]() {
        bool written = pending.empty() || AppendRunLines(fd.Get(), pending);
        if (!written) {
            std::lock_guard lock(m_runLock);
            m_newHits -= pendingHits;
        }
        pending.clear();
        pendingHits = 0;
        return written;
    };
    // An article cancelled or expired since the search is simply gone, and skipped; anything else
    // (a lost connection, a stop, a reply for another article, credentials refused) leaves the
    // group unfinished, and only a failure that is not a stop is an error. Once the replies are
    // out of step the connection is gone: the group's warning says so, and the run ends after the
    // group with it as its error, since the groups after it go unsearched.
    enum class Fetched
    {
        Ok,
        Gone,
        Failed
    };
    auto fetched = [&](int rc) {
        if (rc == 0)
            return Fetched::Ok;
        if (rc == CNNTPClient::kGone)
            return Fetched::Gone;
        if (rc == CNNTPClient::kOutOfStep) {
            error = m_client.StatusText();
            Log(CEventLog::Warning, error);
            return Fetched::Failed;
        }
        if (IsStopping())
            return Fetched::Failed;
        if (!m_client.StatusText().empty()) {
            error = m_client.StatusText(); // a 480 that no login could answer
            Log(CEventLog::Error, error);
        } else {
            Log(CEventLog::Error, "Error parsing search results");
        }
        return Fetched::Failed;
    };
    // The fetches are pipelined; each reply is handled here in the order of the matches. A gone
    // article counts as one only once the replies ended in step.
    std::size_t gone = 0;
    const int ended = m_client.FetchOverviews(matches, [&](std::size_t /*index*/, bool head, int rc) {
        using Step = CNNTPClient::FetchStep;
        Fetched state = fetched(rc);
        if (state == Fetched::Gone) {
            ++gone;
            return Step::Next;
        }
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
            Log(CEventLog::Error, "The hit could not be written to the run file");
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
            writeFailed();
            ok = false;
            return Step::Stop;
        }
        return full ? Step::Stop : Step::Next;
    });
    if (ended != 0 && ok) {
        ok = false;
        if (ended == CNNTPClient::kOutOfStep) {
            error = m_client.StatusText();
            Log(CEventLog::Warning, error);
        } else if (!IsStopping()) {
            Log(CEventLog::Warning, "Connection to the news server was lost");
        }
    }
    if (ok && gone > 0)
        Log(CEventLog::Info,
            gone == 1 ? "1 article of " + group + " is no longer on the server"
                      : std::to_string(gone) + " articles of " + group + " are no longer on the server");
    if (!flush()) {
        writeFailed();
        ok = false;
    }
    if (!fd.Close()) {
        if (ok)
            writeFailed();
        ok = false;
    }
    if (parseError)
        Log(CEventLog::Error, "Error parsing search results");
    return ok;
}
