#include "search/web/AVNewsSearchSet.h"

#include "platform/ProgramVersion.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/UrlCache.h"
#include "search/core/CoreServices.h"
#include "search/history/HistoryFiles.h"
#include "search/core/SearchHit.h"
#include "search/core/SearchName.h"
#include "search/core/DialogRunner.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSyntaxErrorText[] = "Your search contains a Syntax Error.  Please check your query for errors.";
const char kClearResultsQuestion[] = "Do you want to clear your current search results?";

std::string AppDir()
{
    ICoreServices* services = CoreServices();
    return services ? services->GetAppDirectory() : std::string();
}

std::string Str(const char* s)
{
    return s ? s : "";
}

std::string KeyPathOf(const std::string& name)
{
    return std::string(CAVNewsSearchSet::kKeyName) + "\\" + name;
}

qs::RegValue DwordValue(uint32_t v)
{
    qs::RegValue value;
    value.type = qs::RegType::Dword;
    for (int i = 0; i < 4; ++i)
        value.data.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return value;
}

qs::RegValue StringValue(const std::string& s)
{
    qs::RegValue value;
    value.type = qs::RegType::String;
    value.data = s.substr(0, s.find('\0'));
    return value;
}

// A stored base that holds an absolute path (an older install kept its cache elsewhere) is cut
// to begin at its last "Cache" component, which makes it relative to the home folder again. A
// base that begins with "Cache" stays. Both '\' and '/' separate components.
bool CutBaseAtCacheComponent(std::string& base)
{
    size_t found = std::string::npos;
    size_t start = 0;
    while (start <= base.size()) {
        size_t sep = base.find_first_of("\\/", start);
        size_t end = sep == std::string::npos ? base.size() : sep;
        if (start > 0 && base.compare(start, end - start, "Cache") == 0)
            found = start;
        if (sep == std::string::npos)
            break;
        start = sep + 1;
    }
    if (found == std::string::npos)
        return false;
    base.erase(0, found);
    return true;
}

bool CanOpenForReading(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

CAVNewsSearchSet::CAVNewsSearchSet(qs::SettingsStore& store, EngineFactory factory)
    : m_store(store), m_engineFactory(std::move(factory))
{
    std::string dir = AppDir() + "Cache/AVNews";
    struct stat st
    {
    };
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::mkdir((AppDir() + "Cache").c_str(), 0700);
        ::mkdir(dir.c_str(), 0700);
    }
    LoadSearches();
}

CAVNewsSearchSet::~CAVNewsSearchSet()
{
    // Every worker is joined before any definition or engine goes away.
    for (auto& [name, entry] : m_searches)
        ShutdownEntry(entry);
    m_searches.clear();
}

// ---- helpers ---------------------------------------------------------------------------------

template <class Fn> void CAVNewsSearchSet::WithRunLock(CAVNewsSearchDef& def, Fn&& fn)
{
    if (def.engine) {
        std::lock_guard<std::mutex> guard(def.engine->RunLock());
        fn();
    } else {
        fn();
    }
}

CAVNewsSearchDef CAVNewsSearchSet::Snapshot(const CAVNewsSearchDef& def)
{
    if (def.engine) {
        std::lock_guard<std::mutex> guard(def.engine->RunLock());
        return def;
    }
    return def;
}

CAVNewsSearchSet::Entry* CAVNewsSearchSet::FindEntry(const std::string& name)
{
    auto it = m_searches.find(name);
    return it == m_searches.end() ? nullptr : &it->second;
}

CAVNewsSearchDef* CAVNewsSearchSet::FindSearch(const std::string& name)
{
    Entry* entry = FindEntry(name);
    return entry ? entry->def.get() : nullptr;
}

IAVSearchEngine* CAVNewsSearchSet::EnsureEngine(Entry& entry)
{
    if (entry.engine)
        return entry.engine.get();
    if (!m_engineFactory)
        return nullptr;
    std::unique_ptr<IAVSearchEngine> engine = m_engineFactory(*this, *entry.def);
    if (!engine) {
        entry.def->engine = nullptr;
        return nullptr;
    }
    entry.def->engine = engine.get();
    entry.engine = std::move(engine);
    return entry.engine.get();
}

