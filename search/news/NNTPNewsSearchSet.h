#pragma once
// The news-server kind of search set: the configured news servers ("NNTPNews\Servers"), the
// searches ("NNTPNews\Searches", one key each, plus a group file beside their history files),
// their engine objects, and the history operations the views call by search or server name.
// All operations run on the UI thread; SaveSearchSnapshot and LogNNTPNewsEvent also on workers.

#include "search/news/NNTPNewsSearchDef.h"
#include "search/news/NNTPNewsServer.h"
#include "search/news/NNTPSearchEngine.h"
#include "search/core/NewsSearchSet.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qs {
class SettingsStore;
}

class CSearchHit;
class CSearchHitList;
struct HistoryRef;

class CNNTPNewsSearchSet : public CNewsSearchSet
{
public:
    using EngineFactory =
        std::function<std::unique_ptr<INNTPSearchEngine>(CNNTPNewsSearchSet& set, CNNTPNewsSearchDef& def)>;
    using CacheEntryDeleter = std::function<void(const std::string& cacheName)>;

    static constexpr const char* kKindName = "News Server Search";
    static constexpr const char* kExampleServer = "news.eternal-september.org";

    // Makes the "Cache/NNTPNews" folder and loads the servers, then the searches.
    explicit CNNTPNewsSearchSet(qs::SettingsStore& store, EngineFactory factory = {});
    ~CNNTPNewsSearchSet() override;

    void SetEngineFactory(EngineFactory factory) { m_engineFactory = std::move(factory); }
    void SetCacheEntryDeleter(CacheEntryDeleter deleter) { m_deleteCacheEntry = std::move(deleter); }
    void SetSelectedSearchProvider(std::function<std::string()> provider)
    {
        m_selectedSearch = std::move(provider);
    }

    // ---- the search-set interface ----------------------------------------------------------
    void GetEngineInfo(CEngineInfo* info) override;
    bool CreateSearch(std::string& newName) override;
    bool CreateSearchWithWizard(std::string&) override { return false; }
    void RenameSearch(const char* name, const char* newName) override;
    void CopySearch(const char* name, const char* newName) override;
    void DeleteSearch(const char* name) override;
    void EditSearchProperties(const char* name) override;
    int GetSearchCount() override { return static_cast<int>(m_searches.size()); }
    int BeginSearchEnum() override;
    bool GetNextSearchInfo(CSearchInfo* info) override;
    bool GetSearchInfo(const char* name, CSearchInfo* info) override;
    int GetHitCount(const char* name) override;
    void OpenHitList(const char* name, int sortOrder, bool withUrl, bool includeRead) override;
    HitListJob BeginHitListRead(const char* name, int sortOrder, bool withUrl, bool includeRead) override;
    CSearchHit* GetNextHit(const char* name) override;
    bool GetHitUrl(const char* key, std::string& url) override;
    bool StartSearch(const char* name) override;
    bool StopSearch(const char* name) override;
    void StartAllAutoSearches() override;
    void StartAllSearches() override;
    void StopAllSearches() override;
    bool IsSearchStarted(const char* name) override;
    bool SearchExists(const char* name) override { return name && m_searches.count(name) != 0; }
    bool IsAutoSearchEnabled(const char* name) override;
    bool CanUseWizard() override { return false; }
    void NoOperation() override {}
    bool MarkAllHits(const char* name, int flags) override;
    bool MarkHit(const char* name, const char* key, int flags) override;
    void ClearSearchResults(const char* name) override;
    bool AddServer(std::string& newName) override;
    void DeleteServer(const char* name) override;
    void RenameServer(const char* name, const char* newName) override;
    void EditServerProperties(std::string& name) override;
    int GetServerCount() override { return m_servers.GetCount(); }
    void BeginServerEnum() override { m_servers.BeginEnum(); }
    bool GetNextServer(CNameEntry* entry) override;
    void CreateExampleSearches() override;

    // The same operations with their outcome.
    bool TryRenameSearch(const std::string& name, const std::string& newName);
    bool TryCopySearch(const std::string& name, const std::string& newName);
    bool TryDeleteSearch(const std::string& name);
    bool TryRenameServer(const std::string& name, const std::string& newName);
    bool TryDeleteServer(const std::string& name);

    // ---- the set's own operations -----------------------------------------------------------
    CNNTPNewsServer* FindServer(const std::string& name) const { return m_servers.FindServer(name); }
    void LoadServers() { m_servers.LoadServers(); }
    bool SaveServers() { return m_servers.SaveServers(); }
    void LoadSearches();
    // Writes the definition's values (a copy taken under its run lock) in one transaction, then its
    // group file. False, with an error event, when either could not be written.
    bool SaveSearch(CNNTPNewsSearchDef* def);
    // The same for a copy the caller took under the run lock (a worker). Saves of one search are
    // serialised, and a copy older than one already written is dropped.
    bool SaveSearchSnapshot(const CNNTPNewsSearchDef& snapshot);
    bool SaveSearchGroups(const CNNTPNewsSearchDef& def);
    void LoadSearchGroups(CNNTPNewsSearchDef& def);
    // One element per line of the server's newsgroup list; empty when it was never fetched.
    std::vector<std::string> LoadServerGroupList(const std::string& server);
    bool DeleteSearchKey(const std::string& name);
    INNTPSearchEngine* CreateEngineWindow(const std::string& name);
    void CollectRetiredDefinitions();
    CNNTPNewsSearchDef* FindSearch(const std::string& name);
    bool HasSearch(const std::string& name) const { return m_searches.count(name) != 0; }
    static CNNTPNewsSearchDef Snapshot(const CNNTPNewsSearchDef& def);
    // The copy a save writes, for a caller that holds the search's run lock already.
    static CNNTPNewsSearchDef CopyForSave(const CNNTPNewsSearchDef& def);
    std::string AppDirectory() const;

private:
    struct Entry
    {
        std::unique_ptr<CNNTPNewsSearchDef> def;
        std::unique_ptr<INNTPSearchEngine> engine;
        std::vector<std::unique_ptr<CNNTPNewsSearchDef>> retired;
    };

    Entry* FindEntry(const std::string& name);
    INNTPSearchEngine* EnsureEngine(Entry& entry);
    int StateOf(Entry& entry);
    void ShutdownEntry(Entry& entry);
    void FillInfo(Entry& entry, CSearchInfo* info);
    HistoryRef MakeHistoryRef(Entry& entry);
    void RemoveSearchFiles(const std::string& base);
    bool SearchesOfServerBusy(const CNNTPNewsServer* server);
    void ResaveSearchesOf(const CNNTPNewsServer* server);
    bool EndCreateSheet(std::unique_ptr<CNNTPNewsSearchDef> def, std::string& newName);
    template <class Fn> void WithRunLock(CNNTPNewsSearchDef& def, Fn&& fn);

    qs::SettingsStore& m_store;
    EngineFactory m_engineFactory;
    CacheEntryDeleter m_deleteCacheEntry;
    std::function<std::string()> m_selectedSearch;
    CNNTPServerList m_servers;
    std::map<std::string, Entry> m_searches;
    std::map<std::string, Entry>::iterator m_enumPosition;
    bool m_enumerating = false;

    // Serialises saves; the newest sequence written per history base.
    std::mutex m_saveMutex;
    std::map<std::string, uint64_t> m_savedSequence;
};
