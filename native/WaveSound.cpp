#include "native/WaveSound.h"

#include "native/FileServices.h"
#include "native/OutputFile.h"

#include <cstring>
#include <new>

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
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

} // namespace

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

bool WaveSound::loadWave(const std::string& path)
{
    std::vector<std::uint8_t> file;
    if (!readWholeFile(path, file))
        return false;
    return parse(file);
}

bool WaveSound::loadWaveFromMemory(const std::uint8_t* bytes, std::size_t count)
{
    std::vector<std::uint8_t> file;
    try {
        file.assign(bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        showError("Sorry, not enough memory");
        return false;
    }
    return parse(file);
}

bool WaveSound::parse(const std::vector<std::uint8_t>& file)
{
    loaded_ = false;
    data_.clear();
    frameCount_ = 0;
    const std::size_t size = file.size();
    if (size < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    // Chunks are walked by their lengths, each padded to an even size (RIFF), so a tag inside
    // another chunk's data is never taken for a chunk.
    std::size_t pos = 12;
    const std::uint8_t* fmt = nullptr;
    std::uint32_t fmtLength = 0;
    const std::uint8_t* samples = nullptr;
    std::size_t sampleBytes = 0;
    while (pos + 8 <= size && (fmt == nullptr || samples == nullptr)) {
        const std::uint8_t* id = file.data() + pos;
        const std::uint64_t length = le32(id + 4);
        const std::size_t body = pos + 8;
        const std::size_t present = size - body;
        if (std::memcmp(id, "fmt ", 4) == 0 && fmt == nullptr) {
            if (length < 16 || length > kMaxFormatBytes || length > present)
                return false;
            fmt = file.data() + body;
            fmtLength = static_cast<std::uint32_t>(length);
        } else if (std::memcmp(id, "data", 4) == 0 && samples == nullptr) {
            samples = file.data() + body;
            // A data size beyond the end of the file is clamped to the bytes present.
            sampleBytes = length < present ? static_cast<std::size_t>(length) : present;
        }
        pos = body + length + (length & 1);
        if (pos > size)
            break;
    }
    if (fmt == nullptr || samples == nullptr)
        return false;

    std::vector<std::uint8_t> format(fmt, fmt + fmtLength);
    format_.swap(format);
    const int tag = formatField16(0);
    const int channelCount = channels();
    const int bits = bitsPerSample();
    const int align = blockAlign();
    if (tag != kFormatPcm || (bits != 8 && bits != 16) || channelCount < 1 || sampleRate() <= 0 ||
        align != channelCount * (bits / 8)) {
        format_.assign(16, 0);
        return false;
    }
    frameCount_ = sampleBytes / static_cast<std::size_t>(align);
    // Only whole frames are kept: a trailing partial frame would be read past its end.
    if (!allocZeroed(data_, frameCount_ * static_cast<std::size_t>(align))) {
        frameCount_ = 0;
        return false;
    }
    if (!data_.empty())
        std::memcpy(data_.data(), samples, data_.size());
    loaded_ = true;
    return true;
}

void WaveSound::setChannels(int n)
{
    const int current = channels();
    if (!loaded_ || n == current || (n != 1 && n != 2) || n > current)
        return;
    const std::size_t oldAlign = static_cast<std::size_t>(blockAlign());
    const std::size_t sampleBytes = oldAlign / static_cast<std::size_t>(current);
    const std::size_t newAlign = sampleBytes * static_cast<std::size_t>(n);
    // In place: frame i moves from i * oldAlign to i * newAlign, never ahead of where it is read.
    for (std::size_t i = 0; i < frameCount_; ++i)
        std::memmove(&data_[i * newAlign], &data_[i * oldAlign], newAlign);
    data_.resize(frameCount_ * newAlign);
    data_.shrink_to_fit();
    setFormatField16(2, static_cast<std::uint16_t>(n));
    setFormatField16(12, static_cast<std::uint16_t>(newAlign));
    setFormatField32(8, static_cast<std::uint32_t>(newAlign * static_cast<std::size_t>(sampleRate())));
}

std::size_t WaveSound::sourceFrame(std::size_t i, int oldRate, int newRate)
{
    const float ratio = static_cast<float>(static_cast<double>(oldRate) / newRate);
    return static_cast<std::size_t>(static_cast<double>(i) * static_cast<double>(ratio));
}

void WaveSound::setSampleRate(int rate)
{
    const int oldRate = sampleRate();
    if (!loaded_ || rate < 1000 || rate > 100000 || rate == oldRate)
        return;
    const std::size_t align = static_cast<std::size_t>(blockAlign());
    const double scaled = static_cast<double>(rate) * static_cast<double>(data_.size()) / oldRate;
    std::size_t newSize = static_cast<std::size_t>(scaled) & ~std::size_t{3};
    const std::size_t newFrames = newSize / align;
    newSize = newFrames * align;
    std::vector<std::uint8_t> resampled;
    if (!allocZeroed(resampled, newSize))
        return;
    for (std::size_t i = 0; i < newFrames; ++i) {
        const std::size_t k = sourceFrame(i, oldRate, rate);
        if (k < frameCount_)
            std::memcpy(&resampled[i * align], &data_[k * align], align);
    }
    data_.swap(resampled);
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
    int exponent = 7;
    for (int mask = 0x4000; (biased & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (biased >> (exponent + 3)) & 0x0F;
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
    const std::uint32_t header[6] = {kAuMagic, kAuHeaderBytes, static_cast<std::uint32_t>(frameCount_), kAuMuLaw8,
                                     static_cast<std::uint32_t>(sampleRate()), 1};
    for (std::uint32_t word : header)
        out.writeInt32(swapBytes32(word));

    const std::size_t align = static_cast<std::size_t>(blockAlign());
    const bool eightBit = bitsPerSample() == 8;
    std::vector<std::uint8_t> chunk;
    chunk.reserve(64 * 1024);
    for (std::size_t i = 0; i < frameCount_; ++i) {
        const std::uint8_t* frame = &data_[i * align];
        const int sample = eightBit ? (frame[0] - 128) * 256 : static_cast<std::int16_t>(frame[0] | (frame[1] << 8));
        chunk.push_back(muLaw(sample));
        if (chunk.size() == chunk.capacity()) {
            out.write(chunk.data(), chunk.size());
            chunk.clear();
        }
    }
    out.write(chunk.data(), chunk.size());
    return out.commit();
}

} // namespace plexiwand