IAVSearchEngine* CAVNewsSearchSet::CreateEngineWindow(const std::string& name)
{
    Entry* entry = FindEntry(name);
    return entry ? EnsureEngine(*entry) : nullptr;
}

int CAVNewsSearchSet::StateOf(Entry& entry)
{
    if (entry.engine) {
        std::lock_guard<std::mutex> guard(entry.engine->RunLock());
        CAVNewsSearchDef* running = entry.engine->RunningDefinition();
        return running ? running->state : entry.def->state;
    }
    return entry.def->state;
}

void CAVNewsSearchSet::ShutdownEntry(Entry& entry)
{
    // A hit read may still hold the engine's file lock.
    WaitForHitReads();
    if (entry.engine)
        entry.engine->Shutdown();
}

void CAVNewsSearchSet::CollectRetiredDefinitions()
{
    for (auto& [name, entry] : m_searches) {
        if (entry.retired.empty())
            continue;
        CAVNewsSearchDef* running = nullptr;
        CAVNewsSearchDef* pending = nullptr;
        if (entry.engine) {
            std::lock_guard<std::mutex> guard(entry.engine->RunLock());
            running = entry.engine->RunningDefinition();
            pending = entry.engine->PendingDefinition();
        }
        std::erase_if(entry.retired, [&](const std::unique_ptr<CAVNewsSearchDef>& d) {
            return d.get() != running && d.get() != pending;
        });
    }
}

void CAVNewsSearchSet::DeleteHistoryFiles(const std::string& base, std::mutex* fileLock)
{
    if (base.empty())
        return;
    HistoryRef ref;
    ref.appDir = AppDir();
    ref.base = base;
    std::unique_lock<std::mutex> guard;
    if (fileLock)
        guard = std::unique_lock<std::mutex>(*fileLock);
    for (const char* ext : {".hst", ".tmp", ".bak"})
        ::unlink(ref.PathOf(ext).c_str());
}

void CAVNewsSearchSet::LogAVNewsEvent(int type, const std::string& searchName, const std::string& text)
{
    if (ICoreServices* services = CoreServices())
        services->LogEvent(type, ("AltaVista News: " + searchName).c_str(), text.c_str());
}

HistoryRef CAVNewsSearchSet::MakeHistoryRef(Entry& entry, const std::string& name)
{
    HistoryRef ref;
    ref.appDir = AppDir();
    ref.base = Snapshot(*entry.def).historyBase;
    ref.fileLock = entry.engine ? &entry.engine->FileLock() : nullptr;
    ref.eventSource = HistoryEventSource(HistoryKind::AltaVista, name);
    return ref;
}

void CAVNewsSearchSet::FillInfo(Entry& entry, CSearchInfo* info)
{
    SearchRunSnapshot run;
    CAVNewsSearchDef def;
    {
        std::unique_lock<std::mutex> guard;
        if (entry.engine)
            guard = std::unique_lock<std::mutex>(entry.engine->RunLock());
        CAVNewsSearchDef* running = entry.engine ? entry.engine->RunningDefinition() : nullptr;
        if (!running)
            running = entry.def.get();
        run.state = running->state;
        run.status = running->status;
        run.hitCount = static_cast<int>(running->hitCount);
        def = *entry.def;
    }
    SearchInfoFields fields;
    fields.newResults = def.newResults != 0;
    fields.name = def.name;
    fields.description = def.description;
    fields.schedule =
        FormatScheduleText(def.autoSearch != 0, static_cast<int>(def.interval),
                           static_cast<int>(def.intervalUnit), def.mailOutput != 0, def.mailAddresses);
    fields.query = FormatAVQueryText(static_cast<int>(def.queryType), def.keywords, def.query);
    FillSearchInfo(info, run, fields);
}

void CAVNewsSearchSet::GetEngineInfo(CEngineInfo* info)
{
    if (!info)
        return;
    info->kindName = kKindName;
    info->version = qs::kProgramVersion;
}

