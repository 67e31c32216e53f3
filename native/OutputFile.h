#pragma once
// A file written as a whole: the bytes go to a temporary file beside the target (mkstemp),
// buffered; commit() flushes, syncs and renames it over the target. A file that is never
// committed is removed, so a failed save leaves the old target as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plexiwand {

class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // "createForWrite": false (after reporting "Cannot create file: " + path when report is
    // set) when the temporary file cannot be made in the target's folder.
    bool create(const std::string& path, bool report = true);
    // Buffered writes; after the first failure nothing more is written and every call is false.
    // The failure is reported once ("Cannot write file").
    bool write(const void* bytes, std::size_t count);
    bool writeByte(std::uint8_t value) { return write(&value, 1); }
    // The value's four bytes in little-endian order.
    bool writeInt32(std::uint32_t value);
    bool commit();
    void discard();
    bool failed() const { return failed_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    bool flushBuffer();
    void fail();

    int fd_ = -1;
    std::string target_;
    std::string temp_;
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
};

} // namespace plexiwand
