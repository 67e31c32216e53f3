#include "search/news/NNTPGroupIndex.h"

#include "search/news/NNTPGroupList.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

constexpr std::array<unsigned char, 256> MakeFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return table;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

unsigned char Fold(char c)
{
    return kFold[static_cast<unsigned char>(c)];
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The first eight folded bytes of a name, big-endian, zero-padded: two names whose keys differ
// are in the order of their keys, so most comparisons of a sort are one integer comparison.
uint64_t SortKey(std::string_view name)
{
    uint64_t key = 0;
    for (size_t i = 0; i < 8; ++i)
        key = (key << 8) | (i < name.size() ? Fold(name[i]) : 0);
    return key;
}

// FNV-1a, its bits then mixed (splitmix64's finish) so that the low ones serve as a table index.
uint64_t NameHash(std::string_view name)
{
    uint64_t hash = 14695981039346656037ull;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
    return hash ^ (hash >> 31);
}

// Resizes a block to count elements (none: freed); throws as new does.
template <class T, class D>
void Reallocate(std::unique_ptr<T[], D>& block, size_t count)
{
    if (count == 0) {
        block.reset();
        return;
    }
    void* resized = std::realloc(block.get(), count * sizeof(T));
    if (resized == nullptr)
        throw std::bad_alloc();
    static_cast<void>(block.release());
    block.reset(static_cast<T*>(resized));
}

// Seven more bits of the hash beside a slot, never 0 (a free slot): most slots that hold
// another name are passed over without reading that name.
uint8_t HashTag(uint64_t hash)
{
    return static_cast<uint8_t>((hash >> 57) + 1);
}

} // namespace

CNNTPGroupIndex::CNNTPGroupIndex(const std::vector<std::string>& names)
{
    for (const auto& name : names)
        Add(name);
    Sort();
}

CNNTPGroupIndex::CNNTPGroupIndex(CNNTPGroupIndex&& other) noexcept
{
    *this = std::move(other);
}

CNNTPGroupIndex& CNNTPGroupIndex::operator=(CNNTPGroupIndex&& other) noexcept
{
    if (this != &other) {
        m_text = std::move(other.m_text);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_count = std::exchange(other.m_count, 0);
        m_slots = std::exchange(other.m_slots, Rows());
        m_tags = std::exchange(other.m_tags, std::vector<uint8_t>());
        m_sorted = std::move(other.m_sorted);
        m_sortedCount = std::exchange(other.m_sortedCount, 0);
    }
    return *this;
}

CNNTPGroupIndex CNNTPGroupIndex::FromFile(const std::string& path)
{
    CNNTPGroupIndex index;
    if (!ForEachFileLine(path, [&index](std::string_view line) { index.Add(line); }))
        return {};
    index.Sort();
    return index;
}

std::vector<std::string> CNNTPGroupIndex::Names() const
{
    std::vector<std::string> names;
    names.reserve(Count());
    ForEachName([&names](uint32_t, std::string_view name) { names.emplace_back(name); });
    return names;
}

bool CNNTPGroupIndex::Holds(uint32_t position, std::string_view name) const
{
    return m_size - position > name.size() && m_text[position + name.size()] == '\n' &&
           std::memcmp(m_text.get() + position, name.data(), name.size()) == 0;
}

void CNNTPGroupIndex::AppendName(std::string_view name)
{
    const size_t needed = m_size + name.size() + 1;
    if (needed > m_capacity) {
        const size_t grown = std::max({needed, 2 * m_capacity, size_t(4096)});
        Reallocate(m_text, grown);
        m_capacity = grown;
    }
    std::memcpy(m_text.get() + m_size, name.data(), name.size());
    m_text[m_size + name.size()] = '\n';
    m_size = needed;
}

void CNNTPGroupIndex::Rehash(size_t slots)
{
    // Built again from the text rather than from the old table, which goes first: the two
    // tables are never held at once.
    m_slots = Rows();
    m_tags = std::vector<uint8_t>();
    m_slots.resize(slots);
    m_tags.assign(slots, 0);
    const size_t mask = slots - 1;
    ForEachName([&](uint32_t position, std::string_view name) {
        const uint64_t hash = NameHash(name);
        size_t i = hash & mask;
        while (m_tags[i] != 0)
            i = (i + 1) & mask;
        m_tags[i] = HashTag(hash);
        m_slots[i] = position;
    });
}

