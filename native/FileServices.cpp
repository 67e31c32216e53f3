/*
 * Opens, sizes and reads files through POSIX descriptors and allocates zeroed buffers; failures go
 * to stderr through showError or to traceMessage, which drops them. readWholeFile chains
 * openWithSize, allocZeroed and readBytes and leaves its output empty on any failure.
 */
#include "native/FileServices.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace plexiwand {

// Retries the open when a signal interrupts it. A directory can be opened on POSIX but is refused
// here after fstat, so callers get kInvalidFile both for a missing path and for a directory.
int openForRead(const std::string& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        traceMessage("File not found: " + path);
        return kInvalidFile;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        traceMessage("File not found: " + path);
        return kInvalidFile;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

// size is set to 0 before anything can fail, so every kInvalidFile result comes with size 0. A
// descriptor whose size cannot be read is closed before returning.
int openWithSize(const std::string& path, std::int64_t& size)
{
    size = 0;
    int fd = openForRead(path);
    if (fd == kInvalidFile)
        return kInvalidFile;
    size = fileSize(fd);
    if (size < 0) {
        closeFile(fd);
        size = 0;
        return kInvalidFile;
    }
    return fd;
}

void closeFile(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

std::int64_t fileSize(int fd)
{
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// Returns fewer than count only at end of file: asking for 100 bytes of a 60-byte file gives 60.
std::int64_t readBytes(int fd, void* buffer, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            showError("Cannot read file");
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    std::int64_t size = 0;
    int fd = openWithSize(path, size);
    if (fd == kInvalidFile)
        return false;
    bool ok = false;
    if (size > kMaxWholeFileBytes) {
        showError("File too large: " + path);
    } else if (allocZeroed(out, static_cast<std::size_t>(size))) {
        // A file that shrank while being read is a failure, not a zero-padded success.
        ok = readBytes(fd, out.data(), out.size()) == size;
    }
    closeFile(fd);
    if (!ok)
        out.clear();
    return ok;
}

// Reverses the byte order: 0x11223344 becomes 0x44332211.
std::uint32_t swapBytes32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool allocZeroed(std::vector<std::uint8_t>& buffer, std::size_t count)
{
    // std::length_error is thrown for a count above the vector's max_size and is handled like
    // running out of memory.
    try {
        std::vector<std::uint8_t> fresh(count, 0);
        buffer.swap(fresh);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    showError("Sorry, not enough memory");
    return false;
}

void showError(const std::string& text)
{
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    std::fflush(stderr);
}

void traceMessage(const std::string&)
{
    // Diagnostic texts are discarded: failures that matter reach the caller as results.
}

} // namespace plexiwand
