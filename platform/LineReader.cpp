/*
 * Splits a POSIX file descriptor's bytes into lines and wraps opening, closing and writing
 * descriptors with retries on EINTR. LineReader keeps unconsumed bytes in m_buf between m_begin
 * and m_end. Next scans that window for LF and calls Fill only when none is left, so a LineView
 * points into the buffer until the next Fill compacts or grows it. m_fileOffset follows the file
 * position of m_buf[m_begin] and advances by each line's raw length. FileDescriptor owns one
 * descriptor and closes it on destruction or move-assignment.
 */
#include "platform/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qs {

// The buffer is at least 4096 bytes, so chunkSize 0 or 100 both give 4096.
LineReader::LineReader(int fd, size_t chunkSize)
    : m_fd(fd), m_buf(std::make_unique_for_overwrite<char[]>(std::max<size_t>(chunkSize, 4096))),
      m_capacity(std::max<size_t>(chunkSize, 4096))
{
    // lseek returns -1 on a pipe or terminal; offsets then count from 0, where reading began.
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    m_fileOffset = pos > 0 ? static_cast<uint64_t>(pos) : 0;
}

// Moves the unconsumed tail to the front (growing the buffer when a line fills it) and reads more.
bool LineReader::Fill()
{
    if (m_eof || m_failed)
        return false;
    // Compacting first means the buffer grows only when the pending line alone fills it: capacity
    // 4096, begin 4000, end 4096 moves 96 bytes and leaves room for 4000 more.
    if (m_begin > 0) {
        std::memmove(m_buf.get(), m_buf.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_capacity) {
        // A line longer than the buffer: double it and keep reading.
        auto bigger = std::make_unique_for_overwrite<char[]>(m_capacity * 2);
        std::memcpy(bigger.get(), m_buf.get(), m_end);
        m_buf = std::move(bigger);
        m_capacity *= 2;
    }
    for (;;) {
        ssize_t n = ::read(m_fd, m_buf.get() + m_end, m_capacity - m_end);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_failed = true;
            return false;
        }
        // Once m_eof or m_failed is set, every later Fill returns false without calling read.
        if (n == 0) {
            m_eof = true;
            return false;
        }
        m_end += static_cast<size_t>(n);
        return true;
    }
}

bool LineReader::Next(LineView& line)
{
    size_t searched = m_begin;
    for (;;) {
        const char* start = m_buf.get() + m_begin;
        // Starting at searched rather than m_begin keeps bytes already scanned before a Fill from
        // being scanned again.
        const void* nl = std::memchr(m_buf.get() + searched, '\n', m_end - searched);
        if (nl) {
            size_t len = static_cast<const char*>(nl) - start;
            line.rawLength = len + 1;
            // rawLength keeps the CR, so offsets stay exact: "ab\r\n" gives text "ab" and
            // rawLength 4.
            if (len > 0 && start[len - 1] == '\r')
                --len;
            line.text = std::string_view(start, len);
            line.offset = m_fileOffset;
            m_begin += line.rawLength;
            m_fileOffset += line.rawLength;
            return true;
        }
        size_t pending = m_end - m_begin;
        if (!Fill()) {
            // A read error drops any pending partial line, and Failed() reports it; at EOF with
            // nothing pending no empty final line is produced.
            if (m_failed || pending == 0)
                return false;
            // The last line has no ending.
            start = m_buf.get() + m_begin;
            size_t len = pending;
            line.rawLength = len;
            // pending is above 0 here, so start[len - 1] is in range; a lone trailing "\r" gives
            // empty text with rawLength 1.
            if (start[len - 1] == '\r')
                --len;
            line.text = std::string_view(start, len);
            line.offset = m_fileOffset;
            m_begin = m_end;
            m_fileOffset += line.rawLength;
            return true;
        }
        searched = m_begin + pending; // Fill() moved the tail to the front
    }
}

FileDescriptor::~FileDescriptor()
{
    Close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        // The self-check keeps a self-move from closing the descriptor it would then take back.
        Close();
        m_fd = other.Release();
    }
    return *this;
}

bool FileDescriptor::Close()
{
    if (m_fd < 0)
        return true;
    int rc = ::close(m_fd);
    m_fd = -1;
    // m_fd becomes -1 whatever close returned, so a second Close returns true without closing
    // again; EINTR counts as success.
    return rc == 0 || errno == EINTR;
}

FileDescriptor OpenFile(const std::string& path, int flags, int mode)
{
    for (;;) {
        // O_CLOEXEC is added to whatever flags the caller gives; a failure returns a
        // FileDescriptor holding -1, so IsOpen() is false.
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd < 0 && errno == EINTR)
            continue;
        return FileDescriptor(fd);
    }
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes for non-empty data counts as failure instead of looping forever.
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace qs
