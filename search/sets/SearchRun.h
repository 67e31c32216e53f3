#pragma once
// The run shell both kinds of engine share. TSearchRun<Set, Definition> is the engine object of
// one search: it lives on the UI thread, changes the run state (start, the AutoSearch timer,
// stop, shut-down), keeps the status texts, defers a history clear and an edited definition
// while a run is active, and ends a run: the new-hits report and the merge into the history,
// the state the run ends in, the hit count, the end-of-run words and events, the save, and the
// AutoSearch timer armed again on the UI thread.
//
// A kind's engine (CAVNewsSearch, CNNTPNewsSearch) derives from it and keeps its own search
// loop: it starts its work when a run begins, makes a running exchange end when asked to stop,
// joins its workers, and calls EndRun from its worker when the run is over.
//
// Locks: the run lock guards the run fields of the definitions and the two definition pointers
// and is held only for short state changes: no network wait, prompt, mail exchange or merge
// happens under it. The file lock guards the history files and is always taken after the run
// lock, never while waiting for it.
//
// A stop or a quit is no failure: a run that ends because of one logs no error event and adds no
// error text to its status.
//
// The hits a run the program did not live to end left in the run file (merged into the history
// at load, still new) are the first run's after the load: it keeps them in the run file, counts
// them among its new hits and reports them with its own, so each is reported once.
//
// The new-hits report never stands between a run and its history: it is built from the run file,
// the hits are merged, and only then is it mailed. A run stopped before its report still mails
// it; a stop while the report is out (also a second one) and a quit end its mail exchange at once
// (its failure is the mail sender's error event), and after a quit has begun no report goes out.

#include "platform/UiThread.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/history/HistoryFiles.h"
#include "search/mail/OutgoingMessage.h"
#include "search/sets/SearchDefinition.h"
#include "search/sets/SearchEngine.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CExchangeAbort;

// When AutoSearch comes back sooner than its interval after a run that found nothing.
enum class AutoSearchRetryRule
{
    AfterFailedRun, // only when the run failed as well (web searches)
    AfterEmptyRun,  // after every run that found nothing (news-server searches)
};

// The most an AutoSearch delay can be: what a timer can hold.
inline constexpr int64_t kMaxAutoSearchDelayMs = INT32_MAX;

// The delay until the next AutoSearch run in milliseconds: the retry period (retryMinutes > 0)
// when the rule allows it for this run and the run found no new hits, else the interval in its
// unit (minutes, hours, days; an unknown unit counts as hours; an interval below one as one).
// Computed in 64 bits and kept between one minute and kMaxAutoSearchDelayMs.
int64_t AutoSearchDelayMs(int64_t interval, int64_t intervalUnit, uint32_t newHits, int retryMinutes,
                          AutoSearchRetryRule rule = AutoSearchRetryRule::AfterEmptyRun, bool runFailed = false);

// The new-hits report of a run for the definition's recipients when its mail output is on
// (listing the hits of the run file, which the merge empties, when it asks for them); none
// otherwise. Without the run lock. A list asked for that cannot be read (no handle free, say)
// leaves the report with its count alone, and listError with the reason.
std::optional<COutgoingMessage> BuildNewHitsReport(const CSearchDefinition& def, uint32_t newHits,
                                                   std::time_t completed, const HistoryRef& ref,
                                                   std::string* listError = nullptr);

