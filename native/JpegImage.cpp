#include "native/JpegImage.h"

#include "native/OutputFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// Everything that can longjmp lives in this frame and below it, with trivially destructible
// locals only; the caller owns the objects with destructors.
bool compress(ImageBuffer& image, OutputFile& out, jpeg_compress_struct& cinfo, ErrorManager& err,
              Destination& dest, std::vector<JSAMPLE>& rowCopy)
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

    cinfo.image_width = static_cast<JDIMENSION>(image.width());
    cinfo.image_height = static_cast<JDIMENSION>(image.height());
    cinfo.input_components = 3;
#ifdef JCS_EXTENSIONS
    // The buffer holds blue, green, red: libjpeg-turbo reads that order directly.
    cinfo.in_color_space = JCS_EXT_BGR;
    const bool reorder = false;
#else
    cinfo.in_color_space = JCS_RGB;
    const bool reorder = true;
#endif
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
        JSAMPROW row = image.pixelAddress(0, static_cast<int>(cinfo.next_scanline));
        if (reorder) {
            for (int x = 0; x < image.width(); ++x) {
                rowCopy[3 * x] = row[3 * x + 2];
                rowCopy[3 * x + 1] = row[3 * x + 1];
                rowCopy[3 * x + 2] = row[3 * x];
            }
            row = rowCopy.data();
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool JpegImage::saveJpegFile(const std::string& path)
{
    if (format_ != kBgr24 || !hasPixels())
        return false;
    OutputFile out;
    if (!out.create(path, true))
        return false;
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager err;
    Destination dest;
    std::vector<JSAMPLE> rowCopy;
#ifndef JCS_EXTENSIONS
    rowCopy.resize(static_cast<std::size_t>(rowBytes_));
#endif
    if (!compress(*this, out, cinfo, err, dest, rowCopy))
        return false; // out discards the partial file
    return out.commit();
}

} // namespace plexiwand
