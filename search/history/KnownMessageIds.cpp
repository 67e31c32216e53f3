/*
 * Keeps a set of strings. Each new id's bytes are appended, with a length prefix, to memory blocks
 * that only grow. An open-addressing table of 64-bit slots indexes them: a slot holds the hash's
 * top 24 bits as a tag above a 40-bit location plus one, so zero means empty. A lookup runs Hash,
 * HomeSlot, then a linear probe in FindSlot, which reads the stored bytes through At only when the
 * tags match. Grow doubles the table and, where it can, places slots from their tags alone.
 */
#include "search/history/KnownMessageIds.h"

#include "search/core/SearchHit.h"
#include "search/core/TextCodecs.h"

#include <algorithm>
#include <cstring>

namespace {

// Blocks start small (a search with a short history costs little) and double up to 2 MiB;
// an id that does not fit a standard block gets a block of its own.
constexpr size_t kFirstBlock = 4096;
constexpr size_t kLargestBlock = size_t(1) << 21;
// Equal to log2 of kLargestBlock, so any offset inside a standard block fits. The 40-bit location
// leaves 19 bits for the block index.
constexpr unsigned kOffsetBits = 21; // offset within a block
constexpr uint64_t kLocationMask = (uint64_t(1) << 40) - 1;
constexpr unsigned kTagBits = 24;
constexpr size_t kFirstCapacity = 64;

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
    // Seeding with the length keeps "a" and "a\0" apart, though their zero-padded tail words
    // match.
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
    // Copies the last 0 to 7 bytes into a zeroed word; when n is 0 nothing is copied.
    std::memcpy(&tail, p, n);
    h = (h ^ tail) * 0x100000001b3ULL;
    return Mix(h);
}

uint64_t TagOf(uint64_t hash)
{
    return hash >> (64 - kTagBits);
}

// The home slot comes from the top bits of the hash, the same bits the tag keeps, so that the
// table can grow without reading the ids again.
size_t HomeSlot(uint64_t hash, unsigned bits)
{
    return size_t(hash >> (64 - bits));
}

} // namespace

// An id is stored as a LEB128 length followed by its bytes. Its location is
// block index << kOffsetBits | offset in the block.
uint64_t KnownMessageIds::Store(std::string_view id)
{
    unsigned char prefix[10];
    size_t prefixLength = 0;
    for (size_t v = id.size();; v >>= 7) {
        // Seven bits per byte, low group first, high bit set while more follow: a length of 300
        // gives 0xAC 0x02.
        prefix[prefixLength++] = static_cast<unsigned char>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
        if (v < 0x80)
            break;
    }
    size_t need = prefixLength + id.size();
    if (m_blocks.empty() || m_blocks.back().memory.size() - m_blocks.back().used < need) {
        size_t size = kFirstBlock;
        // Doubles the newest block at most 2 MiB in size and caps the result at 2 MiB, giving
        // 4096, 8192, and so on. Larger blocks hold a single id and are skipped.
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it)
            if (it->memory.size() <= kLargestBlock) {
                size = std::min(kLargestBlock, it->memory.size() * 2);
                break;
            }
        Block b;
        b.memory = qs::PageBuffer(std::max(size, need));
        m_blocks.push_back(std::move(b));
    }
    Block& b = m_blocks.back();
    // For example, offset 100 in the third block gives (2 << 21) | 100.
    uint64_t location = (uint64_t(m_blocks.size() - 1) << kOffsetBits) | b.used;
    std::memcpy(b.memory.data() + b.used, prefix, prefixLength);
    std::memcpy(b.memory.data() + b.used + prefixLength, id.data(), id.size());
    b.used += need;
    return location;
}

std::string_view KnownMessageIds::At(uint64_t location) const
{
    const Block& b = m_blocks[location >> kOffsetBits];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.memory.data()) +
                             (location & ((uint64_t(1) << kOffsetBits) - 1));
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
    const uint64_t* slots = Slots();
    size_t mask = m_capacity - 1;
    uint64_t tag = TagOf(hash);
    // Ends because Reserve keeps at least a quarter of the slots empty.
    for (size_t i = HomeSlot(hash, m_bits);; i = (i + 1) & mask) {
        uint64_t slot = slots[i];
        if (slot == 0) {
            found = false;
            return i;
        }
        // A slot stores the location plus one, so one is subtracted before reading.
        if ((slot >> 40) == tag && At((slot & kLocationMask) - 1) == id) {
            found = true;
            return i;
        }
    }
}

