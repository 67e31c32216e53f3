/*
 * Tests GifImage reading and writing against GIFs made two ways. GifBuilder assembles files byte
 * by byte, including malformed ones. Pillow, run through python, writes reference files and acts
 * as the reference decoder. Each decoded picture is flattened with pixelsOf into one index per
 * pixel and compared as bytes, or as lowercase hex against Pillow's output. The tests cover
 * colour-table sizing, round trips through full LZW tables, interlaced row placement, picking an
 * image by index, transparency, hostile inputs, and save failures that must leave the target
 * untouched.
 */
#include "native/GifImage.h"
#include "tests/native/NativeTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace plexiwand;
using namespace nativetest;

namespace {

// Builds GIF files by hand. Image data is written without compression: a clear code before
// every pixel keeps the code width at code size + 1.
class GifBuilder
{
public:
    // Writes the GIF89a signature, the screen size and the packed byte. With a table given, the
    // packed byte has 0x80 set and tableBits in its low bits. Background index and aspect are 0.
    // An empty table leaves the packed byte 0 and writes no table.
    GifBuilder& header(int width, int height, const std::vector<std::uint8_t>& globalRgb = {})
    {
        bytes_ = {'G', 'I', 'F', '8', '9', 'a'};
        le16(width);
        le16(height);
        bytes_.push_back(globalRgb.empty() ? 0 : static_cast<std::uint8_t>(0x80 | tableBits(globalRgb)));
        bytes_.push_back(0);
        bytes_.push_back(0);
        bytes_.insert(bytes_.end(), globalRgb.begin(), globalRgb.end());
        return *this;
    }
    // Graphic control extension: introducer 0x21, label 0xF9, 4 data bytes (packed flags, a zero
    // delay, the transparent index) and a terminator. Bit 0 of packed turns transparency on. It
    // applies to the image that follows.
    GifBuilder& graphicControl(std::uint8_t packed, std::uint8_t transparentIndex)
    {
        bytes_.insert(bytes_.end(), {0x21, 0xF9, 4, packed, 0, 0, transparentIndex, 0});
        return *this;
    }
    // pixels in data order (for an interlaced image, rows in interlace order).
    GifBuilder& image(int left, int top, int width, int height, const std::vector<std::uint8_t>& pixels,
                      bool interlaced = false, const std::vector<std::uint8_t>& localRgb = {},
                      int codeSize = 8)
    {
        // Image separator, then position, size and packed flags (0x40 interlaced, 0x80 local
        // table), then the minimum code size. Each pixel is sent as clear followed by the pixel. A
        // decoder adds no table entry right after a clear, so the code width stays codeSize + 1.
        // With codeSize 8 that means clear 256, end 257 and 9-bit codes. Pixel values must be
        // below 1 << codeSize.
        bytes_.push_back(0x2C);
        le16(left);
        le16(top);
        le16(width);
        le16(height);
        std::uint8_t packed = interlaced ? 0x40 : 0;
        if (!localRgb.empty())
            packed |= static_cast<std::uint8_t>(0x80 | tableBits(localRgb));
        bytes_.push_back(packed);
        bytes_.insert(bytes_.end(), localRgb.begin(), localRgb.end());
        bytes_.push_back(static_cast<std::uint8_t>(codeSize));
        std::vector<int> codes;
        const int clear = 1 << codeSize;
        for (std::uint8_t p : pixels) {
            codes.push_back(clear);
            codes.push_back(p);
        }
        codes.push_back(clear + 1);
        subBlocks(pack(codes, codeSize + 1));
        return *this;
    }
    GifBuilder& raw(const std::vector<std::uint8_t>& more)
    {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // Appends the trailer and returns a copy; bytes() returns what has been built so far without
    // one.
    std::vector<std::uint8_t> trailer()
    {
        bytes_.push_back(0x3B);
        return bytes_;
    }
    std::vector<std::uint8_t> bytes() const { return bytes_; }

    // Packs codes low bit first. With width 3, codes {4, 1, 7, 5} fill 9 bits with 460 and write
    // 0xCC, carry 1, then add 5 << 1 to make 11. The last partial byte, 11, is flushed at the end,
    // giving {204, 11}.
    static std::vector<std::uint8_t> pack(const std::vector<int>& codes, int width)
    {
        std::vector<std::uint8_t> out;
        std::uint32_t acc = 0;
        int bits = 0;
        for (int c : codes) {
            acc |= static_cast<std::uint32_t>(c) << bits;
            bits += width;
            while (bits >= 8) {
                out.push_back(static_cast<std::uint8_t>(acc));
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits > 0)
            out.push_back(static_cast<std::uint8_t>(acc));
        return out;
    }
    // Splits data into sub-blocks of at most 255 bytes, each led by its length, then writes the
    // zero-length terminator. 600 bytes become blocks of 255, 255 and 90, then 0.
    void subBlocks(const std::vector<std::uint8_t>& data)
    {
        for (std::size_t i = 0; i < data.size(); i += 255) {
            std::size_t n = std::min<std::size_t>(255, data.size() - i);
            bytes_.push_back(static_cast<std::uint8_t>(n));
            bytes_.insert(bytes_.end(), data.begin() + static_cast<long>(i),
                          data.begin() + static_cast<long>(i + n));
        }
        bytes_.push_back(0);
    }

private:
    // Finds the smallest n with 3 << (n + 1) at least the table's byte count, so the table holds 2
    // << n entries. colours(16) is 48 bytes: 6, 12 and 24 are below 48, so n is 3, meaning 16
    // entries. colours(2), 6 bytes, gives 0.
    static int tableBits(const std::vector<std::uint8_t>& rgb)
    {
        int n = 0;
        while ((std::size_t{3} << (n + 1)) < rgb.size())
            ++n;
        return n;
    }
    void le16(int v)
    {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    std::vector<std::uint8_t> bytes_;
};

// Goes row by row through pixelAddress and takes width bytes from each, so the result does not
// depend on the row stride.
std::vector<std::uint8_t> pixelsOf(GifImage& image)
{
    std::vector<std::uint8_t> out;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.pixelAddress(0, y);
        out.insert(out.end(), row, row + image.width());
    }
    return out;
}

// Sets up an 8-bit palette image and copies pixels row by row. ASSERT failures here end only this
// helper, not the calling test.
void fill(GifImage& image, int width, int height, const std::vector<std::uint8_t>& pixels)
{
    ASSERT_TRUE(image.setFormat(width, height, ImageBuffer::kPalette8));
    ASSERT_TRUE(image.allocPixels());
    ASSERT_TRUE(image.allocPalette());
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + static_cast<long>(y) * width, width, image.pixelAddress(0, y));
}

// Pillow's reading of a GIF: the palette indexes of the first frame, row by row from the top.
std::string decodeWithPillow(const std::string& path)
{
    // Pillow prints the mode, a colon and the hex of the index bytes. A short output is returned
    // whole so a mismatch shows what Pillow said.
    auto r = run(std::string(python()) +
                 " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                 "sys.stdout.write(im.mode + ':' + im.tobytes().hex())\" " +
                 quote(path));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, 2), "P:");
    return r.output.size() > 2 ? r.output.substr(2) : r.output;
}

