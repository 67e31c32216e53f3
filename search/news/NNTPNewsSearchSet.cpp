#include "search/news/NNTPNewsSearchSet.h"

#include "platform/AppPaths.h"
#include "platform/ProgramVersion.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/UrlCache.h"
#include "search/core/CoreServices.h"
#include "search/core/DialogRunner.h"
#include "search/core/TextCodecs.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearch.h"
#include "search/core/SearchHit.h"
#include "search/core/SearchName.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kEventError = 1;
constexpr int kEventWarning = 2;
constexpr int kEventInfo = 3;

constexpr const char* kClearResultsQuestion = "Do you want to clear your current search results?";

std::string Str(const char* s)
{
    return s ? std::string(s) : std::string();
}

std::string SearchKeyPath(const std::string& name)
{
    return std::string(kNNTPSearchesKey) + "\\" + name;
}

std::atomic<uint64_t> g_saveSequence{0};

// The copy a save writes, stamped so that a later copy of the same search wins. The caller holds
// the search's run lock (or the search has no engine).
CNNTPNewsSearchDef StampedCopy(const CNNTPNewsSearchDef& def)
{
    CNNTPNewsSearchDef copy = def;
    copy.saveSequence = ++g_saveSequence;
    return copy;
}

void ShowMessage(const std::string& text)
{
    qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}

bool AskYesNo(const std::string& text)
{
    return qs::ShowPrompt(text, qs::PromptButtons::YesNo, qs::PromptIcon::Question) == qs::PromptAnswer::Yes;
}

