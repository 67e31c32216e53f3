#include "search/sets/SearchSet.h"

#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <unistd.h>
#include <utility>

namespace search_sets {

std::string AppDirectory()
{
    if (ICoreServices* services = CoreServices())
        return services->GetAppDirectory();
    return qs::HomeDirectory();
}

uint64_t NextSaveSequence()
{
    static std::atomic<uint64_t> sequence{0};
    return ++sequence;
}

void LogSearchEvent(HistoryKind kind, int type, const std::string& searchName, const std::string& text)
{
    if (ICoreServices* services = CoreServices())
        services->LogEvent(type, HistoryEventSource(kind, searchName).c_str(), text.c_str());
}

void RemoveSearchFiles(const std::string& appDir, const std::string& base, const char* ownFile)
{
    if (base.empty())
        return;
    HistoryRef ref;
    ref.appDir = appDir;
    ref.base = base;
    for (const char* ext : {".hst", ".tmp", ".bak", ownFile})
        if (ext)
            ::unlink(ref.PathOf(ext).c_str());
}

bool AcceptSave(const std::map<std::string, uint64_t>& newest, const std::string& base, uint64_t sequence)
{
    const auto stored = newest.find(base);
    return base.empty() || sequence == 0 || stored == newest.end() || sequence >= stored->second;
}

void NoteSaved(std::map<std::string, uint64_t>& newest, const std::string& base, uint64_t sequence)
{
    if (base.empty())
        return;
    uint64_t& stored = newest[base];
    stored = std::max(stored, sequence);
}

std::shared_ptr<qs::CPostTarget> UiThreadTarget()
{
    return qs::CPostTarget::For(QCoreApplication::instance());
}

namespace {

// A spell of refused saves of searches into one store: from the first refusal after a save that
// went through to the next one that goes through. Its number changes when it ends.
struct RefusalSpell
{
    uint64_t number = 0;
    bool told = false;
};
std::mutex g_spellMutex;
std::map<std::string, RefusalSpell> g_spells; // by the store's path

} // namespace

void TellRefusedSearchSave(const std::string& storePath, const std::string& text,
                           const std::shared_ptr<qs::CPostTarget>& uiThread)
{
    uint64_t number;
    {
        std::lock_guard<std::mutex> guard(g_spellMutex);
        RefusalSpell& spell = g_spells[storePath];
        if (std::exchange(spell.told, true))
            return;
        number = spell.number;
    }
    auto tell = [storePath, text, number] {
        {
            std::lock_guard<std::mutex> guard(g_spellMutex);
            if (g_spells[storePath].number != number)
                return; // the kept saves went through meanwhile, or closing told of them
        }
        qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        tell();
    else if (uiThread)
        uiThread->Post(std::move(tell));
}

void NoteSearchSavesWent(const std::string& storePath)
{
    std::lock_guard<std::mutex> guard(g_spellMutex);
    const auto spell = g_spells.find(storePath);
    if (spell != g_spells.end() && spell->second.told) {
        ++spell->second.number;
        spell->second.told = false;
    }
}

void NoteSearchSavesToldAtClosing(const std::string& storePath)
{
    std::lock_guard<std::mutex> guard(g_spellMutex);
    RefusalSpell& spell = g_spells[storePath];
    ++spell.number;
    spell.told = true;
}

bool RepairHistoryBase(HistoryKind kind, const std::string& cacheFolder, const std::string& searchName,
                       std::string& base)
{
    const std::string stored = base;
    std::replace(base.begin(), base.end(), '\\', '/');
    // An older install kept its cache elsewhere and stored the whole path: its last component
    // named "Cache" begins the part relative to the home folder.
    size_t cut = std::string::npos;
    for (size_t start = base.find('/'); start != std::string::npos; start = base.find('/', start + 1))
        if (base.compare(start + 1, std::string::npos, "Cache") == 0 ||
            base.compare(start + 1, 6, "Cache/") == 0)
            cut = start + 1;
    if (cut != std::string::npos)
        base.erase(0, cut);
    // The runs write, the load recovers and Delete removes the files it names: they must lie in
    // the kind's folder of the home.
    const std::string folder = cacheFolder + "/";
    if (!base.empty() &&
        (base.compare(0, folder.size(), folder) != 0 || base.find("..") != std::string::npos)) {
        LogSearchEvent(kind, CEventLog::Warning, searchName, "History file name outside the cache replaced");
        base.clear();
    }
    return base != stored && !base.empty();
}

void CountCheckedHistory(CSearchDefinition& def, bool madeEmpty, long recovered)
{
    if (madeEmpty) {
        def.hitCount = 0;
    } else if (recovered > 0) {
        def.hitCount = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t{def.hitCount} + static_cast<uint64_t>(recovered), def.maxHits));
        def.newResults = 1;
    }
}

} // namespace search_sets
