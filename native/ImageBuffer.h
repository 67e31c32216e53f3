#pragma once
// One picture in memory: rows of 8-bit palette indexes or of 24-bit colour (blue, green, red),
// stored bottom-up with each row padded to a multiple of four bytes.

#include "native/MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plexiwand {

class ImageBuffer
{
public:
    enum Format
    {
        kPalette8 = 1,
        kBgr24 = 2
    };

    // The pixel buffer is capped so that hostile dimensions fail instead of exhausting memory.
    static constexpr std::int64_t kMaxPixelBytes = std::int64_t{1} << 30;

    ImageBuffer() = default;
    virtual ~ImageBuffer() = default;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Sets the geometry and allocates nothing. False (and the buffer left empty) for a width or
    // height below 1, an unknown format or a pixel buffer above kMaxPixelBytes.
    bool setFormat(int width, int height, int format);
    bool allocPixels();
    bool allocPalette();

    // Pixel (x, y), y counted from the top; also sets the row cursor. The caller keeps x and y
    // inside the picture.
    std::uint8_t* pixelAddress(int x, int y);
    // One row down the picture from the row cursor.
    std::uint8_t* nextRow();

    int width() const { return width_; }
    int height() const { return height_; }
    int format() const { return format_; }
    int bytesPerPixel() const { return bytesPerPixel_; }
    int rowBytes() const { return rowBytes_; }
    std::size_t stride() const { return stride_; }
    std::size_t pixelBufferSize() const { return pixelBufferSize_; }
    bool hasPixels() const { return !pixels_.empty(); }
    std::uint8_t* palette() { return palette_.empty() ? nullptr : palette_.data(); }
    bool isTransparent() const { return transparent_; }
    std::uint8_t transparentIndex() const { return transparentIndex_; }
    void setTransparent(bool on, std::uint8_t index)
    {
        transparent_ = on;
        transparentIndex_ = index;
    }

protected:
    MemoryFile file_;
    std::vector<std::uint8_t> pixels_;
    std::uint8_t* rowCursor_ = nullptr;
    std::vector<std::uint8_t> palette_;
    std::size_t pixelBufferSize_ = 0;
    int width_ = 0;
    int height_ = 0;
    int format_ = 0;
    int bytesPerPixel_ = 0;
    int rowBytes_ = 0;
    std::size_t stride_ = 0;
    bool transparent_ = false;
    std::uint8_t transparentIndex_ = 0;
};

} // namespace plexiwand