// Values read from the store are kept in the ranges the engine and pages work with.
void ClampNumbers(CNNTPNewsSearchDef& def)
{
    if (def.hitCount < 0)
        def.hitCount = 0;
    if (def.interval < 1)
        def.interval = 1;
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

CNNTPNewsSearchSet::CNNTPNewsSearchSet(qs::SettingsStore& store, EngineFactory factory)
    : m_store(store), m_engineFactory(std::move(factory)), m_servers(store)
{
    std::string error;
    qs::MakeDirectories(AppDirectory() + "Cache/NNTPNews", 0700, &error);
    m_servers.LoadServers();
    LoadSearches();
    m_enumPosition = m_searches.end();
}

CNNTPNewsSearchSet::~CNNTPNewsSearchSet()
{
    // Every worker is joined before any definition, server or engine goes away.
    for (auto& [name, entry] : m_searches)
        ShutdownEntry(entry);
    m_searches.clear();
}

std::string CNNTPNewsSearchSet::AppDirectory() const
{
    if (auto* services = CoreServices())
        return services->GetAppDirectory();
    return qs::HomeDirectory();
}

// ---- helpers -----------------------------------------------------------------------------------

template <class Fn> void CNNTPNewsSearchSet::WithRunLock(CNNTPNewsSearchDef& def, Fn&& fn)
{
    if (def.engine) {
        std::lock_guard<std::mutex> guard(def.engine->RunLock());
        fn();
    } else {
        fn();
    }
}

CNNTPNewsSearchDef CNNTPNewsSearchSet::Snapshot(const CNNTPNewsSearchDef& def)
{
    if (def.engine) {
        std::lock_guard<std::mutex> guard(def.engine->RunLock());
        return StampedCopy(def);
    }
    return StampedCopy(def);
}

CNNTPNewsSearchDef CNNTPNewsSearchSet::CopyForSave(const CNNTPNewsSearchDef& def)
{
    return StampedCopy(def);
}

CNNTPNewsSearchSet::Entry* CNNTPNewsSearchSet::FindEntry(const std::string& name)
{
    auto it = m_searches.find(name);
    return it == m_searches.end() ? nullptr : &it->second;
}

CNNTPNewsSearchDef* CNNTPNewsSearchSet::FindSearch(const std::string& name)
{
    Entry* entry = FindEntry(name);
    return entry ? entry->def.get() : nullptr;
}

int CNNTPNewsSearchSet::StateOf(Entry& entry)
{
    if (entry.engine) {
        std::lock_guard<std::mutex> guard(entry.engine->RunLock());
        CNNTPNewsSearchDef* running = entry.engine->RunningDefinition();
        return running ? running->runState : entry.def->runState;
    }
    return entry.def->runState;
}

INNTPSearchEngine* CNNTPNewsSearchSet::EnsureEngine(Entry& entry)
{
    if (!entry.engine) {
        if (m_engineFactory)
            entry.engine = m_engineFactory(*this, *entry.def);
        else
            entry.engine = std::make_unique<CNNTPNewsSearch>(*this, *entry.def);
        if (entry.engine)
            entry.def->engine = entry.engine.get();
    }
    return entry.engine.get();
}

INNTPSearchEngine* CNNTPNewsSearchSet::CreateEngineWindow(const std::string& name)
{
    Entry* entry = FindEntry(name);
    return entry ? EnsureEngine(*entry) : nullptr;
}

void CNNTPNewsSearchSet::ShutdownEntry(Entry& entry)
{
    // A hit read may still hold the engine's file lock.
    WaitForHitReads();
    if (entry.engine)
        entry.engine->Shutdown();
}

void CNNTPNewsSearchSet::CollectRetiredDefinitions()
{
    for (auto& [name, entry] : m_searches) {
        if (entry.retired.empty() || !entry.engine)
            continue;
        std::lock_guard<std::mutex> guard(entry.engine->RunLock());
        CNNTPNewsSearchDef* running = entry.engine->RunningDefinition();
        CNNTPNewsSearchDef* pending = entry.engine->PendingDefinition();
        std::erase_if(entry.retired,
                      [&](const auto& def) { return def.get() != running && def.get() != pending; });
    }
}

HistoryRef CNNTPNewsSearchSet::MakeHistoryRef(Entry& entry)
{
    HistoryRef ref;
    ref.appDir = AppDirectory();
    ref.base = Snapshot(*entry.def).historyBase;
    ref.fileLock = entry.engine ? &entry.engine->FileLock() : nullptr;
    ref.eventSource = HistoryEventSource(HistoryKind::NewsServer, entry.def->name);
    return ref;
}

void CNNTPNewsSearchSet::RemoveSearchFiles(const std::string& base)
{
    if (base.empty())
        return;
    const std::string prefix = AppDirectory() + base;
    for (const char* ext : {".hst", ".tmp", ".bak", ".groups"})
        ::unlink((prefix + ext).c_str());
}

// ---- persistence -------------------------------------------------------------------------------

void CNNTPNewsSearchSet::LoadSearches()
{
    const std::string appDir = AppDirectory();
    for (const auto& keyName : m_store.EnumSubkeys(kNNTPSearchesKey)) {
        if (!IsValidSearchName(keyName)) {
            LogNNTPNewsEvent(kEventWarning, keyName, "Search skipped: its name cannot name a search");
            continue;
        }
        auto key = qs::OpenRegKey(m_store, SearchKeyPath(keyName), false);
        if (!key)
            continue;
        auto def = std::make_unique<CNNTPNewsSearchDef>();
        def->name = keyName;
        qs::ReadRegString(*key, "SearchDescription", "", def->description);
        qs::ReadRegString(*key, "SearchMailAddr", "", def->mailAddresses);
        qs::ReadRegString(*key, "SearchHistoryFile", "", def->historyBase);
        for (char& c : def->historyBase)
            if (c == '\\')
                c = '/';
        // The base names files that runs write and deletes remove: it must stay in the cache.
        if (def->historyBase.rfind("Cache/NNTPNews/", 0) != 0 ||
            def->historyBase.find("..") != std::string::npos) {
            if (!def->historyBase.empty())
                LogNNTPNewsEvent(kEventWarning, keyName, "History file name outside the cache replaced");
            def->historyBase.clear();
        }

        bool historyMissing =
            def->historyBase.empty() || ::access((appDir + def->historyBase + ".hst").c_str(), R_OK) != 0;
        if (historyMissing) {
            std::string error;
            if (CreateHistoryFiles(appDir, HistoryKind::NewsServer, def->historyBase, &error)) {
                qs::WriteRegDword(*key, "SearchHitCount", 0);
                qs::WriteRegString(*key, "SearchHistoryFile", def->historyBase);
            } else {
                LogNNTPNewsEvent(kEventError, keyName, "History files could not be made: " + error);
            }
        }
        def->maxHits = qs::ReadRegDword(*key, "SearchMaxHits", 500);
        def->hitCount = static_cast<int>(qs::ReadRegDword(*key, "SearchHitCount", 0));
        def->interval = static_cast<int>(qs::ReadRegDword(*key, "SearchInterval", 1));
        def->intervalUnit = static_cast<int>(qs::ReadRegDword(*key, "SearchIntUnits", 1));
        def->autoSearch = qs::ReadRegDword(*key, "AutoSearch", 0) != 0;
        def->mailOutput = qs::ReadRegDword(*key, "SearchOutputMail", 0) != 0;
        def->mailNotification = static_cast<int>(qs::ReadRegDword(*key, "MailNotification", 1));
        def->newResults = qs::ReadRegDword(*key, "SearchNewResults", 0) != 0;
        def->mailMaxHits = qs::ReadRegDword(*key, "MailMaxHits", 500);
        qs::ReadRegString(*key, "SearchSubjectInclude", "", def->subjectWords);
        def->subjectAny = qs::ReadRegDword(*key, "SearchSubjectIncludeAny", 0) != 0;
        def->subjectNoCase = qs::ReadRegDword(*key, "SearchSubjectIncludeNoCase", 1) != 0;
        qs::ReadRegString(*key, "SearchFromInclude", "", def->fromWords);
        def->fromAny = qs::ReadRegDword(*key, "SearchFromIncludeAny", 0) != 0;
        def->fromNoCase = qs::ReadRegDword(*key, "SearchFromIncludeNoCase", 1) != 0;
        if (historyMissing)
            def->hitCount = 0;
        ClampNumbers(*def);
        if (!def->historyBase.empty()) {
            const HistoryRef ref{appDir, def->historyBase, nullptr,
                                 HistoryEventSource(HistoryKind::NewsServer, keyName)};
            if (unsigned recovered = RecoverHistoryAtLoad(ref, def->maxHits, {".hst", ".groups"})) {
                def->hitCount =
                    static_cast<int>(std::min<int64_t>(int64_t{def->hitCount} + recovered, def->maxHits));
                def->newResults = true;
            }
        }

        std::string serverName;
        qs::ReadRegString(*key, "SearchServer", "", serverName);
        def->server = m_servers.FindServer(serverName);
        LoadSearchGroups(*def);
        if (!def->server) {
            // The key and files stay: the search comes back once its server exists again.
            const std::string text = "Unable to find NNTP server for search: " + keyName;
            LogNNTPNewsEvent(kEventWarning, keyName, text);
            ShowMessage(text);
            continue;
        }
        m_searches[keyName].def = std::move(def);
    }
}

bool CNNTPNewsSearchSet::SaveSearch(CNNTPNewsSearchDef* def)
{
    if (!def)
        return false;
    // The copy is taken under the save lock so that saves reach the store in the order taken.
    std::unique_lock<std::mutex> saveLock(m_saveMutex);
    CNNTPNewsSearchDef snapshot = Snapshot(*def);
    saveLock.unlock();
    return SaveSearchSnapshot(snapshot);
}

bool CNNTPNewsSearchSet::SaveSearchSnapshot(const CNNTPNewsSearchDef& def)
{
    if (!IsValidSearchName(def.name))
        return false;
    std::lock_guard<std::mutex> saveLock(m_saveMutex);
    if (!def.historyBase.empty()) {
        uint64_t& newest = m_savedSequence[def.historyBase];
        if (def.saveSequence != 0 && def.saveSequence < newest)
            return true; // a newer copy of this search is stored already
        newest = std::max(newest, def.saveSequence);
    }
    const std::string path = SearchKeyPath(def.name);
    bool ok = true;
    {
        qs::SettingsStore::Transaction transaction(m_store);
        auto str = [&](const char* name, const std::string& value) {
            ok = m_store.SetValue(path, name, {qs::RegType::String, value}) && ok;
        };
        auto num = [&](const char* name, uint32_t value) {
            std::string bytes(4, '\0');
            for (int i = 0; i < 4; ++i)
                bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
            ok = m_store.SetValue(path, name, {qs::RegType::Dword, bytes}) && ok;
        };
        str("SearchServer", def.ServerName());
        str("SearchDescription", def.description);
        str("SearchMailAddr", def.mailAddresses);
        str("SearchHistoryFile", def.historyBase);
        num("SearchMaxHits", def.maxHits);
        num("SearchHitCount", static_cast<uint32_t>(def.hitCount));
        num("SearchInterval", static_cast<uint32_t>(def.interval));
        num("SearchIntUnits", static_cast<uint32_t>(def.intervalUnit));
        num("AutoSearch", def.autoSearch ? 1 : 0);
        num("SearchOutputMail", def.mailOutput ? 1 : 0);
        num("MailNotification", static_cast<uint32_t>(def.mailNotification));
        num("SearchNewResults", def.newResults ? 1 : 0);
        num("MailMaxHits", def.mailMaxHits);
        str("SearchSubjectInclude", def.subjectWords);
        num("SearchSubjectIncludeAny", def.subjectAny ? 1 : 0);
        num("SearchSubjectIncludeNoCase", def.subjectNoCase ? 1 : 0);
        str("SearchFromInclude", def.fromWords);
        num("SearchFromIncludeAny", def.fromAny ? 1 : 0);
        num("SearchFromIncludeNoCase", def.fromNoCase ? 1 : 0);
        ok = ok && transaction.Commit();
    }
    if (!ok)
        LogNNTPNewsEvent(kEventError, def.name, "The search could not be saved: " + m_store.LastError());
    return SaveSearchGroups(def) && ok;
}

bool CNNTPNewsSearchSet::SaveSearchGroups(const CNNTPNewsSearchDef& def)
{
    if (def.historyBase.empty())
        return false;
    std::string error;
    if (SaveSearchGroupFile(AppDirectory() + def.historyBase + ".groups", def.groups, &error))
        return true;
    LogNNTPNewsEvent(kEventError, def.name, "The group file could not be written: " + error);
    return false;
}

void CNNTPNewsSearchSet::LoadSearchGroups(CNNTPNewsSearchDef& def)
{
    if (!def.historyBase.empty())
        LoadSearchGroupFile(AppDirectory() + def.historyBase + ".groups", def.groups);
}

std::vector<std::string> CNNTPNewsSearchSet::LoadServerGroupList(const std::string& server)
{
    return LoadServerGroupListFile(ServerGroupListPath(AppDirectory(), server)); // empty path: none
}

bool CNNTPNewsSearchSet::DeleteSearchKey(const std::string& name)
{
    return IsValidSearchName(name) && m_store.DeleteKey(SearchKeyPath(name));
}

// ---- the search-set interface -------------------------------------------------------------------

void CNNTPNewsSearchSet::GetEngineInfo(CEngineInfo* info)
{
    if (!info)
        return;
    info->kindName = kKindName;
    info->version = qs::kProgramVersion;
}

bool CNNTPNewsSearchSet::EndCreateSheet(std::unique_ptr<CNNTPNewsSearchDef> def, std::string& newName)
{
    const std::string name = CapSearchName(def->name);
    if (!IsValidSearchName(name) || HasSearch(name) || !def->server) {
        RemoveSearchFiles(def->historyBase);
        return false;
    }
    def->name = name;
    CNNTPNewsSearchDef* stored = def.get();
    m_searches[name].def = std::move(def);
    SaveSearch(stored);
    newName = name;
    return true;
}

bool CNNTPNewsSearchSet::CreateSearch(std::string& newName)
{
    auto def = std::make_unique<CNNTPNewsSearchDef>();
    NNTPSearchSheetRequest request(DialogKind::SearchCreate, def.get(), this);
    if (RunDialog(request) == DialogResult::Ok && !def->name.empty())
        return EndCreateSheet(std::move(def), newName);
    // The query page may have made history files for the name it accepted.
    RemoveSearchFiles(def->historyBase);
    return false;
}

void CNNTPNewsSearchSet::EditSearchProperties(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return;
    const std::string searchName = entry->def->name;
    const CNNTPNewsSearchDef before = Snapshot(*entry->def);
    auto copy = std::make_unique<CNNTPNewsSearchDef>(before);

    NNTPSearchSheetRequest request(DialogKind::SearchProperties, copy.get(), this);
    if (RunDialog(request) != DialogResult::Ok || !copy->server)
        return;
    copy->name = searchName; // renaming is its own command
    ClampNumbers(*copy);

    std::unique_ptr<CNNTPNewsSearchDef> old = std::move(entry->def);
    entry->def = std::move(copy);
    CNNTPNewsSearchDef* edited = entry->def.get();
    edited->engine = old->engine;
    if (old->engine) {
        // The old definition lives on while the engine may still run with it.
        INNTPSearchEngine* engine = old->engine;
        entry->retired.push_back(std::move(old));
        engine->ApplyEditedSearch(edited);
        CollectRetiredDefinitions();
    } else {
        old.reset();
    }

    if (SearchCriteriaChanged(before, *edited)) {
        // The next run searches every group from its first article again.
        WithRunLock(*edited, [&] { edited->groups.ClearMarkers(); });
        if (Snapshot(*edited).hitCount != 0 && AskYesNo(kClearResultsQuestion))
            ClearSearchResults(searchName.c_str());
    }
    entry = FindEntry(searchName);
    if (!entry)
        return;
    if (before.autoSearch && !edited->autoSearch && IsSearchStarted(searchName.c_str()))
        StopSearch(searchName.c_str());
    SaveSearch(edited);
}

void CNNTPNewsSearchSet::RenameSearch(const char* name, const char* newName)
{
    TryRenameSearch(Str(name), Str(newName));
}

bool CNNTPNewsSearchSet::TryRenameSearch(const std::string& name, const std::string& requested)
{
    const std::string newName = CapSearchName(requested);
    Entry* entry = FindEntry(name);
    if (!entry || !IsValidSearchName(newName) || newName == name || HasSearch(newName))
        return false;
    // A started or stopping search has a worker that may save under the old key.
    if (StateOf(*entry) != kSearchStopped)
        return false;
    CNNTPNewsSearchDef renamed = Snapshot(*entry->def);
    renamed.name = newName;
    // The new key is complete before the old one goes, so a failure loses nothing.
    if (!SaveSearchSnapshot(renamed))
        return false;
    DeleteSearchKey(name);
    WithRunLock(*entry->def, [&] { entry->def->name = newName; });
    auto node = m_searches.extract(name);
    node.key() = newName;
    m_searches.insert(std::move(node));
    m_enumPosition = m_searches.end();
    return true;
}

void CNNTPNewsSearchSet::CopySearch(const char* name, const char* newName)
{
    TryCopySearch(Str(name), Str(newName));
}

bool CNNTPNewsSearchSet::TryCopySearch(const std::string& name, const std::string& requested)
{
    const std::string newName = CapSearchName(requested);
    Entry* entry = FindEntry(name);
    if (!entry || !IsValidSearchName(newName) || HasSearch(newName))
        return false;
    auto def = std::make_unique<CNNTPNewsSearchDef>(Snapshot(*entry->def));
    def->name = newName;
    def->engine = nullptr;
    def->historyBase.clear();
    def->hitCount = 0;
    def->status = "Search Stopped";
    def->runState = kSearchStopped;
    def->newResults = false;
    def->saveSequence = 0;
    std::string error;
    if (!CreateHistoryFiles(AppDirectory(), HistoryKind::NewsServer, def->historyBase, &error)) {
        LogNNTPNewsEvent(kEventError, newName, "History files could not be made: " + error);
        return false;
    }
    CNNTPNewsSearchDef* stored = def.get();
    m_searches[newName].def = std::move(def);
    m_enumPosition = m_searches.end();
    SaveSearch(stored);
    return true;
}

void CNNTPNewsSearchSet::DeleteSearch(const char* name)
{
    TryDeleteSearch(Str(name));
}

bool CNNTPNewsSearchSet::TryDeleteSearch(const std::string& name)
{
    Entry* entry = FindEntry(name);
    if (!entry)
        return false;
    // A running worker would write into the files and the key being removed.
    if (StateOf(*entry) != kSearchStopped)
        return false;
    ShutdownEntry(*entry);
    const std::string base = entry->def->historyBase;
    DeleteSearchKey(name);
    RemoveSearchFiles(base);
    m_searches.erase(name);
    m_enumPosition = m_searches.end();
    return true;
}

int CNNTPNewsSearchSet::BeginSearchEnum()
{
    m_enumPosition = m_searches.begin();
    m_enumerating = true;
    return m_searches.empty() ? 0 : 1;
}

bool CNNTPNewsSearchSet::GetNextSearchInfo(CSearchInfo* info)
{
    if (!m_enumerating || m_enumPosition == m_searches.end())
        return false;
    FillInfo(m_enumPosition->second, info);
    ++m_enumPosition;
    return true;
}

bool CNNTPNewsSearchSet::GetSearchInfo(const char* name, CSearchInfo* info)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return false;
    FillInfo(*entry, info);
    return true;
}

