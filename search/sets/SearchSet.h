#pragma once
// The search-set skeleton both kinds share. TSearchSet<Set, Definition> implements the set
// interface (CNewsSearchSet) for a kind's definitions: the table of searches with their engines
// and the definitions an edit replaced, finding, enumeration, run control, hit counts, marks,
// clearing, the hit-read hand-out, the Create and Properties sheets, rename, copy, delete, and
// the loading and saving of each search's key through the kind's value table.
//
// A kind (CAVNewsSearchSet, CNNTPNewsSearchSet) derives from it with itself as `Set` and supplies
// only what differs: its value table, what it stores and loads besides the table, what a change
// of criteria resets, the texts of its searches in the views, and its own operations (servers,
// the engine dialog, the examples). A stored history base is repaired by one rule for both kinds
// (search_sets::RepairHistoryBase), given the kind's cache folder.
//
// Threads: every operation runs on the UI thread, except SaveSearchSnapshot, Snapshot,
// CopyForSave and LogSearchEvent, which an engine's workers call too. Saves of one search are
// serialised, and a copy older than one already stored is dropped, so that a stop landing as a
// run ends never puts an older state over the run's final save.
//
// A save or key deletion the store refuses (another program holds it) is kept: the latest copy of
// each search name, or the deletion of a name the search no longer has, is written by the set's
// next save that goes through, and at the latest when the set is destroyed, once its runs ended;
// there, while the store still refuses, the user may retry or give the changes up. The user is
// told with the store's reason once per spell of refusals (a worker's refusal on the UI thread).

#include "platform/AppPaths.h"
#include "platform/LineReader.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/UiThread.h"
#include "platform/UrlCache.h"
#include "search/core/CoreServices.h"
#include "search/core/DialogRunner.h"
#include "search/core/EventLog.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchHit.h"
#include "search/core/SearchName.h"
#include "search/core/ValueTable.h"
#include "search/history/HistoryFiles.h"
#include "search/sets/SearchDefinition.h"
#include "search/sets/SearchEngine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What a kind is called and where it keeps its searches.
struct SearchKindTraits
{
    const char* kindName;    // GetEngineInfo, the kind's tree node
    const char* searchesKey; // the settings key with one subkey per search
    const char* cacheFolder; // below the home folder: the history files of the kind's searches
    HistoryKind historyKind;
    const char* ownFile = nullptr; // a file of each search's own beside its history (".groups")
    bool canUseWizard = false;
};

// The parts of the skeleton that do not depend on the kind.
namespace search_sets {
// The home folder the core services give (the user's home folder when none are registered).
std::string AppDirectory();
// A new save stamp, larger than every one handed out before.
uint64_t NextSaveSequence();
// Logs under the search's event source ("AltaVista News: name" or "NNTP News: name").
void LogSearchEvent(HistoryKind kind, int type, const std::string& searchName, const std::string& text);
// Removes B.hst, B.tmp, B.bak and the kind's own file (when given); missing ones are no failure.
void RemoveSearchFiles(const std::string& appDir, const std::string& base, const char* ownFile);
// The drop-older-saves guard: true when a copy stamped `sequence` of the search with history
// base `base` may be written (nothing newer was); NoteSaved records a copy once it was written.
// The caller holds the set's save lock.
bool AcceptSave(const std::map<std::string, uint64_t>& newest, const std::string& base, uint64_t sequence);
void NoteSaved(std::map<std::string, uint64_t>& newest, const std::string& base, uint64_t sequence);
// What a set posts to the UI thread through; made on the UI thread (empty without an application).
std::shared_ptr<qs::CPostTarget> UiThreadTarget();
// A save of a search into the store at `storePath` was refused: `text` is told unless it was in
// this spell of refusals already, on the UI thread (posted there from a worker; dropped when the
// spell ended before it showed). Any thread, holding no lock.
void TellRefusedSearchSave(const std::string& storePath, const std::string& text,
                           const std::shared_ptr<qs::CPostTarget>& uiThread);
// Ends the spell: every save of a search into the store went through.
void NoteSearchSavesWent(const std::string& storePath);
// The spell is told at closing (Retry or Cancel): nothing more of it is told.
void NoteSearchSavesToldAtClosing(const std::string& storePath);
// A search's hit count once its history files were checked, at load and when a page makes them:
// a history made empty counts no hit; the hits a recovery took in from an interrupted run are
// added (up to maxHits) and are new results.
void CountCheckedHistory(CSearchDefinition& def, bool madeEmpty, long recovered);
// Brings a stored history base into the form the load uses, for a kind whose history files lie in
// cacheFolder below the home folder ("Cache/AVNews"): '\' separators become '/', and a path an
// older install stored whole (an absolute one) is cut to begin at its last "Cache" component. A
// base that then does not begin with cacheFolder + "/", or that holds "..", names files outside the
// kind's folder (or outside the home): it is emptied, so that the search gets new history files,
// with the warning "History file name outside the cache replaced". True when the base changed
// and is still a name (to be written back); an empty base gets new files at the load.
bool RepairHistoryBase(HistoryKind kind, const std::string& cacheFolder, const std::string& searchName,
                       std::string& base);
} // namespace search_sets

