#pragma once
// A zero-filled block of memory taken straight from the system (anonymous mmap). Large tables
// use it so that they start zeroed without a pass over them and, from 2 MiB on, ask for huge
// pages, which cuts the page faults of a table of many megabytes from thousands to a few. Pages
// never written cost no memory, and a buffer grows by moving its pages (mremap), not its bytes,
// so a growing table never needs its old and new room at once.

#include <cstddef>

namespace qs {

class PageBuffer
{
public:
    PageBuffer() = default;
    // Throws std::bad_alloc when the system has no memory to give, as operator new would.
    explicit PageBuffer(size_t bytes);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    char* data() const { return m_data; }
    size_t size() const { return m_size; }

    // Grows (or shrinks) to bytes, keeping the contents; new bytes are zero. data() may move.
    // Throws std::bad_alloc as the constructor does; the buffer is then unchanged.
    void Resize(size_t bytes);

private:
    char* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace qs
