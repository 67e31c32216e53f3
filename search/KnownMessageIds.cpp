/*
 * Keeps a set of ids with no heap allocation per id. Each new id is appended, length-prefixed, to
 * the last byte block, and an open-addressing table of 64-bit slots points at it. A slot packs the
 * top 24 bits of the id's hash as a tag above the id's location plus one, so zero can mean empty.
 * Insert grows the table before probing, and Grow rehashes each id by reading it back from its
 * block.
 */
#include "search/KnownMessageIds.h"

#include <cstring>

namespace {

constexpr size_t kBlockSize = 1 << 20; // bytes per block; a longer id gets a block of its own
constexpr unsigned kOffsetBits = 20;   // offset within a block
constexpr uint64_t kLocationMask = (uint64_t(1) << 40) - 1;

uint64_t Mix(uint64_t v)
{
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ULL;
    v ^= v >> 33;
    return v;
}

uint64_t Hash(std::string_view s)
{
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ s.size();
    const char* p = s.data();
    size_t n = s.size();
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * 0x100000001b3ULL;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    h = (h ^ tail) * 0x100000001b3ULL;
    return Mix(h);
}

uint64_t TagOf(uint64_t hash)
{
    return hash >> 40; // 24 bits
}

} // namespace

// An id is stored as a LEB128 length followed by its bytes. Its location is
// block index << kOffsetBits | offset in the block; an id that does not fit a standard block
// gets a block of its own, where it starts at offset 0.
uint64_t KnownMessageIds::Store(std::string_view id)
{
    unsigned char prefix[10];
    size_t prefixLength = 0;
    // The length goes out 7 bits per byte, low bits first, with the high bit set on every byte but
    // the last: 300 becomes 0xAC 0x02, and any length below 128 takes one byte.
    for (size_t v = id.size();; v >>= 7) {
        prefix[prefixLength++] = static_cast<unsigned char>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
        if (v < 0x80)
            break;
    }
    size_t need = prefixLength + id.size();
    // The size check also starts a fresh standard block after an oversized one, so nothing ever
    // follows an id stored alone at offset 0.
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < need ||
        m_blocks.back().size != kBlockSize) {
        Block b;
        b.size = need > kBlockSize ? need : kBlockSize;
        b.data = std::make_unique_for_overwrite<char[]>(b.size);
        m_blocks.push_back(std::move(b));
    }
    Block& b = m_blocks.back();
    uint64_t location = (uint64_t(m_blocks.size() - 1) << kOffsetBits) | b.used;
    std::memcpy(b.data.get() + b.used, prefix, prefixLength);
    std::memcpy(b.data.get() + b.used + prefixLength, id.data(), id.size());
    b.used += need;
    return location;
}

std::string_view KnownMessageIds::At(uint64_t location) const
{
    const Block& b = m_blocks[location >> kOffsetBits];
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(b.data.get()) + (location & ((1u << kOffsetBits) - 1));
    size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        unsigned char c = *p++;
        length |= size_t(c & 0x7F) << shift;
        if (!(c & 0x80))
            break;
    }
    return std::string_view(reinterpret_cast<const char*>(p), length);
}

size_t KnownMessageIds::FindSlot(std::string_view id, uint64_t hash, bool& found) const
{
    size_t mask = m_slots.size() - 1;
    uint64_t tag = TagOf(hash);
    // The capacity is a power of two, so the mask wraps the probe; the table is never full, so an
    // empty slot always ends it.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint64_t slot = m_slots[i];
        if (slot == 0) {
            found = false;
            return i;
        }
        // The tag is checked first so the block is read only when it matches; the minus one undoes
        // the plus one Insert stored.
        if ((slot >> 40) == tag && At((slot & kLocationMask) - 1) == id) {
            found = true;
            return i;
        }
    }
}

void KnownMessageIds::Grow()
{
    size_t capacity = m_slots.empty() ? 1024 : m_slots.size() * 2;
    std::vector<uint64_t> old;
    old.swap(m_slots);
    m_slots.assign(capacity, 0);
    size_t mask = capacity - 1;
    for (uint64_t slot : old) {
        if (slot == 0)
            continue;
        uint64_t hash = Hash(At((slot & kLocationMask) - 1));
        size_t i = hash & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

bool KnownMessageIds::Insert(std::string_view id)
{
    // Keep the table at most 3/4 full so probes stay short.
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        Grow();
    // By now there is room: with 1024 slots, the 769th insert doubles the table first, since (768
    // + 1) * 4 = 3076 exceeds 3072.
    uint64_t hash = Hash(id);
    bool found;
    size_t i = FindSlot(id, hash, found);
    if (found)
        return false;
    uint64_t location = Store(id);
    // The id is stored only after the probe missed, so a duplicate costs no block space.
    m_slots[i] = (TagOf(hash) << 40) | (location + 1);
    ++m_count;
    return true;
}

bool KnownMessageIds::Contains(std::string_view id) const
{
    // An empty set may have no slots at all, and FindSlot must not probe a table of size zero.
    if (m_count == 0)
        return false;
    bool found;
    FindSlot(id, Hash(id), found);
    return found;
}

void KnownMessageIds::Clear()
{
    m_blocks.clear();
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_count = 0;
}

size_t KnownMessageIds::MemoryBytes() const
{
    size_t bytes = m_slots.capacity() * sizeof(uint64_t) + m_blocks.capacity() * sizeof(Block);
    for (const Block& b : m_blocks)
        bytes += b.size;
    return bytes;
}