void CNNTPNewsSearchSet::FillInfo(Entry& entry, CSearchInfo* info)
{
    if (!info)
        return;
    SearchRunSnapshot run;
    CNNTPNewsSearchDef def;
    if (entry.engine) {
        std::lock_guard<std::mutex> guard(entry.engine->RunLock());
        CNNTPNewsSearchDef* running = entry.engine->RunningDefinition();
        const CNNTPNewsSearchDef& live = running ? *running : *entry.def;
        run.state = live.runState;
        run.status = live.status;
        run.hitCount = live.hitCount;
        def = *entry.def;
    } else {
        def = *entry.def;
        run.state = def.runState;
        run.status = def.status;
        run.hitCount = def.hitCount;
    }
    SearchInfoFields fields;
    fields.newResults = def.newResults;
    fields.name = def.name;
    fields.description = def.description;
    fields.server = def.ServerName();
    fields.schedule =
        FormatScheduleText(def.autoSearch, def.interval, def.intervalUnit, def.mailOutput, def.mailAddresses);
    fields.query = FormatNNTPQueryText(fields.server, def.subjectWords, def.fromWords);
    FillSearchInfo(info, run, fields);
}

int CNNTPNewsSearchSet::GetHitCount(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return 0;
    if (entry->engine) {
        std::lock_guard<std::mutex> guard(entry->engine->RunLock());
        CNNTPNewsSearchDef* running = entry->engine->RunningDefinition();
        return running ? running->hitCount : entry->def->hitCount;
    }
    return entry->def->hitCount;
}