int CAVNewsSearchSet::BeginSearchEnum()
{
    m_enumPosition = m_searches.begin();
    m_enumerating = !m_searches.empty();
    return m_enumerating ? 1 : 0;
}

bool CAVNewsSearchSet::GetNextSearchInfo(CSearchInfo* info)
{
    if (!m_enumerating || m_enumPosition == m_searches.end() || !info) {
        m_enumerating = false;
        return false;
    }
    FillInfo(m_enumPosition->second, info);
    ++m_enumPosition;
    return true;
}

bool CAVNewsSearchSet::GetSearchInfo(const char* name, CSearchInfo* info)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry || !info)
        return false;
    FillInfo(*entry, info);
    return true;
}

// ---- store -----------------------------------------------------------------------------------

bool CAVNewsSearchSet::SaveSearch(CAVNewsSearchDef* def)
{
    if (!def)
        return false;
    return SaveSearchSnapshot(Snapshot(*def));
}

bool CAVNewsSearchSet::SaveSearchSnapshot(const CAVNewsSearchDef& def)
{
    if (!IsValidSearchName(def.name)) {
        LogAVNewsEvent(1, def.name,
                       "Unable to save the search settings: the name cannot name a settings key");
        return false;
    }
    const std::string path = KeyPathOf(def.name);
    bool ok;
    {
        // One transaction: a crash or a failed write never leaves half a search stored.
        qs::SettingsStore::Transaction tx(m_store);
        ok = m_store.CreateKey(path);
        size_t count = 0;
        const AVStoredValue* values = AVStoredValues(&count);
        for (size_t i = 0; ok && i < count; ++i) {
            const AVStoredValue& v = values[i];
            if (v.kind == AVValueKind::String)
                ok = m_store.SetValue(path, v.name, StringValue(def.*v.text));
            else if (v.kind == AVValueKind::Flag)
                ok = m_store.SetValue(path, v.name, DwordValue(def.*v.number ? 1u : 0u));
            else
                ok = m_store.SetValue(path, v.name, DwordValue(def.*v.number));
        }
        ok = ok && tx.Commit();
    }
    if (!ok)
        LogAVNewsEvent(1, def.name, "Unable to save the search settings: " + m_store.LastError());
    return ok;
}

bool CAVNewsSearchSet::DeleteSearchKey(const CAVNewsSearchDef& def)
{
    if (!IsValidSearchName(def.name))
        return false;
    return m_store.DeleteKey(KeyPathOf(def.name));
}

void CAVNewsSearchSet::LoadSearches()
{
    if (!m_store.KeyExists(kKeyName))
        return;
    const std::string appDir = AppDir();
    for (const std::string& name : m_store.EnumSubkeys(kKeyName)) {
        std::optional<qs::RegKey> key = qs::OpenRegKey(m_store, KeyPathOf(name), false);
        if (!key)
            continue;
        auto def = std::make_unique<CAVNewsSearchDef>();
        def->name = name;
        ReadAVSearchValues(*key, *def);

        if (def->historyBase.empty()) {
            std::string error;
            if (CreateAVHistoryFiles(def->historyBase, &error)) {
                def->hitCount = 0;
                qs::WriteRegString(*key, "SearchHistoryFile", def->historyBase);
                qs::WriteRegDword(*key, "SearchHitCount", 0);
            } else {
                LogAVNewsEvent(1, name, "Unable to create the history files: " + error);
            }
        } else {
            if (CutBaseAtCacheComponent(def->historyBase))
                qs::WriteRegString(*key, "SearchHistoryFile", def->historyBase);
            HistoryRef ref;
            ref.appDir = appDir;
            ref.base = def->historyBase;
            if (!CanOpenForReading(ref.PathOf(".hst"))) {
                std::string error;
                if (!CreateAVHistoryFiles(def->historyBase, &error))
                    LogAVNewsEvent(1, name, "Unable to create the history files: " + error);
                def->hitCount = 0;
                qs::WriteRegDword(*key, "SearchHitCount", 0);
                qs::WriteRegString(*key, "SearchHistoryFile", def->historyBase);
            }
        }
        if (!def->historyBase.empty()) {
            const HistoryRef ref{appDir, def->historyBase, nullptr,
                                 HistoryEventSource(HistoryKind::AltaVista, name)};
            if (unsigned recovered = RecoverHistoryAtLoad(ref, def->maxHits)) {
                def->hitCount = static_cast<uint32_t>(
                    std::min<uint64_t>(uint64_t{def->hitCount} + recovered, def->maxHits));
                def->newResults = 1;
            }
        }
        Entry entry;
        entry.def = std::move(def);
        m_searches[name] = std::move(entry);
    }
}

