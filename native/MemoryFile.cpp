/*
 * Loads a file or copies a buffer into memory and serves reads through a cursor. open and
 * openBuffer call close first, so reopening drops the old data and rewinds to zero.
 */
#include "native/MemoryFile.h"

#include "native/FileServices.h"

#include <cstring>
#include <new>

namespace plexiwand {

bool MemoryFile::open(const std::string& path)
{
    close();
    if (!readWholeFile(path, data_))
        return false;
    open_ = true;
    return true;
}

bool MemoryFile::openBuffer(const std::uint8_t* bytes, std::size_t count)
{
    close();
    try {
        data_.assign(bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        showError("Sorry, not enough memory");
        return false;
    }
    open_ = true;
    return true;
}

void MemoryFile::close()
{
    // Swapping with an empty vector releases the memory, which clear would keep.
    std::vector<std::uint8_t>().swap(data_);
    position_ = 0;
    open_ = false;
}

bool MemoryFile::readByte(std::uint8_t& out)
{
    if (position_ >= data_.size())
        return false;
    out = data_[position_++];
    return true;
}

bool MemoryFile::read(void* destination, std::size_t count)
{
    // The check compares with the remaining bytes, so position_ + count cannot overflow. With size
    // 10, position 8 and count 3 the read fails and the cursor moves to 10.
    if (count > data_.size() - position_) {
        position_ = data_.size();
        return false;
    }
    if (count > 0)
        std::memcpy(destination, data_.data() + position_, count);
    position_ += count;
    return true;
}

bool MemoryFile::skip(std::size_t count)
{
    if (count > data_.size() - position_) {
        position_ = data_.size();
        return false;
    }
    position_ += count;
    return true;
}

bool MemoryFile::stepBack(std::size_t count)
{
    if (count > position_)
        return false;
    position_ -= count;
    return true;
}

} // namespace plexiwand
