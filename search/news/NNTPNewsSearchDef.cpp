#include "search/news/NNTPNewsSearchDef.h"

#include "search/news/NNTPNewsServer.h"

std::string CNNTPNewsSearchDef::ServerName() const
{
    return server ? server->name : std::string();
}

bool SearchCriteriaChanged(const CNNTPNewsSearchDef& oldDef, const CNNTPNewsSearchDef& newDef)
{
    return oldDef.server != newDef.server || oldDef.maxHits != newDef.maxHits ||
           !oldDef.groups.HasSameGroups(newDef.groups) || oldDef.subjectWords != newDef.subjectWords ||
           oldDef.subjectAny != newDef.subjectAny || oldDef.subjectNoCase != newDef.subjectNoCase ||
           oldDef.fromWords != newDef.fromWords || oldDef.fromAny != newDef.fromAny ||
           oldDef.fromNoCase != newDef.fromNoCase;
}
