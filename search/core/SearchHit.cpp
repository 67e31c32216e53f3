#include "search/core/SearchHit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace {

struct LowerTable
{
    unsigned char map[256];
    constexpr LowerTable() : map()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr LowerTable kLower;

// A fixed number of plain records in memory of their own. Sorting a long list needs a few
// tables of tens of megabytes; taken from PageBuffer they come zeroed and in huge pages, which
// saves most of the page faults that fresh heap memory of that size costs.
template <typename T> class Table
{
public:
    explicit Table(size_t n) : m_memory(n * sizeof(T)), m_size(n) {}
    T* begin() const { return reinterpret_cast<T*>(m_memory.data()); }
    T* end() const { return begin() + m_size; }
    T& operator[](size_t i) const { return begin()[i]; }

private:
    qs::PageBuffer m_memory;
    size_t m_size;
};

// Sorting keeps the file order of equal keys (date orders) or reverses it (text orders): the
// position in the file decides between equal keys, so an unstable sort gives that exact order.
void SortByDate(std::vector<CSearchHit*>& hits, bool newestFirst)
{
    struct Entry
    {
        int64_t date;
        size_t position;
        CSearchHit* hit;
    };
    Table<Entry> entries(hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        entries[i] = {hits[i]->date, i, hits[i]};
    std::sort(entries.begin(), entries.end(), [newestFirst](const Entry& a, const Entry& b) {
        if (a.date != b.date)
            return newestFirst ? a.date > b.date : a.date < b.date;
        return a.position < b.position;
    });
    for (size_t i = 0; i < hits.size(); ++i)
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
        size_t position;
        CSearchHit* hit;
    };
    size_t total = 0;
    for (CSearchHit* h : hits)
        total += textOf(*h).size();
    Table<char> lowered(total + 1);
    Table<Entry> entries(hits.size());
    size_t offset = 0;
    for (size_t i = 0; i < hits.size(); ++i) {
        std::string_view text = textOf(*hits[i]);
        char* out = &lowered[offset];
        for (size_t k = 0; k < text.size(); ++k)
            out[k] = static_cast<char>(kLower.map[static_cast<unsigned char>(text[k])]);
        uint64_t prefix = 0;
        for (size_t k = 0; k < 8; ++k)
            prefix = (prefix << 8) | (k < text.size() ? static_cast<unsigned char>(out[k]) : 0);
        entries[i] = {prefix, offset, text.size(), i, hits[i]};
        offset += text.size();
    }
    const char* base = lowered.begin();
    auto compare = [base](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix ? -1 : 1;
        int c = std::memcmp(base + a.offset, base + b.offset, std::min(a.length, b.length));
        if (c != 0)
            return c;
        return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
    };
    // Equal texts: the later line first.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        int c = compare(a, b);
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return a.position > b.position;
    });
    for (size_t i = 0; i < hits.size(); ++i)
        hits[i] = entries[i].hit;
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
    bool descending = order % 2 == 1;
    if (order <= kSortDateNewest)
        SortByDate(m_hits, descending);
    else if (order <= kSortSubjectZA)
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
