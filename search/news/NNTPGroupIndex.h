#pragma once
// Newsgroup names as the newsgroup selection lists them: held in one block of text (a name per
// position, in the order of the list), an order of the positions by name, and the filter that
// keeps the names containing every word of a filter text. A filter gives positions, never copies
// of names, and reads the names in the order they lie, so a server's list of 100,000 and more
// names is filtered in milliseconds.
//
// Case is folded for ASCII letters only: newsgroup names are ASCII in practice, and any other
// byte compares as it is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CNNTPGroupIndex
{
public:
    using Rows = std::vector<uint32_t>; // positions of names

    CNNTPGroupIndex() = default;
    explicit CNNTPGroupIndex(const std::vector<std::string>& names);

    // One name per line of a server's newsgroup list file (see LoadServerGroupListFile), empty
    // lines included; no names when the file is missing or cannot be read.
    static CNNTPGroupIndex FromFile(const std::string& path);

    bool IsEmpty() const { return Count() == 0; }
    size_t Count() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }
    std::string_view Name(uint32_t position) const
    {
        return std::string_view(m_text).substr(m_starts[position],
                                               m_starts[position + 1] - m_starts[position]);
    }

    // Every name, in list order.
    std::vector<std::string> Names() const;
    // Every position, in name order.
    const Rows& Sorted() const { return m_sorted; }
    // The positions, in name order, of the names that contain each word (lower-case, as
    // GroupFilterWords gives them) ignoring case; every position when there are no words.
    Rows Filter(const std::vector<std::string>& words) const;

private:
    void Append(std::string_view name);
    void Sort();

    std::string m_text;           // the names one after the other
    std::vector<size_t> m_starts; // where each name begins, and one past the last
    Rows m_sorted;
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
