/*
 * Loads the PCM sound of a WAV file, from a path or a byte block, through one parser that walks
 * the RIFF chunks, checks the "fmt " chunk and copies the whole frames of "data" into one buffer.
 * The format chunk is kept as raw bytes behind little-endian field helpers, so channels, rate and
 * alignment are always read from it. setChannels and setSampleRate act only on a loaded sound and
 * adjust those fields together with the frames. saveAu encodes the first sample of every frame as
 * mu-law into an AU file written through OutputFile.
 */
#include "native/WaveSound.h"

#include "native/FileServices.h"
#include "native/OutputFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace plexiwand {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
// The "fmt " chunk of PCM is 16 bytes, 18 with an extension size; anything far larger is not
// a format chunk this reader could use.
constexpr std::uint32_t kMaxFormatBytes = 1024;
constexpr std::uint32_t kAuMagic = 0x2E736E64; // ".snd"
constexpr std::uint32_t kAuHeaderBytes = 24;
constexpr std::uint32_t kAuMuLaw8 = 1;

std::uint32_t le32(const std::uint8_t* p)
{
    // The top byte is widened to 32 bits before shifting, since a byte of 0x80 or more shifted by
    // 24 as an int would overflow.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

} // namespace

// Sixteen zero bytes let the field getters run before any load without reading past the vector.
WaveSound::WaveSound() : format_(16, 0) {}

std::uint32_t WaveSound::formatField32(std::size_t offset) const
{
    return le32(&format_[offset]);
}

std::uint16_t WaveSound::formatField16(std::size_t offset) const
{
    return static_cast<std::uint16_t>(format_[offset] | (format_[offset + 1] << 8));
}

