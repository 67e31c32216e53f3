#pragma once
// A 24-bit ImageBuffer (blue, green, red) written as a baseline JPEG file through libjpeg.

#include "native/ImageBuffer.h"

#include <string>

namespace plexiwand {

class JpegImage : public ImageBuffer
{
public:
    JpegImage() = default;
    ~JpegImage() override = default;

    // True when the whole file was written. A libjpeg error (printed as "Error: <message>" on
    // standard output) or a failed write returns false and leaves no file behind.
    bool saveJpegFile(const std::string& path);
};

} // namespace plexiwand
