/*
 * Runs article and group-list fetches, each on a thread of its own with a CNNTPClient of its own,
 * and posts each result to the notify window's target. Launch copies the fetcher's target, handler
 * and credentials into a Job, then starts the worker. The worker reports through Deliver, which
 * writes the error text and groups into the shared Outcome that GetErrorText and TakeGroupIndex
 * read under its mutex. Abort quits every running client from the owning thread, and Reap joins
 * the threads whose job has finished.
 */
#include "search/news/NNTPFetcher.h"

#include "platform/TempFile.h"
#include "platform/UiThread.h"
#include "platform/UrlCache.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/news/NNTPClient.h"
#include "search/news/NNTPGroupList.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

// Held by the fetcher and only weakly by its jobs, so a completion posted after the fetcher is
// destroyed writes nothing.
struct CNNTPFetcher::Outcome
{
    std::mutex mutex;
    std::string errorText;
    CNNTPGroupIndex groups;
};

// One fetch. The running list and the worker's lambda both hold it, so it outlives its removal by
// Reap.
struct CNNTPFetcher::Job
{
    bool isArticle = true;
    std::string server, user, password, messageId, url, groupsFile, cacheFolder;
    bool sticky = false;
    bool offline = false;
    ICoreServices* services = nullptr;
    std::shared_ptr<qs::CPostTarget> target;
    DoneHandler onDone;
    std::weak_ptr<Outcome> outcome;

    std::mutex clientMutex; // Abort and the job's own deletion of its client never overlap
    std::unique_ptr<CNNTPClient> client;
    // Set by Abort and read by the worker between steps. A worker that sees it reports "Fetch
    // aborted" or, for a group list, delivers nothing.
    std::atomic<bool> aborted{false};
    // Set only once the worker function has returned; Reap(false) joins a thread only after that.
    std::atomic<bool> finished{false};

    // Results, written by the worker only.
    int result = 1;
    std::string errorText;
    CNNTPGroupIndex groups; // as listed, sorted here rather than on the UI thread
};

namespace {

using Job = CNNTPFetcher::Job;

// Only creates the client. It does so under the lock, so Abort sees either no client or a whole
// one.
void ConnectClient(Job& job)
{
    std::lock_guard lock(job.clientMutex);
    job.client = std::make_unique<CNNTPClient>();
}

void DropClient(Job& job)
{
    std::lock_guard lock(job.clientMutex);
    job.client.reset();
}

// Connects the job's own client. False, with the error text, when the job is aborted before or
// while connecting or the server refuses; the client is then left for DropClient.
bool ConnectJob(Job& job)
{
    ConnectClient(job);
    // When the job was already aborted, Connect is skipped and the check below reports the abort.
    if (!job.aborted && job.client->Connect(job.server, job.user, job.password) != 0) {
        job.errorText = job.client->StatusText();
        return false;
    }
    // An abort that came before the connection existed could not close it: look again.
    if (job.aborted) {
        job.errorText = "Fetch aborted";
        return false;
    }
    return true;
}

void Log(Job& job, int type, const std::string& text)
{
    if (job.services != nullptr)
        job.services->LogEvent(type, CNNTPFetcher::kSource, text.c_str());
}

// Copies out everything the posted call needs, since the job may be reaped before that call runs.
// Without a target nothing is delivered, not even the error text.
void Deliver(Job& job)
{
    if (!job.target)
        return;
    std::weak_ptr<CNNTPFetcher::Outcome> weak = job.outcome;
    int result = job.result;
    int message = job.isArticle ? WM_NNTP_FETCH_DONE : WM_GROUPS_FETCH_DONE;
    std::string errorText = job.errorText;
    // Moved, never copied, on its way (a posted call must be copyable).
    auto groups = std::make_shared<CNNTPGroupIndex>(std::move(job.groups));
    CNNTPFetcher::DoneHandler onDone = job.onDone;
    job.target->Post([weak, message, result, errorText, groups, onDone] {
        // When the fetcher is gone, the outcome is skipped but onDone is still called with the
        // message and result.
        if (auto outcome = weak.lock()) {
            std::lock_guard lock(outcome->mutex);
            outcome->errorText = errorText;
            outcome->groups = std::move(*groups);
        }
        if (onDone)
            onDone(message, result);
    });
}

// Hands the file on to the cache entry in pieces: an article is never held in memory whole.
bool CopyInto(int fd, qs::CUrlCacheWriter& writer)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char piece[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writer.Write(std::string_view(piece, static_cast<std::size_t>(n))))
            return false;
    }
}

