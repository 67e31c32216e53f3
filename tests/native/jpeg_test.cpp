#include "native/JpegImage.h"
#include "tests/native/NativeTestSupport.h"

#include <gtest/gtest.h>

using namespace plexiwand;
using namespace nativetest;

namespace {

// Fills a picture from 0xRRGGBB values given row by row from the top.
void fill(JpegImage& image, int width, int height, const std::vector<std::uint32_t>& rgb)
{
    ASSERT_TRUE(image.setFormat(width, height, ImageBuffer::kBgr24));
    ASSERT_TRUE(image.allocPixels());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = rgb[static_cast<std::size_t>(y * width + x)];
            std::uint8_t* p = image.pixelAddress(x, y);
            p[0] = static_cast<std::uint8_t>(c);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c >> 16);
        }
}

struct Decoded
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// djpeg's reading of the file as a binary PPM.
Decoded decode(const std::string& path)
{
    Decoded d;
    auto r = run("djpeg -pnm " + quote(path));
    EXPECT_EQ(r.status, 0);
    int maxval = 0, consumed = 0;
    if (std::sscanf(r.output.c_str(), "P6 %d %d %d%n", &d.width, &d.height, &maxval, &consumed) != 3)
        return d;
    d.rgb.assign(r.output.begin() + consumed + 1, r.output.end());
    return d;
}

bool near(int a, int b)
{
    return std::abs(a - b) <= 12;
}

} // namespace

TEST(JpegImage, ColoursKeepTheirChannels)
{
    ScratchDir dir;
    // 1x1 red, and a 3-wide picture (9 bytes per row, stored padded to 12) of red, green, blue
    // over a second row of white, grey, black.
    struct Case
    {
        int width, height;
        std::vector<std::uint32_t> rgb;
    };
    const Case cases[] = {{1, 1, {0xFF0000}},
                          {3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x000000}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        JpegImage image;
        fill(image, c.width, c.height, c.rgb);
        const std::string path = dir.file("p.jpg");
        ASSERT_TRUE(image.saveJpegFile(path));
        Decoded d = decode(path);
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        ASSERT_EQ(d.rgb.size(), static_cast<std::size_t>(3 * c.width * c.height));
        // A 3x2 picture is one chroma block: colours bleed, so only the 1x1 case and the
        // luminance order of the second row are compared closely.
        if (c.width == 1) {
            EXPECT_TRUE(near(d.rgb[0], 255) && near(d.rgb[1], 0) && near(d.rgb[2], 0))
                << int(d.rgb[0]) << "," << int(d.rgb[1]) << "," << int(d.rgb[2]);
        } else {
            EXPECT_GT(d.rgb[9], 200);      // white
            EXPECT_LT(d.rgb[15], 60);      // black
            EXPECT_GT(d.rgb[0], d.rgb[2]); // red pixel: more red than blue
            EXPECT_GT(d.rgb[8], d.rgb[6]); // blue pixel: more blue than red
        }
    }
}

TEST(JpegImage, FailuresReturnFalseAndLeaveNoFile)
{
    ScratchDir dir;
    JpegImage small;
    fill(small, 1, 1, {0xFF0000});
    EXPECT_FALSE(small.saveJpegFile(dir.file("missing/folder/x.jpg")));

    // Wider than libjpeg allows: its error exit returns here and the process goes on.
    JpegImage wide;
    ASSERT_TRUE(wide.setFormat(65501, 1, ImageBuffer::kBgr24));
    ASSERT_TRUE(wide.allocPixels());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(wide.saveJpegFile(dir.file("wide.jpg")));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;

    // A failed write stops the save.
    JpegImage big;
    std::vector<std::uint32_t> noise(256 * 256);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint32_t>(i * 2654435761u);
    fill(big, 256, 256, noise);
    EXPECT_EQ(withFileSizeLimit(8192, [&] { return big.saveJpegFile(dir.file("big.jpg")); }), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    ASSERT_TRUE(big.saveJpegFile(dir.file("big.jpg")));
    EXPECT_EQ(decode(dir.file("big.jpg")).width, 256);
}
