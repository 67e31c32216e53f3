/*
 * Stores search hits in blocks of raw pages, building each hit in place and keeping a vector of
 * pointers that gives the list's order. That order is sorted by date, or by a text compared
 * ignoring ASCII case. Sorting moves only the pointers, never the hits; the destructor runs each
 * built hit's destructor by hand, since the blocks hold raw memory.
 */
#include "search/SearchHit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace {

struct LowerTable
{
    unsigned char map[256];
    // Built at compile time; only A to Z change, so bytes above 127 compare by their raw value.
    constexpr LowerTable() : map()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr LowerTable kLower;

// Sorts by a key taken once per hit, so that comparisons touch a compact array.
template <typename Key, typename KeyOf, typename Less>
void SortByKey(std::vector<CSearchHit*>& hits, KeyOf keyOf, Less less)
{
    struct Entry
    {
        Key key;
        CSearchHit* hit;
    };
    std::vector<Entry> entries;
    entries.reserve(hits.size());
    for (CSearchHit* h : hits)
        entries.push_back({keyOf(*h), h});
    // Stable, so hits with equal keys keep the order the pointer vector had.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return less(a.key, b.key); });
    for (size_t i = 0; i < entries.size(); ++i)
        hits[i] = entries[i].hit;
}

// Sorts by a text compared ignoring ASCII case. The texts are copied once, in lower case, into
// one buffer, so that comparisons run over compact memory with memcmp; the first eight bytes
// also sit in the entry as a number that decides most comparisons on its own.
template <typename TextOf> void SortByText(std::vector<CSearchHit*>& hits, TextOf textOf, bool descending)
{
    struct Entry
    {
        uint64_t prefix;
        size_t offset;
        size_t length;
        CSearchHit* hit;
    };
    size_t total = 0;
    for (CSearchHit* h : hits)
        total += textOf(*h).size();
    std::string lowered;
    // Reserving the total up front lets the lowered texts be appended without reallocating the
    // buffer.
    lowered.reserve(total);
    std::vector<Entry> entries;
    entries.reserve(hits.size());
    for (CSearchHit* h : hits) {
        std::string_view text = textOf(*h);
        size_t offset = lowered.size();
        for (char c : text)
            lowered += static_cast<char>(kLower.map[static_cast<unsigned char>(c)]);
        uint64_t prefix = 0;
        // The first eight lowered bytes are packed high byte first and padded with zeros, so
        // comparing the numbers orders like memcmp on those bytes: "apple" and "apricot" part at
        // their third byte, inside the prefix.
        for (size_t i = 0; i < 8; ++i)
            prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(lowered[offset + i]) : 0);
        entries.push_back({prefix, offset, text.size(), h});
    }
    const char* base = lowered.data();
    auto compare = [base](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix ? -1 : 1;
        // Equal prefixes fall back to the whole texts, then to the length, so a text sorts before
        // any longer text it begins.
        int c = std::memcmp(base + a.offset, base + b.offset, std::min(a.length, b.length));
        if (c != 0)
            return c;
        return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
    };
    if (descending)
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const Entry& a, const Entry& b) { return compare(a, b) > 0; });
    else
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const Entry& a, const Entry& b) { return compare(a, b) < 0; });
    for (size_t i = 0; i < entries.size(); ++i)
        hits[i] = entries[i].hit;
}

} // namespace

std::string_view ComparedSubject(std::string_view subject)
{
    // Only one exact, case-sensitive "Re: " is removed: "Re: Re: x" compares as "Re: x", and "RE:
    // x" stays unchanged.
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
    // With equal common bytes the shorter text sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

CSearchHitList::~CSearchHitList()
{
    for (Block& b : m_blocks) {
        CSearchHit* hits = reinterpret_cast<CSearchHit*>(b.memory.data());
        for (size_t i = 0; i < b.used; ++i)
            hits[i].~CSearchHit();
    }
}

CSearchHit& CSearchHitList::Add(CSearchHit&& hit)
{
    // Blocks start at 16 KiB and double up to 8 MiB, after which each new block is 8 MiB; a block
    // holds as many whole hits as fit.
    constexpr size_t kFirstBlockBytes = 16 * 1024;
    constexpr size_t kLargestBlockBytes = size_t(8) << 20;
    if (m_blocks.empty() || m_blocks.back().used == m_blocks.back().capacity) {
        size_t bytes = m_blocks.empty() ? kFirstBlockBytes
                                        : std::min(kLargestBlockBytes, m_blocks.back().memory.size() * 2);
        Block b;
        b.memory = qs::PageBuffer(bytes);
        b.capacity = bytes / sizeof(CSearchHit);
        m_blocks.push_back(std::move(b));
    }
    Block& b = m_blocks.back();
    // The hit is moved into the block's next free place; the pointer in m_hits is what sorting
    // rearranges.
    CSearchHit* slot = new (b.memory.data() + b.used * sizeof(CSearchHit)) CSearchHit(std::move(hit));
    ++b.used;
    m_hits.push_back(slot);
    return *slot;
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
        SortByKey<int64_t>(m_hits, byDate, [](int64_t a, int64_t b) { return a < b; });
        return true;
    case kSortDateNewest:
        SortByKey<int64_t>(m_hits, byDate, [](int64_t a, int64_t b) { return a > b; });
        return true;
    default:
        break;
    }
    // Text orders: equal texts come out latest first, so reverse the file order and sort stably.
    std::reverse(m_hits.begin(), m_hits.end());
    // Odd orders sort descending; orders up to kSortSubjectZA compare the subject, those up to
    // kSortGroupZA the group, and the rest the sender.
    bool descending = order % 2 == 1;
    if (order <= kSortSubjectZA)
        SortByText(
            m_hits, [](const CSearchHit& h) { return ComparedSubject(h.subject); }, descending);
    else if (order <= kSortGroupZA)
        SortByText(
            m_hits, [](const CSearchHit& h) { return std::string_view(h.newsgroup); }, descending);
    else
        SortByText(
            m_hits, [](const CSearchHit& h) { return std::string_view(h.from); }, descending);
    return true;
}