template <class Set, class Definition> class TSearchRun : public QObject, public ISearchEngine<Definition>
{
public:
    using Clock = std::function<std::time_t()>;
    static constexpr int kAutoSearchTimerId = 2;

    // ---- ISearchEngine (UI thread) --------------------------------------------------------
    std::mutex& FileLock() override { return m_fileLock; }
    std::mutex& RunLock() override { return m_runLock; }
    Definition* RunningDefinition() override { return m_def; }
    Definition* PendingDefinition() override { return m_pending; }
    bool StartSearch() override
    {
        BeginRun(false);
        return true;
    }
    void StopSearch() override;
    void RequestClearHistory() override;
    void ApplyEditedSearch(Definition* edited) override;
    void BeginShutdown() override;
    void Shutdown() override;

    // Snapshots taken under the run lock.
    int GetState();
    std::string GetStatusText();
    uint32_t GetHitCount();

    // The AutoSearch timer: id 2 starts a run when the search is waiting (state 1).
    void OnTimer(int id = kAutoSearchTimerId);
    bool IsAutoSearchTimerArmed() const { return m_timer.IsArmed(); }
    // The delay the AutoSearch timer was last armed with, in milliseconds (-1 when none was).
    int64_t LastArmedElapse() const { return m_lastArmedElapse.load(); }
    // True from the start of a run until its worker has ended it (saved and reported it).
    bool IsRunActive() const { return m_runActive.load(); }

    // Tests: the clock ("now").
    void SetClock(Clock clock) { m_clock = std::move(clock); }

protected:
    // The rules in which the kinds' Parts differ.
    struct RunRules
    {
        AutoSearchRetryRule retry;
        // The information event at the end of a failed run carries the error text too.
        bool statusEventWithError;
    };

    // How a run ended, as its worker tells the shell.
    struct RunEnd
    {
        uint32_t newHits = 0;  // hits the run wrote to its run file
        std::string errorText; // a failure not caused by a stop or a quit: ends the status text
        bool failed = false;   // the run failed (for the retry rule)
        bool mailReport = true;
    };

    // Must be made on the UI thread. Stores itself as the definition's engine. The kind's
    // destructor calls Shutdown().
    TSearchRun(Set& set, Definition& def, RunRules rules);

    // ---- what a kind supplies -------------------------------------------------------------
    // Before the run lock is taken for a start (a worker of an ended run may be joined here).
    virtual void BeforeRun() {}
    // Under the run lock: the run has just become "searching" (status, state and run file are
    // done). Starts the run's work or takes what the worker needs.
    virtual void BeginRunLocked(std::time_t now) = 0;
    // After the lock is released: starts the run's worker when the kind has one.
    virtual void LaunchRun() {}
    // The run is stopping or the program quits: the running exchange ends at its next step.
    virtual void AbortRun() = 0;
    // Joins every worker of the engine (shut-down).
    virtual void JoinWorkers() = 0;
    // The hits a run that its worker did not end had written (shut-down cut it short).
    virtual uint32_t HitsOfCutRun() { return 0; }
    // The kind's part of clearing the history (run lock held).
    virtual void ClearRunValuesLocked() {}
    // What an edited definition takes over from the one it replaces besides the run fields.
    virtual void CarryOverLocked(const Definition& from, Definition& to) {}
    // The end of a run, under the run lock, once the state, hit count and end-of-run words are
    // set: the kind's own values and notes. `endedFrom` is the state the run ended in (searching
    // or stopping); `merged` tells whether the run's hits reached the history.
    virtual void EndRunLocked(const RunEnd& end, int endedFrom, bool merged) {}
    // The results changed for another reason than new hits (run lock held).
    virtual bool ResultsChangedLocked() const { return false; }
    // On the UI thread once the end of a run arrived there.
    virtual void RunEnded() {}

    // ---- for the kinds --------------------------------------------------------------------
    std::time_t Now() const { return m_clock ? m_clock() : std::time(nullptr); }
    // Ends the run: report and merge, final state and status, events, save, and the done call
    // posted to the UI thread. From the worker, without the run lock.
    void EndRun(const RunEnd& end);
    // Logs under the search's event source.
    void Log(int type, const std::string& text);
    void LogLocked(int type, const std::string& text);
    HistoryRef HistoryRefLocked() const;
    // Under the run lock, once the run holds its connection count: whether it still searches. A
    // quit of the set that has not reached this engine yet makes it stopping here, as
    // BeginShutdown would: the quit reaches one engine after another, and a count freed meanwhile
    // must not open a connection.
    bool StillSearchingLocked();
    // A clear asked for while the run was active; true (and forgotten) when there was one.
    bool TakeClearRequestLocked();
    void ClearHistoryLocked();
    // The running definition's values, or an edit's waiting to take over: what the store keeps.
    Definition SnapshotForSaveLocked() const;
    void SaveDefinition();
    void NotifyStatus();
    void Post(std::function<void()> fn) { m_post->Post(std::move(fn)); } // dropped once this is gone
    bool IsShuttingDown() const { return m_shutdown.load(); }

    Set& m_set;
    std::mutex m_fileLock;
    mutable std::mutex m_runLock;
    Definition* m_def;               // run lock
    Definition* m_pending = nullptr; // run lock

private:
    void BeginRun(bool fromTimer);
    void SwapSearchDefLocked(Definition* edited);
    void OnSearchDone();
    // Hands the report to the mail sender, where a stop or a quit can end its exchange.
    void SendReport(COutgoingMessage& message);

    RunRules m_rules;
    bool m_clearRequested = false; // run lock
    bool m_iconPending = false;    // run lock
    uint32_t m_lastRunHits = 0;    // run lock
    bool m_firstRun = true;        // run lock: no run of this engine began yet
    uint32_t m_keptHits = 0;       // run lock: the interrupted run's hits the current run reports
    int64_t m_elapseToArm = -1;    // run lock
    uint64_t m_runNumber = 0;      // run lock: counts the runs begun
    CExchangeAbort* m_reportAbort = nullptr; // run lock: the report's mail exchange while it runs
    std::atomic<bool> m_runActive{false};
    std::atomic<bool> m_shutdown{false}; // the quit has begun
    bool m_joined = false;               // UI thread: Shutdown has joined the workers
    std::atomic<int64_t> m_lastArmedElapse{-1};
    qs::COneShotTimer m_timer;
    std::shared_ptr<qs::CPostTarget> m_post;
    Clock m_clock;
};

#include "search/sets/SearchRunImpl.h"