void WaveSound::setFormatField32(std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        format_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void WaveSound::setFormatField16(std::size_t offset, std::uint16_t v)
{
    format_[offset] = static_cast<std::uint8_t>(v);
    format_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

int WaveSound::channels() const
{
    return formatField16(2);
}

int WaveSound::sampleRate() const
{
    return static_cast<int>(formatField32(4));
}

int WaveSound::blockAlign() const
{
    return formatField16(12);
}

int WaveSound::bitsPerSample() const
{
    return formatField16(14);
}

namespace {

// Reads parts of a WAV file, from memory or from an open file, always inside its size.
class WaveSource
{
public:
    WaveSource(int fd, const std::uint8_t* memory, std::size_t size) : fd_(fd), memory_(memory), size_(size)
    {
    }
    std::size_t size() const { return size_; }
    bool readAt(std::size_t offset, void* destination, std::size_t count) const
    {
        // Two comparisons keep offset + count from wrapping: with size 100, offset 90 and count 20
        // fail because 20 > 10.
        if (offset > size_ || count > size_ - offset)
            return false;
        if (memory_ != nullptr) {
            if (count > 0)
                std::memcpy(destination, memory_ + offset, count);
            return true;
        }
        auto* out = static_cast<std::uint8_t*>(destination);
        // pread may return fewer bytes than asked, so the loop keeps reading at the advanced
        // offset, retrying after EINTR.
        while (count > 0) {
            ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                showError("Cannot read file");
                return false;
            }
            if (n == 0)
                return false; // the file shrank while being read
            out += n;
            offset += static_cast<std::size_t>(n);
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    const std::uint8_t* memory_;
    std::size_t size_;
};

} // namespace

bool WaveSound::loadWave(const std::string& path)
{
    std::int64_t size = 0;
    int fd = openWithSize(path, size);
    if (fd == kInvalidFile)
        return false;
    bool ok = parse(fd, nullptr, static_cast<std::size_t>(size));
    closeFile(fd);
    return ok;
}

bool WaveSound::loadWaveFromMemory(const std::uint8_t* bytes, std::size_t count)
{
    return parse(-1, bytes, count);
}

bool WaveSound::parse(int fd, const std::uint8_t* memory, std::size_t size)
{
    // State is reset first so that every early return leaves an unloaded sound with no frames.
    loaded_ = false;
    storage_.reset();
    stride_ = 0;
    frameCount_ = 0;
    const WaveSource source(fd, memory, size);
    std::uint8_t riff[12];
    if (!source.readAt(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    // Chunks are walked by their lengths, each padded to an even size (RIFF), so a tag inside
    // another chunk's data is never taken for a chunk.
    std::uint64_t pos = 12;
    std::vector<std::uint8_t> format;
    bool haveFormat = false;
    std::uint64_t dataStart = 0;
    std::uint64_t dataBytes = 0;
    bool haveData = false;
    // The walk stops at the first chunk header that does not fit in the file, or once both chunks
    // are found; a second "fmt " or "data" chunk met before that is skipped like any other.
    while (pos + 8 <= size && !(haveFormat && haveData)) {
        std::uint8_t header[8];
        if (!source.readAt(static_cast<std::size_t>(pos), header, 8))
            return false;
        const std::uint64_t length = le32(header + 4);
        const std::uint64_t body = pos + 8;
        const std::uint64_t present = size - body;
        if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
            if (length < 16 || length > kMaxFormatBytes || length > present)
                return false;
            format.resize(static_cast<std::size_t>(length));
            if (!source.readAt(static_cast<std::size_t>(body), format.data(), format.size()))
                return false;
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
            dataStart = body;
            // A data size beyond the end of the file is clamped to the bytes present.
            dataBytes = std::min(length, present);
            haveData = true;
        }
        // For example a "LIST" chunk of length 5 at pos 36 has its body at 44 and the next header
        // at 44 + 5 + 1 = 50; the 64-bit sum cannot overflow with a 32-bit length.
        pos = body + length + (length & 1);
    }
    if (!haveFormat || !haveData)
        return false;

    format_.swap(format);
    const int tag = formatField16(0);
    const int channelCount = channels();
    const int bits = bitsPerSample();
    const int align = blockAlign();
    // Only uncompressed 8- or 16-bit PCM whose block alignment equals one sample per channel is
    // taken, e.g. stereo 16-bit needs align 4; on rejection format_ goes back to sixteen zero
    // bytes.
    if (tag != kFormatPcm || (bits != 8 && bits != 16) || channelCount < 1 || sampleRate() <= 0 ||
        align != channelCount * (bits / 8) || dataBytes > static_cast<std::uint64_t>(kMaxWholeFileBytes)) {
        format_.assign(16, 0);
        return false;
    }
    // Only whole frames are kept: a trailing partial frame would be read past its end.
    const std::size_t frames = static_cast<std::size_t>(dataBytes) / static_cast<std::size_t>(align);
    // For example dataBytes 10 with align 4 gives 2 frames and 8 bytes; the last 2 bytes are
    // dropped.
    const std::size_t bytes = frames * static_cast<std::size_t>(align);
    // At least one byte is requested, so a sound with no frames still gets a buffer.
    storage_.reset(new (std::nothrow) std::uint8_t[bytes > 0 ? bytes : 1]);
    if (!storage_) {
        showError("Sorry, not enough memory");
        format_.assign(16, 0);
        return false;
    }
    if (!source.readAt(static_cast<std::size_t>(dataStart), storage_.get(), bytes)) {
        storage_.reset();
        format_.assign(16, 0);
        return false;
    }
    stride_ = static_cast<std::size_t>(align);
    frameCount_ = frames;
    loaded_ = true;
    return true;
}

void WaveSound::setChannels(int n)
{
    const int current = channels();
    // Only a reduction is made: to 1 from two or more channels, or to 2 from three or more;
    // anything else, or an unloaded sound, is ignored.
    if (!loaded_ || n == current || (n != 1 && n != 2) || n > current)
        return;
    // The first n channels of each frame stay where they are; the frames just get narrower.
    const std::size_t sampleBytes = static_cast<std::size_t>(blockAlign() / current);
    // For 16-bit stereo, align 4 gives sampleBytes 2 and newAlign 2, and the byte rate at offset 8
    // becomes 2 * rate; stride_ stays 4, so frame(i) still finds each frame.
    const std::size_t newAlign = sampleBytes * static_cast<std::size_t>(n);
    setFormatField16(2, static_cast<std::uint16_t>(n));
    setFormatField16(12, static_cast<std::uint16_t>(newAlign));
    setFormatField32(8, static_cast<std::uint32_t>(newAlign * static_cast<std::size_t>(sampleRate())));
}

std::size_t WaveSound::sourceFrame(std::size_t i, int oldRate, int newRate)
{
    // The ratio is rounded to float before scaling and the product is truncated: from 22050 to
    // 11025 the ratio is 2, so new frame 3 copies old frame 6.
    const float ratio = static_cast<float>(static_cast<double>(oldRate) / newRate);
    return static_cast<std::size_t>(static_cast<double>(i) * static_cast<double>(ratio));
}

void WaveSound::setSampleRate(int rate)
{
    const int oldRate = sampleRate();
    if (!loaded_ || rate < 1000 || rate > 100000 || rate == oldRate)
        return;
    const std::size_t align = static_cast<std::size_t>(blockAlign());
    // The current data size is scaled by rate / oldRate and cut down to a multiple of 4: 1000
    // bytes from 22050 to 11025 Hz gives 500, then 250 frames of 2 bytes.
    const double scaled = static_cast<double>(rate) * static_cast<double>(dataSize()) / oldRate;
    const std::size_t newSize = static_cast<std::size_t>(scaled) & ~std::size_t{3};
    const std::size_t newFrames = newSize / align;
    std::unique_ptr<std::uint8_t[]> resampled(new (std::nothrow) std::uint8_t[newFrames * align + 1]);
    if (!resampled) {
        showError("Sorry, not enough memory");
        return;
    }
    for (std::size_t i = 0; i < newFrames; ++i) {
        const std::size_t k = sourceFrame(i, oldRate, rate);
        // A source index at or past the old frame count yields a frame of zero bytes.
        if (k < frameCount_)
            std::memcpy(&resampled[i * align], frame(k), align);
        else
            std::memset(&resampled[i * align], 0, align);
    }
    // Frames are now packed at the current blockAlign, so channels dropped earlier leave memory
    // here and stride_ equals align again.
    storage_ = std::move(resampled);
    stride_ = align;
    frameCount_ = newFrames;
    setFormatField32(4, static_cast<std::uint32_t>(rate));
    setFormatField32(8, static_cast<std::uint32_t>(align * static_cast<std::size_t>(rate)));
}

std::uint8_t WaveSound::muLaw(int sample)
{
    // G.711 mu-law: bias 0x84, clip 32635, exponent from the highest set bit of biased >> 7.
    constexpr int kBias = 0x84;
    constexpr int kClip = 32635;
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = sample < 0 ? -sample : sample;
    if (magnitude > kClip)
        magnitude = kClip;
    const int biased = magnitude + kBias;
    // biased >> 7 lies in 1..255: its highest set bit is the exponent.
    const int exponent = std::bit_width(static_cast<unsigned>(biased >> 7)) - 1;
    const int mantissa = (biased >> (exponent + 3)) & 0x0F;
    // Sample 1000: biased 1132, 1132 >> 7 = 8 gives exponent 3, mantissa (1132 >> 6) & 15 = 1, and
    // the result is ~0x31 = 0xCE; sample 0 gives 0xFF.
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

bool WaveSound::saveAu(const std::string& path)
{
    // A sound that failed to load is never converted.
    if (!loaded_)
        return false;
    OutputFile out;
    if (!out.create(path, true))
        return false;
    // Every frame contributes one sample, so the file is mono whatever the format's channels.
    const std::uint32_t header[6] = {kAuMagic,
                                     kAuHeaderBytes,
                                     static_cast<std::uint32_t>(frameCount_),
                                     kAuMuLaw8,
                                     static_cast<std::uint32_t>(sampleRate()),
                                     1};
    // Each header word passes through swapBytes32 before writeInt32, which stores little-endian;
    // the data size word is frameCount_ because every frame becomes exactly one byte.
    for (std::uint32_t word : header)
        out.writeInt32(swapBytes32(word));

    const bool eightBit = bitsPerSample() == 8;
    std::vector<std::uint8_t> chunk;
    chunk.reserve(64 * 1024);
    for (std::size_t i = 0; i < frameCount_; ++i) {
        const std::uint8_t* f = frame(i);
        // Only the first sample of the frame is read: 8-bit samples are unsigned around 128 and
        // scaled to the 16-bit range (255 becomes 32512), 16-bit samples are signed little-endian.
        const int sample = eightBit ? (f[0] - 128) * 256 : static_cast<std::int16_t>(f[0] | (f[1] << 8));
        chunk.push_back(muLaw(sample));
        // The chunk goes to the file each time it reaches its reserved 64 KiB, so memory stays
        // bounded for long sounds.
        if (chunk.size() == chunk.capacity()) {
            out.write(chunk.data(), chunk.size());
            chunk.clear();
        }
    }
    out.write(chunk.data(), chunk.size());
    return out.commit();
}

} // namespace plexiwand
