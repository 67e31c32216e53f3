#include "search/core/HitLoader.h"

#include "platform/UiThread.h"
#include "search/core/SearchHit.h"

CHitLoader::CHitLoader(QObject* receiver, RowImage image, Deliver deliver)
    : m_target(qs::CPostTarget::For(receiver)), m_image(std::move(image)), m_deliver(std::move(deliver))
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

void CHitLoader::BuildRows(HitListResult& result, CLoadedHits& into, const RowImage& image)
{
    into.lineCount = result.lineCount;
    into.rows.clear();
    into.keys.clear();
    if (!result.list)
        return;
    into.rows.reserve(result.list->size());
    into.keys.reserve(result.list->size());
    for (CSearchHit* hit : *result.list) {
        into.rows.push_back({{std::string(), std::string(), std::move(hit->subject),
                              std::move(hit->newsgroup), std::move(hit->from)},
                             image(hit->IsRead(), hit->IsNew()),
                             hit->date});
        into.keys.push_back(std::move(hit->messageId));
    }
    result.list.reset();
}

void CHitLoader::Submit(uint64_t generation, std::function<HitListResult()> read,
                        std::function<void(long)> finish)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_pending = Request{generation, std::move(read), std::move(finish)};
        StartLocked();
    }
    m_wake.notify_all();
}

void CHitLoader::Discard(std::vector<CListRow> rows, std::vector<std::string> keys)
{
    if (rows.empty() && keys.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_trash.push_back({std::move(rows), std::move(keys)});
        StartLocked();
    }
    m_wake.notify_all();
}

void CHitLoader::StartLocked()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void CHitLoader::Run()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    for (;;) {
        m_wake.wait(guard, [this] { return m_quit || m_pending.read || !m_trash.empty(); });
        if (m_quit)
            return;
        std::vector<Trash> trash;
        trash.swap(m_trash);
        Request request = std::move(m_pending);
        m_pending = {};
        guard.unlock();
        if (request.read) {
            HitListResult result = request.read();
            request.read = nullptr; // gives the set its read token back
            auto loaded = std::make_shared<CLoadedHits>();
            // Rows go into the room of a list freed earlier: fresh memory of that size costs more
            // to touch than the rows cost to fill.
            loaded->rows = std::move(m_spare.rows);
            loaded->keys = std::move(m_spare.keys);
            m_spare = {};
            BuildRows(result, *loaded, m_image);
            loaded->finish = std::move(request.finish);
            m_target->Post([deliver = m_deliver, generation = request.generation, loaded] {
                deliver(generation, loaded);
            });
        }
        // After the read, which is what the window waits for.
        for (Trash& t : trash) {
            t.rows.clear();
            t.keys.clear();
            if (t.rows.capacity() > m_spare.rows.capacity())
                std::swap(m_spare.rows, t.rows);
            if (t.keys.capacity() > m_spare.keys.capacity())
                std::swap(m_spare.keys, t.keys);
        }
        trash.clear();
        guard.lock();
    }
}
