#pragma once
// The interface the user interface drives each search kind through: one set object per kind
// (AltaVista, news server), called on the UI thread with search or server names. A name that is
// not in the set makes an operation do nothing and return false, 0 or null.
//
// The operations keep the fixed order below; those without "= 0" have the base behaviour given
// here, which a set may replace.

#include "search/core/EngineInfo.h"
#include "search/history/HistoryFiles.h"
#include "search/core/NameEntry.h"
#include "search/core/SearchInfo.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CSearchHit;
class CSearchHitList;

// Hit marking flags of MarkAllHits and MarkHit.
constexpr int kMarkUnread = 1;
constexpr int kMarkRead = 2;

// A read of one search's hits that may run away from the UI thread (see BeginHitListRead).
struct HitListJob
{
    // Runs once, on any thread; empty for a name not in the set.
    std::function<HitListResult()> read;
    // Back on the UI thread with the read's line count: stores it as the search's hit count.
    // Does nothing once the search or the set is gone. May be empty.
    std::function<void(long lineCount)> finish;
    // The read does no file work (the hits were taken already): run it on the calling thread.
    bool inPlace = false;
};

// A mark of every hit of one search that may run away from the UI thread (see BeginMarkAllHits).
struct HitMarkJob
{
    // Runs once, on any thread, and gives MarkAllHits's result; empty when the set marked at
    // once (then `result` holds it). Jobs of one search run in the order they were handed out.
    std::function<bool()> mark;
    bool result = false;
};

class CNewsSearchSet
{
public:
    // Makes the connection semaphore when it does not exist yet, from the MaxConnections
    // setting of the core services (default 4 when none are registered).
    CNewsSearchSet();
    // Deletes definitions, engines and the open hit list (in the concrete sets). Engines must be
    // stopped and their workers joined before a set goes.
    virtual ~CNewsSearchSet();
    CNewsSearchSet(const CNewsSearchSet&) = delete;
    CNewsSearchSet& operator=(const CNewsSearchSet&) = delete;

    virtual void GetEngineInfo(CEngineInfo* info) = 0;
    // Through the kind's "Create a Search" sheet; true and the new name when one was made.
    virtual bool CreateSearch(std::string& newName) = 0;
    virtual bool CreateSearchWithWizard(std::string& newName) = 0;
    virtual void RenameSearch(const char* name, const char* newName) = 0;
    // Adds a copy under newName with an empty history.
    virtual void CopySearch(const char* name, const char* newName) = 0;
    // Removes the search with its settings key, history files and engine.
    virtual void DeleteSearch(const char* name) = 0;
    virtual void EditSearchProperties(const char* name) = 0;
    virtual int GetSearchCount() = 0;
    // Enumeration: BeginSearchEnum (nonzero when there is a search), then GetNextSearchInfo
    // until it returns false. The order carries no meaning.
    virtual int BeginSearchEnum() = 0;
    virtual bool GetNextSearchInfo(CSearchInfo* info) = 0;
    virtual bool GetSearchInfo(const char* name, CSearchInfo* info) = 0;
    virtual int GetHitCount(const char* name) = 0;
    // Hit reading: OpenHitList (dropping any list still open), then GetNextHit until null. The
    // hits stay the set's: one is valid until the GetNextHit that returns null (which frees the
    // list) or the next OpenHitList. A name not in the set also frees the list.
    virtual void OpenHitList(const char* name, int sortOrder, bool withUrl, bool includeRead) = 0;
    virtual CSearchHit* GetNextHit(const char* name) = 0;
    // The article URL of the hit with message-id key in the document's selected search.
    virtual bool GetHitUrl(const char* key, std::string& url) = 0;
    virtual bool StartSearch(const char* name) = 0;
    virtual bool StopSearch(const char* name) = 0;
    // Each with the same path as StartSearch/StopSearch: auto ones in state 0 with AutoSearch
    // on; all in state 0; stop those in state 1 or 2 (a stopping search is left alone).
    virtual void StartAllAutoSearches() = 0;
    virtual void StartAllSearches() = 0;
    virtual void StopAllSearches() = 0;
    virtual bool IsSearchStarted(const char* name) = 0;
    virtual bool SearchExists(const char* name) = 0; // exact, case-sensitive
    virtual bool IsAutoSearchEnabled(const char* name) = 0;
    virtual bool CanUseWizard() = 0;
    virtual void NoOperation() = 0;
    virtual bool MarkAllHits(const char* name, int flags) = 0;
    virtual bool MarkHit(const char* name, const char* key, int flags) = 0;
    virtual void ClearSearchResults(const char* name) = 0;
    // The lock under which a run of the stored search `name` rewrites its history files, or
    // nullptr when no engine runs it (a kind without engines keeps this). UI thread; valid while
    // the search is not deleted.
    virtual std::mutex* HistoryFileLock(const char* name);

    // News servers; a kind without servers keeps these.
    virtual bool AddServer(std::string& newName);
    virtual void DeleteServer(const char* name);
    virtual void RenameServer(const char* name, const char* newName);
    virtual void EditServerProperties(std::string& name);
    virtual int GetServerCount();
    virtual void BeginServerEnum();
    virtual bool GetNextServer(CNameEntry* entry);
    virtual void CreateExampleSearches();

    // The program quits (UI thread): every run is stopping and no search opens a connection any
    // more (ISearchEngine::BeginShutdown); the set ends the runs and joins their workers when it
    // is destroyed. A kind without engines keeps this.
    virtual void BeginQuit();

    // UI thread only: the main frame refreshes the tree node, the lists and the status bar.
    virtual void NotifySearchStatusChanged(const char* name);
    virtual void NotifySearchResultsChanged(const char* name);

    // Hit reading for a list that must not hold up the UI thread. Called on the UI thread, it
    // does at once what OpenHitList does before it reads (the one-time messages, clearing the new
    // results mark) and hands back the read itself. A set lets no search's engine or history
    // files go while a read it handed out is still running. The base form reads through
    // OpenHitList and GetNextHit at once and hands back a copy.
    virtual HitListJob BeginHitListRead(const char* name, int sortOrder, bool withUrl, bool includeRead);

    // MarkAllHits for a list that must not hold up the UI thread. Called on the UI thread, it
    // runs the set's MarkAllHits with the history marking taken aside (CHistoryMarkCapture) and
    // hands that marking back to run on a worker; until it has run, the search's engine and
    // history files stay (as for a hit read), and later changes of that history wait for it. A
    // set whose MarkAllHits marks no history file has done its work at once.
    HitMarkJob BeginMarkAllHits(const char* name, int flags);

protected:
    // OpenHitList and GetNextHit for a set that reads through BeginHitListRead: the list is read
    // at once on the calling thread and handed out hit by hit.
    void ReadOpenHitList(const char* name, int sortOrder, bool withUrl, bool includeRead);
    CSearchHit* NextOpenHit(const char* name);

    // Held by a read from BeginHitListRead for as long as it may run.
    std::shared_ptr<void> HitReadToken();
    // Returns once no token is held; UI thread, before an engine or history files go away.
    void WaitForHitReads();
    // Expires when the set is destroyed; finish callbacks check it on the UI thread.
    std::weak_ptr<void> Lifetime() const { return m_lifetime; }

private:
    struct ReadGate
    {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };
    std::unique_ptr<CSearchHitList> m_openList;
    size_t m_openPosition = 0;
    std::shared_ptr<ReadGate> m_readGate = std::make_shared<ReadGate>();
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
