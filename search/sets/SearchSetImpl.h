/*
 * Implements the shared set's template members: lookups that tie each Entry's definition to its
 * engine, the save path, loading, enumeration, run control, hit operations and the sheets that
 * create, edit, rename, copy and delete searches. Fields a worker may change are read through
 * WithRunLock, preferring the engine's running definition over the table's. Saves flow SaveSearch
 * → Snapshot → SaveSnapshot → WriteSearchKeyLocked under m_saveMutex. A write that goes through
 * first flushes m_kept through WriteKeptLocked, while a refused one is stored in m_kept and
 * reported through TellRefusal. Shutdown needs BeginQuit on every engine, then ShutdownEntry on
 * each, then WriteKeptAtClosing, and only then the table cleared.
 */
#pragma once
// The template members of TSearchSet (search/sets/SearchSet.h); included by that header only.

#include "search/sets/SearchSet.h"

#include "platform/ProgramVersion.h"
#include "search/core/StoreSaveFailure.h"

#include <fcntl.h>
#include <optional>

// ---- helpers -------------------------------------------------------------------------------------

template <class Set, class Definition>
template <class Fn>
void TSearchSet<Set, Definition>::WithRunLock(const Definition& def, Fn&& fn)
{
    // Left empty when the definition has no engine, since no worker then shares it, so fn runs
    // unlocked; the lock, when taken, is released on return.
    std::unique_lock<std::mutex> guard;
    if (def.engine)
        guard = std::unique_lock<std::mutex>(def.engine->RunLock());
    fn();
}

// The caller holds the run lock; the fresh stamp makes this copy win in AcceptSave over every copy
// stamped before it.
template <class Set, class Definition> Definition TSearchSet<Set, Definition>::CopyForSave(const Definition& def)
{
    Definition copy = def;
    copy.saveSequence = search_sets::NextSaveSequence();
    return copy;
}

// The copy is assigned inside the lock, so the values and the stamp are taken at one moment with
// respect to the engine's workers.
template <class Set, class Definition> Definition TSearchSet<Set, Definition>::Snapshot(const Definition& def)
{
    Definition copy;
    WithRunLock(def, [&] { copy = CopyForSave(def); });
    return copy;
}

template <class Set, class Definition>
typename TSearchSet<Set, Definition>::Entry* TSearchSet<Set, Definition>::FindEntry(const std::string& name)
{
    auto it = m_searches.find(name);
    return it == m_searches.end() ? nullptr : &it->second;
}

template <class Set, class Definition> Definition* TSearchSet<Set, Definition>::FindSearch(const std::string& name)
{
    Entry* entry = FindEntry(name);
    return entry ? entry->def.get() : nullptr;
}

template <class Set, class Definition>
typename TSearchSet<Set, Definition>::Engine* TSearchSet<Set, Definition>::EnsureEngine(Entry& entry)
{
    // An engine is made at most once per entry; later calls return the same one.
    if (entry.engine)
        return entry.engine.get();
    // A set factory takes precedence over the kind's MakeDefaultEngine.
    std::unique_ptr<Engine> engine =
        m_engineFactory ? m_engineFactory(Self(), *entry.def) : MakeDefaultEngine(*entry.def);
    // Without an engine the definition's pointer is cleared, so WithRunLock on it locks nothing.
    if (!engine) {
        entry.def->engine = nullptr;
        return nullptr;
    }
    // The definition mirrors entry.engine, which is how WithRunLock and the kinds reach the run
    // lock from a definition alone.
    entry.def->engine = engine.get();
    entry.engine = std::move(engine);
    return entry.engine.get();
}

template <class Set, class Definition>
typename TSearchSet<Set, Definition>::Engine* TSearchSet<Set, Definition>::CreateEngineWindow(const std::string& name)
{
    Entry* entry = FindEntry(name);
    return entry ? EnsureEngine(*entry) : nullptr;
}