void KnownMessageIds::Grow()
{
    // The first table has 64 slots, so bits is 6.
    size_t capacity = m_capacity == 0 ? kFirstCapacity : m_capacity * 2;
    unsigned bits = 0;
    while ((size_t(1) << bits) < capacity)
        ++bits;
    qs::PageBuffer table(capacity * sizeof(uint64_t)); // zero-filled
    uint64_t* slots = reinterpret_cast<uint64_t*>(table.data());
    const uint64_t* old = Slots();
    for (size_t k = 0; k < m_capacity; ++k) {
        uint64_t slot = old[k];
        if (slot == 0)
            continue;
        // For a table of at most 2^24 slots, the home slot is the tag's top bits: with 128 slots,
        // tag >> 17. Larger tables rehash the stored bytes.
        size_t i = bits <= kTagBits ? size_t((slot >> 40) >> (kTagBits - bits))
                                    : HomeSlot(Hash(At((slot & kLocationMask) - 1)), bits);
        while (slots[i] != 0)
            i = (i + 1) & (capacity - 1);
        slots[i] = slot;
    }
    m_table = std::move(table);
    m_capacity = capacity;
    m_bits = bits;
}

void KnownMessageIds::Reserve(size_t n)
{
    // Keep the table at most 3/4 full so probes stay short.
    while (n * 4 > m_capacity * 3)
        Grow();
}

size_t KnownMessageIds::InsertBatch(const std::string_view* ids, size_t n)
{
    constexpr size_t kAhead = 16;
    // Must come before Slots(), because Grow replaces m_table and moves the slots.
    Reserve(m_count + n);
    uint64_t* slots = Slots();
    uint64_t hashes[kAhead];
    size_t inserted = 0;
    for (size_t first = 0; first < n; first += kAhead) {
        size_t count = std::min(kAhead, n - first);
        for (size_t i = 0; i < count; ++i) {
            hashes[i] = Hash(ids[first + i]);
            // Prefetches the home slots of up to 16 ids before any of them is probed.
            __builtin_prefetch(&slots[HomeSlot(hashes[i], m_bits)]);
        }
        for (size_t i = 0; i < count; ++i) {
            bool found;
            size_t slot = FindSlot(ids[first + i], hashes[i], found);
            if (found)
                continue;
            // Written before the next id is probed, so a duplicate later in the same batch is
            // found and not counted.
            slots[slot] = (TagOf(hashes[i]) << 40) | (Store(ids[first + i]) + 1);
            ++m_count;
            ++inserted;
        }
    }
    return inserted;
}

bool KnownMessageIds::Insert(std::string_view id)
{
    return InsertBatch(&id, 1) == 1;
}

bool KnownMessageIds::Contains(std::string_view id) const
{
    // An empty set may have no table (capacity 0), so FindSlot is never reached.
    if (m_count == 0)
        return false;
    bool found;
    FindSlot(id, Hash(id), found);
    return found;
}

void KnownMessageIds::Clear()
{
    m_blocks.clear();
    m_table = qs::PageBuffer();
    m_capacity = 0;
    m_bits = 0;
    m_count = 0;
}

size_t KnownMessageIds::MemoryBytes() const
{
    // Also counts the vector's reserved Block records, not just the blocks in use.
    size_t bytes = m_table.size() + m_blocks.capacity() * sizeof(Block);
    for (const Block& b : m_blocks)
        bytes += b.memory.size();
    return bytes;
}

bool IsKnownHit(const KnownMessageIds& known, CSearchHit& hit)
{
    // The length of 4 keeps the NUL in the set. Only ids holding one of these bytes are rewritten.
    if (hit.messageId.find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos)
        hit.messageId = FieldText(hit.messageId);
    return known.Contains(hit.messageId);
}
