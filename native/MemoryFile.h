#pragma once
// A whole file held in memory, read by a cursor. Every read is bounded by the size: a read
// past the end fails and leaves the cursor at the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plexiwand {

class MemoryFile
{
public:
    bool open(const std::string& path);
    // Takes a copy of bytes already in memory (used by tests and the fuzz targets).
    bool openBuffer(const std::uint8_t* bytes, std::size_t count);
    void close();

    bool readByte(std::uint8_t& out);
    bool read(void* destination, std::size_t count);
    bool skip(std::size_t count);
    bool stepBack(std::size_t count);
    bool atEnd() const { return position_ >= data_.size(); }
    std::size_t position() const { return position_; }
    std::size_t size() const { return data_.size(); }
    bool isOpen() const { return open_; }

private:
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
    bool open_ = false;
};

} // namespace plexiwand
