#pragma once
// A 24-bit ImageBuffer (blue, green, red) written as a baseline JPEG file through libjpeg. A picture
// held elsewhere as 0xAARRGGBB values is written the same way one row at a time, without a copy of
// the whole picture.

#include "native/ImageBuffer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plexiwand {

class JpegImage : public ImageBuffer
{
public:
    // Copies picture row y (0 is the top row) into row as width() values 0xAARRGGBB; false stops
    // the save.
    using ArgbRowReader = std::function<bool(int y, std::int32_t* row)>;

    JpegImage() = default;
    ~JpegImage() override = default;

    // True when the whole file was written. A libjpeg error (printed as "Error: <message>" on
    // standard output) or a failed write returns false and leaves no file behind.
    bool saveJpegFile(const std::string& path);
    // The same file for a picture of this buffer's geometry (setFormat with kBgr24; no pixels
    // needed) whose rows come from rows, top row first; alpha is dropped. Only one row is held at
    // a time. A reader failure returns false like any other and prints nothing.
    bool saveJpegFile(const std::string& path, const ArgbRowReader& rows);
};

} // namespace plexiwand
