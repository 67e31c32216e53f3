#pragma once
// Background news fetches outside a search: one article, by message-id, into the URL cache under
// its "news://" URL, or a server's whole newsgroup list into the server's list file. Each job runs
// on a worker thread of its own with its own NNTP client, result and error text, and ends with a
// done call posted to the notify target (the article pane, or the newsgroup dialog, each with a
// fetcher of its own). Workers are joined: by the next start, and by the destructor, which aborts
// what still runs first.

#include "search/news/NNTPGroupIndex.h"

#include <QObject>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ICoreServices;

// The done calls of the two kinds of job (wParam 0; lParam 0 success, 1 failure).
inline constexpr int WM_NNTP_FETCH_DONE = 0x0400 + 150;
inline constexpr int WM_GROUPS_FETCH_DONE = 0x0400 + 151;

namespace qs {
class CPostTarget;
}

class CNNTPFetcher
{
public:
    // Runs on the notify target's thread: which done call, and lParam 0 success, 1 failure.
    using DoneHandler = std::function<void(int message, int lParam)>;
    // The stored credentials of a news server (names compared ignoring case); false for none.
    using CredentialsLookup =
        std::function<bool(const std::string& server, std::string& user, std::string& password)>;

    CNNTPFetcher();
    ~CNNTPFetcher();
    CNNTPFetcher(const CNNTPFetcher&) = delete;
    CNNTPFetcher& operator=(const CNNTPFetcher&) = delete;

    // The program's services: home folder (cache and list files) and event log. Default: the
    // registered ones at the time a job starts.
    void SetServices(ICoreServices* services) { m_services = services; }
    void SetCredentialsLookup(CredentialsLookup lookup) { m_lookup = std::move(lookup); }

    // Commit articles as sticky entries (PersistentCache); work from the cache only (OffLine).
    void SetSticky(bool on) { m_sticky = on; }
    void SetOffline(bool on) { m_offline = on; }

    // The receiver of the done calls; call on its thread. Clears the abort flag. Returns 1.
    int SetNotifyWindow(QObject* window, DoneHandler onDone);

    // Starts an article job: messageId without angle brackets, url the entry's cache key
    // ("news://" + server + "/" + message-id). Done call WM_NNTP_FETCH_DONE, always.
    void StartArticleFetch(const std::string& server, const std::string& messageId, const std::string& url);
    // Starts a group-list job into ServerGroupListPath(home, server). Done call WM_GROUPS_FETCH_DONE,
    // unless the job was aborted. False (with the error text set and no job) when the server name
    // cannot name a file.
    bool StartGroupListFetch(const std::string& server);

    // Aborts the running jobs: their connections close, so their blocked reads fail.
    void Abort();

    // Valid after a done call: the error text of that job ("" on success), and the group names
    // it fetched (taken over by the caller), in the order listed, each once. The index is sorted
    // on the worker, so that a list of 100,000 and more names costs the UI thread nothing to take.
    std::string GetErrorText() const;
    CNNTPGroupIndex TakeGroupIndex();

    // Event texts and the source word of the jobs.
    static constexpr const char* kSource = "NNTP Thread";

    struct Job;
    struct Outcome;

private:
    void Launch(std::shared_ptr<Job> job);
    void Reap(bool all);
    ICoreServices* Services() const;

    ICoreServices* m_services = nullptr;
    CredentialsLookup m_lookup;
    bool m_sticky = false;
    bool m_offline = false;
    std::shared_ptr<qs::CPostTarget> m_target;
    DoneHandler m_onDone;
    std::shared_ptr<Outcome> m_outcome; // what the last done call delivered
    struct Running
    {
        std::thread thread;
        std::shared_ptr<Job> job;
    };
    std::list<Running> m_running;
};