void CNNTPGroupIndex::Add(std::string_view name)
{
    name = name.substr(0, name.find('\n'));
    // Positions are 32-bit.
    if (m_size + name.size() + 1 > UINT32_MAX)
        return;
    // At most three quarters of the slots are taken, so a search ends after a few.
    if (4 * (m_count + 1) > 3 * m_slots.size()) {
        size_t slots = std::max(size_t(64), 2 * m_slots.size());
        while (4 * (m_count + 1) > 3 * slots)
            slots *= 2;
        Rehash(slots);
    }
    const uint64_t hash = NameHash(name);
    const uint8_t tag = HashTag(hash);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; m_tags[i] != 0; i = (i + 1) & mask)
        if (m_tags[i] == tag && Holds(m_slots[i], name))
            return;
    m_tags[i] = tag;
    m_slots[i] = static_cast<uint32_t>(m_size);
    AppendName(name);
    ++m_count;
}

void CNNTPGroupIndex::Sort()
{
    // What adding needed goes first, so that sorting never holds it too; it is made again from
    // the text when a name is added later.
    m_slots = Rows();
    m_tags = std::vector<uint8_t>();
    m_sorted.reset();
    m_sortedCount = 0;
    Reallocate(m_text, m_size);
    m_capacity = m_size;
    if (m_count == 0)
        return;
    // Most comparisons are one of the two keys beside the position.
    struct Keyed
    {
        uint32_t high, low; // SortKey in two halves: twelve bytes, not sixteen
        uint32_t position;
    };
    Block<Keyed> keyed;
    Reallocate(keyed, m_count);
    size_t n = 0;
    ForEachName([&](uint32_t position, std::string_view name) {
        const uint64_t key = SortKey(name);
        keyed[n++] = {static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key), position};
    });
    std::sort(keyed.get(), keyed.get() + n, [this](const Keyed& a, const Keyed& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return GroupNameLess(Name(a.position), Name(b.position));
    });
    // The sorted block becomes the order: each position moves to the front (the bytes written
    // stay behind the entry read next), and the block is cut to them.
    auto* front = reinterpret_cast<unsigned char*>(keyed.get());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t position = keyed[i].position;
        std::memcpy(front + i * sizeof position, &position, sizeof position);
    }
    void* order = keyed.release();
    if (void* cut = std::realloc(order, n * sizeof(uint32_t)))
        order = cut; // else the block stays as it was, larger
    m_sorted.reset(static_cast<uint32_t*>(order));
    m_sortedCount = n;
}

CNNTPGroupIndex::Rows CNNTPGroupIndex::Filter(const std::vector<std::string>& words) const
{
    if (words.empty())
        return Rows(Sorted().begin(), Sorted().end());
    // The names are read in the order they lie, a bit marking each hit at its position, and the
    // result is then taken in name order.
    std::vector<uint64_t> hit(m_size / 64 + 1);
    ForEachName([&](uint32_t position, std::string_view name) {
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& word) { return GroupNameContains(name, word); }))
            hit[position / 64] |= uint64_t(1) << (position % 64);
    });
    Rows rows;
    for (uint32_t position : Sorted())
        if (hit[position / 64] & (uint64_t(1) << (position % 64)))
            rows.push_back(position);
    return rows;
}

std::vector<std::string> GroupFilterWords(std::string_view text)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        size_t end = pos;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        if (end > pos)
            words.push_back(FoldGroupName(text.substr(pos, end - pos)));
        pos = end;
    }
    return words;
}

bool GroupNameContains(std::string_view name, std::string_view word)
{
    if (word.size() > name.size())
        return false;
    const size_t last = name.size() - word.size(); // the last start a match can have
    for (size_t at = 0; at <= last; ++at) {
        size_t i = 0;
        while (i < word.size() && Fold(name[at + i]) == static_cast<unsigned char>(word[i]))
            ++i;
        if (i == word.size())
            return true;
    }
    return false;
}

bool GroupNameLess(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

std::string FoldGroupName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(Fold(c));
    return folded;
}
