/*
 * Keeps hits in two page buffers: one holds every text of every hit back to back, the other one
 * fixed-size Row per hit with its offset and lengths. Append grows both buffers and copies the
 * texts in, Text finds a field by adding up the lengths before it, and Sort reorders only the
 * rows, since each row carries its own offset.
 */
#include "search/core/HitTable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Room grows by half again each time, from a first step that suits a short list.
size_t GrownSize(size_t current, size_t needed, size_t first)
{
    // Example: current 0, first 64 KiB and needed 100 give 65536; current 65536 and needed 70000
    // give 98304.
    size_t size = std::max(current, first);
    while (size < needed)
        size += size / 2;
    return size;
}

} // namespace

void CHitTable::Append(int flags, int64_t date, std::string_view messageId, std::string_view subject,
                       std::string_view newsgroup, std::string_view from, std::string_view url)
{
    const std::string_view texts[kFields] = {messageId, subject, newsgroup, from, url};
    size_t bytes = 0;
    for (std::string_view t : texts)
        bytes += std::min<size_t>(t.size(), UINT32_MAX);
    if (m_textBytes + bytes > m_texts.size())
        m_texts.Resize(GrownSize(m_texts.size(), m_textBytes + bytes, size_t(64) << 10));
    if ((m_count + 1) * sizeof(Row) > m_rows.size())
        m_rows.Resize(GrownSize(m_rows.size(), (m_count + 1) * sizeof(Row), size_t(16) << 10));
    // RowAt takes a reference into m_rows, so it is only taken after the Resize above.
    Row& row = RowAt(m_count);
    row.text = m_textBytes;
    row.date = date;
    row.flags = flags;
    for (int f = 0; f < kFields; ++f) {
        const size_t n = std::min<size_t>(texts[f].size(), UINT32_MAX);
        std::memcpy(m_texts.data() + m_textBytes, texts[f].data(), n);
        m_textBytes += n;
        row.length[f] = static_cast<uint32_t>(n);
    }
    ++m_count;
}

void CHitTable::Append(const CSearchHit& hit)
{
    Append(hit.flags, hit.date, hit.messageId, hit.subject, hit.newsgroup, hit.from, hit.url);
}

std::string_view CHitTable::Text(size_t i, Field field) const
{
    const Row& row = RowAt(i);
    // Example: for kGroup the offset is row.text plus the lengths of the id and the subject.
    uint64_t offset = row.text;
    for (int f = 0; f < field; ++f)
        offset += row.length[f];
    return {m_texts.data() + offset, row.length[field]};
}

CSearchHit CHitTable::MakeHit(size_t i) const
{
    CSearchHit hit;
    hit.flags = Flags(i);
    hit.date = Date(i);
    hit.messageId.assign(MessageId(i));
    hit.subject.assign(Subject(i));
    hit.newsgroup.assign(Newsgroup(i));
    hit.from.assign(From(i));
    hit.url.assign(Url(i));
    return hit;
}

bool CHitTable::Sort(int order)
{
    // An unknown order leaves the table untouched.
    if (!IsValidHitSortOrder(order))
        return false;
    if (m_count < 2)
        return true;
    // After OrderHitPositions, source[p] is the position of the row that belongs at p.
    qs::PageBuffer memory(m_count * sizeof(uint32_t));
    uint32_t* source = reinterpret_cast<uint32_t*>(memory.data());
    OrderHitPositions(
        m_count, order,
        [this](size_t i, int code) {
            return HitSortKey{Date(i), SortedText(code, Subject(i), Newsgroup(i), From(i))};
        },
        source);
    // The rows move into their places in place, one cycle of the order at a time, so that no
    // second set of rows is needed; a place done is marked by pointing at itself.
    for (size_t start = 0; start < m_count; ++start) {
        if (source[start] == start)
            continue;
        // Example: source {2,0,1} moves old row 2 to 0 and old row 1 to 2, and the saved first row
        // (old 0) lands at 1.
        const Row first = RowAt(start);
        size_t place = start;
        while (source[place] != start) {
            const size_t from = source[place];
            RowAt(place) = RowAt(from);
            source[place] = static_cast<uint32_t>(place);
            place = from;
        }
        RowAt(place) = first;
        source[place] = static_cast<uint32_t>(place);
    }
    return true;
}
