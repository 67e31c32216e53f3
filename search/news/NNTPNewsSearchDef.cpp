/*
 * Lists the stored values of a news-server search in their load and save order, and decides
 * whether an edit touched anything that changes what a run finds. The table begins with the rows
 * every search kind shares, then adds the subject and from words with their flags.
 */
#include "search/news/NNTPNewsSearchDef.h"

#include "search/news/NNTPNewsServer.h"

#include <iterator>

namespace {

using D = CNNTPNewsSearchDef;
using R = SearchValueRows<D>;

const qs::ValueField<D> kValues[] = {
    R::description, R::mailAddresses, R::historyBase, R::maxHits, R::hitCount, R::interval,
    R::intervalUnit, R::autoSearch, R::mailOutput, R::mailNotification, R::newResults, R::mailMaxHits,
    qs::TextValue<D>("SearchSubjectInclude", &D::subjectWords),
    qs::FlagValue<D, bool>("SearchSubjectIncludeAny", &D::subjectAny),
    qs::FlagValue<D, bool>("SearchSubjectIncludeNoCase", &D::subjectNoCase),
    qs::TextValue<D>("SearchFromInclude", &D::fromWords),
    qs::FlagValue<D, bool>("SearchFromIncludeAny", &D::fromAny),
    qs::FlagValue<D, bool>("SearchFromIncludeNoCase", &D::fromNoCase),
};
// Twelve shared rows plus six own rows; adding or dropping a row without changing this count stops
// the build.
static_assert(std::size(kValues) == 18);

} // namespace

qs::ValueTable<CNNTPNewsSearchDef> NNTPSearchValues()
{
    return kValues;
}

std::string CNNTPNewsSearchDef::ServerName() const
{
    // A search whose server could not be found yields an empty name.
    return server ? server->name : std::string();
}

bool SearchCriteriaChanged(const CNNTPNewsSearchDef& oldDef, const CNNTPNewsSearchDef& newDef)
{
    // Servers are compared as record pointers, so renaming the same record is no change, while a
    // different record with an equal name is.
    return oldDef.server != newDef.server || oldDef.maxHits != newDef.maxHits ||
           !oldDef.groups.HasSameGroups(newDef.groups) || oldDef.subjectWords != newDef.subjectWords ||
           oldDef.subjectAny != newDef.subjectAny || oldDef.subjectNoCase != newDef.subjectNoCase ||
           oldDef.fromWords != newDef.fromWords || oldDef.fromAny != newDef.fromAny ||
           oldDef.fromNoCase != newDef.fromNoCase;
}
