#pragma once
// The AltaVista kind of search set: its definitions (one settings key each under "AVNews"),
// their engine objects, the property sheets and wizard that make and edit them, and the history
// operations the views call by search name.

#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVSearchEngine.h"
#include "search/core/NewsSearchSet.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qs {
class SettingsStore;
}
class CSearchHit;
class CSearchHitList;
struct HistoryRef;

class CAVNewsSearchSet : public CNewsSearchSet
{
public:
    // Makes the engine object of a search; null when it cannot be made.
    using EngineFactory =
        std::function<std::unique_ptr<IAVSearchEngine>(CAVNewsSearchSet& set, CAVNewsSearchDef& def)>;
    // Deletes one URL-cache entry (cached article pages purged when a history is cleared); the
    // program's URL cache when none is set.
    using CacheEntryDeleter = std::function<void(const std::string& cacheName)>;

    static constexpr const char* kKindName = "AltaVista News Search";
    static constexpr const char* kKeyName = "AVNews";

    explicit CAVNewsSearchSet(qs::SettingsStore& store, EngineFactory factory = {});
    ~CAVNewsSearchSet() override;
    CAVNewsSearchSet(const CAVNewsSearchSet&) = delete;
    CAVNewsSearchSet& operator=(const CAVNewsSearchSet&) = delete;

    void SetEngineFactory(EngineFactory factory) { m_engineFactory = std::move(factory); }
    void SetCacheEntryDeleter(CacheEntryDeleter deleter) { m_deleteCacheEntry = std::move(deleter); }
    // The document's selected search, which GetHitUrl looks in.
    void SetSelectedSearchProvider(std::function<std::string()> provider)
    {
        m_selectedSearch = std::move(provider);
    }

    // ---- the search-set interface ----------------------------------------------------------
    void GetEngineInfo(CEngineInfo* info) override;
    bool CreateSearch(std::string& newName) override;
    bool CreateSearchWithWizard(std::string& newName) override;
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
    bool CanUseWizard() override { return true; }
    void NoOperation() override {}
    bool MarkAllHits(const char* name, int flags) override;
    bool MarkHit(const char* name, const char* key, int flags) override;
    void ClearSearchResults(const char* name) override;
    void EditServerProperties(std::string& name) override;
    void CreateExampleSearches() override;

    // The same operations with their outcome, for callers that need to know it.
    bool TryRenameSearch(const std::string& name, const std::string& newName);
    bool TryCopySearch(const std::string& name, const std::string& newName);
    bool TryDeleteSearch(const std::string& name);
    bool TryEditSearchProperties(const std::string& name);

    // ---- the set's own operations -----------------------------------------------------------
    // Writes the definition's 35 values (a snapshot taken under its run lock) in one transaction.
    // False, with an error event, when the key cannot be opened or written.
    bool SaveSearch(CAVNewsSearchDef* def);
    // The same for a snapshot the caller already holds (a worker that holds the run lock).
    bool SaveSearchSnapshot(const CAVNewsSearchDef& snapshot);
    void LoadSearches();
    bool DeleteSearchKey(const CAVNewsSearchDef& def);
    IAVSearchEngine* CreateEngineWindow(const std::string& name);
    bool HasSearch(const std::string& name) const { return m_searches.count(name) != 0; }
    // Frees replaced definitions that no engine refers to any more. UI thread.
    void CollectRetiredDefinitions();

    // The definition in the table (null when none). UI thread; the pointer stays valid until the
    // search is deleted or edited.
    CAVNewsSearchDef* FindSearch(const std::string& name);
    // The definition's values as one consistent copy, taken under its run lock.
    static CAVNewsSearchDef Snapshot(const CAVNewsSearchDef& def);

    // The values that decide what a run finds differ (see AVNewsSearchDef.h).
    static bool SearchCriteriaChanged(const CAVNewsSearchDef& oldDef, const CAVNewsSearchDef& newDef)
    {
        return ::SearchCriteriaChanged(oldDef, newDef);
    }

    // Logs with the source "AltaVista News: " + search name.
    static void LogAVNewsEvent(int type, const std::string& searchName, const std::string& text);

private:
    struct Entry
    {
        std::unique_ptr<CAVNewsSearchDef> def;
        std::unique_ptr<IAVSearchEngine> engine;
        // Definitions replaced by an edit while the engine still ran with them.
        std::vector<std::unique_ptr<CAVNewsSearchDef>> retired;
    };

    Entry* FindEntry(const std::string& name);
    IAVSearchEngine* EnsureEngine(Entry& entry);
    int StateOf(Entry& entry);
    bool EndSheetOnNewDefinition(std::unique_ptr<CAVNewsSearchDef> def, std::string& newName);
    void DeleteHistoryFiles(const std::string& base, std::mutex* fileLock);
    void ShutdownEntry(Entry& entry);
    void FillInfo(Entry& entry, CSearchInfo* info);
    HistoryRef MakeHistoryRef(Entry& entry, const std::string& name);
    template <class Fn> void WithRunLock(CAVNewsSearchDef& def, Fn&& fn);

    qs::SettingsStore& m_store;
    EngineFactory m_engineFactory;
    CacheEntryDeleter m_deleteCacheEntry;
    std::function<std::string()> m_selectedSearch;
    std::map<std::string, Entry> m_searches;
    std::map<std::string, Entry>::iterator m_enumPosition;
    bool m_enumerating = false;
};