// ---- making and editing searches ---------------------------------------------------------------

bool CAVNewsSearchSet::EndSheetOnNewDefinition(std::unique_ptr<CAVNewsSearchDef> def, std::string& newName)
{
    const std::string name = CapSearchName(def->name);
    if (!IsValidSearchName(name) || HasSearch(name)) {
        if (!def->name.empty())
            LogAVNewsEvent(2, def->name, "The search was not created: its name is not usable");
        DeleteHistoryFiles(def->historyBase, nullptr);
        return false;
    }
    def->name = name;
    if (def->historyBase.empty()) {
        std::string error;
        if (!CreateAVHistoryFiles(def->historyBase, &error)) {
            LogAVNewsEvent(1, name, "The search was not created: " + error);
            return false;
        }
    }
    CAVNewsSearchDef* stored = def.get();
    m_searches[name].def = std::move(def);
    SaveSearch(stored);
    newName = name;
    return true;
}

bool CAVNewsSearchSet::CreateSearch(std::string& newName)
{
    auto def = std::make_unique<CAVNewsSearchDef>();
    AVSearchSheetRequest request(DialogKind::SearchCreate, def.get(), this);
    if (RunDialog(request) == DialogResult::Ok)
        return EndSheetOnNewDefinition(std::move(def), newName);
    // The General page may have made history files for the name it accepted.
    DeleteHistoryFiles(def->historyBase, nullptr);
    return false;
}

bool CAVNewsSearchSet::CreateSearchWithWizard(std::string& newName)
{
    auto def = std::make_unique<CAVNewsSearchDef>();
    AVSearchSheetRequest request(DialogKind::SearchWizard, def.get(), this);
    if (RunDialog(request) != DialogResult::Finish) {
        DeleteHistoryFiles(def->historyBase, nullptr);
        return false;
    }
    if (!EndSheetOnNewDefinition(std::move(def), newName))
        return false;
    if (request.startNow)
        StartSearch(newName.c_str());
    return true;
}

void CAVNewsSearchSet::EditSearchProperties(const char* name)
{
    TryEditSearchProperties(Str(name));
}

bool CAVNewsSearchSet::TryEditSearchProperties(const std::string& name)
{
    Entry* entry = FindEntry(name);
    if (!entry)
        return false;
    const CAVNewsSearchDef before = Snapshot(*entry->def);
    auto copy = std::make_unique<CAVNewsSearchDef>(before);

    AVSearchSheetRequest request(DialogKind::SearchProperties, copy.get(), this);
    if (RunDialog(request) != DialogResult::Ok) {
        if (copy->historyBase != before.historyBase)
            DeleteHistoryFiles(copy->historyBase, nullptr);
        return false;
    }
    copy->name = name; // the name is not edited here (rename is its own command)
    ClampAVSearchNumbers(*copy);

    // The table now holds the copy; the old definition lives on while an engine still runs with it.
    std::unique_ptr<CAVNewsSearchDef> old = std::move(entry->def);
    entry->def = std::move(copy);
    CAVNewsSearchDef* edited = entry->def.get();

    if (SearchCriteriaChanged(before, *edited)) {
        edited->lastSearchTime = 0; // the next run covers the full number of days
        if (edited->hitCount > 0 && qs::ShowPrompt(kClearResultsQuestion, qs::PromptButtons::YesNo,
                                                   qs::PromptIcon::Question) == qs::PromptAnswer::Yes)
            ClearSearchResults(name.c_str());
    }
    if (before.autoSearch && !edited->autoSearch && IsSearchStarted(name.c_str()))
        StopSearch(name.c_str());

    entry = FindEntry(name);
    if (old->engine) {
        IAVSearchEngine* engine = old->engine;
        entry->retired.push_back(std::move(old));
        edited->engine = engine;
        engine->ApplyEditedSearch(edited);
        CollectRetiredDefinitions();
    }
    SaveSearch(edited);
    return true;
}

