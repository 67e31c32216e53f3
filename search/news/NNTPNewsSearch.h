#pragma once
// The engine of one news-server search: it runs the search on a worker thread (one run at a
// time), arms the AutoSearch timer, and takes clear and edit requests. It lives on the UI thread.
//
// A run holds one count of the connection semaphore, connects to the search's server, and for
// each group searches Subject and/or From from the article after the group's marker, reads the
// overview of every match and appends each hit not known yet to the search's ".tmp" file. At the
// end the new hits are merged into the history and the timer is armed.
//
// Locks: the run lock guards state changes (run state, status, counters, markers, definition
// pointers) and is never held across a network exchange, a prompt or a wait for the UI thread.
// The file lock guards the ".hst" file. A group's marker moves to its last article only after
// the group's searches and header fetches succeeded, so a refused search, a dropped connection
// or a stop never skips an article. The run moves markers of its own: they replace the
// definition's only once the run's hits are merged into the history, so that no save made during
// the run (a hit-list read, a stop) stores a marker ahead of the hits the history holds.

#include "search/news/NNTPClient.h"
#include "search/news/NNTPGroupList.h"
#include "search/news/NNTPSearchEngine.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs {
class COneShotTimer;
class CPostTarget;
} // namespace qs

class CNNTPNewsSearchDef;
class CNNTPNewsSearchSet;
class KnownMessageIds;
struct HistoryRef;

class CNNTPNewsSearch : public QObject, public INNTPSearchEngine
{
public:
    CNNTPNewsSearch(CNNTPNewsSearchSet& set, CNNTPNewsSearchDef& def);
    ~CNNTPNewsSearch() override;

    // ---- INNTPSearchEngine (UI thread) ----------------------------------------------------------
    std::mutex& FileLock() override { return m_fileLock; }
    std::mutex& RunLock() override { return m_runLock; }
    CNNTPNewsSearchDef* RunningDefinition() override { return m_def; }
    CNNTPNewsSearchDef* PendingDefinition() override { return m_pending; }
    bool StartSearch() override;
    void StopSearch() override;
    void RequestClearHistory() override;
    void ApplyEditedSearch(CNNTPNewsSearchDef* edited) override;
    void Shutdown() override;

    // Snapshots taken under the run lock.
    int GetState();
    std::string GetStatusText();
    int GetHitCount();

    // The delay the AutoSearch timer was last armed with (tests).
    int64_t LastArmedDelayMs() const { return m_lastDelayMs.load(); }
    // The AutoSearch timer elapsed; also what the timer calls.
    void OnTimer();
    // True while a worker thread exists that has not finished.
    bool IsRunActive() const { return m_threadActive.load(); }

private:
    struct RunParams
    {
        std::string server, user, password;
        std::string appDir;
        std::string name;
        std::string historyBase;
        std::string subjectWords, fromWords;
        bool subjectAny = false, subjectNoCase = true, fromAny = false, fromNoCase = true;
        uint32_t maxHits = 500;
    };
    struct GroupOutcome
    {
        bool complete = true; // every search and header fetch of the group succeeded
    };

    bool BeginRun(const char* eventText);
    void LaunchSearchThread(RunParams params);
    void RunThread(RunParams params);
    GroupOutcome SearchGroup(const RunParams& params, const std::string& group, KnownMessageIds& known,
                             bool& knownLoaded);
    bool FetchHitHeaders(const RunParams& params, const std::string& group,
                         const std::vector<std::string>& matches, KnownMessageIds& known, bool& knownLoaded);
    void EndOfRun(const RunParams& params, const std::string& errorText);
    void ClearHistoryLocked(); // run lock held; files cleared, counters reset
    void SwapSearchDefLocked(CNNTPNewsSearchDef* copy);
    bool IsStopRequestedLocked() const;
    // The run was stopped (or the program is quitting): what fails now failed because of it.
    bool IsStopping();
    HistoryRef MakeRef(const RunParams& params);
    void SaveDefinition();
    void NotifyStatus();
    void Log(int type, const std::string& text);
    void JoinFinishedThread();
    void OnSearchDone(uint32_t newHits);

    CNNTPNewsSearchSet& m_set;
    std::mutex m_fileLock;
    std::mutex m_runLock;
    CNNTPNewsSearchDef* m_def;               // run lock
    CNNTPNewsSearchDef* m_pending = nullptr; // run lock
    CNNTPClient m_client;
    uint32_t m_newHits = 0;      // run lock
    bool m_clearPending = false; // run lock
    CNNTPGroupList m_runGroups;  // run lock: the running run's groups and markers
    std::string m_searchName;    // UI thread copy for notifications

    std::thread m_thread;
    std::atomic<bool> m_threadActive{false};
    std::atomic<bool> m_cancel{false}; // cancels the semaphore wait
    std::atomic<bool> m_connected{false};
    std::atomic<int64_t> m_lastDelayMs{0};
    std::unique_ptr<qs::COneShotTimer> m_timer;
    std::shared_ptr<qs::CPostTarget> m_target;
};
