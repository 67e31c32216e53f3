#pragma once
// The set of message-ids a search already holds in its history, checked by a run for every hit
// it meets. Histories may hold a million ids, so the set keeps the id bytes in a few large
// blocks (no heap allocation per id) and indexes them in an open-addressing table of 8-byte
// slots. Ids compare exactly (case-sensitive).

#include "platform/PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CSearchHit;

class KnownMessageIds
{
public:
    KnownMessageIds() = default;
    KnownMessageIds(KnownMessageIds&&) noexcept = default;
    KnownMessageIds& operator=(KnownMessageIds&&) noexcept = default;

    // True when id was not in the set yet.
    bool Insert(std::string_view id);
    // Inserts n ids, overlapping their table look-ups; returns how many were new.
    size_t InsertBatch(const std::string_view* ids, size_t n);
    bool Contains(std::string_view id) const;
    // Makes room for n ids in all without growing the table again.
    void Reserve(size_t n);

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    void Clear();

    // Bytes the set holds (blocks and table).
    size_t MemoryBytes() const;

private:
    struct Block
    {
        qs::PageBuffer memory;
        size_t used = 0;
    };

    uint64_t Store(std::string_view id); // returns a location; see the .cpp
    std::string_view At(uint64_t location) const;
    size_t FindSlot(std::string_view id, uint64_t hash, bool& found) const;
    void Grow();
    uint64_t* Slots() const { return reinterpret_cast<uint64_t*>(m_table.data()); }

    std::vector<Block> m_blocks;
    qs::PageBuffer m_table; // slots: 0 = empty; else tag << 40 | (location + 1)
    size_t m_capacity = 0;  // slots in m_table, a power of two
    unsigned m_bits = 0;    // log2 of m_capacity
    size_t m_count = 0;
};

// A run's test of a hit against the history. The hit's message-id is first cleaned as its
// history line will hold it (TAB, CR, LF and NUL made blanks), so that the id compared is the id
// written and an id holding such a byte is not new on every run. True when known holds it.
bool IsKnownHit(const KnownMessageIds& known, CSearchHit& hit);