void CAVNewsSearchSet::RenameSearch(const char* name, const char* newName)
{
    TryRenameSearch(Str(name), Str(newName));
}

bool CAVNewsSearchSet::TryRenameSearch(const std::string& name, const std::string& newName)
{
    Entry* entry = FindEntry(name);
    const std::string target = CapSearchName(newName);
    if (!entry || !IsValidSearchName(target) || target == name || HasSearch(target))
        return false;
    // A started or stopping search has a worker that may save under the old key.
    if (StateOf(*entry) != 0)
        return false;

    CAVNewsSearchDef renamed = Snapshot(*entry->def);
    renamed.name = target;
    // The new key is complete before the old one goes, so a failure loses nothing.
    if (!SaveSearchSnapshot(renamed))
        return false;
    if (!m_store.DeleteKey(KeyPathOf(name)))
        LogAVNewsEvent(2, target, "The settings key of the old name could not be deleted");

    WithRunLock(*entry->def, [&] { entry->def->name = target; });
    auto node = m_searches.extract(name);
    node.key() = target;
    m_searches.insert(std::move(node));
    return true;
}

void CAVNewsSearchSet::CopySearch(const char* name, const char* newName)
{
    TryCopySearch(Str(name), Str(newName));
}

bool CAVNewsSearchSet::TryCopySearch(const std::string& name, const std::string& newName)
{
    Entry* entry = FindEntry(name);
    const std::string target = CapSearchName(newName);
    if (!entry || !IsValidSearchName(target) || HasSearch(target))
        return false;

    auto def = std::make_unique<CAVNewsSearchDef>(Snapshot(*entry->def));
    def->name = target;
    def->engine = nullptr;
    def->historyBase.clear();
    std::string error;
    if (!CreateAVHistoryFiles(def->historyBase, &error)) {
        LogAVNewsEvent(1, target, "The search was not copied: " + error);
        return false;
    }
    def->hitCount = 0;
    def->lastSearchTime = 0;
    def->status = "Search Stopped";
    def->state = 0;
    CAVNewsSearchDef* stored = def.get();
    m_searches[target].def = std::move(def);
    SaveSearch(stored);
    return true;
}

void CAVNewsSearchSet::DeleteSearch(const char* name)
{
    TryDeleteSearch(Str(name));
}

bool CAVNewsSearchSet::TryDeleteSearch(const std::string& name)
{
    auto it = m_searches.find(name);
    if (it == m_searches.end())
        return false;
    // No worker may still write the files or the key once they are gone.
    ShutdownEntry(it->second);
    auto node = m_searches.extract(it);
    Entry& entry = node.mapped();
    const CAVNewsSearchDef def = Snapshot(*entry.def);
    DeleteSearchKey(def);
    DeleteHistoryFiles(def.historyBase, entry.engine ? &entry.engine->FileLock() : nullptr);
    return true; // the node's destruction frees the engine, then the definitions
}

void CAVNewsSearchSet::CreateExampleSearches()
{
    struct Example
    {
        const char* name;
        const char* description;
        const char* query;
        const char* words;
        uint32_t focus;
        bool newsgroupFilter;
        uint32_t wildcard;
    };
    const Example examples[] = {
        {"Example - Cajun Cooking", "This example shows a broad search filtered by newsgroup.",
         "cajun AND (cooking OR recipies)", "cajun cooking recipies", 3, true, 0},
        {"Example - Digital Cameras", "This example shows a narrow search using wildcards.",
         "digital* NEAR camera* NEAR price*", "digital camera price", 6, false, 1},
    };
    for (const Example& e : examples) {
        if (HasSearch(e.name))
            continue; // a search of that name is the user's now
        auto def = std::make_unique<CAVNewsSearchDef>();
        def->name = e.name;
        def->description = e.description;
        def->query = e.query;
        def->ranking = e.words;
        def->keywords = e.words;
        def->focusLevel = e.focus;
        def->days = 21;
        def->wildcard = e.wildcard;
        if (e.newsgroupFilter) {
            def->newsgroupsFilterOn = 1;
            def->newsgroupsInclude = 1;
            def->newsgroups = "food";
        }
        std::string error;
        if (!CreateAVHistoryFiles(def->historyBase, &error)) {
            LogAVNewsEvent(1, e.name, "Unable to create the history files: " + error);
            continue;
        }
        CAVNewsSearchDef* stored = def.get();
        m_searches[e.name].def = std::move(def);
        SaveSearch(stored);
    }
}

