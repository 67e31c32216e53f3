/*
 * Keeps a search's group entries in a vector searched by exact name in one pass; Add does not
 * check for duplicates, and the first entry of a name is the one that takes or gives the marker.
 * Group files are split into lines and each line goes through AddGroupLine, whether the text is
 * already in memory (ParseSearchGroupFile) or read from disk through ForEachFileLine
 * (LoadSearchGroupFile). The server's newsgroup list path is built only from a name that passes
 * IsValidServerName and does not start with a dot. The list itself is streamed from a
 * CNNTPGroupIndex into an AtomicFileWriter, and Commit alone decides whether saving succeeded.
 */
#include "search/news/NNTPGroupList.h"

#include "platform/AtomicFile.h"
#include "platform/LineReader.h"
#include "search/core/TextCodecs.h"
#include "search/news/NNTPGroupIndex.h"
#include "search/news/NNTPNewsServer.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>

void CNNTPGroupList::Add(std::string group, std::string marker)
{
    m_entries.emplace_back(std::move(group), std::move(marker));
}

namespace {
bool Contains(const CNNTPGroupList::Entries& entries, const std::string& group)
{
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.group == group; });
}
} // namespace

bool CNNTPGroupList::HasSameGroups(const CNNTPGroupList& other) const
{
    // The size check rejects most differing lists before the two membership passes, each of which
    // costs entries times entries comparisons.
    if (m_entries.size() != other.m_entries.size())
        return false;
    // Both ways, so that a list naming one group twice never equals one naming two groups.
    for (const auto& e : m_entries)
        if (!Contains(other.m_entries, e.group))
            return false;
    for (const auto& e : other.m_entries)
        if (!Contains(m_entries, e.group))
            return false;
    return true;
}

bool CNNTPGroupList::HasSameGroupNames(const std::vector<std::string>& names) const
{
    if (m_entries.size() != names.size())
        return false;
    for (const auto& e : m_entries)
        if (std::find(names.begin(), names.end(), e.group) == names.end())
            return false;
    for (const auto& name : names)
        if (!Contains(m_entries, name))
            return false;
    return true;
}

bool CNNTPGroupList::TakeGroupNames(const std::vector<std::string>& names)
{
    // With the same names, the entries are left untouched, so markers survive a page that picks
    // the same groups in another order.
    if (HasSameGroupNames(names))
        return false;
    m_entries.clear();
    // Each new entry has an empty marker, so its group is searched again from its first article.
    for (const std::string& name : names)
        m_entries.emplace_back(name, std::string());
    return true;
}

void CNNTPGroupList::ClearMarkers()
{
    for (auto& e : m_entries)
        e.marker.clear();
}

void CNNTPGroupList::SetMarker(const std::string& group, const std::string& marker)
{
    for (auto& e : m_entries) {
        if (e.group == group) {
            e.marker = marker;
            // Stopping at the first match means any later entry with the same name keeps its old
            // marker.
            return;
        }
    }
}

void CNNTPGroupList::GetMarker(const std::string& group, std::string& marker) const
{
    marker.clear();
    for (const auto& e : m_entries) {
        if (e.group == group) {
            marker = e.marker;
            return;
        }
    }
}

std::string FormatSearchGroupFile(const CNNTPGroupList& groups)
{
    std::string text;
    // Every entry ends with CR LF, the last one included; ParseSearchGroupFile strips the CR
    // again.
    for (const auto& e : groups.GetEntries())
        text += FieldText(e.group) + '\t' + FieldText(e.marker) + "\r\n";
    return text;
}

bool ForEachFileLine(const std::string& path, const std::function<void(std::string_view line)>& each)
{
    qs::FileDescriptor fd = qs::OpenFile(path, O_RDONLY);
    if (!fd.IsOpen())
        return false;
    qs::LineReader reader(fd.Get(), 64 * 1024);
    qs::LineView line;
    while (reader.Next(line))
        each(line.text);
    // Lines read before a read failure have already been passed to each; the result only tells
    // whether the whole file was read.
    return !reader.Failed();
}

namespace {
bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
    // LoadSearchGroupFile ignores this result, so a missing or failing file adds only the lines
    // that were read.
    return ForEachFileLine(path, [&lines](std::string_view line) { lines.emplace_back(line); });
}

void AddGroupLine(const std::string& line, CNNTPGroupList& groups)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    // Parsing stops after two parts, so for "comp.lang.c\t\t42\textra" the group is "comp.lang.c",
    // the marker is "42", and "extra" is never looked at.
    while (pos < line.size() && parts.size() < 2) {
        size_t start = line.find_first_not_of('\t', pos);
        // A line of TABs only yields no part, so it adds nothing.
        if (start == std::string::npos)
            break;
        size_t end = line.find('\t', start);
        if (end == std::string::npos)
            end = line.size();
        parts.push_back(line.substr(start, end - start));
        pos = end;
    }
    if (!parts.empty())
        groups.Add(parts[0], parts.size() > 1 ? parts[1] : std::string());
}
} // namespace

void ParseSearchGroupFile(const std::string& text, CNNTPGroupList& groups)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Both LF and CR LF endings leave the same line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        AddGroupLine(line, groups);
        // A last line without LF runs to the end of the text, and pos = size ends the loop.
        pos = end == std::string::npos ? text.size() : end + 1;
    }
}

bool SaveSearchGroupFile(const std::string& path, const CNNTPGroupList& groups, std::string* error)
{
    return qs::ReplaceFileContents(path, FormatSearchGroupFile(groups), error);
}

void LoadSearchGroupFile(const std::string& path, CNNTPGroupList& groups)
{
    std::vector<std::string> lines;
    ReadLines(path, lines);
    for (const auto& line : lines)
        AddGroupLine(line, groups);
}

std::string ServerGroupListPath(const std::string& appDir, const std::string& serverName)
{
    // An empty result is how callers learn that the name cannot name a file.
    if (!IsValidServerName(serverName) || serverName.front() == '.')
        return {};
    return appDir + "Cache/NNTPNews/" + serverName + ".groups";
}

bool SaveServerGroupListFile(const std::string& path, const CNNTPGroupIndex& names)
{
    std::error_code ec;
    // Any error is dropped here, and the result comes only from Commit.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    qs::AtomicFileWriter file(path);
    names.ForEachName([&file](uint32_t, std::string_view name) {
        // The index holds names with LF; the file gets CR LF, and ForEachFileLine reads either.
        file.Write(name);
        file.Write("\r\n");
    });
    return file.Commit();
}
