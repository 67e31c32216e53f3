// libFuzzer target: the GIF reader on arbitrary bytes, every image index up to 3.
#include "native/GifImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Large screens are valid but only slow the search down (zeroing up to the 1 GiB cap).
    if (size >= 10 && std::size_t(data[6] | data[7] << 8) * std::size_t(data[8] | data[9] << 8) > (1u << 20))
        return 0;
    for (int index = 0; index < 3; ++index) {
        plexiwand::GifImage image;
        if (!image.loadGifFromMemory(data, size, index))
            break;
    }
    return 0;
}