void CAVNewsSearchSet::EditServerProperties(std::string&)
{
    EngineDialogRequest request;
    request.set = this;
    RunDialog(request);
}

// ---- running -------------------------------------------------------------------------------------

bool CAVNewsSearchSet::StartSearch(const char* cname)
{
    const std::string name = Str(cname);
    Entry* entry = FindEntry(name);
    IAVSearchEngine* engine = entry ? EnsureEngine(*entry) : nullptr;
    if (!engine)
        return false;
    engine->StartSearch();
    return true;
}

bool CAVNewsSearchSet::StopSearch(const char* cname)
{
    const std::string name = Str(cname);
    Entry* entry = FindEntry(name);
    IAVSearchEngine* engine = entry ? EnsureEngine(*entry) : nullptr;
    if (!engine)
        return false;
    engine->StopSearch();
    return true;
}

void CAVNewsSearchSet::StartAllAutoSearches()
{
    for (auto& [name, entry] : m_searches)
        if (entry.def->autoSearch && StateOf(entry) == 0)
            StartSearch(name.c_str());
}

void CAVNewsSearchSet::StartAllSearches()
{
    for (auto& [name, entry] : m_searches)
        if (StateOf(entry) == 0)
            StartSearch(name.c_str());
}

void CAVNewsSearchSet::StopAllSearches()
{
    for (auto& [name, entry] : m_searches) {
        int state = StateOf(entry);
        if (state == 1 || state == 2)
            StopSearch(name.c_str());
    }
}

bool CAVNewsSearchSet::IsSearchStarted(const char* cname)
{
    const std::string name = Str(cname);
    Entry* entry = FindEntry(name);
    if (!entry)
        return false;
    int state = StateOf(*entry);
    return state == 1 || state == 2;
}

bool CAVNewsSearchSet::IsAutoSearchEnabled(const char* cname)
{
    const std::string name = Str(cname);
    Entry* entry = FindEntry(name);
    return entry && entry->def->autoSearch != 0;
}

int CAVNewsSearchSet::GetHitCount(const char* cname)
{
    const std::string name = Str(cname);
    Entry* entry = FindEntry(name);
    if (!entry)
        return 0;
    if (entry->engine) {
        std::lock_guard<std::mutex> guard(entry->engine->RunLock());
        if (CAVNewsSearchDef* running = entry->engine->RunningDefinition())
            return static_cast<int>(running->hitCount);
    }
    return static_cast<int>(entry->def->hitCount);
}

// ---- hits -----------------------------------------------------------------------------------------

void CAVNewsSearchSet::OpenHitList(const char* name, int sortOrder, bool withUrl, bool includeRead)
{
    ReadOpenHitList(name, sortOrder, withUrl, includeRead);
}

