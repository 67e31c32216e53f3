#include "search/news/NNTPGroupIndex.h"

#include "search/news/NNTPGroupList.h"

#include <algorithm>
#include <array>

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

} // namespace

CNNTPGroupIndex::CNNTPGroupIndex(const std::vector<std::string>& names)
{
    size_t bytes = 0;
    for (const auto& name : names)
        bytes += name.size();
    m_text.reserve(bytes);
    m_starts.reserve(names.size() + 1);
    for (const auto& name : names)
        Append(name);
    Sort();
}

CNNTPGroupIndex CNNTPGroupIndex::FromFile(const std::string& path)
{
    CNNTPGroupIndex index;
    if (!ForEachFileLine(path, [&index](std::string_view line) { index.Append(line); }))
        return {};
    index.Sort();
    return index;
}

std::vector<std::string> CNNTPGroupIndex::Names() const
{
    std::vector<std::string> names;
    names.reserve(Count());
    for (size_t i = 0; i < Count(); ++i)
        names.emplace_back(Name(static_cast<uint32_t>(i)));
    return names;
}

void CNNTPGroupIndex::Append(std::string_view name)
{
    if (m_starts.empty())
        m_starts.push_back(0);
    m_text.append(name);
    m_starts.push_back(m_text.size());
}

void CNNTPGroupIndex::Sort()
{
    struct Keyed
    {
        uint64_t key;
        uint32_t position;
    };
    std::vector<Keyed> keyed(Count());
    for (size_t i = 0; i < keyed.size(); ++i)
        keyed[i] = {SortKey(Name(static_cast<uint32_t>(i))), static_cast<uint32_t>(i)};
    std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return GroupNameLess(Name(a.position), Name(b.position));
    });
    m_sorted.resize(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        m_sorted[i] = keyed[i].position;
}

CNNTPGroupIndex::Rows CNNTPGroupIndex::Filter(const std::vector<std::string>& words) const
{
    if (words.empty())
        return m_sorted;
    // The names are read in the order they lie, and the result is then taken in name order.
    std::vector<char> hit(Count());
    for (size_t i = 0; i < hit.size(); ++i) {
        const std::string_view name = Name(static_cast<uint32_t>(i));
        hit[i] = std::all_of(words.begin(), words.end(),
                             [&](const std::string& word) { return GroupNameContains(name, word); });
    }
    Rows rows;
    for (uint32_t position : m_sorted)
        if (hit[position])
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
