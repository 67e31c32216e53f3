#include "native/JpegImage.h"

#include "native/FileServices.h"
#include "native/OutputFile.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace plexiwand {
namespace {

constexpr int kQuality = 90;
constexpr std::size_t kDestinationBytes = 4096;

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

struct Destination
{
    jpeg_destination_mgr pub;
    OutputFile* out;
    JOCTET buffer[kDestinationBytes];
};

extern "C" void jpegErrorExit(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    std::printf("Error: %s\n", message);
    std::fflush(stdout);
    // Back to saveJpegFile; libjpeg never ends the process.
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

extern "C" void jpegOutputMessage(j_common_ptr)
{
    // Warnings are not printed: the library writes nothing to the Java program's stderr.
}

extern "C" void initDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kDestinationBytes;
}

// jpegWrite: the destination manager's bytes go to the output file.
extern "C" boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    if (!dest->out->write(dest->buffer, kDestinationBytes))
        ERREXIT(cinfo, JERR_FILE_WRITE); // stop at the first failed write
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kDestinationBytes;
    return TRUE;
}

extern "C" void termDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    const std::size_t count = kDestinationBytes - dest->pub.free_in_buffer;
    if (count > 0 && !dest->out->write(dest->buffer, count))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Where compress() takes its scanlines from: the pixel layout libjpeg is told, and row y (0 is the
// top row) as a pointer, or nullptr to abandon the save.
struct ScanlineSource
{
    J_COLOR_SPACE colorSpace;
    int components;
    std::function<JSAMPROW(int y)> row;
};

// Everything that can longjmp lives in this frame and below it, with trivially destructible
// locals only; the caller owns the objects with destructors.
bool compress(const ScanlineSource& source, int width, int height, OutputFile& out,
              jpeg_compress_struct& cinfo, ErrorManager& err, Destination& dest)
{
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegOutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    // The macro passes the installed library's own version and structure size.
    jpeg_create_compress(&cinfo);

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = source.components;
    cinfo.in_color_space = source.colorSpace;
    cinfo.data_precision = 8;
    jpeg_set_defaults(&cinfo);
    jpeg_default_colorspace(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);

    dest.out = &out;
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    cinfo.dest = &dest.pub;

    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = source.row(static_cast<int>(cinfo.next_scanline));
        if (row == nullptr) {
            jpeg_destroy_compress(&cinfo);
            return false;
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool writeJpegFile(const std::string& path, int width, int height, const ScanlineSource& source)
{
    OutputFile out;
    if (!out.create(path, true))
        return false;
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager err;
    Destination dest;
    if (!compress(source, width, height, out, cinfo, err, dest))
        return false; // out discards the partial file
    return out.commit();
}

// One row of the given size, or "Sorry, not enough memory".
template <typename Sample> bool allocRow(std::vector<Sample>& row, std::size_t count)
{
    try {
        row.resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        showError("Sorry, not enough memory");
        return false;
    }
}

} // namespace

bool JpegImage::saveJpegFile(const std::string& path)
{
    if (format_ != kBgr24 || !hasPixels())
        return false;
#ifdef JCS_EXTENSIONS
    // The buffer holds blue, green, red: libjpeg-turbo reads that order directly.
    const ScanlineSource source{JCS_EXT_BGR, 3, [this](int y) { return pixelAddress(0, y); }};
#else
    std::vector<JSAMPLE> rgb;
    if (!allocRow(rgb, static_cast<std::size_t>(rowBytes_)))
        return false;
    const ScanlineSource source{JCS_RGB, 3, [this, &rgb](int y) {
                                    const std::uint8_t* bgr = pixelAddress(0, y);
                                    for (int x = 0; x < width_; ++x) {
                                        rgb[3 * x] = bgr[3 * x + 2];
                                        rgb[3 * x + 1] = bgr[3 * x + 1];
                                        rgb[3 * x + 2] = bgr[3 * x];
                                    }
                                    return rgb.data();
                                }};
#endif
    return writeJpegFile(path, width_, height_, source);
}

bool JpegImage::saveJpegFile(const std::string& path, const ArgbRowReader& rows)
{
    if (format_ != kBgr24)
        return false;
    std::vector<std::int32_t> argb;
    if (!allocRow(argb, static_cast<std::size_t>(width_)))
        return false;
#ifdef JCS_EXTENSIONS
    // A 0xAARRGGBB value lies in memory as blue, green, red, alpha on a little-endian machine and as
    // alpha, red, green, blue on a big-endian one: libjpeg-turbo reads either layout directly and
    // skips the alpha byte, so each row goes to the compressor as it was read.
    constexpr J_COLOR_SPACE layout = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    const ScanlineSource source{layout, 4, [&rows, &argb](int y) {
                                    return rows(y, argb.data()) ? reinterpret_cast<JSAMPROW>(argb.data())
                                                                : nullptr;
                                }};
#else
    std::vector<JSAMPLE> rgb;
    if (!allocRow(rgb, static_cast<std::size_t>(rowBytes_)))
        return false;
    const ScanlineSource source{JCS_RGB, 3, [this, &rows, &argb, &rgb](int y) -> JSAMPROW {
                                    if (!rows(y, argb.data()))
                                        return nullptr;
                                    for (int x = 0; x < width_; ++x) {
                                        const auto v = static_cast<std::uint32_t>(argb[x]);
                                        rgb[3 * x] = static_cast<JSAMPLE>(v >> 16);
                                        rgb[3 * x + 1] = static_cast<JSAMPLE>(v >> 8);
                                        rgb[3 * x + 2] = static_cast<JSAMPLE>(v);
                                    }
                                    return rgb.data();
                                }};
#endif
    return writeJpegFile(path, width_, height_, source);
}

} // namespace plexiwand