void CNNTPNewsSearchSet::OpenHitList(const char* name, int sortOrder, bool withUrl, bool includeRead)
{
    ReadOpenHitList(name, sortOrder, withUrl, includeRead);
}

HitListJob CNNTPNewsSearchSet::BeginHitListRead(const char* name, int sortOrder, bool withUrl,
                                                bool includeRead)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return {};
    CNNTPNewsSearchDef* def = entry->def.get();
    bool hadNewResults = false;
    WithRunLock(*def, [&] {
        hadNewResults = def->newResults;
        def->newResults = false;
    });
    if (hadNewResults) {
        if (auto* services = CoreServices())
            services->SetNewHitsIcon(false);
        SaveSearch(def);
    }
    HistoryRef ref = MakeHistoryRef(*entry);
    HitListJob job;
    job.read = [path = ref.PathOf(".hst"), fileLock = ref.fileLock, sortOrder, withUrl, includeRead,
                token = HitReadToken()] {
        return ReadHitList(path, fileLock, sortOrder, withUrl, includeRead);
    };
    job.finish = [this, alive = Lifetime(), key = Str(name)](long lineCount) {
        if (alive.expired() || lineCount < 0)
            return;
        Entry* found = FindEntry(key);
        if (!found)
            return;
        CNNTPNewsSearchDef* def = found->def.get();
        bool changed = false;
        WithRunLock(*def, [&] {
            const int count = static_cast<int>(std::min<long>(lineCount, INT_MAX));
            changed = def->hitCount != count;
            def->hitCount = count;
        });
        if (changed)
            SaveSearch(def);
    };
    return job;
}

