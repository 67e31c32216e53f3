#include "search/web/AVNewsSearchDef.h"

#include "platform/SettingsStore.h"

#include <algorithm>

namespace {

using D = CAVNewsSearchDef;
using K = AVValueKind;

constexpr AVStoredValue S(const char* n, std::string D::*m)
{
    return {n, K::String, m, nullptr};
}
constexpr AVStoredValue N(const char* n, uint32_t D::*m)
{
    return {n, K::Number, nullptr, m};
}
constexpr AVStoredValue F(const char* n, uint32_t D::*m)
{
    return {n, K::Flag, nullptr, m};
}

const AVStoredValue kValues[] = {
    S("SearchDescription", &D::description),
    S("SearchMailAddr", &D::mailAddresses),
    S("SearchHistoryFile", &D::historyBase),
    N("SearchInterval", &D::interval),
    N("SearchIntUnits", &D::intervalUnit),
    N("SearchHitCount", &D::hitCount),
    N("SearchMaxHits", &D::maxHits),
    N("SearchMaxDays", &D::days),
    N("SearchThreshold", &D::threshold),
    N("LastSearchTime", &D::lastSearchTime),
    F("AutoSearch", &D::autoSearch),
    F("SearchOutputMail", &D::mailOutput),
    N("MailNotification", &D::mailNotification),
    F("SearchNewResults", &D::newResults),
    F("SearchSyntaxError", &D::syntaxError),
    N("MailMaxHits", &D::mailMaxHits),
    N("SearchQueryType", &D::queryType),
    S("SearchQuery", &D::query),
    S("SearchSubQuery", &D::ranking),
    S("SearchSimpleKeywords", &D::keywords),
    N("SearchSimpleFocusLevel", &D::focusLevel),
    F("SearchSimpleIgnoreCase", &D::ignoreCase),
    F("SearchSimpleWildcard", &D::wildcard),
    F("SearchFilterNewsgroupsEnable", &D::newsgroupsFilterOn),
    F("SearchFilterNewsgroupsInclude", &D::newsgroupsInclude),
    S("SearchFilterNewsgroups", &D::newsgroups),
    F("SearchFilterKeywordsEnable", &D::keywordsFilterOn),
    F("SearchFilterKeywordsAny", &D::keywordsAny),
    S("SearchFilterKeywords", &D::excludedKeywords),
    F("SearchFilterSubjectEnable", &D::subjectFilterOn),
    F("SearchFilterSubjectAny", &D::subjectAny),
    S("SearchFilterSubject", &D::excludedSubjectWords),
    F("SearchFilterFromEnable", &D::fromFilterOn),
    F("SearchFilterFromAny", &D::fromAny),
    S("SearchFilterFrom", &D::excludedAuthors),
};
static_assert(std::size(kValues) == 35);

} // namespace

const AVStoredValue* AVStoredValues(size_t* count)
{
    if (count)
        *count = std::size(kValues);
    return kValues;
}

void ReadAVSearchValues(const qs::RegKey& key, CAVNewsSearchDef& def)
{
    for (const AVStoredValue& v : kValues) {
        if (v.kind == K::String) {
            std::string current = def.*v.text;
            qs::ReadRegString(key, v.name, current.c_str(), def.*v.text);
        } else {
            def.*v.number = qs::ReadRegDword(key, v.name, def.*v.number); // flags as stored
        }
    }
    ClampAVSearchNumbers(def);
}

void WriteAVSearchValues(const qs::RegKey& key, const CAVNewsSearchDef& def)
{
    for (const AVStoredValue& v : kValues) {
        if (v.kind == K::String)
            qs::WriteRegString(key, v.name, def.*v.text);
        else if (v.kind == K::Flag)
            qs::WriteRegDword(key, v.name, def.*v.number ? 1u : 0u);
        else
            qs::WriteRegDword(key, v.name, def.*v.number);
    }
}

void ClampAVSearchNumbers(CAVNewsSearchDef& def)
{
    // A zero interval would re-arm the AutoSearch timer without pause; zero maximums make runs
    // that can keep nothing; an unbounded day count overflows the date arithmetic of a run.
    def.interval = std::max<uint32_t>(def.interval, 1);
    def.intervalUnit = std::min<uint32_t>(def.intervalUnit, 2);
    def.maxHits = std::max<uint32_t>(def.maxHits, 1);
    def.days = std::clamp<uint32_t>(def.days, 1, 3650);
    def.threshold = std::max<uint32_t>(def.threshold, 1);
}

bool SearchCriteriaChanged(const CAVNewsSearchDef& a, const CAVNewsSearchDef& b)
{
    // Flags compare by truth: a stored 5 and a page's 1 are the same choice.
    auto flag = [](uint32_t v) { return v != 0; };
    return a.queryType != b.queryType || a.maxHits != b.maxHits || a.days != b.days || a.query != b.query ||
           a.ranking != b.ranking || a.keywords != b.keywords || a.focusLevel != b.focusLevel ||
           flag(a.ignoreCase) != flag(b.ignoreCase) || flag(a.wildcard) != flag(b.wildcard) ||
           flag(a.newsgroupsFilterOn) != flag(b.newsgroupsFilterOn) ||
           flag(a.newsgroupsInclude) != flag(b.newsgroupsInclude) || a.newsgroups != b.newsgroups ||
           flag(a.keywordsFilterOn) != flag(b.keywordsFilterOn) ||
           flag(a.keywordsAny) != flag(b.keywordsAny) || a.excludedKeywords != b.excludedKeywords ||
           flag(a.subjectFilterOn) != flag(b.subjectFilterOn) || flag(a.subjectAny) != flag(b.subjectAny) ||
           a.excludedSubjectWords != b.excludedSubjectWords || flag(a.fromFilterOn) != flag(b.fromFilterOn) ||
           flag(a.fromAny) != flag(b.fromAny) || a.excludedAuthors != b.excludedAuthors;
}
