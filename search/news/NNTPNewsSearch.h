#pragma once
// The engine of one news-server search, on the shared run shell (search/sets/SearchRun.h): its
// own is the run's worker thread (one run at a time) and the NNTP loop over the search's groups.
//
// A run holds one count of the connection semaphore, connects to the search's server, and for
// each group searches Subject and/or From from the article after the group's marker, reads the
// overview of every match and appends each hit not known yet to the search's ".tmp" file. At the
// end the shell merges the new hits into the history and arms the timer.
//
// Locks: the run lock is never held across a network exchange, a prompt or a wait for the UI
// thread. A group's marker moves to its last article only after the group's searches and header
// fetches succeeded, so a refused search, a dropped connection or a stop never skips an article.
// The run moves markers of its own: they replace the definition's only once the run's hits are
// merged into the history, so that no save made during the run (a hit-list read, a stop) stores
// a marker ahead of the hits the history holds.

#include "search/news/NNTPClient.h"
#include "search/news/NNTPGroupList.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/sets/SearchRun.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class KnownMessageIds;

class CNNTPNewsSearch : public TSearchRun<CNNTPNewsSearchSet, CNNTPNewsSearchDef>
{
public:
    CNNTPNewsSearch(CNNTPNewsSearchSet& set, CNNTPNewsSearchDef& def);
    ~CNNTPNewsSearch() override;

    // The delay the AutoSearch timer was last armed with (tests).
    int64_t LastArmedDelayMs() const { return LastArmedElapse(); }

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
        bool searched = false; // selected, and its header searches answered (or nothing was new)
        std::string refusal;   // why it could not be searched (GROUP or a header search failed),
                               // "" when it could or the run was stopping
        std::string error;     // credentials the server did not get, or replies out of step (the
                               // connection closed): ends the run's status
    };

    // ---- the run shell's hooks ----------------------------------------------------------------
    void BeforeRun() override;
    void BeginRunLocked(std::time_t now) override;
    void LaunchRun() override;
    void AbortRun() override;
    void JoinWorkers() override;
    void ClearRunValuesLocked() override;
    void EndRunLocked(const RunEnd& end, int endedFrom, bool merged) override;
    void RunEnded() override;

    void RunThread(RunParams params);
    GroupOutcome SearchGroup(const RunParams& params, const std::string& group, KnownMessageIds& known,
                             bool& knownLoaded);
    bool FetchHitHeaders(const RunParams& params, const std::string& group,
                         const std::vector<std::string>& matches, KnownMessageIds& known, bool& knownLoaded,
                         std::string& error);
    bool IsStopRequestedLocked() const;
    // The run was stopped (or the program is quitting): what fails now failed because of it.
    bool IsStopping();
    HistoryRef MakeRef(const RunParams& params);
    void JoinFinishedThread();

    CNNTPClient m_client;
    uint32_t m_newHits = 0;     // run lock
    CNNTPGroupList m_runGroups; // run lock: the running run's groups and markers
    RunParams m_params;         // run lock: taken when a run begins, for its worker

    std::thread m_thread;
    std::atomic<bool> m_cancel{false}; // cancels the semaphore wait
};