template <class Set, class Definition> class TSearchSet : public CNewsSearchSet
{
public:
    using Engine = ISearchEngine<Definition>;
    // Makes the engine object of a search; null when it cannot be made.
    using EngineFactory = std::function<std::unique_ptr<Engine>(Set& set, Definition& def)>;
    // Deletes one URL-cache entry (cached articles purged when a history is cleared); the
    // program's URL cache when none is set.
    using CacheEntryDeleter = std::function<void(const std::string& cacheName)>;

    // The kind's destructor calls ShutdownAll() first: an engine's end of run saves through the
    // kind's table, which is gone by the time this runs.
    ~TSearchSet() override { ShutdownAll(); }
    TSearchSet(const TSearchSet&) = delete;
    TSearchSet& operator=(const TSearchSet&) = delete;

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
    void RenameSearch(const char* name, const char* newName) override { TryRenameSearch(Str(name), Str(newName)); }
    void CopySearch(const char* name, const char* newName) override { TryCopySearch(Str(name), Str(newName)); }
    void DeleteSearch(const char* name) override { TryDeleteSearch(Str(name)); }
    void EditSearchProperties(const char* name) override { TryEditSearchProperties(Str(name)); }
    int GetSearchCount() override { return static_cast<int>(m_searches.size()); }
    int BeginSearchEnum() override;
    bool GetNextSearchInfo(CSearchInfo* info) override;
    bool GetSearchInfo(const char* name, CSearchInfo* info) override;
    int GetHitCount(const char* name) override;
    void OpenHitList(const char* name, int sortOrder, bool withUrl, bool includeRead) override
    {
        ReadOpenHitList(name, sortOrder, withUrl, includeRead);
    }
    HitListJob BeginHitListRead(const char* name, int sortOrder, bool withUrl, bool includeRead) override;
    CSearchHit* GetNextHit(const char* name) override { return NextOpenHit(name); }
    bool GetHitUrl(const char* key, std::string& url) override;
    bool StartSearch(const char* name) override;
    bool StopSearch(const char* name) override;
    void StartAllAutoSearches() override;
    void StartAllSearches() override;
    void StopAllSearches() override;
    bool IsSearchStarted(const char* name) override;
    bool SearchExists(const char* name) override { return name && m_searches.count(name) != 0; }
    bool IsAutoSearchEnabled(const char* name) override;
    bool CanUseWizard() override { return m_kind.canUseWizard; }
    void NoOperation() override {}
    bool MarkAllHits(const char* name, int flags) override;
    bool MarkHit(const char* name, const char* key, int flags) override;
    void ClearSearchResults(const char* name) override;
    std::mutex* HistoryFileLock(const char* name) override;
    void BeginQuit() override;
    // Once BeginQuit began (any thread).
    bool IsQuitting() const { return m_quitting.load(); }

    // The same operations with their outcome, for callers that need to know it. A started or
    // stopping search is stopped first (its workers joined) when it is deleted.
    bool TryRenameSearch(const std::string& name, const std::string& newName);
    bool TryCopySearch(const std::string& name, const std::string& newName);
    bool TryDeleteSearch(const std::string& name);
    bool TryEditSearchProperties(const std::string& name);

    // ---- the set's own operations -----------------------------------------------------------
    // Writes the definition's stored values (a copy taken under its run lock) in one
    // transaction, then the kind's own files. False, with an error event, when either failed; a
    // copy the store refused is kept for a later save, and told.
    bool SaveSearch(Definition* def);
    // The same for a copy the caller took with Snapshot or CopyForSave (a worker). A copy older
    // than one of the same search already written is dropped (true).
    bool SaveSearchSnapshot(const Definition& snapshot);
    // Deletes the settings key of a name; a deletion the store refused is kept and told (false).
    bool DeleteSearchKey(const std::string& name);
    Engine* CreateEngineWindow(const std::string& name);
    // Frees replaced definitions that no engine refers to any more. UI thread.
    void CollectRetiredDefinitions();
    // The definition in the table (null when none). UI thread; the pointer stays valid until the
    // search is deleted or edited.
    Definition* FindSearch(const std::string& name);
    bool HasSearch(const std::string& name) const { return m_searches.count(name) != 0; }
    // The definition's values as one consistent copy stamped for saving, taken under its run
    // lock; CopyForSave for a caller that holds that lock already.
    static Definition Snapshot(const Definition& def);
    static Definition CopyForSave(const Definition& def);
    std::string AppDirectory() const { return search_sets::AppDirectory(); }
    HistoryKind GetHistoryKind() const { return m_kind.historyKind; }
    void LogSearchEvent(int type, const std::string& searchName, const std::string& text) const
    {
        search_sets::LogSearchEvent(m_kind.historyKind, type, searchName, text);
    }

protected:
    struct Entry
    {
        std::unique_ptr<Definition> def;
        std::unique_ptr<Engine> engine;
        // Definitions replaced by an edit while the engine still ran with them.
        std::vector<std::unique_ptr<Definition>> retired;
    };

    TSearchSet(qs::SettingsStore& store, const SearchKindTraits& kind, EngineFactory factory)
        : m_store(store), m_kind(kind), m_engineFactory(std::move(factory))
    {
        std::string error;
        qs::MakeDirectories(AppDirectory() + kind.cacheFolder, 0700, &error);
    }

    // Reads every search key of the kind (the kind's constructor calls it once what the
    // searches refer to is loaded).
    void LoadSearches();
    // Every engine stopped (all of them before the first is joined: BeginQuit) and joined, what
    // the store refused written (the user may retry while it still refuses), then every search
    // dropped from the table.
    void ShutdownAll();

    // ---- what a kind supplies ---------------------------------------------------------------
    virtual qs::ValueTable<Definition> Values() const = 0;
    // The engine a search gets when no factory is set (null: none).
    virtual std::unique_ptr<Engine> MakeDefaultEngine(Definition&) { return nullptr; }
    // Values stored besides the table: written before it, read after it (the loader then may
    // refuse the search: false).
    virtual bool WriteOwnValues(const qs::RegKey&, const Definition&) { return true; }
    virtual bool AdoptLoadedSearch(const qs::RegKey&, Definition&) { return true; }
    // Files of the search besides its history, written after every save.
    virtual bool SaveOwnFiles(const Definition&) { return true; }
    // A sheet ended with OK: whether the definition can be a search of the kind.
    virtual bool IsUsable(const Definition&) const { return true; }
    // The criteria changed in an edit: what the next run must do afresh (run lock held).
    virtual void ResetForChangedCriteria(Definition& edited) = 0;
    // A copy starts with an empty history: what else it starts without.
    virtual void ResetCopy(Definition&) {}
    // The query text and the server of CSearchInfo.
    virtual void DescribeSearch(const Definition& def, SearchInfoFields& fields) const = 0;
    // Before a hit read is handed out (one-time messages).
    virtual void BeforeHitListRead(const std::string&) {}

    // ---- helpers for the kinds ----------------------------------------------------------------
    Entry* FindEntry(const std::string& name);
    Engine* EnsureEngine(Entry& entry);
    int StateOf(Entry& entry);
    void ShutdownEntry(Entry& entry);
    // Stops the search and takes it out of the table; its key and files stay.
    void DropSearch(const std::string& name);
    // Adds a new search under its name and saves it.
    Definition* Insert(std::unique_ptr<Definition> def);
    template <class Fn> static void WithRunLock(const Definition& def, Fn&& fn);
    // Clears a flag of the search (in the definition the engine runs with too) and saves; true
    // when it was set.
    bool TakeRunFlag(const std::string& name, uint32_t Definition::*flag);
    HistoryRef MakeHistoryRef(Entry& entry);
    qs::SettingsStore& Store() { return m_store; }
    std::string KeyPathOf(const std::string& name) const { return std::string(m_kind.searchesKey) + "\\" + name; }
    // The search (and, for a kind with one, its own file) removed from the table and the disk.
    void RemoveFiles(const std::string& base, std::mutex* fileLock);
    static std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

    std::map<std::string, Entry> m_searches;

private:
    Set& Self() { return static_cast<Set&>(*this); }
    void FillInfo(Entry& entry, CSearchInfo* info);
    // The searches whose definition and run state satisfy pred(def, state).
    template <class Pred> std::vector<std::string> NamesWhere(Pred pred);
    bool RunCreateSheet(DialogKind kind, std::string& newName);
    bool EndCreateSheet(std::unique_ptr<Definition> def, std::string& newName);

    // A write the store refused: whose, and the store's reason.
    struct Refusal
    {
        std::string name;
        std::string reason;
    };
    // SaveSearchSnapshot; a refused copy is kept when asked. *refused: the store's reason when it
    // refused this copy.
    bool SaveSnapshot(const Definition& def, bool keepWhenRefused, std::string* refused);
    // Under the save lock: one search's key written in one transaction, or deleted (a missing key
    // is no failure); the store's reason, logged, when it refused.
    std::optional<std::string> WriteSearchKeyLocked(const Definition& def);
    std::optional<std::string> DeleteSearchKeyLocked(const std::string& name);
    // Under the save lock: what was kept, written until the first refusal.
    std::optional<Refusal> WriteKeptLocked();
    void TellRefusal(const Refusal& refusal);
    // At destruction: what was kept, written; while the store refuses, the user may retry.
    void WriteKeptAtClosing();

    qs::SettingsStore& m_store;
    SearchKindTraits m_kind;
    EngineFactory m_engineFactory;
    CacheEntryDeleter m_deleteCacheEntry;
    std::function<std::string()> m_selectedSearch;
    typename std::map<std::string, Entry>::iterator m_enumPosition;
    bool m_enumerating = false;
    std::atomic<bool> m_quitting{false};

    // Serialises saves; the newest stamp written per history base; what the store refused, by
    // the key's name: the latest copy, or none when the key is to go.
    std::mutex m_saveMutex;
    std::map<std::string, uint64_t> m_savedSequence;
    std::map<std::string, std::optional<Definition>> m_kept;
    std::shared_ptr<qs::CPostTarget> m_uiThread = search_sets::UiThreadTarget();
};

#include "search/sets/SearchSetImpl.h"
