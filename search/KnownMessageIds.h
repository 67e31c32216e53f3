#pragma once
// The set of message-ids a search already holds in its history, checked by a run for every hit
// it meets. Histories may hold a million ids, so the set keeps the id bytes in large shared
// blocks (no heap allocation per id) and indexes them in an open-addressing table of 8-byte
// slots. Ids compare exactly (case-sensitive).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class KnownMessageIds
{
public:
    KnownMessageIds() = default;
    KnownMessageIds(KnownMessageIds&&) noexcept = default;
    KnownMessageIds& operator=(KnownMessageIds&&) noexcept = default;

    // True when id was not in the set yet.
    bool Insert(std::string_view id);
    bool Contains(std::string_view id) const;
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    void Clear();

    // Bytes the set holds on the heap (blocks and table).
    size_t MemoryBytes() const;

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t used = 0;
    };

    uint64_t Store(std::string_view id); // returns a location; see the .cpp
    std::string_view At(uint64_t location) const;
    size_t FindSlot(std::string_view id, uint64_t hash, bool& found) const;
    void Grow();

    std::vector<Block> m_blocks;
    std::vector<uint64_t> m_slots; // 0 = empty; else tag << 40 | (location + 1)
    size_t m_count = 0;
};
