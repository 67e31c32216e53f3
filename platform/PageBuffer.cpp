/*
 * Owns a private anonymous mapping of m_size bytes, with m_data null when nothing is mapped. Each
 * path that frees or replaces the mapping unmaps it with the size it was mapped with.
 */
#include "platform/PageBuffer.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace qs {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

PageBuffer::PageBuffer(size_t bytes) : m_size(bytes)
{
    // No mapping for 0 bytes: data() stays null, which Resize and the destructor read as nothing
    // to unmap.
    if (bytes == 0)
        return;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    if (bytes >= kHugePage)
        ::madvise(p, bytes, MADV_HUGEPAGE); // a hint; without it the pages are just smaller
    m_data = static_cast<char*>(p);
}

void PageBuffer::Resize(size_t bytes)
{
    if (bytes == m_size)
        return;
    // mremap needs an existing mapping, so these cases build a new buffer; if that throws, *this
    // is untouched, and the move assignment unmaps the old one.
    if (!m_data || bytes == 0) {
        *this = PageBuffer(bytes);
        return;
    }
    void* p = ::mremap(m_data, m_size, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    // The hint is given only when the size first reaches 2 MiB.
    if (bytes >= kHugePage && m_size < kHugePage)
        ::madvise(p, bytes, MADV_HUGEPAGE);
    m_data = static_cast<char*>(p);
    m_size = bytes;
}

PageBuffer::~PageBuffer()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

} // namespace qs