HitListJob CAVNewsSearchSet::BeginHitListRead(const char* cname, int sortOrder, bool withUrl,
                                              bool includeRead)
{
    Entry* entry = FindEntry(Str(cname));
    if (!entry)
        return {};
    CAVNewsSearchDef* def = entry->def.get();

    // The running definition is where a worker records what it found.
    auto live = [&]() -> CAVNewsSearchDef* {
        CAVNewsSearchDef* running = entry->engine ? entry->engine->RunningDefinition() : nullptr;
        return running ? running : def;
    };
    bool syntaxError = false;
    bool newResults = false;
    WithRunLock(*def, [&] {
        syntaxError = live()->syntaxError || def->syntaxError;
        newResults = live()->newResults || def->newResults;
    });

    if (syntaxError) {
        // Shown once: the flag is cleared and stored right after.
        qs::ShowPrompt(kSyntaxErrorText, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
        CAVNewsSearchDef snapshot;
        WithRunLock(*def, [&] {
            live()->syntaxError = 0;
            def->syntaxError = 0;
            snapshot = *def;
        });
        SaveSearchSnapshot(snapshot);
    }
    if (newResults) {
        if (ICoreServices* services = CoreServices())
            services->SetNewHitsIcon(false);
        CAVNewsSearchDef snapshot;
        WithRunLock(*def, [&] {
            live()->newResults = 0;
            def->newResults = 0;
            snapshot = *def;
        });
        SaveSearchSnapshot(snapshot);
    }

    const CAVNewsSearchDef current = Snapshot(*def);
    HistoryRef ref;
    ref.appDir = AppDir();
    ref.base = current.historyBase;
    std::mutex* fileLock = entry->engine ? &entry->engine->FileLock() : nullptr;
    HitListJob job;
    job.read = [path = ref.PathOf(".hst"), fileLock, sortOrder, withUrl, includeRead,
                token = HitReadToken()] {
        return ReadHitList(path, fileLock, sortOrder, withUrl, includeRead);
    };
    job.finish = [this, alive = Lifetime(), name = std::string(Str(cname))](long lineCount) {
        if (alive.expired() || lineCount < 0)
            return;
        Entry* found = FindEntry(name);
        if (!found)
            return;
        CAVNewsSearchDef* def = found->def.get();
        CAVNewsSearchDef* running = found->engine ? found->engine->RunningDefinition() : nullptr;
        bool changed = false;
        CAVNewsSearchDef snapshot;
        WithRunLock(*def, [&] {
            changed = def->hitCount != static_cast<uint32_t>(lineCount);
            if (running)
                running->hitCount = static_cast<uint32_t>(lineCount);
            def->hitCount = static_cast<uint32_t>(lineCount);
            snapshot = *def;
        });
        if (changed)
            SaveSearchSnapshot(snapshot);
    };
    return job;
}

CSearchHit* CAVNewsSearchSet::GetNextHit(const char* name)
{
    return NextOpenHit(name);
}

bool CAVNewsSearchSet::GetHitUrl(const char* key, std::string& url)
{
    const std::string selected = m_selectedSearch ? m_selectedSearch() : std::string();
    Entry* entry = FindEntry(selected);
    if (!entry)
        return false;
    return FindHitUrl(MakeHistoryRef(*entry, selected), Str(key), url);
}

bool CAVNewsSearchSet::MarkAllHits(const char* name, int flags)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return false;
    return ::MarkAllHits(MakeHistoryRef(*entry, name), flags);
}

bool CAVNewsSearchSet::MarkHit(const char* name, const char* key, int flags)
{
    Entry* entry = FindEntry(Str(name));
    if (!entry)
        return false;
    return ::MarkHit(MakeHistoryRef(*entry, name), Str(key), flags);
}

void CAVNewsSearchSet::ClearSearchResults(const char* cname)
{
    const std::string name = Str(cname);
    Entry* entry = FindEntry(name);
    IAVSearchEngine* engine = entry ? EnsureEngine(*entry) : nullptr;
    if (!engine)
        return;
    ICoreServices* services = CoreServices();
    if (services && services->IsPersistentCache()) {
        qs::CUrlCache cache(qs::CUrlCache::FolderFor(AppDir()));
        PurgeCachedArticles(MakeHistoryRef(*entry, name), HistoryKind::AltaVista,
                            [this, &cache](const std::string& cacheName) {
                                if (m_deleteCacheEntry)
                                    m_deleteCacheEntry(cacheName);
                                else
                                    cache.DeleteEntry(cacheName); // a missing entry is no failure
                            });
    }
    engine->RequestClearHistory();
    NotifySearchStatusChanged(name.c_str());
    NotifySearchResultsChanged(name.c_str());
    LogAVNewsEvent(3, name, "Search History Cleared");
}