CSearchHit* CNNTPNewsSearchSet::GetNextHit(const char* name)
{
    return NextOpenHit(name);
}

bool CNNTPNewsSearchSet::GetHitUrl(const char* key, std::string& url)
{
    if (!key || !m_selectedSearch)
        return false;
    Entry* entry = FindEntry(m_selectedSearch());
    if (!entry)
        return false;
    return FindHitUrl(MakeHistoryRef(*entry), key, url);
}

bool CNNTPNewsSearchSet::StartSearch(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return false;
    INNTPSearchEngine* engine = EnsureEngine(*entry);
    if (!engine) {
        LogNNTPNewsEvent(kEventError, entry->def->name, "The search could not be started");
        return false;
    }
    return engine->StartSearch();
}

bool CNNTPNewsSearchSet::StopSearch(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return false;
    INNTPSearchEngine* engine = EnsureEngine(*entry);
    if (!engine)
        return false;
    engine->StopSearch();
    return true;
}

void CNNTPNewsSearchSet::StartAllAutoSearches()
{
    std::vector<std::string> names;
    for (auto& [name, entry] : m_searches)
        if (entry.def->autoSearch && StateOf(entry) == kSearchStopped)
            names.push_back(name);
    for (const auto& name : names)
        StartSearch(name.c_str());
}

