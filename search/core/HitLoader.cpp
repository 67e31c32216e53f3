/*
 * Runs hit-list reads, mark operations and table disposal on one worker thread, then posts the
 * results back to the receiver's thread. Only the newest read is kept: a Submit replaces any read
 * the worker has not yet taken. Marks queue in order, and each runs before any waiting read. Each
 * delivered read records how many marks had already run, so the receiver can tell which marks it
 * reflects. On destruction, the pending read is dropped, marks still queued run, and the thread is
 * joined.
 */
#include "search/core/HitLoader.h"

#include "platform/UiThread.h"
#include "search/core/SearchHit.h"

CHitLoader::CHitLoader(QObject* receiver, Deliver deliver)
    : m_target(qs::CPostTarget::For(receiver)), m_deliver(std::move(deliver))
{
}

CHitLoader::~CHitLoader()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_quit = true;
        m_pending = {};
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CHitLoader::TakeHits(HitListResult& result, CLoadedHits& into)
{
    into.lineCount = result.lineCount;
    // A result without a list still yields an empty table, so the receiver always gets one.
    into.hits = result.list ? result.list->TakeTable() : std::make_unique<CHitTable>();
    result.list.reset();
}

void CHitLoader::Submit(uint64_t generation, std::function<HitListResult()> read,
                        std::function<void(long)> finish)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A replaced request's finish is never called.
        m_pending = Request{generation, std::move(read), std::move(finish)};
        StartLocked();
    }
    m_wake.notify_all();
}

uint64_t CHitLoader::SubmitMark(std::function<bool()> mark, std::function<void(bool)> done)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_marks.push_back({std::move(mark), std::move(done)});
        StartLocked();
    }
    m_wake.notify_all();
    // The number of this mark: a delivered read whose marksBefore is at least this number ran
    // after it.
    return ++m_marksSubmitted;
}

void CHitLoader::Discard(std::unique_ptr<CHitTable> hits)
{
    if (!hits)
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_trash.push_back(std::move(hits));
        StartLocked();
    }
    m_wake.notify_all();
}

void CHitLoader::StartLocked()
{
    // The worker starts on the first request and runs until the destructor joins it.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void CHitLoader::Run()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    for (;;) {
        m_wake.wait(guard, [this] { return m_quit || m_pending.read || !m_marks.empty() || !m_trash.empty(); });
        if (!m_marks.empty()) {
            // A mark goes before any read still waiting: that read shows its marks.
            Mark mark = std::move(m_marks.front());
            m_marks.pop_front();
            guard.unlock();
            const bool ok = mark.mark();
            mark.mark = nullptr; // gives the set its token back
            if (mark.done)
                m_target->Post([done = std::move(mark.done), ok] { done(ok); });
            guard.lock();
            ++m_marksRun;
            continue;
        }
        if (m_quit)
            return;
        std::vector<std::unique_ptr<CHitTable>> trash;
        trash.swap(m_trash);
        Request request = std::move(m_pending);
        m_pending = {};
        const uint64_t marksBefore = m_marksRun;
        guard.unlock();
        if (request.read) {
            HitListResult result = request.read();
            request.read = nullptr; // gives the set its read token back
            auto loaded = std::make_shared<CLoadedHits>();
            TakeHits(result, *loaded);
            loaded->marksBefore = marksBefore;
            loaded->finish = std::move(request.finish);
            m_target->Post([deliver = m_deliver, generation = request.generation, loaded] {
                deliver(generation, loaded);
            });
        }
        // Discarded tables are destroyed off the receiver's thread.
        trash.clear(); // after the read, which is what the window waits for
        guard.lock();
    }
}