// Lowercase two-digit hex per byte, the same form Python's bytes.hex produces.
std::string hex(const std::vector<std::uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A palette whose colours are all different and not grey (Pillow reads a grey palette as 'L').
std::vector<std::uint8_t> colours(int entries)
{
    // Entry i is (i, 255 - i, i / 2), so entry 200 is (200, 55, 100). i never equals 255 - i, so
    // no entry is grey.
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < entries; ++i)
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i / 2)});
    return rgb;
}

} // namespace

TEST(GifImage, ColourTableSizeFollowsLargestIndex)
{
    ScratchDir dir;
    // The table size is the smallest power of two above the largest index, with a minimum of 2.
    // For example, 5 needs 6 entries and rounds to 8, and 128 needs 129 and rounds to 256.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {2, 4}, {5, 8}, {128, 256}, {129, 256}, {255, 256}};
    for (auto [largest, entries] : cases) {
        SCOPED_TRACE(largest);
        EXPECT_EQ(GifImage::colourTableSizeFor(static_cast<std::uint8_t>(largest)), entries);
        GifImage image;
        fill(image, 3, 2, {0, 1, 0, static_cast<std::uint8_t>(largest), 0, 0});
        const std::string path = dir.file("table.gif");
        ASSERT_TRUE(image.saveGif(path));
        auto bytes = readFile(path);
        ASSERT_GT(bytes.size(), 13u);
        // Byte 10 is the screen's packed byte, whose low 3 bits n give 2 << n entries. The 13-byte
        // header plus 3 bytes per entry puts the image descriptor right after the table, so no
        // extension comes first.
        EXPECT_EQ(2 << (bytes[10] & 7), entries);
        EXPECT_EQ(bytes[10] & 0x80, 0x80);
        // The image descriptor follows the table directly.
        EXPECT_EQ(bytes[13 + 3 * entries], 0x2C);
        EXPECT_EQ(decodeWithPillow(path), hex(pixelsOf(image)));
    }
}

