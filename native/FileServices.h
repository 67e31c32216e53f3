#pragma once
// Small file, memory and message services shared by every part of the native library.
// Handles are POSIX file descriptors; kInvalidFile marks a failed open.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plexiwand {

constexpr int kInvalidFile = -1;

// Whole files read into memory (GIF and WAV input) are capped so that a hostile or mistaken
// path cannot make the library try to hold an arbitrarily large file.
constexpr std::int64_t kMaxWholeFileBytes = std::int64_t{1} << 30;

int openForRead(const std::string& path);
int openWithSize(const std::string& path, std::int64_t& size);
void closeFile(int fd);
std::int64_t fileSize(int fd);
// Reads up to count bytes (looping over short reads); returns the number read, or -1 after
// reporting "Cannot read file".
std::int64_t readBytes(int fd, void* buffer, std::size_t count);
// Reads a whole file; false when it cannot be opened, is larger than kMaxWholeFileBytes,
// cannot be read completely or memory cannot be had.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

std::uint32_t swapBytes32(std::uint32_t value);

// Resizes a buffer to count zero bytes; reports "Sorry, not enough memory" and returns false
// when the memory cannot be had (the buffer is then left as it was).
bool allocZeroed(std::vector<std::uint8_t>& buffer, std::size_t count);

// A library loaded into a Java virtual machine never opens a window: errors go to stderr.
void showError(const std::string& text);
// Diagnostic texts; discarded.
void traceMessage(const std::string& text);

} // namespace plexiwand
