/*
 * Gives the base behaviour of a search set: one process-wide connection semaphore made by the
 * first set, forwarding of status and result notifications to the registered core services, and
 * hit reads and marks packaged as jobs that other threads may run. A read gate shared with every
 * job's token counts the jobs still running, so the destructor blocks until the last token goes. A
 * set that reads through BeginHitListRead keeps the copied list in m_openList and hands it out hit
 * by hit through ReadOpenHitList and NextOpenHit.
 */
#include "search/core/NewsSearchSet.h"

#include "search/core/CoreServices.h"
#include "search/core/SearchHit.h"
#include "search/core/SearchSemaphore.h"

CNewsSearchSet::CNewsSearchSet()
{
    // Only the first set made creates the semaphore; later sets find it and keep its size, even if
    // MaxConnections changes afterwards.
    if (!SearchSemaphore()) {
        ICoreServices* services = CoreServices();
        CreateSearchSemaphore(services ? services->GetMaxConnections() : kDefaultMaxConnections);
    }
}

CNewsSearchSet::~CNewsSearchSet()
{
    // Blocks on the UI thread until every token from HitReadToken has been released, so no
    // handed-out read or mark outlives the set.
    WaitForHitReads();
}

std::mutex* CNewsSearchSet::HistoryFileLock(const char*)
{
    return nullptr;
}

bool CNewsSearchSet::AddServer(std::string&)
{
    return false;
}

void CNewsSearchSet::DeleteServer(const char*) {}

void CNewsSearchSet::RenameServer(const char*, const char*) {}

void CNewsSearchSet::EditServerProperties(std::string&) {}

int CNewsSearchSet::GetServerCount()
{
    return 0;
}

void CNewsSearchSet::BeginServerEnum() {}

bool CNewsSearchSet::GetNextServer(CNameEntry*)
{
    return false;
}

void CNewsSearchSet::CreateExampleSearches() {}

void CNewsSearchSet::BeginQuit() {}

void CNewsSearchSet::NotifySearchStatusChanged(const char* name)
{
    // Without registered core services the notification is dropped; a null name is passed on as an
    // empty string.
    if (ICoreServices* services = CoreServices())
        services->UpdateSearchStatus(name ? name : "", this);
}

void CNewsSearchSet::NotifySearchResultsChanged(const char* name)
{
    if (ICoreServices* services = CoreServices())
        services->RefreshSearchResults(name ? name : "", this);
}

HitListJob CNewsSearchSet::BeginHitListRead(const char* name, int sortOrder, bool withUrl, bool includeRead)
{
    // The hits are copied now, on the calling thread, so the returned read does no file work and
    // only moves the copy out; that is why inPlace is set.
    auto taken = std::make_shared<HitListResult>();
    taken->list = std::make_unique<CSearchHitList>();
    OpenHitList(name, sortOrder, withUrl, includeRead);
    while (CSearchHit* hit = GetNextHit(name))
        taken->list->Add(CSearchHit(*hit));
    HitListJob job;
    // The result is moved out of the shared holder, so a second call would get an empty list; the
    // job runs once. This base form leaves finish empty.
    job.read = [taken] { return std::move(*taken); };
    job.inPlace = true;
    return job;
}

HitMarkJob CNewsSearchSet::BeginMarkAllHits(const char* name, int flags)
{
    CHistoryMarkCapture capture;
    HitMarkJob job;
    // The capture must be alive while MarkAllHits runs so that the history marking it defers is
    // collected rather than done at once.
    job.result = MarkAllHits(name, flags);
    std::vector<std::shared_ptr<CDeferredHistoryMark>> marks = capture.Take();
    if (!marks.empty())
        job.mark = [marks = std::move(marks), token = HitReadToken()] {
            bool ok = true;
            for (const auto& mark : marks)
                ok = mark->Run() && ok;
            return ok;
        };
    return job;
}

void CNewsSearchSet::ReadOpenHitList(const char* name, int sortOrder, bool withUrl, bool includeRead)
{
    // Drops the previous list first, so hits handed out from it become invalid even if the new
    // read yields nothing.
    m_openList.reset();
    m_openPosition = 0;
    HitListJob job = BeginHitListRead(name, sortOrder, withUrl, includeRead);
    if (!job.read)
        return;
    HitListResult result = job.read();
    if (job.finish)
        job.finish(result.lineCount);
    m_openList = std::move(result.list);
}

CSearchHit* CNewsSearchSet::NextOpenHit(const char* name)
{
    // An unknown name or the end of the list frees the list and resets the position, so the next
    // call also returns null until a new read.
    if (!SearchExists(name) || !m_openList || m_openPosition >= m_openList->size()) {
        m_openList.reset();
        m_openPosition = 0;
        return nullptr;
    }
    return (*m_openList)[m_openPosition++];
}

std::shared_ptr<void> CNewsSearchSet::HitReadToken()
{
    struct Token
    {
        // The token holds its own reference to the gate, so decrementing in its destructor stays
        // valid even after the set has been destroyed.
        explicit Token(std::shared_ptr<ReadGate> g) : gate(std::move(g)) {}
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        std::shared_ptr<ReadGate> gate;
        ~Token()
        {
            std::lock_guard<std::mutex> guard(gate->mutex);
            // Waiters are woken only when the count reaches zero; a decrement to a nonzero value
            // leaves them waiting.
            if (--gate->running == 0)
                gate->idle.notify_all();
        }
    };
    std::lock_guard<std::mutex> guard(m_readGate->mutex);
    ++m_readGate->running;
    return std::make_shared<Token>(m_readGate);
}

void CNewsSearchSet::WaitForHitReads()
{
    std::unique_lock<std::mutex> guard(m_readGate->mutex);
    // The predicate rechecks the count under the mutex, so a spurious wake-up or a token taken
    // after the wait began does not end it early.
    m_readGate->idle.wait(guard, [this] { return m_readGate->running == 0; });
}
