#pragma once
// Reads one image of a GIF87a/GIF89a file into an 8-bit ImageBuffer and writes the buffer as
// an interlaced GIF89a file with an optional transparent colour.

#include "native/ImageBuffer.h"
#include "native/OutputFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plexiwand {

class GifImage : public ImageBuffer
{
public:
    GifImage() = default;
    ~GifImage() override;

    // Decodes the image with that index (0 = the first) into the buffer, the picture being the
    // size of the logical screen.
    bool loadGif(const std::string& path, int index);
    bool loadGifFromMemory(const std::uint8_t* bytes, std::size_t count, int index);
    bool saveGif(const std::string& path);

    bool restoreToBackground() const { return restoreFlag_; }
    void setRestoreToBackground(bool on) { restoreFlag_ = on; }

    // Number of global colour table entries saveGif writes: 2 for largest index 0 or 1, else
    // the next power of two above the largest index's highest set bit.
    static int colourTableSizeFor(std::uint8_t largestIndex);

private:
    bool openGif();
    bool seekFrame(int index);
    bool skipFrame();
    bool readExtension();
    bool skipSubBlocks();
    bool decodeFrame();
    bool decodeLzw(int left, int top, int width, int height, bool interlaced);
    bool writeFrame();
    bool encodeLzw();

    // LZW encoder state, one per image (so that saves on different threads do not interfere).
    struct HashEntry
    {
        std::uint16_t code = 0; // 0: empty slot
        std::uint16_t prefix = 0;
        std::uint8_t suffix = 0;
    };
    static constexpr int kHashSize = 5003;
    void resetCodeTable();
    void putCode(int code);
    void flushBlock(std::size_t count);

    OutputFile out_;
    int imagesPassed_ = 0;
    std::array<std::uint8_t, 13> screen_{};
    std::array<std::uint8_t, 9> descriptor_{};
    bool restoreFlag_ = false;

    std::vector<HashEntry> hash_;
    int codeWidth_ = 0;
    int clearCode_ = 0;
    int endCode_ = 0;
    int nextCode_ = 0;
    int codeLimit_ = 0;
    std::uint32_t bitAccumulator_ = 0;
    int bitCount_ = 0;
    std::vector<std::uint8_t> pendingBytes_;
};

} // namespace plexiwand
