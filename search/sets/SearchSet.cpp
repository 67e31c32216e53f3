#include "search/sets/SearchSet.h"

#include "platform/AppPaths.h"

#include <atomic>
#include <unistd.h>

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

bool AcceptSave(std::map<std::string, uint64_t>& newest, const std::string& base, uint64_t sequence)
{
    if (base.empty())
        return true;
    uint64_t& stored = newest[base];
    if (sequence != 0 && sequence < stored)
        return false;
    stored = std::max(stored, sequence);
    return true;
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
