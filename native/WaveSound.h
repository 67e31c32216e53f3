#pragma once
// The PCM sound of a WAV file, reduced to fewer channels, resampled by picking frames, and
// written as a Sun AU file of 8-bit G.711 mu-law samples.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plexiwand {

class WaveSound
{
public:
    WaveSound();
    virtual ~WaveSound() = default;

    bool loadWave(const std::string& path);
    bool loadWaveFromMemory(const std::uint8_t* bytes, std::size_t count);
    // Keeps the first n channels of every frame (n 1 or 2, below the current count).
    void setChannels(int n);
    // Resamples to rate when it lies in 1000..100000 Hz.
    void setSampleRate(int rate);
    bool saveAu(const std::string& path);

    int channels() const;
    int sampleRate() const;
    int blockAlign() const;
    int bitsPerSample() const;
    std::size_t dataSize() const { return frameCount_ * static_cast<std::size_t>(blockAlign()); }
    std::size_t frameCount() const { return frameCount_; }
    const std::vector<std::uint8_t>& formatChunk() const { return format_; }

    static std::uint8_t muLaw(int sample);
    // The frame of the old data that new frame i copies when resampling from oldRate to newRate.
    static std::size_t sourceFrame(std::size_t i, int oldRate, int newRate);

private:
    bool parse(int fd, const std::uint8_t* memory, std::size_t size);
    const std::uint8_t* frame(std::size_t i) const { return storage_.get() + i * stride_; }
    std::uint32_t formatField32(std::size_t offset) const;
    std::uint16_t formatField16(std::size_t offset) const;
    void setFormatField32(std::size_t offset, std::uint32_t value);
    void setFormatField16(std::size_t offset, std::uint16_t value);

    std::vector<std::uint8_t> format_; // the "fmt " chunk, at least 16 bytes
    // The sample frames: frame i starts at i * stride_ and its first blockAlign() bytes are in
    // use (dropping channels only narrows that, without moving data).
    std::unique_ptr<std::uint8_t[]> storage_;
    std::size_t stride_ = 0;
    std::size_t frameCount_ = 0;
    bool loaded_ = false;
};

} // namespace plexiwand
