#include "search/core/SearchHit.h"

#include "search/core/HitDate.h"
#include "search/core/HitTable.h"
#include "search/core/MimeText.h"

#include <algorithm>
#include <cstring>
#include <deque>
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
void OrderByDate(size_t count, int order, const std::function<HitSortKey(size_t, int)>& keyOf, uint32_t* out)
{
    struct Entry
    {
        int64_t date;
        uint32_t position;
    };
    const bool newestFirst = order == kSortDateNewest;
    Table<Entry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        // A date that could not be read is older than any real one (1969 and before too).
        const int64_t date = keyOf(i, order).date;
        entries[i] = {date == kUnknownHitDate ? INT64_MIN : date, static_cast<uint32_t>(i)};
    }
    std::sort(entries.begin(), entries.end(), [newestFirst](const Entry& a, const Entry& b) {
        if (a.date != b.date)
            return newestFirst ? a.date > b.date : a.date < b.date;
        return a.position < b.position;
    });
    for (size_t i = 0; i < count; ++i)
        out[i] = entries[i].position;
}

// Sorts by a text compared ignoring ASCII case. The first eight bytes, in lower case, sit in the
// entry as a number that decides most comparisons on its own; the rest is compared in place.
void OrderByText(size_t count, int order, const std::function<HitSortKey(size_t, int)>& keyOf, uint32_t* out)
{
    struct Entry
    {
        uint64_t prefix;
        const char* text;
        uint32_t length;
        uint32_t position;
    };
    const bool descending = order % 2 == 1;
    Table<Entry> entries(count);
    // A text with encoded words is compared as it is shown, decoded; only those are copied.
    std::deque<std::string> decoded;
    for (size_t i = 0; i < count; ++i) {
        std::string_view text = keyOf(i, order).text;
        if (text.find("=?") != std::string_view::npos) {
            decoded.push_back(DecodeHeaderText(text));
            text = decoded.back();
            if (order <= kSortSubjectZA)
                text = ComparedSubject(text);
        }
        uint64_t prefix = 0;
        for (size_t k = 0; k < 8; ++k)
            prefix = (prefix << 8) | (k < text.size() ? kLower.map[static_cast<unsigned char>(text[k])] : 0);
        entries[i] = {prefix, text.data(), static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX)),
                      static_cast<uint32_t>(i)};
    }
    auto compare = [](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix ? -1 : 1;
        const uint32_t n = std::min(a.length, b.length);
        for (uint32_t k = 8; k < n; ++k) {
            const unsigned char ca = kLower.map[static_cast<unsigned char>(a.text[k])];
            const unsigned char cb = kLower.map[static_cast<unsigned char>(b.text[k])];
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
    };
    // Equal texts: the later line first.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const int c = compare(a, b);
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return a.position > b.position;
    });
    for (size_t i = 0; i < count; ++i)
        out[i] = entries[i].position;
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

std::string_view SortedText(int order, std::string_view subject, std::string_view newsgroup,
                            std::string_view from)
{
    if (order <= kSortSubjectZA)
        return ComparedSubject(subject);
    return order <= kSortGroupZA ? newsgroup : from;
}

bool OrderHitPositions(size_t count, int order, const std::function<HitSortKey(size_t, int)>& keyOf,
                       uint32_t* out)
{
    if (!IsValidHitSortOrder(order))
        return false;
    if (order <= kSortDateNewest)
        OrderByDate(count, order, keyOf, out);
    else
        OrderByText(count, order, keyOf, out);
    return true;
}

CSearchHitList::CSearchHitList() = default;

CSearchHitList::CSearchHitList(std::unique_ptr<CHitTable> table) : m_table(std::move(table)) {}

CSearchHitList::~CSearchHitList()
{
    Clear();
}

void CSearchHitList::Clear()
{
    for (Block& b : m_blocks) {
        CSearchHit* hits = reinterpret_cast<CSearchHit*>(b.memory.data());
        for (size_t i = 0; i < b.used; ++i)
            hits[i].~CSearchHit();
    }
    m_blocks.clear();
    m_hits.clear();
    m_table.reset();
}

size_t CSearchHitList::size() const
{
    return m_table ? m_table->size() : m_hits.size();
}

const std::vector<CSearchHit*>& CSearchHitList::Hits() const
{
    if (m_table) {
        // The table goes once its records are made: they hold copies of its texts.
        std::unique_ptr<CHitTable> table = std::move(m_table);
        m_hits.reserve(table->size());
        for (size_t i = 0; i < table->size(); ++i)
            const_cast<CSearchHitList*>(this)->AddRecord(table->MakeHit(i));
    }
    return m_hits;
}

CSearchHit& CSearchHitList::Add(CSearchHit&& hit)
{
    Hits();
    return AddRecord(std::move(hit));
}

CSearchHit& CSearchHitList::AddRecord(CSearchHit&& hit)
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
    const std::vector<CSearchHit*>& hits = Hits();
    if (hits.size() < 2)
        return true;
    std::vector<uint32_t> positions(hits.size());
    OrderHitPositions(
        hits.size(), order,
        [&hits](size_t i, int code) {
            const CSearchHit& h = *hits[i];
            return HitSortKey{h.date, SortedText(code, h.subject, h.newsgroup, h.from)};
        },
        positions.data());
    std::vector<CSearchHit*> sorted(hits.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = hits[positions[i]];
    m_hits.swap(sorted);
    return true;
}

std::unique_ptr<CHitTable> CSearchHitList::TakeTable()
{
    std::unique_ptr<CHitTable> table = std::move(m_table);
    if (!table) {
        table = std::make_unique<CHitTable>();
        for (const CSearchHit* hit : m_hits)
            table->Append(*hit);
    }
    Clear();
    return table;
}
