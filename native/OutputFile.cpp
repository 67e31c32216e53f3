/*
 * Writes a file through a hidden temporary in the target's directory. The temporary is renamed
 * over the target only when commit finds that every write, the fsync and the close succeeded.
 * create opens the temporary, write buffers bytes in 64 KiB chunks, and then commit or discard
 * ends the file. The destructor discards, so an uncommitted file never replaces the target. After
 * the first failure the object stays failed, and later writes return false without reporting
 * again.
 */
#include "native/OutputFile.h"

#include "native/FileServices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plexiwand {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

// The process umask, read without changing it (umask() itself would race other threads).
mode_t currentUmask()
{
    // "re" opens the status file with close-on-exec.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(f);
                // The field is octal: "Umask:\t0022" gives 022.
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
            }
        }
        std::fclose(f);
    }
    return 022;
}

} // namespace

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::create(const std::string& path, bool report)
{
    discard();
    failed_ = false;
    std::string dir, base;
    // "/tmp/a.gif" splits into "/tmp" and "a.gif"; "/a.gif" gives "/" as the directory.
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
    if (base.empty()) {
        if (report)
            showError("Cannot create file: " + path);
        return false;
    }
    // Only regular files are replaced: renaming over a device or other special file would
    // destroy it rather than write to it.
    struct stat existing
    {
    };
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (report)
            showError("Cannot create file: " + path);
        return false;
    }
    // For example "/tmp/.a.gif.XXXXXX". Keeping it in the same directory keeps the final rename on
    // one filesystem.
    std::string pattern = dir + (dir.back() == '/' ? "." : "/.") + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp fills in the Xs and creates a new file that did not exist before.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        if (report)
            showError("Cannot create file: " + path);
        return false;
    }
    // Keep the mode of a file being replaced; a new file gets the usual 0666 less the umask.
    struct stat st
    {
    };
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    ::fchmod(fd, mode);
    fd_ = fd;
    target_ = path;
    temp_ = name.data();
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    return true;
}

void OutputFile::fail()
{
    if (!failed_)
        showError("Cannot write file");
    failed_ = true;
}

bool OutputFile::flushBuffer()
{
    std::size_t done = 0;
    while (done < buffer_.size()) {
        // A write may take fewer bytes than asked for, so the loop continues from done. EINTR
        // retries, and a zero return counts as failure so the loop cannot spin.
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail();
            buffer_.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool OutputFile::write(const void* bytes, std::size_t count)
{
    if (fd_ < 0 || failed_)
        return false;
    auto* p = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        std::size_t room = kBufferBytes - buffer_.size();
        std::size_t take = count < room ? count : room;
        buffer_.insert(buffer_.end(), p, p + take);
        p += take;
        count -= take;
        // Only a full buffer is flushed here; any remainder waits for the next write or for
        // commit.
        if (buffer_.size() == kBufferBytes && !flushBuffer())
            return false;
    }
    return true;
}

bool OutputFile::writeInt32(std::uint32_t value)
{
    // The bytes go out least significant first (little-endian).
    std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                         static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return write(b, 4);
}

bool OutputFile::commit()
{
    if (fd_ < 0)
        return false;
    if (!failed_)
        flushBuffer();
    // The data reaches the disk before the rename makes it visible under the target name.
    if (!failed_ && ::fsync(fd_) != 0)
        fail();
    int rc = ::close(fd_);
    fd_ = -1;
    if (!failed_ && rc != 0)
        fail();
    if (!failed_ && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        showError("Cannot write file: " + target_);
        failed_ = true;
    }
    if (failed_) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

void OutputFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    buffer_.clear();
}

} // namespace plexiwand
