/*
 * Holds a search's newsgroups in order, each with a marker string, and stores them as a text file
 * of CRLF lines, with group and marker split by a tab. Saving formats the list and replaces the
 * file through ReplaceFileAtomically; loading reads it whole with ReadWholeFile and parses the
 * lines that SplitFileLines gives. Markers are set and read on the first entry with a group's
 * name.
 */
#include "search/NNTPGroupList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void CNNTPGroupList::ClearMarkers()
{
    for (auto& e : m_entries)
        e.marker.clear();
}

void CNNTPGroupList::SetMarker(const std::string& group, const std::string& marker)
{
    for (auto& e : m_entries) {
        // Only the first entry with the name changes; a group not in the list is not added.
        if (e.group == group) {
            e.marker = marker;
            return;
        }
    }
}

void CNNTPGroupList::GetMarker(const std::string& group, std::string& marker) const
{
    // Cleared first, so a group not in the list reads as an empty marker.
    marker.clear();
    for (const auto& e : m_entries) {
        if (e.group == group) {
            marker = e.marker;
            return;
        }
    }
}

std::string SanitizeFieldText(std::string text)
{
    // Tabs and line breaks would split a field or an entry in the file; they and NUL become
    // spaces, so a marker "a\tb" is saved and read back as "a b".
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return text;
}

std::string FormatSearchGroupFile(const CNNTPGroupList& groups)
{
    std::string text;
    for (const auto& e : groups.GetEntries())
        text += SanitizeFieldText(e.group) + '\t' + SanitizeFieldText(e.marker) + "\r\n";
    return text;
}

void ParseSearchGroupFile(const std::string& text, CNNTPGroupList& groups)
{
    for (const auto& line : nntpfile::SplitFileLines(text)) {
        std::vector<std::string> parts;
        size_t pos = 0;
        // Runs of tabs count as one separator and leading tabs are skipped; at most two fields are
        // taken, so "g\t\tm\tx" gives group g and marker m.
        while (pos < line.size() && parts.size() < 2) {
            size_t start = line.find_first_not_of('\t', pos);
            if (start == std::string::npos)
                break;
            size_t end = line.find('\t', start);
            if (end == std::string::npos)
                end = line.size();
            parts.push_back(line.substr(start, end - start));
            pos = end;
        }
        // A blank or tab-only line adds nothing; a lone group gets an empty marker, which is how a
        // saved empty marker reads back.
        if (parts.empty())
            continue;
        groups.Add(parts[0], parts.size() > 1 ? parts[1] : std::string());
    }
}

bool SaveSearchGroupFile(const std::string& path, const CNNTPGroupList& groups, std::string* error)
{
    return nntpfile::ReplaceFileAtomically(path, FormatSearchGroupFile(groups), error);
}

void LoadSearchGroupFile(const std::string& path, CNNTPGroupList& groups)
{
    std::string text;
    // A missing or unreadable file leaves groups unchanged; entries read are appended to those
    // already there.
    if (nntpfile::ReadWholeFile(path, text))
        ParseSearchGroupFile(text, groups);
}

std::string ServerGroupListPath(const std::string& appDir, const std::string& serverName)
{
    return appDir + "Cache/NNTPNews/" + serverName + ".groups";
}

std::vector<std::string> LoadServerGroupListFile(const std::string& path)
{
    std::string text;
    if (!nntpfile::ReadWholeFile(path, text))
        return {};
    return nntpfile::SplitFileLines(text);
}

namespace nntpfile {

bool ReadWholeFile(const std::string& path, std::string& content)
{
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read is retried; any other error clears what was read so far, so a caller
        // gets a whole file or nothing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok)
        content.clear();
    return ok;
}

namespace {
bool WriteAllBytes(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure so the loop cannot spin forever; a short write
        // continues from where it stopped.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void SetError(std::string* error, const std::string& what, const std::string& path)
{
    // errno is read here, so each caller sets the error right after the call that failed, before
    // close or unlink can change it.
    if (error)
        *error = what + " " + path + ": " + std::strerror(errno);
}
} // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& content, std::string* error)
{
    std::string folder = ".";
    // The folder is needed to sync the rename: "a/b.txt" gives "a", "/b.txt" gives "/", and a bare
    // "b.txt" the current directory.
    if (auto slash = path.rfind('/'); slash != std::string::npos)
        folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot create a temporary file for", path);
        return false;
    }
    temp.assign(name.data());
    // A replaced file keeps its permission bits; a new one stays 0600 as mkstemp made it.
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    // Data reaches the disk before the rename, so the target name never points at a file whose
    // content may still be lost.
    bool ok = WriteAllBytes(fd, content) && ::fsync(fd) == 0;
    if (!ok)
        SetError(error, "cannot write", temp);
    if (::close(fd) != 0 && ok) {
        ok = false;
        SetError(error, "cannot write", temp);
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        SetError(error, "cannot replace", path);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable; failing to open it does not undo the
    // replacement, so true is still returned.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::vector<std::string> SplitFileLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without LF is kept, a final LF adds no empty line, and one CR before each LF
        // is dropped: "a\r\n\r\nb" gives "a", "" and "b".
        size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        size_t len = end - pos;
        if (len > 0 && text[pos + len - 1] == '\r')
            --len;
        lines.push_back(text.substr(pos, len));
        pos = next;
    }
    return lines;
}

} // namespace nntpfile
