/*
 * Writes a file's new contents into a mkostemp temporary beside it, buffering up to 256 KiB
 * between writes. On Commit the temporary gets the target's mode, is synced and closed, and is
 * renamed over the target. Fail records only the first error. m_tempPath stays set until the
 * rename succeeds, so Discard, called by the destructor, removes what is left.
 * RemoveAbandonedTempFiles deletes temporaries named by the same pattern.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qs {

namespace {

constexpr size_t kBufferLimit = 256 * 1024;

std::string ParentOf(const std::string& path)
{
    // "name" with no slash gives ".", "/name" gives "/".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The suffix mkostemp puts in place of "XXXXXX".
constexpr size_t kTempSuffixLength = 6;

bool IsTempSuffix(std::string_view suffix)
{
    if (suffix.size() != kTempSuffixLength)
        return false;
    for (char c : suffix)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : m_target(std::move(targetPath))
{
    std::string tmpl = m_target + ".XXXXXX";
    // mkostemp rewrites the X's in place, so it needs a writable NUL-terminated copy of the
    // template.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = "cannot create a temporary file beside " + m_target + ": " + std::strerror(errno);
        return;
    }
    m_tempPath = name.data();
}

AtomicFileWriter::~AtomicFileWriter()
{
    Discard();
}

void AtomicFileWriter::Fail(const char* what)
{
    if (!m_failed)
        m_error = std::string(what) + " " + m_tempPath + ": " + std::strerror(errno);
    m_failed = true;
}

bool AtomicFileWriter::FlushBuffer()
{
    std::string_view data = m_buffer;
    while (!data.empty()) {
        ssize_t n = ::write(m_fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, so EIO is set for the message Fail builds.
            if (n == 0)
                errno = EIO;
            Fail("cannot write");
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    m_buffer.clear();
    return true;
}

bool AtomicFileWriter::Write(std::string_view data)
{
    if (m_fd < 0 || m_failed)
        return false;
    // With 200 KiB buffered, a 100 KiB write flushes the buffer first and is then buffered; data
    // of 256 KiB or more is written at once.
    if (m_buffer.size() + data.size() > kBufferLimit && !FlushBuffer())
        return false;
    if (data.size() >= kBufferLimit) {
        m_buffer.assign(data);
        return FlushBuffer();
    }
    m_buffer.append(data);
    return true;
}

bool AtomicFileWriter::Commit()
{
    if (m_fd < 0) {
        if (m_error.empty())
            m_error = "nothing to commit for " + m_target;
        return false;
    }
    if (m_failed || !FlushBuffer())
        return false;

    struct stat st;
    mode_t mode = S_IRUSR | S_IWUSR;
    // stat follows links, so the mode bits come from the file the target name reaches; they are
    // set on the temporary before the rename, so the target never appears with other permissions.
    if (::stat(m_target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    if (::fchmod(m_fd, mode) != 0) {
        Fail("cannot set the mode of");
        return false;
    }
    if (::fsync(m_fd) != 0) {
        Fail("cannot sync");
        return false;
    }
    // m_fd is cleared before close so Discard cannot close the descriptor a second time; an EINTR
    // from close counts as closed.
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        Fail("cannot close");
        ::unlink(m_tempPath.c_str());
        return false;
    }
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        m_error = "cannot rename " + m_tempPath + " to " + m_target + ": " + std::strerror(errno);
        m_failed = true;
        ::unlink(m_tempPath.c_str());
        return false;
    }
    // Once renamed, the temporary name no longer exists; clearing it keeps Discard from unlinking
    // that name.
    m_tempPath.clear();
    // The rename has happened; a failed folder sync only weakens durability, the data is in place.
    SyncParentDirectory(m_target);
    return true;
}

void AtomicFileWriter::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

bool ReplaceFileContents(const std::string& path, std::string_view content, std::string* error)
{
    AtomicFileWriter writer(path);
    // Each step runs only if the one before it succeeded, and the writer's destructor removes the
    // temporary file on any failure.
    bool ok = writer.IsOpen() && writer.Write(content) && writer.Commit();
    if (!ok && error)
        *error = writer.LastError();
    return ok;
}

bool SyncParentDirectory(const std::string& path)
{
    int fd = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

int RemoveAbandonedTempFiles(const std::string& targetPath)
{
    const std::string folder = ParentOf(targetPath);
    const size_t slash = targetPath.rfind('/');
    // For "/d/settings.db" the prefix is "settings.db.", and "settings.db.a1B2c3" matches.
    const std::string prefix = (slash == std::string::npos ? targetPath : targetPath.substr(slash + 1)) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kTempSuffixLength || name.substr(0, prefix.size()) != prefix ||
            !IsTempSuffix(name.substr(prefix.size())))
            continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat st;
        // lstat keeps symbolic links and folders with a matching name from being removed.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace qs
