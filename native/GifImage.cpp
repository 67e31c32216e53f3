/*
 * Decodes one frame of a GIF, read from a path or from memory through file_, into an 8-bit palette
 * pixel buffer, and writes that buffer back as a single interlaced GIF89a frame through out_.
 * Loading runs openGif for the screen descriptor, global colour table and pixel buffer. seekFrame
 * then walks the blocks in order: extensions set the shared restoreFlag_ and transparency, earlier
 * images are skipped and counted in imagesPassed_, and the requested image goes to decodeLzw.
 * Saving picks the smallest colour table covering the largest pixel index before encodeLzw writes
 * the data.
 */
#include "native/GifImage.h"

#include "native/FileServices.h"

#include <algorithm>
#include <cstring>

namespace plexiwand {
namespace {

constexpr std::uint8_t kImageIntroducer = 0x2C;
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr int kMaxCodeWidth = 12;
constexpr int kMaxCodes = 1 << kMaxCodeWidth;

int le16(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

void putLe16(std::uint8_t* p, int v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Rows of an image in the order its data holds them (GIF89a appendix E for interlacing:
// every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int r = 0; r < height; ++r)
            rows.push_back(r);
        return rows;
    }
    // Example: height 10 interlaced gives rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    static const int starts[4] = {0, 4, 2, 1};
    static const int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int r = starts[pass]; r < height; r += steps[pass])
            rows.push_back(r);
    return rows;
}

// The low three bits N of a packed byte give 2^(N+1) entries of three bytes; N = 7 gives 3 << 8 =
// 768 bytes.
std::size_t colourTableBytes(std::uint8_t packed)
{
    return std::size_t{3} << ((packed & 7) + 1);
}

} // namespace

GifImage::~GifImage()
{
    file_.close();
}

// Takes the highest set bit among bits 7 to 1: 5 (binary 101) gives 8 entries, 200 gives 256, and
// 0 or 1 gives 2.
int GifImage::colourTableSizeFor(std::uint8_t largestIndex)
{
    int n = 0;
    for (int bit = 7; bit >= 1; --bit) {
        if (largestIndex & (1 << bit)) {
            n = bit;
            break;
        }
    }
    return 1 << (n + 1);
}

bool GifImage::loadGif(const std::string& path, int index)
{
    // file_ is closed after every successful open. The index counts image descriptors from 0.
    if (!allocPalette() || !file_.open(path))
        return false;
    bool ok = openGif() && seekFrame(index);
    file_.close();
    return ok;
}

bool GifImage::loadGifFromMemory(const std::uint8_t* bytes, std::size_t count, int index)
{
    if (!allocPalette() || !file_.openBuffer(bytes, count))
        return false;
    bool ok = openGif() && seekFrame(index);
    file_.close();
    return ok;
}

bool GifImage::openGif()
{
    imagesPassed_ = 0;
    restoreFlag_ = false;
    setTransparent(false, 0);
    if (!file_.read(screen_.data(), screen_.size()) || std::memcmp(screen_.data(), "GIF", 3) != 0) {
        traceMessage("Bad format: ");
        return false;
    }
    // Bit 0x80 of byte 10 announces a global colour table. It is read into palette_, which a local
    // table of the decoded image later overwrites.
    if ((screen_[10] & 0x80) && !file_.read(palette_.data(), colourTableBytes(screen_[10]))) {
        traceMessage("Bad format: ");
        return false;
    }
    // A zero-pixel screen or one too large for the pixel cap is refused before any allocation.
    if (!setFormat(le16(&screen_[6]), le16(&screen_[8]), kPalette8)) {
        traceMessage("Bad format: ");
        return false;
    }
    return allocPixels();
}

bool GifImage::seekFrame(int index)
{
    // An index past the last image ends at the trailer and fails without a trace. A graphic
    // control block met before an earlier image stays in force for the decoded one.
    for (;;) {
        std::uint8_t introducer = 0;
        if (!file_.readByte(introducer))
            return false;
        if (introducer == kImageIntroducer) {
            if (imagesPassed_ == index)
                return decodeFrame();
            if (!skipFrame())
                return false;
        } else if (introducer == kExtensionIntroducer) {
            if (!readExtension())
                return false;
        } else {
            if (introducer != kTrailer)
                traceMessage("Bad format: ");
            return false;
        }
    }
}

bool GifImage::skipFrame()
{
    std::array<std::uint8_t, 9> descriptor{};
    std::uint8_t codeSize = 0;
    if (!file_.read(descriptor.data(), descriptor.size()))
        return false;
    // A skipped image's own colour table is passed over: it must not become the colours of the
    // image that is decoded later.
    if ((descriptor[8] & 0x80) && !file_.skip(colourTableBytes(descriptor[8])))
        return false;
    if (!file_.readByte(codeSize) || !skipSubBlocks())
        return false;
    ++imagesPassed_;
    return true;
}

bool GifImage::readExtension()
{
    std::uint8_t label = 0;
    if (!file_.readByte(label))
        return false;
    if (label == kGraphicControlLabel) {
        std::uint8_t size = 0;
        if (!file_.readByte(size))
            return false;
        if (size >= 4) {
            std::uint8_t block[4];
            if (!file_.read(block, 4))
                return false;
            // Bit 3 of the packed byte sets restoreFlag_, the same bit writeFrame writes as 8. Bit
            // 0 makes block[3] the transparent index.
            if (block[0] & 8)
                restoreFlag_ = true;
            if (block[0] & 1)
                setTransparent(true, block[3]);
            size -= 4;
        }
        if (!file_.skip(size))
            return false;
    }
    return skipSubBlocks();
}

bool GifImage::skipSubBlocks()
{
    for (;;) {
        std::uint8_t length = 0;
        if (!file_.readByte(length))
            return false;
        if (length == 0)
            return true;
        if (!file_.skip(length))
            return false;
    }
}

bool GifImage::decodeFrame()
{
    if (!file_.read(descriptor_.data(), descriptor_.size()))
        return false;
    const std::uint8_t packed = descriptor_[8];
    if ((packed & 0x80) && !file_.read(palette_.data(), colourTableBytes(packed)))
        return false;
    const int left = le16(&descriptor_[0]);
    const int top = le16(&descriptor_[2]);
    const int frameWidth = le16(&descriptor_[4]);
    const int frameHeight = le16(&descriptor_[6]);
    // restoreFlag_ is only ever set after openGif, so one earlier request applies here. A
    // rectangle wholly off screen leaves both loops empty.
    if (restoreFlag_) {
        // The frame's rectangle, clipped to the screen, starts as the transparent colour.
        const int right = std::min(width_, left + frameWidth);
        const int bottom = std::min(height_, top + frameHeight);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                *pixelAddress(x, y) = transparentIndex_;
    }
    bool ok = decodeLzw(left, top, frameWidth, frameHeight, (packed & 0x40) != 0);
    ++imagesPassed_;
    return ok;
}

bool GifImage::decodeLzw(int left, int top, int frameWidth, int frameHeight, bool interlaced)
{
    std::uint8_t codeSize = 0;
    if (!file_.readByte(codeSize))
        return false;
    // Only sizes 2 to 8 are accepted, so clearCode is at most 256 and every root code fits a
    // uint8_t pixel.
    if (codeSize < 2 || codeSize > 8) {
        showError("Gif decoder");
        return false;
    }

    std::uint16_t prefix[kMaxCodes];
    std::uint8_t suffix[kMaxCodes];
    std::uint8_t stack[kMaxCodes + 1];

    // Sub-block bit reader, least significant bit first (GIF89a appendix F).
    int blockLeft = 0;
    std::uint32_t bits = 0;
    int bitCount = 0;
    // terminatorSeen records that readCode already consumed the zero-length block, so the final
    // skip must not run and consume the next block.
    bool terminatorSeen = false;
    // Pulls sub-block bytes into bits until width bits are held, then takes the lowest width bits.
    // At most 19 bits are ever held.
    auto readCode = [&](int width, int& code) {
        while (bitCount < width) {
            if (blockLeft == 0) {
                std::uint8_t length = 0;
                if (!file_.readByte(length))
                    return false;
                if (length == 0) {
                    terminatorSeen = true;
                    return false;
                }
                blockLeft = length;
            }
            std::uint8_t byte = 0;
            if (!file_.readByte(byte))
                return false;
            --blockLeft;
            bits |= std::uint32_t{byte} << bitCount;
            bitCount += 8;
        }
        code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width;
        bitCount -= width;
        return true;
    };

    // Output position; pixels outside the screen are dropped, so a frame larger than the screen
    // or placed beyond it never writes outside the buffer.
    const std::vector<int> rows = frameWidth > 0 ? rowOrder(frameHeight, interlaced) : std::vector<int>{};
    // Only images after the first leave transparent pixels unwritten, so what lies beneath shows
    // through.
    const bool keepTransparent = imagesPassed_ > 0 && transparent_;
    // Example: screen width 100, left 90 and frame width 20 give 10 visible columns. Once left
    // reaches the screen width this is 0, and startRow's column 0 only keeps the address inside
    // the buffer.
    const int visibleColumns = std::clamp(width_ - left, 0, frameWidth);
    std::size_t rowIndex = 0;
    int x = 0;
    std::uint8_t* rowPtr = nullptr;
    auto startRow = [&] {
        const int y = top + rows[rowIndex];
        rowPtr = y < height_ ? pixelAddress(left < width_ ? left : 0, y) : nullptr;
    };
    if (!rows.empty())
        startRow();
    auto emit = [&](std::uint8_t index) {
        if (rowPtr != nullptr && x < visibleColumns && !(keepTransparent && index == transparentIndex_))
            rowPtr[x] = index;
        if (++x == frameWidth) {
            x = 0;
            if (++rowIndex < rows.size())
                startRow();
        }
    };

    const int clearCode = 1 << codeSize;
    const int endCode = clearCode + 1;
    int width = codeSize + 1;
    int nextCode = clearCode + 2;
    int oldCode = -1;
    std::uint8_t firstChar = 0;
    bool ok = true;
    while (rowIndex < rows.size()) {
        int code = 0;
        if (!readCode(width, code)) {
            showError("Gif decoder");
            ok = false;
            break;
        }
        if (code == clearCode) {
            width = codeSize + 1;
            nextCode = clearCode + 2;
            oldCode = -1;
            continue;
        }
        if (code == endCode)
            break;
        // After a clear, nextCode is clearCode + 2, so only a root code is accepted here. It
        // starts the string without adding an entry.
        if (oldCode < 0) {
            if (code >= nextCode) {
                showError("Gif decoder");
                ok = false;
                break;
            }
            firstChar = static_cast<std::uint8_t>(code);
            oldCode = code;
            emit(firstChar);
            continue;
        }
        if (code > nextCode) {
            showError("Gif decoder");
            ok = false;
            break;
        }
        int sp = 0;
        int current = code;
        // A code equal to nextCode means the old string plus its own first character. With code
        // size 2 (clear 4, end 5), root 1 then code 6 outputs 1, 1 and stores entry 6 as prefix 1,
        // suffix 1.
        if (code == nextCode) {
            stack[sp++] = firstChar;
            current = oldCode;
        }
        // Each table entry's prefix is a smaller code, so the walk ends within kMaxCodes steps.
        while (current >= clearCode) {
            stack[sp++] = suffix[current];
            current = prefix[current];
        }
        firstChar = static_cast<std::uint8_t>(current);
        stack[sp++] = firstChar;
        // Codes widen when nextCode reaches a power of two: with 8-bit roots, storing 511 makes
        // codes 10 bits. At 4096 the table stops growing until a clear.
        if (nextCode < kMaxCodes) {
            prefix[nextCode] = static_cast<std::uint16_t>(oldCode);
            suffix[nextCode] = firstChar;
            ++nextCode;
            if (nextCode == (1 << width) && width < kMaxCodeWidth)
                ++width;
        }
        oldCode = code;
        // Output stops once every row is filled, even in the middle of a string.
        while (sp > 0 && rowIndex < rows.size())
            emit(stack[--sp]);
    }
    // Whatever data follows the last code needed is passed over up to the block terminator.
    if (ok && !terminatorSeen)
        skipSubBlocks();
    return ok;
}

bool GifImage::saveGif(const std::string& path)
{
    if (format_ != kPalette8) {
        showError("GIF requires 256 color format");
        return false;
    }
    // putLe16 keeps only the low 16 bits, so larger sizes are refused rather than wrapped.
    if (width_ > 0xFFFF || height_ > 0xFFFF) {
        showError("GIF image too large");
        return false;
    }
    if (!allocPixels() || !allocPalette())
        return false;
    std::uint8_t largest = 0;
    // Once largest passes 128, bit 7 is set and the table is already at its 256-entry maximum, so
    // the scan stops.
    for (int y = 0; y < height_ && largest <= 128; ++y) {
        const std::uint8_t* row = pixelAddress(0, y);
        largest = std::max(largest, *std::max_element(row, row + width_));
    }
    const int entries = colourTableSizeFor(largest);
    // n is the size field: the smallest n with 2 << n at least entries, so 8 entries give n = 2.
    int n = 0;
    while ((2 << n) < entries)
        ++n;

    std::array<std::uint8_t, 13> header{'G', 'I', 'F', '8', '9', 'a'};
    putLe16(&header[6], width_);
    putLe16(&header[8], height_);
    // 0x80 announces the global table; background index and aspect ratio are zero. screen_ keeps
    // the written header.
    header[10] = static_cast<std::uint8_t>(0x80 + n);
    header[11] = 0;
    header[12] = 0;
    screen_ = header;

    if (!out_.create(path, true))
        return false;
    out_.write(header.data(), header.size());
    out_.write(palette_.data(), static_cast<std::size_t>(entries) * 3);
    writeFrame();
    out_.writeByte(kTrailer);
    return out_.commit();
}

bool GifImage::writeFrame()
{
    if (transparent_) {
        // Packed byte: bit 0 for transparency, plus 8 when restoreFlag_ is set. Zero delay, then
        // the transparent index and the terminator.
        const std::uint8_t gce[8] = {kExtensionIntroducer,
                                     kGraphicControlLabel,
                                     4,
                                     static_cast<std::uint8_t>(1 + (restoreFlag_ ? 8 : 0)),
                                     0,
                                     0,
                                     transparentIndex_,
                                     0};
        out_.write(gce, sizeof gce);
    }
    std::uint8_t descriptor[10] = {kImageIntroducer, 0, 0, 0, 0};
    putLe16(&descriptor[5], width_);
    putLe16(&descriptor[7], height_);
    descriptor[9] = 0x40; // interlaced, no local colour table
    out_.write(descriptor, sizeof descriptor);
    return encodeLzw();
}

void GifImage::resetCodeTable()
{
    // Codes 0 to 255 are pixels, 256 clears, 257 ends, and new strings start at 258 with 9-bit
    // codes until 512. A hash code of 0 marks an empty slot.
    codeWidth_ = 9;
    clearCode_ = 256;
    endCode_ = 257;
    nextCode_ = 258;
    codeLimit_ = 512;
    hash_.assign(kHashSize, HashEntry{});
}

void GifImage::flushBlock(std::size_t count)
{
    // count is at most 254 at every call, so it fits the length byte.
    const std::uint8_t length = static_cast<std::uint8_t>(count);
    out_.writeByte(length);
    out_.write(pendingBytes_.data(), count);
    pendingBytes_.erase(pendingBytes_.begin(), pendingBytes_.begin() + static_cast<std::ptrdiff_t>(count));
}

void GifImage::putCode(int code)
{
    // Flushing first keeps pendingBytes_ below 256, because each code adds at most two bytes.
    if (pendingBytes_.size() >= 254)
        flushBlock(254);
    bitAccumulator_ |= static_cast<std::uint32_t>(code) << bitCount_;
    bitCount_ += codeWidth_;
    while (bitCount_ >= 8) {
        pendingBytes_.push_back(static_cast<std::uint8_t>(bitAccumulator_));
        bitAccumulator_ >>= 8;
        bitCount_ -= 8;
    }
}

bool GifImage::encodeLzw()
{
    out_.writeByte(8);
    bitAccumulator_ = 0;
    bitCount_ = 0;
    pendingBytes_.clear();
    pendingBytes_.reserve(300);
    resetCodeTable();
    putCode(clearCode_);

    int prefix = -1;
    for (int row : rowOrder(height_, true)) {
        const std::uint8_t* p = pixelAddress(0, row);
        for (int x = 0; x < width_; ++x) {
            const int pixel = p[x];
            if (prefix < 0) {
                prefix = pixel;
                continue;
            }
            // The slot is hashed from pixel and prefix. Steps of 1, 3, 5 and so on probe offsets
            // 1, 4, 9 from it.
            int slot = ((pixel << 5) ^ prefix) % kHashSize;
            int step = 1;
            bool found = false;
            int probes = 0;
            while (hash_[slot].code != 0) {
                if (hash_[slot].prefix == prefix && hash_[slot].suffix == pixel) {
                    prefix = hash_[slot].code;
                    found = true;
                    break;
                }
                // The probe sequence reaches only part of the table; once it has cycled the
                // string is simply not stored (the decoder's table stays in step regardless).
                if (++probes > kHashSize)
                    break;
                slot = (slot + step) % kHashSize;
                step += 2;
            }
            if (found)
                continue;
            // On a miss the matched string's code is written, and prefix plus pixel gets the next
            // code, but only an empty slot stores it.
            putCode(prefix);
            const int c = nextCode_;
            if (c < kMaxCodes) {
                if (hash_[slot].code == 0)
                    hash_[slot] = HashEntry{static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(prefix),
                                            static_cast<std::uint8_t>(pixel)};
                nextCode_ = c + 1;
            }
            // The decoder stores each entry one code later than the encoder. So the encoder widens
            // when c reaches 512, just as the decoder does after storing 511. At 12 bits a clear
            // restarts the table instead.
            if (c == codeLimit_) {
                if (codeWidth_ == kMaxCodeWidth) {
                    putCode(clearCode_);
                    resetCodeTable();
                } else {
                    ++codeWidth_;
                    codeLimit_ *= 2;
                }
            }
            prefix = pixel;
        }
    }
    putCode(prefix);
    // The decoder adds one more entry on reading that last code and may widen its codes
    // before reading the end code: follow it.
    if (nextCode_ == codeLimit_ && codeWidth_ < kMaxCodeWidth)
        ++codeWidth_;
    putCode(endCode_);
    if (bitCount_ > 0) {
        pendingBytes_.push_back(static_cast<std::uint8_t>(bitAccumulator_));
        bitAccumulator_ = 0;
        bitCount_ = 0;
    }
    // A data sub-block holds at most 255 bytes; what is pending here can reach 256.
    while (!pendingBytes_.empty())
        flushBlock(std::min<std::size_t>(pendingBytes_.size(), 254));
    out_.writeByte(0);
    return !out_.failed();
}

} // namespace plexiwand
