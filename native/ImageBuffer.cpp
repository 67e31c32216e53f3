/*
 * Holds a picture's geometry and allocates its pixel and palette storage, with pixel rows kept
 * bottom-up. setFormat has to come first: it clears any pixels and sets pixelBufferSize_, and
 * until then allocPixels fails. pixelAddress places the row cursor, which nextRow then moves down
 * the picture.
 */
#include "native/ImageBuffer.h"

#include "native/FileServices.h"

namespace plexiwand {

bool ImageBuffer::setFormat(int width, int height, int format)
{
    // Everything is reset before the checks, so a rejected call leaves an empty buffer rather than
    // stale geometry.
    pixels_.clear();
    rowCursor_ = nullptr;
    width_ = height_ = format_ = bytesPerPixel_ = rowBytes_ = 0;
    stride_ = pixelBufferSize_ = 0;
    if (width < 1 || height < 1 || (format != kPalette8 && format != kBgr24))
        return false;
    const std::int64_t bpp = format == kPalette8 ? 1 : 3;
    // The sizes are computed in 64 bits, so a large width times height cannot wrap before the cap
    // check.
    const std::int64_t rowBytes = std::int64_t{width} * bpp;
    // This rounds up to a multiple of four: a kBgr24 width of 5 gives 15 row bytes and a stride of
    // 16.
    const std::int64_t stride = (rowBytes + 3) & ~std::int64_t{3};
    if (stride > kMaxPixelBytes || stride * height > kMaxPixelBytes)
        return false;
    width_ = width;
    height_ = height;
    format_ = format;
    bytesPerPixel_ = static_cast<int>(bpp);
    rowBytes_ = static_cast<int>(rowBytes);
    stride_ = static_cast<std::size_t>(stride);
    pixelBufferSize_ = static_cast<std::size_t>(stride * height);
    return true;
}

bool ImageBuffer::allocPixels()
{
    // Existing pixels are kept, so repeated calls allocate only once.
    if (!pixels_.empty())
        return true;
    if (pixelBufferSize_ == 0)
        return false;
    return allocZeroed(pixels_, pixelBufferSize_);
}

bool ImageBuffer::allocPalette()
{
    if (!palette_.empty())
        return true;
    return allocZeroed(palette_, 768);
}

std::uint8_t* ImageBuffer::pixelAddress(int x, int y)
{
    // Row y from the top is stored at row height-1-y: with height 4, y 0 is the last row in
    // memory.
    rowCursor_ = pixels_.data() + static_cast<std::size_t>(height_ - 1 - y) * stride_;
    return rowCursor_ + static_cast<std::size_t>(x) * bytesPerPixel_;
}

std::uint8_t* ImageBuffer::nextRow()
{
    // Bottom-up storage: one row down the picture is one stride back in memory. Past the bottom
    // row there is nothing to move to.
    if (rowCursor_ == nullptr || rowCursor_ == pixels_.data())
        return nullptr;
    rowCursor_ -= stride_;
    return rowCursor_;
}

} // namespace plexiwand