TEST(GifImage, RandomImageRoundTripsThroughPillow)
{
    ScratchDir dir;
    const int w = 200, h = 200;
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> pixels(w * h);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(rng());
    GifImage image;
    fill(image, w, h, pixels);
    std::copy_n(colours(256).begin(), 768, image.palette());
    // Pillow must report transparency 7, and palette entry 200 must read back as colours(256) gave
    // it.
    image.setTransparent(true, 7);
    const std::string path = dir.file("random.gif");
    ASSERT_TRUE(image.saveGif(path));

    EXPECT_TRUE(decodeWithPillow(path) == hex(pixels));
    auto r = run(std::string(python()) +
                 " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                 "print(im.info.get('transparency'), im.getpalette()[3*200:3*200+3])\" " +
                 quote(path));
    EXPECT_EQ(r.output, "7 [200, 55, 100]\n");

    // Random data exhausts the 4096-code table many times: 12-bit codes and clear codes occur.
    GifImage back;
    ASSERT_TRUE(back.loadGif(path, 0));
    EXPECT_TRUE(pixelsOf(back) == pixels);
    EXPECT_TRUE(back.isTransparent());
    EXPECT_EQ(back.transparentIndex(), 7);
}

TEST(GifImage, ReadsWhatPillowWrites)
{
    ScratchDir dir;
    const std::string path = dir.file("pillow.gif");
    for (const char* interlace : {"True", "False"}) {
        SCOPED_TRACE(interlace);
        // A 37x23 picture of a smooth pattern, so LZW strings grow long.
        auto r = run(std::string(python()) +
                     " -c \"import sys; from PIL import Image; "
                     "im = Image.new('P', (37, 23)); im.putpalette(list(range(256))*3); "
                     "im.putdata([(x*x + 3*y) % 97 for y in range(23) for x in range(37)]); "
                     "im.save(sys.argv[1], interlace=" +
                     std::string(interlace) + ", optimize=False)\" " + quote(path));
        ASSERT_EQ(r.status, 0);
        GifImage image;
        ASSERT_TRUE(image.loadGif(path, 0));
        EXPECT_EQ(image.width(), 37);
        EXPECT_EQ(image.height(), 23);
        EXPECT_TRUE(hex(pixelsOf(image)) == decodeWithPillow(path));
    }
}

TEST(GifImage, InterlacedRowsLandInTheirPlaces)
{
    ScratchDir dir;
    // Row r of the picture holds the value r; the data lists rows in interlace order.
    const std::pair<int, std::vector<std::uint8_t>> cases[] = {
        {4, {0, 2, 1, 3}}, {2, {0, 1}}, {1, {0}}, {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}}};
    for (const auto& [height, order] : cases) {
        SCOPED_TRACE(height);
        std::vector<std::uint8_t> data;
        for (auto row : order)
            data.insert(data.end(), {row, row});
        writeFile(dir.file("i.gif"),
                  GifBuilder().header(2, height, colours(16)).image(0, 0, 2, height, data, true).trailer());
        GifImage image;
        ASSERT_TRUE(image.loadGif(dir.file("i.gif"), 0));
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(*image.pixelAddress(1, y), y);
    }
}

