#pragma once
// Reads a file line by line, whole, whatever the length of a line. A line ends at LF; a CR
// right before the LF belongs to the ending (CR LF and LF files read alike). The last line
// needs no ending.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qs {

struct LineView
{
    std::string_view text; // without its ending; valid until the next call to Next()
    uint64_t offset = 0;   // byte offset of the line's first byte in the file
    size_t rawLength = 0;  // bytes the line occupies in the file, ending included
};

class LineReader
{
public:
    // Reads from fd, which stays owned by the caller. Starts at the file's current position.
    explicit LineReader(int fd, size_t chunkSize = 256 * 1024);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line; false at the end of the file or on a read error (see Failed()).
    bool Next(LineView& line);
    bool Failed() const { return m_failed; }

private:
    bool Fill();

    int m_fd;
    std::unique_ptr<char[]> m_buf; // not zero-filled: only bytes read are ever looked at
    size_t m_capacity;
    size_t m_begin = 0;        // first unconsumed byte in m_buf
    size_t m_end = 0;          // one past the last valid byte in m_buf
    uint64_t m_fileOffset = 0; // file offset of m_buf[m_begin]
    bool m_eof = false;
    bool m_failed = false;
};

// Opens path read-only (O_CLOEXEC); -1 on failure. Pair with FileDescriptor.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    bool Close(); // false when close() reported an error

private:
    int m_fd = -1;
};

// open(2) with O_CLOEXEC, retried on EINTR.
FileDescriptor OpenFile(const std::string& path, int flags, int mode = 0666);

// Writes all of data at the current position (loops over short writes and EINTR).
bool WriteAll(int fd, std::string_view data);

} // namespace qs
