#include "native/JpegImage.h"
#include "native/PlexiwandExports.h"
#include "tests/native/NativeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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

TEST(JpegImage, ArrayRowsLandInPlace)
{
    // Through the export, as the Java program calls it: red grows down the picture and blue across
    // it, so that a flipped or shifted row, a wrong row stride or swapped channels decode far
    // from the original; alpha is noise and must be dropped. Widths that are not a multiple of
    // four or of the 16-pixel coding block, one column and one row.
    ScratchDir dir;
    const std::string path = dir.file("array.jpg");
    RniString p{path.c_str(), path.size()};
    std::mt19937 rng(5);
    const std::pair<int, int> sizes[] = {{37, 23}, {16, 17}, {1, 19}, {45, 1}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        auto channel = [](int i, int n) {
            return n == 1 ? 128u : static_cast<std::uint32_t>(i * 255 / (n - 1));
        };
        std::vector<std::int32_t> argb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t red = channel(y, height), blue = channel(x, width);
                const std::uint32_t green = 255 - (red + blue) / 2;
                argb.push_back(
                    static_cast<std::int32_t>((rng() & 0xFF000000u) | red << 16 | green << 8 | blue));
            }
        const RniIntArray array{0, static_cast<std::int32_t>(argb.size()), argb.data()};
        ASSERT_EQ(Plexiwand_saveJPEG(nullptr, &p, &array, width, height), 1);
        Decoded d = decode(path);
        ASSERT_EQ(d.width, width);
        ASSERT_EQ(d.height, height);
        ASSERT_EQ(d.rgb.size(), argb.size() * 3);
        // Quality 90 decodes each channel within 10 of the original here; one row up or down is
        // 19 or more off, a flipped picture or swapped channels over 200.
        int worst = 0;
        for (std::size_t i = 0; i < argb.size(); ++i) {
            const auto v = static_cast<std::uint32_t>(argb[i]);
            const int want[3] = {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(d.rgb[3 * i + c] - want[c]));
        }
        EXPECT_LE(worst, 14);
    }
}

TEST(JpegImage, RowReaderFailingPartWayKeepsTheOldFile)
{
    ScratchDir dir;
    const std::string path = dir.file("kept.jpg");
    JpegImage small;
    fill(small, 1, 1, {0x00FF00});
    ASSERT_TRUE(small.saveJpegFile(path));
    const auto before = readFile(path);

    // The rows come from the caller one at a time, so a failure can come after much of the file
    // was written: the save stops there and the file it would have replaced stays as it was.
    JpegImage rows;
    ASSERT_TRUE(rows.setFormat(64, 64, ImageBuffer::kBgr24));
    int calls = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rows.saveJpegFile(path, [&calls](int y, std::int32_t* row) {
        ++calls;
        std::fill(row, row + 64, y * 0x040404);
        return y < 40;
    }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(calls, 41);
    EXPECT_TRUE(readFile(path) == before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
