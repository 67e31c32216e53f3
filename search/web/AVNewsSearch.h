#pragma once
// The engine object of one AltaVista search: it lives on the UI thread, runs the search's runs
// (one HTTP request and one result worker per result page), ends them, keeps the AutoSearch
// timer and applies history clears and edited settings, deferring both while a run is active.
//
// Locks: the run lock guards the run state, the status text, the counters, the flags and the
// two definition pointers, and is held only for short state changes: no network wait, prompt,
// mail exchange or icon change happens under it. The file lock guards the history files and is
// always taken after the run lock, never while waiting for it.
//
// Threads: StartSearch, StopSearch, the clear and apply requests, the timer and the done and
// progress handlers run on the UI thread. A result worker reads one page; it reaches the user
// interface only by posting to this object (progress, done, an unknown reply to show).

#include "search/web/AVNewsSearchSet.h"
#include "search/web/AVResultPage.h"
#include "search/web/AVSearchEngine.h"
#include "search/net/InternetRequest.h"

#include "platform/UiThread.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CAVNewsSearchSet;
class CAVNewsSearchDef;
class KnownMessageIds;
struct HistoryRef;

// Posted by a search's worker to its engine: a run ended / a run found more hits and goes on.
inline constexpr int WM_SEARCH_DONE = 0x0400 + 201;
inline constexpr int WM_SEARCH_PROGRESS = 0x0400 + 202;

class CAVNewsSearch : public QObject, public IAVSearchEngine
{
public:
    using Clock = std::function<std::time_t()>;
    // Starts a program with one argument; false when it could not be started.
    using Launcher = std::function<bool(const std::string& program, const std::string& argument)>;

    static constexpr int kAutoSearchTimerId = 2;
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

    // ---- IAVSearchEngine --------------------------------------------------------------------
    std::mutex& FileLock() override { return m_fileLock; }
    std::mutex& RunLock() override { return m_runLock; }
    CAVNewsSearchDef* RunningDefinition() override { return m_def; }
    CAVNewsSearchDef* PendingDefinition() override { return m_pending; }
    bool StartSearch() override;
    void StopSearch() override;
    void RequestClearHistory() override;
    void ApplyEditedSearch(CAVNewsSearchDef* edited) override;
    void Shutdown() override;

    // The running definition's status text and run state, read under a short lock.
    void GetStatusText(std::string& out);
    int GetState();

    // The AutoSearch timer: id 2 starts a run when the search is waiting (state 1).
    void OnTimer(int id);
    bool IsAutoSearchTimerArmed() const { return m_timer.IsArmed(); }
    // The elapse last armed, in milliseconds (-1 when none was).
    int64_t LastArmedElapse() const { return m_lastArmedElapse; }

    CInternetRequest& Request() { return m_request; }

    // Tests: the clock ("now") and the program starters used for an unknown reply.
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetLaunchers(Launcher openWithDefault, Launcher startBrowser);

    // The AutoSearch elapse: the retry period after a failed run that found nothing, else the
    // search's interval. 64-bit, clamped to one minute .. what a timer can hold.
    static int64_t AutoSearchElapseMs(bool lastRequestFailed, unsigned newHits, int retryMinutes,
                                      uint32_t interval, uint32_t intervalUnit);
    // d0 of a run's first pass: the later of LastSearchTime and the day (maxDays - 1) calendar
    // days before now (maxDays 0 counts as 1); never later than now.
    static std::string FirstPassStartDate(std::time_t now, uint32_t lastSearchTime, uint32_t maxDays);

private:
    struct EndOfRun;

    std::time_t Now() const { return m_clock ? m_clock() : std::time(nullptr); }
    HistoryRef HistoryRefLocked() const;
    std::string QueryUrl() const;
    void LogEvent(int type, const std::string& name, const std::string& text);

    bool BeginRun(bool fromTimer);
    void SetupProxyLocked();
    void SendQueryLocked(const std::string& d0, const std::string& d1);

    void OnHttpFetchDone(int lParam);
    void ResultThreadProc(int lastResult);
    // Reads a page that arrived in state 2; true when the next page was requested.
    bool ProcessPageLocked(const std::string& statusTime);
    // The query ended: starts the next day's query (false) or decides that the run ends (true).
    bool ContinueOrFinishLocked(std::time_t now);
    // Mails the report, merges the run file and notes the icon; run lock not held.
    void ReportNewHits(const CAVNewsSearchDef& snapshot, unsigned newHits);
    void EndRunLocked(std::time_t now, CAVNewsSearchDef& saved);
    void ClearHistoryLocked();
    void SwapSearchDefLocked(CAVNewsSearchDef* edited);
    CAVNewsSearchDef SnapshotForSaveLocked() const;
    void Save(const CAVNewsSearchDef& snapshot);

    void OnSearchDone();
    void OnSearchProgress();
    void ShowUnknownReply(const std::string& reply);
    void Post(std::function<void()> fn);

    CAVNewsSearchSet& m_set;
    std::mutex m_fileLock;
    mutable std::mutex m_runLock;

    // Guarded by m_runLock.
    CAVNewsSearchDef* m_def;
    CAVNewsSearchDef* m_pending = nullptr;
    unsigned m_newHitCount = 0;  // counts toward the pass limits (threshold, maximum hits)
    unsigned m_runFileLines = 0; // new hits written to the run file by this run
    bool m_clearRequested = false;
    std::unique_ptr<KnownMessageIds> m_seenIds;
    bool m_firstPass = true;
    std::time_t m_currentDay = 0;
    int m_lastRequestResult = 0;
    unsigned m_linksTaken = 0;
    std::set<std::string> m_queryUrls; // next URLs taken in the current query
    bool m_pageFailed = false;         // a page of this run failed
    bool m_syntaxError = false;
    bool m_parseError = false;
    bool m_appendFailed = false;
    bool m_iconPending = false;
    unsigned m_lastRunHits = 0;
    int64_t m_elapseToArm = -1;

    CInternetRequest m_request;
    qs::COneShotTimer m_timer;
    std::shared_ptr<qs::CPostTarget> m_post;
    std::thread m_worker; // the result worker of the last page (UI thread only)
    std::atomic<bool> m_shutdown{false};
    int64_t m_lastArmedElapse = -1;
    Clock m_clock;
    Launcher m_openWithDefault;
    Launcher m_startBrowser;
};

// The factory the AltaVista set makes its engines with. The set owns them, so they get no Qt
// parent (a parent would delete them a second time).
CAVNewsSearchSet::EngineFactory MakeAVEngineFactory();