void CNNTPNewsSearchSet::StartAllSearches()
{
    std::vector<std::string> names;
    for (auto& [name, entry] : m_searches)
        if (StateOf(entry) == kSearchStopped)
            names.push_back(name);
    for (const auto& name : names)
        StartSearch(name.c_str());
}

void CNNTPNewsSearchSet::StopAllSearches()
{
    std::vector<std::string> names;
    for (auto& [name, entry] : m_searches)
        if (IsSearchStartedState(StateOf(entry)))
            names.push_back(name);
    for (const auto& name : names)
        StopSearch(name.c_str());
}

bool CNNTPNewsSearchSet::IsSearchStarted(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    return entry && IsSearchStartedState(StateOf(*entry));
}

bool CNNTPNewsSearchSet::IsAutoSearchEnabled(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    return entry && entry->def->autoSearch;
}

bool CNNTPNewsSearchSet::MarkAllHits(const char* name, int flags)
{
    Entry* entry = FindEntry(Str(name));
    return entry && ::MarkAllHits(MakeHistoryRef(*entry), flags);
}

bool CNNTPNewsSearchSet::MarkHit(const char* name, const char* key, int flags)
{
    Entry* entry = FindEntry(Str(name));
    return entry && key && ::MarkHit(MakeHistoryRef(*entry), key, flags);
}

