#pragma once
// The work behind each native method of the Java class Plexiwand, shared by the native-method
// exports and the JNI entry points. Each returns 1 for success and 0 for failure.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plexiwand {

constexpr std::uint32_t kRniCompatibleVersion = 0x00020000;
constexpr int kMaxJpegDimension = 65500;

// Copies count ints starting at element offset of the caller's array into out.
using IntArrayReader = std::function<bool(std::int64_t offset, std::int32_t count, std::int32_t* out)>;

int nativeCopyToClipboard(const std::string& text);
int nativeShowFile(const std::string& directory, const std::string& file);
int nativeMakeCab(const std::vector<std::string>& files, const std::string& directory,
                  const std::string& cabinetName);
int nativeMakeTransparent(const std::string& gifPath);
int nativeSaveJpeg(const std::string& path, const IntArrayReader& argb, std::int64_t elementCount,
                   std::int32_t width, std::int32_t height);
int nativeWav2Au(const std::string& wavPath, const std::string& auPath);

} // namespace plexiwand