// The result stays 1 unless the article is whole, copied and committed. An offline fetch fails at
// once without touching the cache.
void ArticleJob(Job& job)
{
    if (job.offline) {
        job.errorText = "URL Not Found In OffLine Cache";
        Deliver(job);
        return;
    }
    qs::CUrlCache cache(job.cacheFolder);
    std::unique_ptr<qs::CUrlCacheWriter> writer = cache.CreateEntry(job.url);
    // The client writes the article into a file of its own; only a whole article reaches the
    // cache entry, and the file goes away whatever happens.
    qs::CTempFile temp;
    std::error_code ec;
    std::filesystem::create_directories(job.cacheFolder, ec);
    // A failure of create_directories is ignored here; it shows up as the temporary file failing
    // to be created.
    if (!writer || !temp.Create(job.cacheFolder, ".article-")) {
        job.errorText = "Unable to create cache entry";
    } else {
        ::flock(temp.Fd(), LOCK_EX); // a work file of the cache's folder: held while it is written
        if (ConnectJob(job)) {
            CNNTPClient& client = *job.client;
            if (client.FetchArticle(job.messageId, temp.Path()) != 0) {
                job.errorText = client.StatusText();
            } else if (job.aborted) {
                job.errorText = "Fetch aborted";
            } else {
                if (!CopyInto(temp.Fd(), *writer) ||
                    !writer->Commit(job.sticky ? qs::CacheEntryType::Sticky : qs::CacheEntryType::Normal)) {
                    job.errorText = "Unable to commit cache entry";
                } else {
                    job.result = 0;
                }
            }
            client.Quit();
        }
        writer.reset(); // an entry never committed is removed with its file
        temp.Remove();
        // Removes any entry left under the URL, after the writer has been released.
        if (job.result != 0)
            cache.DeleteEntry(job.url);
        // Under the client lock, so a concurrent Abort never quits a freed client.
        DropClient(job);
    }
    Deliver(job);
}

void GroupListJob(Job& job)
{
    if (ConnectJob(job)) {
        CNNTPClient& client = *job.client;
        // An abort after a complete list counts as a failure and takes the client's status text.
        if (client.ListGroups(job.groups) != 0 || job.aborted) {
            job.errorText = client.StatusText();
        } else if (!SaveServerGroupListFile(job.groupsFile, job.groups)) {
            job.errorText = "Unable to open group file";
        } else {
            job.result = 0;
        }
        if (job.result != 0)
            job.groups = CNNTPGroupIndex();
        client.Quit();
    }
    DropClient(job);
    // An aborted group fetch neither logs nor delivers. An aborted article fetch still delivers
    // its error.
    if (job.aborted)
        return;
    if (job.result != 0)
        Log(job, CEventLog::Info, job.server + ": Get Groups failed: " + job.errorText);
    Deliver(job);
}

} // namespace

CNNTPFetcher::CNNTPFetcher() : m_outcome(std::make_shared<Outcome>()) {}

// Blocks until every worker returns: Abort's Quit makes a worker's blocked read fail, and
// Reap(true) then joins all of them.
CNNTPFetcher::~CNNTPFetcher()
{
    Abort();
    Reap(true);
}

