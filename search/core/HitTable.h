#pragma once
// The hits of one read of a history, kept compact for long lists: every text of every hit sits in
// one buffer, and each hit is a small record of its flags, its date and the lengths of its texts
// there. A list of millions of hits then costs less memory than its file, and goes from the
// reading thread to the list pane as one object. CSearchHitList makes CSearchHit records of it
// only for the callers that ask for them; the engines keep using CSearchHit.
//
// Threads: one thread at a time.

#include "platform/PageBuffer.h"
#include "search/core/SearchHit.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class CHitTable
{
public:
    CHitTable() = default;
    CHitTable(const CHitTable&) = delete;
    CHitTable& operator=(const CHitTable&) = delete;

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // Appends a hit; its texts are copied into the buffer. Throws std::bad_alloc when the system
    // has no memory left, as a container would.
    void Append(int flags, int64_t date, std::string_view messageId, std::string_view subject,
                std::string_view newsgroup, std::string_view from, std::string_view url);
    void Append(const CSearchHit& hit);

    int Flags(size_t i) const { return RowAt(i).flags; }
    void SetFlags(size_t i, int flags) { RowAt(i).flags = flags; }
    int64_t Date(size_t i) const { return RowAt(i).date; }
    std::string_view MessageId(size_t i) const { return Text(i, kId); }
    std::string_view Subject(size_t i) const { return Text(i, kSubject); }
    std::string_view Newsgroup(size_t i) const { return Text(i, kGroup); }
    std::string_view From(size_t i) const { return Text(i, kFrom); }
    std::string_view Url(size_t i) const { return Text(i, kUrl); }
    // The hit as a record (references, bytes and lines empty).
    CSearchHit MakeHit(size_t i) const;

    // Orders the hits, taken to be in file order, as CSearchHitList::Sort does.
    bool Sort(int order);

private:
    enum Field
    {
        kId,
        kSubject,
        kGroup,
        kFrom,
        kUrl,
        kFields
    };
    // The texts of a hit follow one another in the buffer, in the order of Field.
    struct Row
    {
        uint64_t text; // offset of the first text
        int64_t date;
        uint32_t length[kFields];
        int32_t flags;
    };
    Row& RowAt(size_t i) const { return reinterpret_cast<Row*>(m_rows.data())[i]; }
    std::string_view Text(size_t i, Field field) const;

    qs::PageBuffer m_rows;
    qs::PageBuffer m_texts;
    size_t m_count = 0;
    size_t m_textBytes = 0;
};