TEST(GifImage, LoadsTheImageOfTheGivenIndexWithItsOwnColours)
{
    ScratchDir dir;
    std::vector<std::uint8_t> localRed = {255, 0, 0, 0, 0, 255};
    // Image 0 fills the 4x2 screen with index 1 and brings a two-entry red/blue local table. The
    // graphic control marks index 0 transparent for image 1. Image 1 covers x = 1..2 of row 0 with
    // {1, 0}.
    const auto gif = GifBuilder()
                         .header(4, 2, colours(2))
                         .image(0, 0, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1}, false, localRed)
                         .graphicControl(1, 0)
                         .image(1, 0, 2, 1, {1, 0})
                         .trailer();
    const std::string path = dir.file("two.gif");
    writeFile(path, gif);

    GifImage first;
    ASSERT_TRUE(first.loadGif(path, 0));
    EXPECT_EQ(pixelsOf(first), std::vector<std::uint8_t>(8, 1));
    EXPECT_EQ(first.palette()[0], 255); // the local table replaced the global colours

    // Image 1 keeps the global colours: the skipped image's local table is not taken over.
    GifImage second;
    ASSERT_TRUE(second.loadGif(path, 1));
    // Image 1 is drawn on a zeroed screen, not over image 0. Its transparent pixel at x = 2 leaves
    // 0 there. The global palette starts with (0, 255, 0), (1, 254, 0).
    EXPECT_EQ(pixelsOf(second), (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(second.palette()[0], 0);
    EXPECT_EQ(second.palette()[3], 1);
    EXPECT_TRUE(second.isTransparent());

    GifImage missing;
    EXPECT_FALSE(missing.loadGif(path, 2));

    // Saving the first image writes its local colours as the global table.
    const std::string saved = dir.file("saved.gif");
    ASSERT_TRUE(first.saveGif(saved));
    auto bytes = readFile(saved);
    ASSERT_GT(bytes.size(), 19u);
    // Bytes 13 to 18 are the global table, right after the 13-byte header.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 13, bytes.begin() + 19), localRed);
}

TEST(GifImage, LaterImagesKeepPixelsUnderTheTransparentIndex)
{
    ScratchDir dir;
    // Image 0 is all 2; image 1 (decoded onto the same screen) writes 3, 5(transparent), 3, 3.
    // Decoding image 1 alone starts from a zeroed screen, so the transparent pixel stays 0.
    const auto gif = GifBuilder()
                         .header(2, 2, colours(8))
                         .graphicControl(1, 5)
                         .image(0, 0, 2, 2, {2, 2, 2, 2})
                         .image(0, 0, 2, 2, {3, 5, 3, 3})
                         .trailer();
    writeFile(dir.file("t.gif"), gif);
    GifImage image;
    ASSERT_TRUE(image.loadGif(dir.file("t.gif"), 1));
    EXPECT_EQ(pixelsOf(image), (std::vector<std::uint8_t>{3, 0, 3, 3}));
}

TEST(GifImage, HostileFilesFailCleanly)
{
    ScratchDir dir;
    // good is 50 bytes: 13 header, 12 table, 10 descriptor, 1 code size, 13 for one data sub-block
    // with its terminator, and 1 trailer. Cuts at 10, 20 and 30 fall inside the header, the table
    // and the descriptor. good.size() - 8 stops after 5 of the 11 data bytes.
    const auto good = GifBuilder().header(2, 2, colours(4)).image(0, 0, 2, 2, {1, 2, 3, 0}).trailer();
    auto truncated = [&](std::size_t n) {
        return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(n));
    };
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool loads;
    };
    std::vector<std::uint8_t> badCode = GifBuilder().header(2, 2, colours(4)).bytes();
    {
        // code size 2: clear (4), then code 7 while the next free code is 6.
        GifBuilder b;
        // Descriptor for a 2x2 image at (0, 0) with no local table and code size 2. Clear is 4,
        // end 5 and the first free code 6, with 3-bit codes. After 1, code 7 is beyond the table.
        b.raw(badCode).raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2});
        b.subBlocks(GifBuilder::pack({4, 1, 7, 5}, 3));
        badCode = b.trailer();
    }
    std::vector<std::uint8_t> afterClear;
    {
        // code size 2: clear, then the next free code itself.
        GifBuilder b;
        // Right after a clear there is no previous string, so code 6 cannot be built from one.
        b.raw(GifBuilder().header(2, 2, colours(4)).bytes()).raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2});
        b.subBlocks(GifBuilder::pack({4, 6, 5}, 3));
        afterClear = b.trailer();
    }
    const Case cases[] = {
        {"empty", {}, false},
        {"not a gif", {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, false},
        {"header cut short", truncated(10), false},
        {"colour table cut short", truncated(20), false},
        {"descriptor cut short", truncated(30), false},
        {"data cut short", truncated(good.size() - 8), false},
        {"zero-pixel screen", GifBuilder().header(0, 5).image(0, 0, 1, 1, {1}).trailer(), false},
        {"huge screen", GifBuilder().header(65535, 65535).image(0, 0, 1, 1, {1}).trailer(), false},
        {"frame beyond the screen",
         GifBuilder().header(2, 2).image(60000, 60000, 3, 3, std::vector<std::uint8_t>(9, 1)).trailer(),
         true},
        {"frame wider than the screen",
         GifBuilder().header(2, 2).image(1, 1, 5, 5, std::vector<std::uint8_t>(25, 1)).trailer(), true},
        {"zero-size frame", GifBuilder().header(2, 2).image(0, 0, 0, 4, {}).trailer(), true},
        {"code size 9", GifBuilder().header(2, 2).image(0, 0, 1, 1, {1}, false, {}, 9).trailer(), false},
        {"code size 1", GifBuilder().header(2, 2).image(0, 0, 1, 1, {1}, false, {}, 1).trailer(), false},
        {"code beyond the table", badCode, false},
        {"next free code after clear", afterClear, false},
        {"only a trailer", GifBuilder().header(2, 2).trailer(), false},
        {"extension cut short", GifBuilder().header(2, 2).raw({0x21, 0xF9, 4, 1}).bytes(), false},
        {"unknown block", GifBuilder().header(2, 2).raw({0x99}).bytes(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifImage fromMemory;
        EXPECT_EQ(fromMemory.loadGifFromMemory(c.bytes.data(), c.bytes.size(), 0), c.loads);
        writeFile(dir.file("h.gif"), c.bytes);
        GifImage fromFile;
        EXPECT_EQ(fromFile.loadGif(dir.file("h.gif"), 0), c.loads);
    }
    GifImage frame;
    // cases[9] is "frame wider than the screen". The 5x5 frame at (1, 1) covers only screen pixel
    // (1, 1) of the 2x2 screen.
    ASSERT_TRUE(frame.loadGifFromMemory(cases[9].bytes.data(), cases[9].bytes.size(), 0));
    EXPECT_EQ(pixelsOf(frame), (std::vector<std::uint8_t>{0, 0, 0, 1})); // clipped to the screen
}

TEST(GifImage, SaveFailuresLeaveTheTargetAlone)
{
    ScratchDir dir;
    GifImage colour;
    ASSERT_TRUE(colour.setFormat(2, 2, ImageBuffer::kBgr24));
    ASSERT_TRUE(colour.allocPixels());
    // Only 8-bit palette images can be saved as GIF; a BGR image fails before any file appears.
    EXPECT_FALSE(colour.saveGif(dir.file("colour.gif")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("colour.gif")));

    GifImage image;
    fill(image, 2, 2, {0, 1, 1, 0});
    EXPECT_FALSE(image.saveGif(dir.file("no/such/folder.gif")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A file that cannot be written whole (here: over the size limit) fails and leaves the old
    // file as it was, with nothing else beside it.
    const std::string target = dir.file("old.gif");
    writeFile(target, std::string("old contents"));
    GifImage big;
    // Values i * 7919 % 251 vary enough that the encoded 300x300 image exceeds the 4000-byte
    // limit.
    std::vector<std::uint8_t> noise(300 * 300);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    fill(big, 300, 300, noise);
    EXPECT_EQ(withFileSizeLimit(4000, [&] { return big.saveGif(target); }), 0);
    EXPECT_EQ(readFile(target).size(), 12u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
