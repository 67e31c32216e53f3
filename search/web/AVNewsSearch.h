#pragma once
// The engine object of one AltaVista search, on the shared run shell (search/sets/SearchRun.h):
// its own are the run's page requests (one HTTP request per result page, one result worker per
// page received), the passes over the days a run covers, the unknown-reply message, and the
// values a run keeps (last search time, syntax error).
//
// Threads: StartSearch, StopSearch, the clear and apply requests, the timer and the done and
// progress handlers run on the UI thread. A result worker reads one page under the run lock
// (but reads the history's message-ids without it, so state reads never wait on a long file); it
// reaches the user interface only by posting to this object (progress, done, an unknown reply).

#include "search/net/InternetRequest.h"
#include "search/sets/SearchRun.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/web/AVResultPage.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class KnownMessageIds;

// Posted by a search's worker to its engine: a run ended / a run found more hits and goes on.
inline constexpr int WM_SEARCH_DONE = 0x0400 + 201;
inline constexpr int WM_SEARCH_PROGRESS = 0x0400 + 202;

class CAVNewsSearch : public TSearchRun<CAVNewsSearchSet, CAVNewsSearchDef>
{
public:
    // Starts a program with one argument; false when it could not be started.
    using Launcher = std::function<bool(const std::string& program, const std::string& argument)>;

    // Next-page links followed within one query at most: a server that keeps sending links
    // cannot keep a run going for ever.
    static constexpr unsigned kMaxLinksPerQuery = 100;
    // The most of an unknown reply shown in a message box.
    static constexpr size_t kUnknownReplyShown = 512;

    // Must be made on the UI thread. Stores itself as the definition's engine.
    CAVNewsSearch(CAVNewsSearchSet& set, CAVNewsSearchDef& def);
    ~CAVNewsSearch() override;
    CAVNewsSearch(const CAVNewsSearch&) = delete;
    CAVNewsSearch& operator=(const CAVNewsSearch&) = delete;

    CInternetRequest& Request() { return m_request; }

    // Tests: the program starters used for an unknown reply.
    void SetLaunchers(Launcher openWithDefault, Launcher startBrowser);

    // The AutoSearch elapse of a web search: the retry period only after a failed run that found
    // nothing, else the interval (AutoSearchDelayMs).
    static int64_t AutoSearchElapseMs(bool lastRequestFailed, unsigned newHits, int retryMinutes,
                                      uint32_t interval, uint32_t intervalUnit);
    // d0 of a run's first pass: the later of LastSearchTime and the day (maxDays - 1) calendar
    // days before now (maxDays 0 counts as 1); a LastSearchTime later than now counts as none.
    static std::string FirstPassStartDate(std::time_t now, uint32_t lastSearchTime, uint32_t maxDays);

private:
    // ---- the run shell's hooks ----------------------------------------------------------------
    void BeginRunLocked(std::time_t now) override;
    void BeginShutdown() override;
    void AbortRun() override;
    void JoinWorkers() override;
    uint32_t HitsOfCutRun() override;
    void ClearRunValuesLocked() override;
    void CarryOverLocked(const CAVNewsSearchDef& from, CAVNewsSearchDef& to) override;
    void EndRunLocked(const RunEnd& end, int endedFrom, bool merged) override;
    bool ResultsChangedLocked() const override { return m_def->syntaxError != 0; }

    std::string QueryUrl() const;
    void SetupProxyLocked();
    void SendQueryLocked(const std::string& d0, const std::string& d1);

    void OnHttpFetchDone(int lParam);
    void ResultThreadProc(int lastResult);
    // Reads a page that arrived in state 2; true when the next page was requested. Called under
    // the run lock (`lock`), which it lets go while it reads the history's message-ids.
    bool ProcessPageLocked(const std::string& statusTime, std::unique_lock<std::mutex>& lock);
    // The query ended: starts the next day's query (false) or decides that the run ends (true).
    bool ContinueOrFinishLocked(std::time_t now);
    void ShowUnknownReply(const std::string& reply);
    // A page the run could not use, or whose hits it could not all keep: the run fails with the
    // first such reason, and the days it covers stay to be asked for again.
    void PageFailedLocked(const std::string& reason);

    // Guarded by the run lock.
    unsigned m_newHitCount = 0;  // counts toward the pass limits (threshold, maximum hits)
    unsigned m_runFileLines = 0; // new hits written to the run file by this run
    std::unique_ptr<KnownMessageIds> m_seenIds;
    bool m_firstPass = true;
    std::time_t m_currentDay = 0;
    std::time_t m_endTime = 0;
    int m_lastRequestResult = 0;
    unsigned m_linksTaken = 0;
    std::set<std::string> m_queryUrls; // next URLs taken in the current query
    std::string m_failure;             // why a page of this run failed; empty while none did
    bool m_syntaxError = false;
    bool m_parseError = false;
    bool m_appendFailed = false;

    CInternetRequest m_request;
    std::thread m_worker; // the result worker of the last page (UI thread only)
    Launcher m_openWithDefault;
    Launcher m_startBrowser;
};

// The factory the AltaVista set makes its engines with. The set owns them, so they get no Qt
// parent (a parent would delete them a second time).
CAVNewsSearchSet::EngineFactory MakeAVEngineFactory();
