#include "native/NativeMethods.h"

#include "native/CabinetBuilder.h"
#include "native/DesktopServices.h"
#include "native/FileServices.h"
#include "native/GifImage.h"
#include "native/JpegImage.h"
#include "native/WaveSound.h"

namespace plexiwand {

int nativeCopyToClipboard(const std::string& text)
{
    return copyTextToClipboard(text) ? 1 : 0;
}

int nativeShowFile(const std::string& directory, const std::string& file)
{
    return showFileWithAssociatedProgram(directory, file) ? 1 : 0;
}

int nativeMakeCab(const std::vector<std::string>& files, const std::string& directory,
                  const std::string& cabinetName)
{
    return buildCabinet(files, directory, cabinetName) ? 1 : 0;
}

int nativeMakeTransparent(const std::string& gifPath)
{
    GifImage image;
    if (!image.loadGif(gifPath, 0))
        return 0;
    // An image that already names a transparent colour is left as it is, byte for byte.
    if (image.isTransparent())
        return 1;
    image.setTransparent(true, *image.pixelAddress(0, 0));
    // Written beside the source and renamed over it: a failure leaves the original intact.
    return image.saveGif(gifPath) ? 1 : 0;
}

int nativeSaveJpeg(const std::string& path, const IntArrayReader& argb, std::int64_t elementCount,
                   std::int32_t width, std::int32_t height)
{
    if (width < 1 || height < 1 || width > kMaxJpegDimension || height > kMaxJpegDimension)
        return 0;
    if (elementCount < std::int64_t{width} * height)
        return 0;
    // The geometry only: the rows go from the caller's array to the compressor one at a time.
    JpegImage image;
    if (!image.setFormat(width, height, ImageBuffer::kBgr24)) {
        showError("Sorry, not enough memory");
        return 0;
    }
    // Array row 0 is the top of the picture.
    const auto rows = [&argb, width](int y, std::int32_t* row) {
        return argb(std::int64_t{y} * width, width, row);
    };
    return image.saveJpegFile(path, rows) ? 1 : 0;
}

int nativeWav2Au(const std::string& wavPath, const std::string& auPath)
{
    WaveSound sound;
    if (!sound.loadWave(wavPath))
        return 0;
    sound.setChannels(1);
    sound.setSampleRate(8012); // 8012 Hz, not 8000
    return sound.saveAu(auPath) ? 1 : 0;
}

} // namespace plexiwand
