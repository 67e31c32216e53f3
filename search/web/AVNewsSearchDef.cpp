/*
 * The stored values of an AltaVista search definition, 35 rows in save order, plus the test that
 * decides whether two definitions ask for the same thing. Rows shared with other search kinds come
 * from `SearchValueRows`. The rows of this kind are built with three helpers for unbounded text,
 * numbers and flags, or directly with `NumberValue` where a range is needed. `AVSearchValues`
 * hands the array out as a `ValueTable`. `SearchCriteriaChanged` tells a caller whether a run's
 * progress through the days, such as its last search time, can be kept after an edit.
 */
#include "search/web/AVNewsSearchDef.h"

#include <iterator>

namespace {

using D = CAVNewsSearchDef;
using R = SearchValueRows<D>;

// Text row with no range.
constexpr qs::ValueField<D> S(const char* name, std::string D::*member)
{
    return qs::TextValue<D>(name, member);
}
// Number row with no bounds given, unlike the SearchMaxDays and SearchThreshold rows that pass
// their limits.
constexpr qs::ValueField<D> N(const char* name, uint32_t D::*member)
{
    return qs::NumberValue<D, uint32_t>(name, member);
}
// Flag row; any nonzero value counts as set.
constexpr qs::ValueField<D> F(const char* name, uint32_t D::*member)
{
    return qs::FlagValue<D, uint32_t>(name, member);
}

// An unbounded day count would overflow the date arithmetic of a run; a zero threshold would
// switch every run to day-by-day queries.
const qs::ValueField<D> kValues[] = {
    R::description, R::mailAddresses, R::historyBase, R::interval, R::intervalUnit, R::hitCount, R::maxHits,
    qs::NumberValue<D, uint32_t>("SearchMaxDays", &D::days, 1, 3650),
    qs::NumberValue<D, uint32_t>("SearchThreshold", &D::threshold, 1, UINT32_MAX),
    N("LastSearchTime", &D::lastSearchTime),
    R::autoSearch, R::mailOutput, R::mailNotification, R::newResults,
    F("SearchSyntaxError", &D::syntaxError),
    R::mailMaxHits,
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
// Pins the row count, so adding or removing a row fails to compile until this count is changed as
// well.
static_assert(std::size(kValues) == 35);

} // namespace

// The array has static storage duration, so it outlives every table made from it.
qs::ValueTable<CAVNewsSearchDef> AVSearchValues()
{
    return kValues;
}

// Compares only the fields that shape the query and its limits. Description, mail, schedule, hit
// count, threshold, last search time and the syntax-error flag are left out. For example, a change
// of interval alone returns false, while maxHits going from 100 to 200 returns true.
bool SearchCriteriaChanged(const CAVNewsSearchDef& a, const CAVNewsSearchDef& b)
{
    // Flags compare by truth: a stored 5 and a page's 1 are the same choice.
    auto flag = [](uint32_t v) { return v != 0; };
    // Every term compares a field with the same field, so the result does not depend on the order
    // of the arguments.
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