void CNNTPNewsSearchSet::ClearSearchResults(const char* name)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return;
    const std::string searchName = entry->def->name;
    INNTPSearchEngine* engine = EnsureEngine(*entry);
    if (!engine) {
        LogNNTPNewsEvent(kEventError, searchName, "The search history could not be cleared");
        return;
    }
    auto* services = CoreServices();
    if (services && services->IsPersistentCache()) {
        qs::CUrlCache cache(qs::CUrlCache::FolderFor(AppDirectory()));
        PurgeCachedArticles(MakeHistoryRef(*entry), HistoryKind::NewsServer,
                            [this, &cache](const std::string& cacheName) {
                                if (m_deleteCacheEntry)
                                    m_deleteCacheEntry(cacheName);
                                else
                                    cache.DeleteEntry(cacheName); // a missing entry is no failure
                            });
    }
    engine->RequestClearHistory();
    NotifySearchStatusChanged(searchName.c_str());
    NotifySearchResultsChanged(searchName.c_str());
    LogNNTPNewsEvent(kEventInfo, searchName, "Search History Cleared");
}

// ---- servers -------------------------------------------------------------------------------------

bool CNNTPNewsSearchSet::GetNextServer(CNameEntry* entry)
{
    std::string name;
    if (!m_servers.GetNext(name))
        return false;
    if (entry)
        entry->name = name;
    return true;
}

bool CNNTPNewsSearchSet::AddServer(std::string& newName)
{
    auto server = std::make_unique<CNNTPNewsServer>();
    ServerDialogRequest request;
    request.server = server.get();
    request.set = this;
    if (RunDialog(request) != DialogResult::Ok)
        return false;
    if (!IsValidServerName(server->name) || m_servers.FindServer(server->name))
        return false;
    newName = server->name;
    m_servers.Append(std::move(server));
    m_servers.SaveServers();
    return true;
}

bool CNNTPNewsSearchSet::SearchesOfServerBusy(const CNNTPNewsServer* server)
{
    for (auto& [name, entry] : m_searches)
        if (entry.def->server == server && StateOf(entry) != kSearchStopped)
            return true;
    return false;
}

void CNNTPNewsSearchSet::ResaveSearchesOf(const CNNTPNewsServer* server)
{
    for (auto& [name, entry] : m_searches)
        if (entry.def->server == server)
            SaveSearch(entry.def.get());
}

void CNNTPNewsSearchSet::EditServerProperties(std::string& name)
{
    CNNTPNewsServer* server = m_servers.FindServer(name);
    if (!server)
        return;
    // The dialog edits a copy: a running search reads the record only when its run starts, and
    // a rename needs the searches idle.
    CNNTPNewsServer edited = *server;
    ServerDialogRequest request;
    request.server = &edited;
    request.set = this;
    if (RunDialog(request) != DialogResult::Ok)
        return;
    const std::string oldName = server->name;
    const bool renamed = edited.name != oldName;
    if (renamed) {
        CNNTPNewsServer* other = m_servers.FindServer(edited.name);
        if (!IsValidServerName(edited.name) || (other && other != server) || SearchesOfServerBusy(server)) {
            LogNNTPNewsEvent(kEventWarning, oldName,
                             "The server could not be renamed to " + FieldText(edited.name));
            return;
        }
    }
    if (!edited.password.empty()) {
        // A password typed in replaces one that could not be read.
        edited.passwordUnreadable = false;
        edited.storedPasswordBlob.clear();
    }
    *server = edited;
    if (renamed) {
        m_servers.DeleteServerKey(oldName);
        const std::string appDir = AppDirectory();
        std::rename(ServerGroupListPath(appDir, oldName).c_str(),
                    ServerGroupListPath(appDir, server->name).c_str());
        name = server->name;
    }
    m_servers.SaveServers();
    if (renamed)
        ResaveSearchesOf(server);
}

