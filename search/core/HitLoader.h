#pragma once
// One worker that reads and marks hit lists for the list pane, so that a long history never holds
// up the window. A read not yet begun is replaced by a newer one; marks are never dropped, run in
// the order they came, and each runs before any read still waiting. Each result goes back to the
// receiver's thread by a posted call, dropped when the receiver is gone. Lists the pane no longer
// needs are freed on the worker too, after the work that the window waits for.
//
// Threads: Submit, SubmitMark and Discard belong to the receiver's (UI) thread. The worker starts
// on first use and the destructor joins it: a read still waiting then is dropped, a mark still
// waiting is run first.

#include "search/core/HitTable.h"
#include "search/history/HistoryFiles.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;
namespace qs {
class CPostTarget;
}

// The hits of one read list.
struct CLoadedHits
{
    long lineCount = -1;
    std::unique_ptr<CHitTable> hits;  // never null
    uint64_t marksBefore = 0;         // marks the loader had run when the read began
    std::function<void(long)> finish; // the set's, run on the UI thread
};

class CHitLoader
{
public:
    using Deliver = std::function<void(uint64_t generation, std::shared_ptr<CLoadedHits> loaded)>;

    CHitLoader(QObject* receiver, Deliver deliver);
    ~CHitLoader();
    CHitLoader(const CHitLoader&) = delete;
    CHitLoader& operator=(const CHitLoader&) = delete;

    // Reads on the worker and delivers the hits (with `finish`) on the receiver's thread. A
    // request still waiting is dropped with the set's read token it holds.
    void Submit(uint64_t generation, std::function<HitListResult()> read, std::function<void(long)> finish);
    // Runs mark on the worker and done(its result) on the receiver's thread. Returns the mark's
    // number: 1 for the loader's first, and so on (see CLoadedHits::marksBefore).
    uint64_t SubmitMark(std::function<bool()> mark, std::function<void(bool)> done);
    // Frees a list on the worker.
    void Discard(std::unique_ptr<CHitTable> hits);

    // The hits of a read list, on the calling thread. The list is used up.
    static void TakeHits(HitListResult& result, CLoadedHits& into);

private:
    struct Request
    {
        uint64_t generation = 0;
        std::function<HitListResult()> read;
        std::function<void(long)> finish;
    };
    struct Mark
    {
        std::function<bool()> mark;
        std::function<void(bool)> done;
    };

    void StartLocked();
    void Run();

    std::shared_ptr<qs::CPostTarget> m_target;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    Request m_pending;
    std::deque<Mark> m_marks;
    uint64_t m_marksSubmitted = 0; // UI thread
    uint64_t m_marksRun = 0;       // under m_mutex
    std::vector<std::unique_ptr<CHitTable>> m_trash;
    std::thread m_thread;
};
