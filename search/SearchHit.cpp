#include "search/SearchHit.h"

#include <algorithm>
#include <string_view>

namespace {

struct LowerTable {
    unsigned char map[256];
    constexpr LowerTable() : map()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr LowerTable kLower;

// Sorts by a key taken once per hit, so that comparisons touch a compact array.
template <typename KeyOf, typename Less>
void SortByKey(CSearchHitList::Hits& hits, KeyOf keyOf, Less less)
{
    using Key = decltype(keyOf(*hits.front()));
    struct Entry {
        Key key;
        CSearchHit* hit;
    };
    std::vector<Entry> entries;
    entries.reserve(hits.size());
    for (auto& h : hits)
        entries.push_back({keyOf(*h), h.release()});
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return less(a.key, b.key); });
    for (size_t i = 0; i < entries.size(); ++i)
        hits[i].reset(entries[i].hit);
}

} // namespace

std::string_view ComparedSubject(std::string_view subject)
{
    if (subject.substr(0, 4) == "Re: ")
        subject.remove_prefix(4);
    return subject;
}

int CompareIgnoringCase(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = kLower.map[static_cast<unsigned char>(a[i])];
        unsigned char cb = kLower.map[static_cast<unsigned char>(b[i])];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool CSearchHitList::Sort(int order)
{
    if (!IsValidHitSortOrder(order))
        return false;
    if (m_hits.size() < 2)
        return true;
    auto byDate = [](const CSearchHit& h) { return h.date; };
    switch (order) {
    case kSortDateOldest:
        SortByKey(m_hits, byDate, [](int64_t a, int64_t b) { return a < b; });
        return true;
    case kSortDateNewest:
        SortByKey(m_hits, byDate, [](int64_t a, int64_t b) { return a > b; });
        return true;
    default:
        break;
    }
    // Text orders: equal texts come out latest first, so reverse the file order and sort stably.
    std::reverse(m_hits.begin(), m_hits.end());
    auto ascending = [](std::string_view a, std::string_view b) { return CompareIgnoringCase(a, b) < 0; };
    auto descending = [](std::string_view a, std::string_view b) { return CompareIgnoringCase(a, b) > 0; };
    auto subject = [](const CSearchHit& h) { return ComparedSubject(h.subject); };
    auto group = [](const CSearchHit& h) { return std::string_view(h.newsgroup); };
    auto from = [](const CSearchHit& h) { return std::string_view(h.from); };
    switch (order) {
    case kSortSubjectAZ:
        SortByKey(m_hits, subject, ascending);
        break;
    case kSortSubjectZA:
        SortByKey(m_hits, subject, descending);
        break;
    case kSortGroupAZ:
        SortByKey(m_hits, group, ascending);
        break;
    case kSortGroupZA:
        SortByKey(m_hits, group, descending);
        break;
    case kSortFromAZ:
        SortByKey(m_hits, from, ascending);
        break;
    default:
        SortByKey(m_hits, from, descending);
        break;
    }
    return true;
}