template <class Set, class Definition> int TSearchSet<Set, Definition>::StateOf(Entry& entry)
{
    // With no engine no run can be changing the state, so the table's definition is read unlocked.
    if (!entry.engine)
        return entry.def->state;
    std::lock_guard<std::mutex> guard(entry.engine->RunLock());
    // The running definition is what a worker updates, so its state is preferred; between runs the
    // table's is used.
    Definition* running = entry.engine->RunningDefinition();
    return running ? running->state : entry.def->state;
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::ShutdownEntry(Entry& entry)
{
    // A hit read may still hold the engine's file lock.
    WaitForHitReads();
    // The engine object stays in the entry; only its run is ended.
    if (entry.engine)
        entry.engine->Shutdown();
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::BeginQuit()
{
    // Only signals every engine; nothing is joined here, so this returns without waiting.
    m_quitting = true; // first: a run the loop has not reached yet already counts as stopping
    for (auto& [name, entry] : m_searches)
        if (entry.engine)
            entry.engine->BeginShutdown();
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::ShutdownAll()
{
    // Every run is stopping before the first one is ended: an ended run frees its connection
    // count, which a run still waiting for one would otherwise take and connect with. Every
    // worker is joined before any definition or engine goes away.
    BeginQuit();
    // Joined one at a time, after every engine was signalled by BeginQuit above.
    for (auto& [name, entry] : m_searches)
        ShutdownEntry(entry);
    // After all workers are joined, so no run's end can add to m_kept during the closing prompt,
    // and before the table is cleared.
    WriteKeptAtClosing();
    m_searches.clear();
    m_enumerating = false;
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::CollectRetiredDefinitions()
{
    // A retired definition is freed only when the engine neither runs with it nor has it pending;
    // with no engine both pointers stay null and every retired one is freed.
    for (auto& [name, entry] : m_searches) {
        if (entry.retired.empty())
            continue;
        Definition* running = nullptr;
        Definition* pending = nullptr;
        if (entry.engine) {
            std::lock_guard<std::mutex> guard(entry.engine->RunLock());
            running = entry.engine->RunningDefinition();
            pending = entry.engine->PendingDefinition();
        }
        std::erase_if(entry.retired, [&](const std::unique_ptr<Definition>& d) {
            return d.get() != running && d.get() != pending;
        });
    }
}

template <class Set, class Definition> HistoryRef TSearchSet<Set, Definition>::MakeHistoryRef(Entry& entry)
{
    HistoryRef ref;
    ref.appDir = AppDirectory();
    // The base is read under the run lock like the other fields a run shares.
    WithRunLock(*entry.def, [&] { ref.base = entry.def->historyBase; });
    // Without an engine the reference carries no file lock.
    ref.fileLock = entry.engine ? &entry.engine->FileLock() : nullptr;
    ref.eventSource = HistoryEventSource(m_kind.historyKind, entry.def->name);
    return ref;
}

template <class Set, class Definition> std::mutex* TSearchSet<Set, Definition>::HistoryFileLock(const char* name)
{
    Entry* entry = name ? FindEntry(name) : nullptr;
    return entry && entry->engine ? &entry->engine->FileLock() : nullptr;
}

template <class Set, class Definition>
void TSearchSet<Set, Definition>::RemoveFiles(const std::string& base, std::mutex* fileLock)
{
    // The engine's file lock, when given, is held across the removal so it does not interleave
    // with the engine's use of those files; an empty base removes nothing.
    std::unique_lock<std::mutex> guard;
    if (fileLock)
        guard = std::unique_lock<std::mutex>(*fileLock);
    search_sets::RemoveSearchFiles(AppDirectory(), base, m_kind.ownFile);
}

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::TakeRunFlag(const std::string& name, uint32_t Definition::*flag)
{
    Entry* entry = FindEntry(name);
    if (!entry)
        return false;
    Definition* def = entry->def.get();
    bool wasSet = false;
    Definition snapshot;
    // flag is a member pointer such as &Definition::newResults; wasSet is true when either the
    // table's or the running definition had it.
    WithRunLock(*def, [&] {
        // The running definition is where a worker records what it found.
        Definition* running = entry->engine ? entry->engine->RunningDefinition() : nullptr;
        wasSet = def->*flag != 0 || (running && running->*flag != 0);
        if (running)
            running->*flag = 0;
        def->*flag = 0;
        // Stamped inside the lock, after both copies were cleared, so this copy is newer than any
        // save of the flag still set.
        snapshot = CopyForSave(*def);
    });
    // Nothing is saved when the flag was clear in both.
    if (wasSet)
        SaveSearchSnapshot(snapshot);
    return wasSet;
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::DropSearch(const std::string& name)
{
    auto it = m_searches.find(name);
    if (it == m_searches.end())
        return;
    ShutdownEntry(it->second);
    m_searches.erase(it);
    // Erasing may invalidate m_enumPosition, so an enumeration in progress ends.
    m_enumerating = false;
}

template <class Set, class Definition> Definition* TSearchSet<Set, Definition>::Insert(std::unique_ptr<Definition> def)
{
    Definition* stored = def.get();
    // The name is copied first because def is empty after the move.
    const std::string name = def->name;
    // operator[] replaces an existing entry's definition, so callers check HasSearch before
    // inserting.
    m_searches[name].def = std::move(def);
    // A failed save is logged and kept by SaveSearch; the definition stays in the table either
    // way.
    SaveSearch(stored);
    return stored;
}

// ---- store ---------------------------------------------------------------------------------------

template <class Set, class Definition> bool TSearchSet<Set, Definition>::SaveSearch(Definition* def)
{
    // A null definition returns false without touching the store.
    return def && SaveSearchSnapshot(Snapshot(*def));
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::SaveSearchSnapshot(const Definition& def)
{
    return SaveSnapshot(def, true, nullptr);
}

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::SaveSnapshot(const Definition& def, bool keepWhenRefused,
                                               std::string* refused)
{
    // Checked before any lock: a name that cannot be a settings key is neither written nor kept.
    if (!IsValidSearchName(def.name)) {
        LogSearchEvent(CEventLog::Error, def.name,
                       "Unable to save the search settings: the name cannot name a settings key");
        return false;
    }
    std::optional<std::string> reason;
    std::optional<Refusal> toTell;
    bool filesSaved;
    {
        std::lock_guard<std::mutex> saveLock(m_saveMutex);
        // Example: a copy stamped 7 was written for base B; a copy stamped 5 arriving later is
        // dropped here and reported as success. Stamp 0 or an empty base is always accepted.
        if (!search_sets::AcceptSave(m_savedSequence, def.historyBase, def.saveSequence))
            return true; // a newer copy of this search is stored already
        reason = WriteSearchKeyLocked(def);
        if (!reason) {
            search_sets::NoteSaved(m_savedSequence, def.historyBase, def.saveSequence);
            // A kept copy no newer than this one, or a kept deletion of this name, is superseded
            // by this write and removed.
            auto kept = m_kept.find(def.name);
            if (kept != m_kept.end() && (!kept->second || kept->second->saveSequence <= def.saveSequence))
                m_kept.erase(kept);
            // The first successful write after refusals also flushes the rest of m_kept; a refusal
            // during that flush is what gets told.
            toTell = WriteKeptLocked(); // the store takes saves again
        } else if (keepWhenRefused) {
            // Example: kept stamp 9, refused stamp 8: stamp 9 stays kept; a refused stamp 10 would
            // replace it.
            std::optional<Definition>& kept = m_kept[def.name];
            if (!kept || kept->saveSequence <= def.saveSequence)
                kept = def; // the latest copy is the one to write
            // With keepWhenRefused false nothing is kept or told here; the caller reports the
            // reason itself.
            toTell = Refusal{def.name, *reason};
        }
        // The kind's own files are written whether or not the key was, still under the save lock.
        filesSaved = SaveOwnFiles(def);
    }
    // Telling happens after the save lock is released, since TellRefusedSearchSave may show a
    // prompt at once on the UI thread.
    if (toTell)
        TellRefusal(*toTell);
    else if (!reason)
        search_sets::NoteSearchSavesWent(m_store.Path());
    if (reason && refused)
        *refused = *reason;
    // True only when both the key and the kind's own files were written.
    return filesSaved && !reason;
}

template <class Set, class Definition>
std::optional<std::string> TSearchSet<Set, Definition>::WriteSearchKeyLocked(const Definition& def)
{
    std::string reason;
    {
        // One transaction: a crash or a failed write never leaves half a search stored.
        qs::SettingsStore::Transaction transaction(m_store);
        // Opened for writing with the flag true, unlike the read-only open in LoadSearches.
        std::optional<qs::RegKey> key = qs::OpenRegKey(m_store, KeyPathOf(def.name), true);
        // The kind's values are written before the table's, and Commit comes last; any false falls
        // through to the store's reason.
        if (key && WriteOwnValues(*key, def) && qs::WriteValues(*key, Values(), def) && transaction.Commit())
            return std::nullopt;
        reason = m_store.LastError(); // this save's: the transaction still holds the store
    }
    LogSearchEvent(CEventLog::Error, def.name, "Unable to save the search settings: " + reason);
    return reason;
}

template <class Set, class Definition>
std::optional<std::string> TSearchSet<Set, Definition>::DeleteSearchKeyLocked(const std::string& name)
{
    const std::string path = KeyPathOf(name);
    // A key that is already gone counts as deleted, with no transaction opened.
    if (!m_store.KeyExists(path))
        return std::nullopt;
    std::string reason;
    {
        qs::SettingsStore::Transaction transaction(m_store);
        if (m_store.DeleteKey(path) && transaction.Commit())
            return std::nullopt;
        reason = m_store.LastError();
    }
    LogSearchEvent(CEventLog::Error, name, "Unable to delete the search settings: " + reason);
    return reason;
}

template <class Set, class Definition>
std::optional<typename TSearchSet<Set, Definition>::Refusal> TSearchSet<Set, Definition>::WriteKeptLocked()
{
    // Takes kept items in name order; each is erased only once written, and the first refusal
    // stops the loop, leaving it and the later ones kept.
    while (!m_kept.empty()) {
        auto kept = m_kept.begin();
        std::optional<std::string> reason;
        if (!kept->second) {
            reason = DeleteSearchKeyLocked(kept->first);
        } else if (search_sets::AcceptSave(m_savedSequence, kept->second->historyBase,
                                           kept->second->saveSequence)) {
            reason = WriteSearchKeyLocked(*kept->second);
            if (!reason)
                search_sets::NoteSaved(m_savedSequence, kept->second->historyBase,
                                       kept->second->saveSequence);
        }
        if (reason)
            return Refusal{kept->first, *reason};
        m_kept.erase(kept);
    }
    return std::nullopt;
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::TellRefusal(const Refusal& refusal)
{
    // During quit the refusals are told once, by WriteKeptAtClosing.
    if (IsQuitting())
        return; // what the runs' ends could not save is asked about once they all ended
    search_sets::TellRefusedSearchSave(m_store.Path(),
                                       SaveFailureText("the settings of the search \"" + refusal.name + "\"",
                                                       m_store.Path(), refusal.reason, SaveMoment::Change),
                                       m_uiThread);
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::WriteKeptAtClosing()
{
    std::string names;
    {
        std::lock_guard<std::mutex> saveLock(m_saveMutex);
        // Example: kept names a and b give the searches "a", "b"; a single name a gives the search
        // "a".
        for (const auto& [name, kept] : m_kept)
            names += (names.empty() ? "\"" : ", \"") + name + "\"";
        if (m_kept.size() > 1)
            names = "the settings of the searches " + names;
        else if (!m_kept.empty())
            names = "the settings of the search " + names;
    }
    if (names.empty())
        return;
    // No prompt of the changes' own is due any more: this one tells of them.
    search_sets::NoteSearchSavesToldAtClosing(m_store.Path());
    // SaveTellingFailure calls the lambda again on each retry; the save lock is taken per attempt,
    // not held across the prompt.
    const bool saved = SaveTellingFailure(
        [this]() -> std::optional<std::string> {
            std::lock_guard<std::mutex> saveLock(m_saveMutex);
            const std::optional<Refusal> refusal = WriteKeptLocked();
            return refusal ? std::optional<std::string>(refusal->reason) : std::nullopt;
        },
        names, m_store.Path(), SaveMoment::Closing);
    // Only a save that went through ends the spell; after Cancel it stays marked as told.
    if (saved)
        search_sets::NoteSearchSavesWent(m_store.Path());
    std::lock_guard<std::mutex> saveLock(m_saveMutex);
    // Cleared whether or not the writes went through.
    m_kept.clear(); // given up (Cancel): the kind's table is about to go
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::DeleteSearchKey(const std::string& name)
{
    // An invalid name returns false without touching the store or m_kept.
    if (!IsValidSearchName(name))
        return false;
    std::optional<std::string> reason;
    std::optional<Refusal> toTell;
    {
        std::lock_guard<std::mutex> saveLock(m_saveMutex);
        reason = DeleteSearchKeyLocked(name);
        if (reason) {
            // Any kept copy of this name becomes a deletion marker, so WriteKeptLocked deletes the
            // key rather than writing it back.
            m_kept[name].reset(); // never written again under a name the search no longer has
            toTell = Refusal{name, *reason};
        } else {
            // A kept copy of this name would otherwise recreate the key just deleted.
            m_kept.erase(name);
            toTell = WriteKeptLocked(); // the store takes writes again
        }
    }
    if (toTell)
        TellRefusal(*toTell);
    else
        search_sets::NoteSearchSavesWent(m_store.Path());
    return !reason;
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::LoadSearches()
{
    const std::string appDir = AppDirectory();
    // Skipped names and keys that cannot be opened leave no entry in the table, but their keys
    // stay in the store.
    for (const std::string& name : m_store.EnumSubkeys(m_kind.searchesKey)) {
        if (!IsValidSearchName(name)) {
            LogSearchEvent(CEventLog::Warning, name, "Search skipped: its name cannot name a search");
            continue;
        }
        std::optional<qs::RegKey> key = qs::OpenRegKey(m_store, KeyPathOf(name), false);
        if (!key)
            continue;
        auto def = std::make_unique<Definition>();
        def->name = name;
        qs::ReadValues(*key, Values(), *def);
        // Clamping brings read values into the table's ranges before they are used.
        qs::ClampValues(Values(), *def);

        // A repaired base is written back to the key so the next load reads it as is.
        if (search_sets::RepairHistoryBase(m_kind.historyKind, m_kind.cacheFolder, name, def->historyBase))
            qs::WriteRegString(*key, "SearchHistoryFile", def->historyBase);
        HistoryRef ref{appDir, def->historyBase, nullptr, HistoryEventSource(m_kind.historyKind, name)};
        // What an interrupted run or merge left goes into the history first, and brings a missing
        // one back; when that fails, every file stays as it is for the next load to try again.
        long recovered = 0;
        if (!def->historyBase.empty()) {
            // With an own file, recovery covers ".hst" and that file together; a negative result
            // means recovery failed.
            recovered = m_kind.ownFile ? RecoverHistoryAtLoad(ref, def->maxHits, {".hst", m_kind.ownFile})
                                       : RecoverHistoryAtLoad(ref, def->maxHits);
            // Example: hitCount 10, 5 recovered, maxHits 12 gives hitCount 12 and newResults 1;
            // zero recovered leaves both as they were.
            search_sets::CountCheckedHistory(*def, false, recovered);
        }
        // New files are made only when the base is empty or its ".hst" cannot be opened, and never
        // after a failed recovery.
        if (recovered >= 0 &&
            (def->historyBase.empty() || !qs::OpenFile(ref.PathOf(".hst"), O_RDONLY).IsOpen())) {
            // A missing history starts empty, under the same base when there is one.
            std::string error;
            CreatedHistory made;
            if (CreateHistoryFiles(appDir, m_kind.historyKind, def->historyBase, &error, &made)) {
                search_sets::CountCheckedHistory(*def, made.empty, made.recoveredHits);
                // The count and base from the created files are written back so the key matches
                // the disk.
                qs::WriteRegDword(*key, "SearchHitCount", def->hitCount);
                qs::WriteRegString(*key, "SearchHistoryFile", def->historyBase);
            } else {
                LogSearchEvent(CEventLog::Error, name, "Unable to create the history files: " + error);
            }
        }
        // A search the kind refuses is left out of the table; its key stays in the store.
        if (!AdoptLoadedSearch(*key, *def))
            continue;
        m_searches[name].def = std::move(def);
    }
}

// ---- enumeration and info ------------------------------------------------------------------------

template <class Set, class Definition> void TSearchSet<Set, Definition>::GetEngineInfo(CEngineInfo* info)
{
    if (!info)
        return;
    info->kindName = m_kind.kindName;
    info->version = qs::kProgramVersion;
}

template <class Set, class Definition> int TSearchSet<Set, Definition>::BeginSearchEnum()
{
    m_enumPosition = m_searches.begin();
    // Returns 1 when there is at least one search to enumerate, 0 otherwise.
    m_enumerating = !m_searches.empty();
    return m_enumerating ? 1 : 0;
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::GetNextSearchInfo(CSearchInfo* info)
{
    // Any change to the table clears m_enumerating, so a stale m_enumPosition is never
    // dereferenced; the enumeration then just ends.
    if (!m_enumerating || m_enumPosition == m_searches.end() || !info) {
        m_enumerating = false;
        return false;
    }
    FillInfo(m_enumPosition->second, info);
    ++m_enumPosition;
    return true;
}

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::GetSearchInfo(const char* name, CSearchInfo* info)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry || !info)
        return false;
    FillInfo(*entry, info);
    return true;
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::FillInfo(Entry& entry, CSearchInfo* info)
{
    // State, status and hit count of the definition the engine runs with, all of one moment.
    SearchRunSnapshot run;
    Definition def;
    WithRunLock(*entry.def, [&] {
        Definition* running = entry.engine ? entry.engine->RunningDefinition() : nullptr;
        const Definition& live = running ? *running : *entry.def;
        run.state = live.state;
        run.status = live.status;
        // hitCount is unsigned, so it is capped at INT_MAX before conversion.
        run.hitCount = static_cast<int>(std::min<uint32_t>(live.hitCount, INT_MAX));
        // The table's definition is copied in the same lock, for the texts below.
        def = *entry.def;
    });
    SearchInfoFields fields;
    fields.newResults = def.newResults != 0;
    fields.name = def.name;
    fields.description = def.description;
    fields.schedule = FormatScheduleText(def.autoSearch != 0, static_cast<int>(def.interval),
                                         static_cast<int>(def.intervalUnit), def.mailOutput != 0, def.mailAddresses);
    DescribeSearch(def, fields);
    FillSearchInfo(info, run, fields);
}

template <class Set, class Definition> int TSearchSet<Set, Definition>::GetHitCount(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return 0;
    uint32_t count = 0;
    WithRunLock(*entry->def, [&] {
        Definition* running = entry->engine ? entry->engine->RunningDefinition() : nullptr;
        // The running definition's count is the one a worker is raising.
        count = running ? running->hitCount : entry->def->hitCount;
    });
    return static_cast<int>(std::min<uint32_t>(count, INT_MAX));
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::IsAutoSearchEnabled(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    return entry && entry->def->autoSearch != 0;
}

// ---- running -------------------------------------------------------------------------------------

template <class Set, class Definition> bool TSearchSet<Set, Definition>::StartSearch(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return false;
    // The engine is made on first start; a search whose engine cannot be made is logged and not
    // started.
    Engine* engine = EnsureEngine(*entry);
    if (!engine) {
        LogSearchEvent(CEventLog::Error, entry->def->name, "The search could not be started");
        return false;
    }
    engine->StartSearch();
    return true;
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::StopSearch(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    // A stop also makes an engine when there was none, so its StopSearch is still called.
    Engine* engine = entry ? EnsureEngine(*entry) : nullptr;
    if (!engine)
        return false;
    engine->StopSearch();
    return true;
}

template <class Set, class Definition>
template <class Pred>
std::vector<std::string> TSearchSet<Set, Definition>::NamesWhere(Pred pred)
{
    // Collected first: starting or stopping one search never changes which others qualify.
    std::vector<std::string> names;
    for (auto& [name, entry] : m_searches)
        if (pred(*entry.def, StateOf(entry)))
            names.push_back(name);
    return names;
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::StartAllAutoSearches()
{
    // Only searches with autoSearch set that are fully stopped are started.
    for (const auto& name :
         NamesWhere([](const Definition& def, int state) { return def.autoSearch && state == kSearchStopped; }))
        StartSearch(name.c_str());
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::StartAllSearches()
{
    // A started or stopping search is left alone.
    for (const auto& name : NamesWhere([](const Definition&, int state) { return state == kSearchStopped; }))
        StartSearch(name.c_str());
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::StopAllSearches()
{
    // A stopping search is left alone.
    for (const auto& name : NamesWhere([](const Definition&, int state) { return IsSearchStartedState(state); }))
        StopSearch(name.c_str());
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::IsSearchStarted(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    return entry && IsSearchStartedState(StateOf(*entry));
}

// ---- hits ----------------------------------------------------------------------------------------

template <class Set, class Definition>
HitListJob TSearchSet<Set, Definition>::BeginHitListRead(const char* cname, int sortOrder, bool withUrl,
                                                          bool includeRead)
{
    const std::string name = Str(cname);
    if (!FindEntry(name))
        return {};
    BeforeHitListRead(name);
    // The new-hits icon is turned off only when the flag was set.
    if (TakeRunFlag(name, &Definition::newResults)) {
        if (ICoreServices* services = CoreServices())
            services->SetNewHitsIcon(false);
    }
    // Looked up afresh after the kind's hook and the save.
    Entry* entry = FindEntry(name);
    if (!entry)
        return {};
    const HistoryRef ref = MakeHistoryRef(*entry);
    HitListJob job;
    // The read captures only values, not the set; the token lives as long as this function object.
    job.read = [path = ref.PathOf(".hst"), fileLock = ref.fileLock, sortOrder, withUrl, includeRead,
                token = HitReadToken()] { return ReadHitList(path, fileLock, sortOrder, withUrl, includeRead); };
    // The weak lifetime ends the finish quietly once the set is destroyed; a negative lineCount
    // means the read failed and nothing changes.
    job.finish = [this, alive = Lifetime(), name](long lineCount) {
        if (alive.expired() || lineCount < 0)
            return;
        Entry* found = FindEntry(name);
        if (!found)
            return;
        // The count follows the file that was read, in the running definition too.
        const uint32_t count = static_cast<uint32_t>(std::min<long>(lineCount, UINT32_MAX));
        Definition* def = found->def.get();
        bool changed = false;
        Definition snapshot;
        WithRunLock(*def, [&] {
            Definition* running = found->engine ? found->engine->RunningDefinition() : nullptr;
            changed = def->hitCount != count;
            if (running)
                running->hitCount = count;
            def->hitCount = count;
            snapshot = CopyForSave(*def);
        });
        // Saved only when the count differed from the table's.
        if (changed)
            SaveSearchSnapshot(snapshot);
    };
    return job;
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::GetHitUrl(const char* key, std::string& url)
{
    // The hit is looked up in the selected search only; without a provider an empty name is looked
    // up.
    const std::string selected = m_selectedSearch ? m_selectedSearch() : std::string();
    Entry* entry = FindEntry(selected);
    return entry && key && FindHitUrl(MakeHistoryRef(*entry), key, url);
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::MarkAllHits(const char* name, int flags)
{
    Entry* entry = FindEntry(Str(name));
    return entry && ::MarkAllHits(MakeHistoryRef(*entry), flags);
}

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::MarkHit(const char* name, const char* key, int flags)
{
    Entry* entry = FindEntry(Str(name));
    return entry && key && ::MarkHit(MakeHistoryRef(*entry), key, flags);
}

template <class Set, class Definition> void TSearchSet<Set, Definition>::ClearSearchResults(const char* cname)
{
    const std::string name = Str(cname);
    Entry* entry = FindEntry(name);
    if (!entry)
        return;
    Engine* engine = EnsureEngine(*entry);
    if (!engine) {
        LogSearchEvent(CEventLog::Error, name, "The search history could not be cleared");
        return;
    }
    ICoreServices* services = CoreServices();
    // Cached articles are purged only with a persistent cache; the set's deleter, when given,
    // replaces the cache's own deletion.
    if (services && services->IsPersistentCache()) {
        qs::CUrlCache cache(qs::CUrlCache::FolderFor(AppDirectory()));
        PurgeCachedArticles(MakeHistoryRef(*entry), m_kind.historyKind, [this, &cache](const std::string& cacheName) {
            if (m_deleteCacheEntry)
                m_deleteCacheEntry(cacheName);
            else
                cache.DeleteEntry(cacheName); // a missing entry is no failure
        });
    }
    // The engine clears the history; the views are told to refresh afterwards.
    engine->RequestClearHistory();
    NotifySearchStatusChanged(name.c_str());
    NotifySearchResultsChanged(name.c_str());
    LogSearchEvent(CEventLog::Info, name, "Search History Cleared");
}

// ---- making and editing searches -----------------------------------------------------------------

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::EndCreateSheet(std::unique_ptr<Definition> def, std::string& newName)
{
    // The name is capped before it is checked, so the stored name is the capped one.
    const std::string name = CapSearchName(def->name);
    if (!IsUsable(*def)) {
        // The pages may have made history files; an unusable definition removes them and creates
        // nothing.
        RemoveFiles(def->historyBase, nullptr);
        return false;
    }
    if (!IsValidSearchName(name) || HasSearch(name)) {
        // An empty name is refused without a log entry.
        if (!def->name.empty())
            LogSearchEvent(CEventLog::Warning, def->name, "The search was not created: its name is not usable");
        RemoveFiles(def->historyBase, nullptr);
        return false;
    }
    def->name = name;
    qs::ClampValues(Values(), *def);
    // Files are made only when the pages made none; a failure leaves nothing to remove.
    if (def->historyBase.empty()) {
        std::string error;
        if (!CreateHistoryFiles(AppDirectory(), m_kind.historyKind, def->historyBase, &error)) {
            LogSearchEvent(CEventLog::Error, name, "The search was not created: " + error);
            return false;
        }
    }
    Insert(std::move(def));
    newName = name;
    return true;
}

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::RunCreateSheet(DialogKind kind, std::string& newName)
{
    auto def = std::make_unique<Definition>();
    SearchSheetRequest<Definition, Set> request(kind, def.get(), &Self());
    // The wizard ends with Finish and the plain sheet with OK; any other result discards the new
    // definition.
    const DialogResult wanted = kind == DialogKind::SearchWizard ? DialogResult::Finish : DialogResult::Ok;
    if (RunDialog(request) != wanted) {
        // The pages may have made history files for the name they accepted.
        RemoveFiles(def->historyBase, nullptr);
        return false;
    }
    if (!EndCreateSheet(std::move(def), newName))
        return false;
    // Started only once the search is in the table under its final name.
    if (request.startNow)
        StartSearch(newName.c_str());
    return true;
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::CreateSearch(std::string& newName)
{
    return RunCreateSheet(DialogKind::SearchCreate, newName);
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::CreateSearchWithWizard(std::string& newName)
{
    // The wizard is not run at all for a kind that cannot use it.
    return m_kind.canUseWizard && RunCreateSheet(DialogKind::SearchWizard, newName);
}

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::TryEditSearchProperties(const std::string& name)
{
    Entry* entry = FindEntry(name);
    if (!entry)
        return false;
    // before is a stamped copy used both as the sheet's start and for comparing what changed.
    const Definition before = Snapshot(*entry->def);
    auto copy = std::make_unique<Definition>(before);

    SearchSheetRequest<Definition, Set> request(DialogKind::SearchProperties, copy.get(), &Self());
    if (RunDialog(request) != DialogResult::Ok || !IsUsable(*copy)) {
        // Only files the pages made for a new base are removed; the search's own files stay.
        if (copy->historyBase != before.historyBase)
            RemoveFiles(copy->historyBase, nullptr);
        return false;
    }
    copy->name = name; // the name is not edited here (rename is its own command)
    qs::ClampValues(Values(), *copy);

    // The table now holds the copy; the old definition lives on while an engine runs with it.
    entry = FindEntry(name);
    // The entry may have gone while the sheet was open.
    if (!entry)
        return false;
    std::unique_ptr<Definition> old = std::move(entry->def);
    entry->def = std::move(copy);
    Definition* edited = entry->def.get();

    if (SearchCriteriaChanged(before, *edited)) {
        // The reset runs under the engine's run lock, as ResetForChangedCriteria requires.
        WithRunLock(*edited, [&] { ResetForChangedCriteria(*edited); });
        // The question is asked only when the search has hits to clear.
        if (Snapshot(*edited).hitCount > 0 &&
            qs::ShowPrompt("Do you want to clear your current search results?", qs::PromptButtons::YesNo,
                           qs::PromptIcon::Question) == qs::PromptAnswer::Yes)
            ClearSearchResults(name.c_str());
    }
    // Turning autoSearch off stops a started search; a started search whose autoSearch stays on
    // keeps running.
    if (before.autoSearch && !edited->autoSearch && IsSearchStarted(name.c_str()))
        StopSearch(name.c_str());

    entry = FindEntry(name);
    // The old definition moves to retired while the engine may still run with it;
    // ApplyEditedSearch hands the engine the edited one, and collection frees the retired ones it
    // no longer uses.
    if (old->engine) {
        Engine* engine = old->engine;
        entry->retired.push_back(std::move(old));
        edited->engine = engine;
        engine->ApplyEditedSearch(edited);
        CollectRetiredDefinitions();
    }
    // Saved after the engine is switched, so the stored key matches the table.
    SaveSearch(edited);
    return true;
}

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::TryRenameSearch(const std::string& name, const std::string& newName)
{
    Entry* entry = FindEntry(name);
    const std::string target = CapSearchName(newName);
    // Refused when the entry is missing, the capped name is invalid, equals the current name or is
    // taken.
    if (!entry || !IsValidSearchName(target) || target == name || HasSearch(target))
        return false;
    // A started or stopping search has a worker that may save under the old key.
    if (StateOf(*entry) != kSearchStopped)
        return false;

    Definition renamed = Snapshot(*entry->def);
    renamed.name = target;
    // The new key is complete before the old one goes, so a failure loses nothing; a copy the
    // store refused is not kept, as the search keeps its old name (and what was kept under it).
    std::string refused;
    // keepWhenRefused is false: a refused copy is not kept, and the user is told here instead.
    if (!SaveSnapshot(renamed, false, &refused)) {
        if (!refused.empty())
            qs::ShowPrompt("Unable to rename the search \"" + name + "\" to \"" + target + "\" in " +
                               m_store.Path() + ": " + refused + ".\n\nThe search keeps its name.",
                           qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
        return false;
    }
    DeleteSearchKey(name); // a refusal is kept: the old key goes with a later save

    // Renamed under the run lock, since a run's saves take the name from the definition.
    WithRunLock(*entry->def, [&] { entry->def->name = target; });
    // extract and insert move the same Entry, with its engine and definitions, under the new key
    // without copying them.
    auto node = m_searches.extract(name);
    node.key() = target;
    m_searches.insert(std::move(node));
    m_enumerating = false;
    return true;
}

template <class Set, class Definition>
bool TSearchSet<Set, Definition>::TryCopySearch(const std::string& name, const std::string& newName)
{
    Entry* entry = FindEntry(name);
    const std::string target = CapSearchName(newName);
    // The capped name is checked; a copy onto an existing search is refused.
    if (!entry || !IsValidSearchName(target) || HasSearch(target))
        return false;

    auto def = std::make_unique<Definition>(Snapshot(*entry->def));
    def->name = target;
    // The copy gets no engine, so it never shares the original's run lock or files.
    def->engine = nullptr;
    // Cleared so CreateHistoryFiles makes new files instead of reusing the original's base.
    def->historyBase.clear();
    std::string error;
    if (!CreateHistoryFiles(AppDirectory(), m_kind.historyKind, def->historyBase, &error)) {
        LogSearchEvent(CEventLog::Error, target, "The search was not copied: " + error);
        return false;
    }
    def->hitCount = 0;
    def->status = kStatusStopped;
    def->state = kSearchStopped;
    ResetCopy(*def);
    // Insert saves the copy under its new key.
    Insert(std::move(def));
    return true;
}

template <class Set, class Definition> bool TSearchSet<Set, Definition>::TryDeleteSearch(const std::string& name)
{
    auto it = m_searches.find(name);
    if (it == m_searches.end())
        return false;
    // A started or stopping search ends first: no worker may still write the files or the key
    // once they are gone.
    ShutdownEntry(it->second);
    // Extracted before the key and files go, so the search can no longer be found while they are
    // being removed.
    auto node = m_searches.extract(it);
    m_enumerating = false;
    Entry& entry = node.mapped();
    // Copied under the run lock for the name and base used below.
    const Definition def = Snapshot(*entry.def);
    DeleteSearchKey(def.name);
    // Removed while holding the engine's file lock when there is an engine.
    RemoveFiles(def.historyBase, entry.engine ? &entry.engine->FileLock() : nullptr);
    return true; // the node's destruction frees the engine, then the definitions
}