void CNNTPNewsSearchSet::RenameServer(const char* name, const char* newName)
{
    TryRenameServer(Str(name), Str(newName));
}

bool CNNTPNewsSearchSet::TryRenameServer(const std::string& name, const std::string& newName)
{
    CNNTPNewsServer* server = m_servers.FindServer(name);
    if (!server || !IsValidServerName(newName))
        return false;
    CNNTPNewsServer* other = m_servers.FindServer(newName);
    if (other && other != server)
        return false;
    if (SearchesOfServerBusy(server))
        return false;
    const std::string oldName = server->name;
    if (oldName == newName)
        return true;
    m_servers.DeleteServerKey(oldName);
    server->name = newName;
    m_servers.SaveServers();
    const std::string appDir = AppDirectory();
    // The list is the same server's: it moves with the name.
    std::rename(ServerGroupListPath(appDir, oldName).c_str(), ServerGroupListPath(appDir, newName).c_str());
    ResaveSearchesOf(server);
    return true;
}

void CNNTPNewsSearchSet::DeleteServer(const char* name)
{
    TryDeleteServer(Str(name));
}

bool CNNTPNewsSearchSet::TryDeleteServer(const std::string& name)
{
    CNNTPNewsServer* server = m_servers.FindServer(name);
    if (!server || SearchesOfServerBusy(server))
        return false;
    // Searches still naming the server leave the set as at a load without their server: their
    // keys and files stay, and they come back once a server of that name exists again.
    std::vector<std::string> orphans;
    for (auto& [searchName, entry] : m_searches)
        if (entry.def->server == server)
            orphans.push_back(searchName);
    for (const auto& searchName : orphans) {
        Entry* entry = FindEntry(searchName);
        ShutdownEntry(*entry);
        m_searches.erase(searchName);
        const std::string text = "Unable to find NNTP server for search: " + searchName;
        LogNNTPNewsEvent(kEventWarning, searchName, text);
        ShowMessage(text);
    }
    if (!orphans.empty())
        m_enumPosition = m_searches.end();
    const std::string serverName = server->name;
    m_servers.DeleteServerKey(serverName);
    ::unlink(ServerGroupListPath(AppDirectory(), serverName).c_str());
    m_servers.Remove(serverName);
    return true;
}

// ---- example -------------------------------------------------------------------------------------

void CNNTPNewsSearchSet::CreateExampleSearches()
{
    const char* const kName = "Example - MS Word Tables/Graphs";
    if (HasSearch(kName))
        return;
    auto def = std::make_unique<CNNTPNewsSearchDef>();
    std::string error;
    if (!CreateHistoryFiles(AppDirectory(), HistoryKind::NewsServer, def->historyBase, &error)) {
        LogNNTPNewsEvent(kEventError, kName, "History files could not be made: " + error);
        return;
    }
    def->name = kName;
    def->description = "This example searches a subset of groups on a specific NNTP server.";
    def->subjectWords = "table graph";
    def->subjectAny = true;
    for (const char* group : {"microsoft.public.word.applicationerrors", "microsoft.public.word.conversions",
                              "microsoft.public.word.docmanagement", "microsoft.public.word.drawing-graphics",
                              "microsoft.public.word.formattinglongdocs", "microsoft.public.word.pagelayout",
                              "microsoft.public.word.tables"})
        def->groups.Add(group);
    CNNTPNewsServer* server = m_servers.FindServer(kExampleServer);
    if (!server) {
        server = m_servers.Append(std::make_unique<CNNTPNewsServer>(kExampleServer));
        m_servers.SaveServers();
    }
    def->server = server;
    CNNTPNewsSearchDef* stored = def.get();
    m_searches[kName].def = std::move(def);
    m_enumPosition = m_searches.end();
    SaveSearch(stored); // also writes the group file
}