ICoreServices* CNNTPFetcher::Services() const
{
    return m_services != nullptr ? m_services : CoreServices();
}

// Only jobs launched afterwards see the new target and handler, since Launch copies them. A null
// window leaves later jobs with nothing to deliver to. The return value is always 1.
int CNNTPFetcher::SetNotifyWindow(QObject* window, DoneHandler onDone)
{
    m_target = window != nullptr ? qs::CPostTarget::For(window) : nullptr;
    m_onDone = std::move(onDone);
    return 1;
}

void CNNTPFetcher::StartArticleFetch(const std::string& server, const std::string& messageId,
                                     const std::string& url)
{
    auto job = std::make_shared<Job>();
    job->isArticle = true;
    job->server = server;
    job->messageId = messageId;
    job->url = url;
    job->sticky = m_sticky;
    job->offline = m_offline;
    ICoreServices* services = Services();
    job->cacheFolder =
        qs::CUrlCache::FolderFor(services != nullptr ? services->GetAppDirectory() : std::string());
    Launch(std::move(job));
}

// Without a path or core services no job starts, and the reason is left as the error text.
bool CNNTPFetcher::StartGroupListFetch(const std::string& server)
{
    ICoreServices* services = Services();
    std::string path =
        ServerGroupListPath(services != nullptr ? services->GetAppDirectory() : std::string(), server);
    if (path.empty() || services == nullptr) {
        std::lock_guard lock(m_outcome->mutex);
        m_outcome->errorText = "Invalid news server name";
        return false;
    }
    auto job = std::make_shared<Job>();
    job->isArticle = false;
    job->server = server;
    job->groupsFile = path;
    Launch(std::move(job));
    return true;
}

void CNNTPFetcher::Launch(std::shared_ptr<Job> job)
{
    // Joins the workers that have already finished, so the running list does not grow with every
    // fetch.
    Reap(false);
    job->services = Services();
    job->target = m_target;
    job->onDone = m_onDone;
    job->outcome = m_outcome;
    {
        std::lock_guard lock(m_outcome->mutex);
        // The outcome is shared by all jobs: each launch clears its error text, and the last
        // completion to run wins.
        m_outcome->errorText.clear();
    }
    Log(*job, CEventLog::Info, job->isArticle ? job->url : job->server + ": Get Groups");
    // Credentials come only from the lookup; when there is none or it fails, anything it partly
    // wrote is cleared.
    if (!m_lookup || !m_lookup(job->server, job->user, job->password)) {
        job->user.clear();
        job->password.clear();
    }
    Running running;
    running.job = job;
    // The thread holds its own reference to the job, so erasing the running entry never frees a
    // job still in use.
    running.thread = std::thread([job] {
        if (job->isArticle)
            ArticleJob(*job);
        else
            GroupListJob(*job);
        job->finished = true;
    });
    m_running.push_back(std::move(running));
}

void CNNTPFetcher::Reap(bool all)
{
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (all || it->job->finished) {
            if (it->thread.joinable())
                it->thread.join();
            it = m_running.erase(it);
        } else {
            ++it;
        }
    }
}

// Setting the flag before taking the lock covers a client not yet created: ConnectJob checks the
// flag again after connecting.
void CNNTPFetcher::Abort()
{
    for (auto& r : m_running) {
        r.job->aborted = true;
        std::lock_guard lock(r.job->clientMutex);
        if (r.job->client)
            r.job->client->Quit();
    }
}

std::string CNNTPFetcher::GetErrorText() const
{
    std::lock_guard lock(m_outcome->mutex);
    return m_outcome->errorText;
}

// Leaves an empty index behind, so a second call returns an empty index until another list is
// delivered.
CNNTPGroupIndex CNNTPFetcher::TakeGroupIndex()
{
    std::lock_guard lock(m_outcome->mutex);
    return std::exchange(m_outcome->groups, CNNTPGroupIndex());
}
