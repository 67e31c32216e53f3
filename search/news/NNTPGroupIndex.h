#pragma once
// Newsgroup names as the newsgroup selection lists them: held in one block of text (each name
// followed by LF, in the order of the list), an order of the names, and the filter that keeps
// the names containing every word of a filter text. A position is the offset of a name in the
// block. A filter gives positions, never copies of names, and reads the names in the order they
// lie, so a server's list of 100,000 and more names is filtered in milliseconds.
//
// Each name is held once: a name already held (the same bytes) is dropped when it comes again,
// so the first stays where it was. Names equal ignoring case are different names.
//
// Memory: a LIST reply may be 64 MiB of short names, so the index never holds a string per name.
// At rest it costs its text and four bytes a name. While names are added, a table of five bytes
// a slot (at least a third of the slots free) finds the names already held; sorting takes twelve
// bytes a name for a while, after the table is gone. The text and the order are blocks resized
// with realloc, which moves a large block's pages rather than copying them: growing the text
// never holds it twice, and the block the sort works in is cut down to the order in place.
//
// Case is folded for ASCII letters only: newsgroup names are ASCII in practice, and any other
// byte compares as it is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CNNTPGroupIndex
{
public:
    using Rows = std::vector<uint32_t>; // positions of names

    CNNTPGroupIndex() = default;
    // The names as Add takes them, sorted.
    explicit CNNTPGroupIndex(const std::vector<std::string>& names);
    // A list may hold millions of names: it is moved, never copied.
    CNNTPGroupIndex(CNNTPGroupIndex&& other) noexcept;
    CNNTPGroupIndex& operator=(CNNTPGroupIndex&& other) noexcept;
    CNNTPGroupIndex(const CNNTPGroupIndex&) = delete;
    CNNTPGroupIndex& operator=(const CNNTPGroupIndex&) = delete;

    // One name per line of a server's newsgroup list file (SaveServerGroupListFile), empty
    // lines included (as one empty name); no names when the file is missing or cannot be read.
    static CNNTPGroupIndex FromFile(const std::string& path);

    // Appends a name in list order unless the index holds it already. A name ends at an LF (no
    // line of text holds one). Names added after the last Sort are not in Sorted() until the next.
    void Add(std::string_view name);
    // Puts every name in name order (Sorted) and lets go of what adding needed.
    void Sort();

    bool IsEmpty() const { return m_count == 0; }
    size_t Count() const { return m_count; }
    std::string_view Name(uint32_t position) const
    {
        const char* begin = m_text.get() + position;
        const void* end = std::memchr(begin, '\n', m_size - position);
        return std::string_view(begin, static_cast<size_t>(static_cast<const char*>(end) - begin));
    }

    // Calls each(position, name) for every name, in list order.
    template <class Each>
    void ForEachName(Each&& each) const
    {
        size_t position = 0;
        while (position < m_size) {
            const std::string_view name = Name(static_cast<uint32_t>(position));
            each(static_cast<uint32_t>(position), name);
            position += name.size() + 1;
        }
    }
    // Every name, in list order.
    std::vector<std::string> Names() const;
    // Every position, in name order.
    std::span<const uint32_t> Sorted() const { return {m_sorted.get(), m_sortedCount}; }
    // The positions, in name order, of the names that contain each word (lower-case, as
    // GroupFilterWords gives them) ignoring case; every position when there are no words.
    Rows Filter(const std::vector<std::string>& words) const;

private:
    // Blocks from malloc, resized with realloc (see above).
    struct Freer
    {
        void operator()(void* block) const noexcept { std::free(block); }
    };
    template <class T>
    using Block = std::unique_ptr<T[], Freer>;

    void AppendName(std::string_view name);
    void Rehash(size_t slots);
    bool Holds(uint32_t position, std::string_view name) const;

    Block<char> m_text; // the names, each followed by LF
    size_t m_size = 0;  // bytes of text
    size_t m_capacity = 0;
    size_t m_count = 0;
    // While adding: a table of the names by hash, a position and a tag of the hash a slot (tag
    // 0: a free slot).
    Rows m_slots;
    std::vector<uint8_t> m_tags;
    Block<uint32_t> m_sorted; // positions in name order
    size_t m_sortedCount = 0;
};

// The words of a filter text: lower-cased, split at blanks; empty parts are dropped, so a text
// of blanks only has no words.
std::vector<std::string> GroupFilterWords(std::string_view text);
// Whether name contains word (lower-case) ignoring case.
bool GroupNameContains(std::string_view name, std::string_view word);
// The order of both lists of the selection: ignoring case, then exact (so the order is total).
bool GroupNameLess(std::string_view a, std::string_view b);
// The name lower-cased: the key under which names equal ignoring case meet.
std::string FoldGroupName(std::string_view name);
