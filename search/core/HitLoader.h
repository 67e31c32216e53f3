#pragma once
// One worker that reads hit lists for the list pane, so that a long history never holds up the
// window. A request not yet begun is replaced by a newer one; each result goes back to the
// receiver's thread by a posted call, dropped when the receiver is gone. Rows the pane no longer
// needs are freed on the worker too, after the read that the window waits for.
//
// Threads: Submit and Discard belong to the receiver's (UI) thread. The worker starts on first
// use and the destructor joins it; a request still waiting then is dropped.

#include "search/history/HistoryFiles.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QObject;
namespace qs {
class CPostTarget;
}

// A row of the list pane: text cells in UTF-8 (converted only when drawn), the row image, and a
// hit's date (formatted when drawn).
struct CListRow
{
    static constexpr int64_t kNoDate = INT64_MIN;
    std::array<std::string, 6> cells;
    int image = -1;
    int64_t date = kNoDate;
};

// The rows of one read hit list.
struct CLoadedHits
{
    long lineCount = -1;
    std::vector<CListRow> rows;
    std::vector<std::string> keys;    // message-ids, one per row
    std::function<void(long)> finish; // the set's, run on the UI thread
};

class CHitLoader
{
public:
    using Deliver = std::function<void(uint64_t generation, std::shared_ptr<CLoadedHits> loaded)>;
    // The row image of a hit from its read and new marks.
    using RowImage = std::function<int(bool read, bool isNew)>;

    CHitLoader(QObject* receiver, RowImage image, Deliver deliver);
    ~CHitLoader();
    CHitLoader(const CHitLoader&) = delete;
    CHitLoader& operator=(const CHitLoader&) = delete;

    // Reads on the worker and delivers the rows (with `finish`) on the receiver's thread. A
    // request still waiting is dropped with the set's read token it holds.
    void Submit(uint64_t generation, std::function<HitListResult()> read, std::function<void(long)> finish);
    // Frees rows on the worker.
    void Discard(std::vector<CListRow> rows, std::vector<std::string> keys = {});

    // The rows of a read list, on the calling thread. The list is used up: its texts move into
    // the rows.
    static void BuildRows(HitListResult& result, CLoadedHits& into, const RowImage& image);

private:
    struct Trash
    {
        std::vector<CListRow> rows;
        std::vector<std::string> keys;
    };
    struct Request
    {
        uint64_t generation = 0;
        std::function<HitListResult()> read;
        std::function<void(long)> finish;
    };

    void StartLocked();
    void Run();

    std::shared_ptr<qs::CPostTarget> m_target;
    RowImage m_image;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    Request m_pending;
    std::vector<Trash> m_trash;
    Trash m_spare; // the worker's own
    std::thread m_thread;
};
