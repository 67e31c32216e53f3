#pragma once
// The newsgroups a news-server search covers, each with the number of the last article already
// searched there, and the two files that hold group names:
//   - a search's group file (history base + ".groups"): "group TAB marker CR LF" per entry;
//   - a server's newsgroup list (Cache/NNTPNews/<server>.groups): one name per line, CR LF,
//     in the order of the server's LIST reply (written by the news fetcher).
// A group file is rewritten as a whole through a temporary file; both are read with LF or CR LF
// endings, lines of any length and a last line without an ending.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CNNTPGroupIndex;

class CNNTPGroupEntry
{
public:
    CNNTPGroupEntry() = default;
    CNNTPGroupEntry(std::string groupName, std::string markerText)
        : group(std::move(groupName)), marker(std::move(markerText))
    {
    }

    std::string group;  // as the server lists it; compared exactly
    std::string marker; // decimal number of the last article searched; empty: not searched yet
};

class CNNTPGroupList
{
public:
    using Entries = std::vector<CNNTPGroupEntry>;

    void Add(std::string group, std::string marker = {});
    void DeleteAll() { m_entries.clear(); }

    // Both lists name the same groups: markers and order do not matter. Each name of either list
    // occurs in the other and both have as many entries.
    bool HasSameGroups(const CNNTPGroupList& other) const;
    bool HasSameGroupNames(const std::vector<std::string>& names) const;

    // A search's groups as a page picked them: when the names are the same ones (in any order) the
    // entries stay with their markers; otherwise they become these names, in this order, unmarked.
    // True when they changed.
    bool TakeGroupNames(const std::vector<std::string>& names);

    void ClearMarkers();
    // The first entry of that group gets the marker; nothing when there is none.
    void SetMarker(const std::string& group, const std::string& marker);
    // The marker of the first entry of that group; empty when there is none.
    void GetMarker(const std::string& group, std::string& marker) const;

    bool IsEmpty() const { return m_entries.empty(); }
    size_t GetCount() const { return m_entries.size(); }
    const Entries& GetEntries() const { return m_entries; }
    bool operator==(const CNNTPGroupList&) const = default;

private:
    Entries m_entries;
};

// The file contents of a search's group list: "group TAB marker CR LF" per entry.
std::string FormatSearchGroupFile(const CNNTPGroupList& groups);
// Appends the entries of a group file's text to groups. A line is split at TABs, a run of TABs
// counting as one separator: the first part is the group, the second (if any) the marker, further
// parts are ignored; a line without any part adds nothing.
void ParseSearchGroupFile(const std::string& text, CNNTPGroupList& groups);

// Rewrites the search's group file at path; false with a reason when the old file had to stay.
bool SaveSearchGroupFile(const std::string& path, const CNNTPGroupList& groups, std::string* error = nullptr);
// Appends the entries of the group file at path; a missing file adds nothing.
void LoadSearchGroupFile(const std::string& path, CNNTPGroupList& groups);

// The server's newsgroup list file below the home folder appDir (ending with '/'):
// appDir + "Cache/NNTPNews/" + server + ".groups". Empty when the name is not a valid server
// name or starts with a dot, so that no name reaches a path it cannot safely name.
std::string ServerGroupListPath(const std::string& appDir, const std::string& serverName);
// Replaces the server's list file as a whole (its folder made when missing) with the names in
// list order, so that a failure leaves the old list whole. Written as it goes: no copy of the
// list is made.
bool SaveServerGroupListFile(const std::string& path, const CNNTPGroupIndex& names);
// Calls `each` with every line of the file at path, whole, without its LF or CR LF ending; false
// when the file cannot be read.
bool ForEachFileLine(const std::string& path, const std::function<void(std::string_view line)>& each);
