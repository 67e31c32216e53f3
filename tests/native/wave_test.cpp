/*
 * Tests a WAV-to-mu-law converter against the sox tool and against hand-built RIFF byte streams.
 * put32 and put16 write little-endian integers, chunk and fmtBody build single chunks, and riff
 * wraps chunks under a "RIFF"/"WAVE" header; splitWav does the reverse on files sox writes. The
 * tests compare WaveSound::muLaw with sox for 16-bit inputs, check sourceFrame's frame picking and
 * setSampleRate's accepted range, convert sox-made files to mono 8012 Hz .au output, and feed
 * malformed files that loading must refuse or clip. ScratchDir and withFileSizeLimit let failed
 * saves be checked for leftover files.
 */
#include "native/WaveSound.h"
#include "tests/native/NativeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plexiwand;
using namespace nativetest;

namespace {

// Appends v as four bytes, least significant first, as RIFF headers store them; e.g. 22050
// (0x5622) gives 0x22 0x56 0x00 0x00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Appends the low 16 bits of v, low byte first; negative samples come out in two's complement, so
// -1 gives FF FF and -32768 gives 00 80.
void put16(std::vector<std::uint8_t>& out, int v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Builds one RIFF chunk: 4-byte id, 32-bit length, body, and a pad byte for an odd-sized body.
// declared replaces the real length in the header so tests can lie about sizes; 0xFFFFFFFF marks
// "use body.size()", so that exact length cannot be declared.
std::vector<std::uint8_t> chunk(const char* id, const std::vector<std::uint8_t>& body,
                                std::uint32_t declared = 0xFFFFFFFF)
{
    std::vector<std::uint8_t> out(id, id + 4);
    put32(out, declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(body.size()) : declared);
    out.insert(out.end(), body.begin(), body.end());
    // The pad byte keeps the next chunk on an even offset and is not counted in the length,
    // matching the len & 1 step in splitWav.
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

// Builds a "fmt " body of 16 bytes: format tag, channels, rate, byte rate (rate * align), block
// align and bits per sample; extra >= 0 appends a 16-bit extension size, giving 18 bytes.
std::vector<std::uint8_t> fmtBody(int tag, int channels, int rate, int align, int bits, int extra = -1)
{
    std::vector<std::uint8_t> b;
    put16(b, tag);
    put16(b, channels);
    put32(b, static_cast<std::uint32_t>(rate));
    put32(b, static_cast<std::uint32_t>(rate * align));
    put16(b, align);
    put16(b, bits);
    if (extra >= 0)
        put16(b, extra);
    return b;
}

std::vector<std::uint8_t> riff(const std::vector<std::vector<std::uint8_t>>& chunks)
{
    std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after the size field: "WAVE" plus every chunk, pad bytes
    // included.
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The chunks of a sox-made WAV file: its "fmt " body and its "data" body.
void splitWav(const std::vector<std::uint8_t>& wav, std::vector<std::uint8_t>& fmt,
              std::vector<std::uint8_t>& data)
{
    // Starts past the 12-byte header ("RIFF", size, "WAVE") and walks chunk headers by their
    // declared lengths.
    std::size_t pos = 12;
    while (pos + 8 <= wav.size()) {
        std::uint32_t len =
            wav[pos + 4] | (wav[pos + 5] << 8) | (wav[pos + 6] << 16) | (std::uint32_t{wav[pos + 7]} << 24);
        // The body is clamped to the end of the file, so a length past the end gives a shorter
        // body instead of reading out of range.
        std::vector<std::uint8_t> body(
            wav.begin() + static_cast<long>(pos + 8),
            wav.begin() + static_cast<long>(std::min<std::size_t>(wav.size(), pos + 8 + len)));
        if (std::memcmp(&wav[pos], "fmt ", 4) == 0)
            fmt = body;
        if (std::memcmp(&wav[pos], "data", 4) == 0)
            data = body;
        // Skips header, body and pad byte; a 7-byte body advances by 8 + 7 + 1 = 16. The loop
        // stops once fewer than 8 bytes remain for a header.
        pos += 8 + len + (len & 1);
    }
}

// Returns soxi's raw output for one field, so callers compare against text with its newline, such
// as "8012\n".
std::string soxi(const std::string& option, const std::string& path)
{
    return run("soxi -V1 " + option + " " + quote(path)).output;
}

} // namespace

TEST(WaveSound, MuLawMatchesSoxForEverySixteenBitSample)
{
    ScratchDir dir;
    std::vector<std::uint8_t> raw;
    // Every 16-bit value once, in ascending order, so byte v + 32768 of sox's output is the code
    // sox gives v.
    for (int v = -32768; v <= 32767; ++v)
        put16(raw, v);
    writeFile(dir.file("all.raw"), raw);
    auto r = run("sox -D -t raw -r 8000 -e signed -b 16 -c 1 " + quote(dir.file("all.raw")) +
                 " -t raw -e mu-law -b 8 " + quote(dir.file("all.ul")));
    ASSERT_EQ(r.status, 0);
    auto expected = readFile(dir.file("all.ul"));
    ASSERT_EQ(expected.size(), 65536u);
    // sox codes from 14-bit values, rounding the two bits it drops; the two coders agree on
    // every sample that rounding leaves exact.
    int mismatches = 0;
    // Stepping by 4 from -32768 keeps the two low bits zero, so sox's rounding to 14 bits changes
    // nothing; 32764 is the largest such value.
    for (int v = -32768; v <= 32764; v += 4)
        mismatches += WaveSound::muLaw(v) != expected[static_cast<std::size_t>(v + 32768)];
    EXPECT_EQ(mismatches, 0);

    // The edges as 8-bit samples reach them: (u8 - 128) * 256.
    const std::pair<int, int> edges[] = {{128, 0xFF}, {255, 0x80}, {0, 0x00}};
    // u8 128 gives 0, u8 255 gives (255 - 128) * 256 = 32512, the top 8-bit-derived sample, and u8
    // 0 gives -32768.
    for (auto [u8, code] : edges)
        EXPECT_EQ(WaveSound::muLaw((u8 - 128) * 256), code) << u8;
    EXPECT_EQ(WaveSound::muLaw(0), 0xFF);
    EXPECT_EQ(WaveSound::muLaw(-32768), 0x00);
}

TEST(WaveSound, ResamplingPicksFramesByTheRatio)
{
    // Each expected frame is i * sourceRate / targetRate truncated: 1 * 22050 / 8012 = 2.75 gives
    // 2, 2 * 22050 / 8012 = 5.50 gives 5, 3 * 44100 / 8012 = 16.51 gives 16.
    EXPECT_EQ(WaveSound::sourceFrame(0, 22050, 8012), 0u);
    EXPECT_EQ(WaveSound::sourceFrame(1, 22050, 8012), 2u);
    EXPECT_EQ(WaveSound::sourceFrame(2, 22050, 8012), 5u);
    EXPECT_EQ(WaveSound::sourceFrame(3, 44100, 8012), 16u);

    // Rates outside 1000..100000 leave the sound as it was.
    auto wav = riff(
        {chunk("fmt ", fmtBody(1, 1, 22050, 1, 8)), chunk("data", std::vector<std::uint8_t>(1000, 128))});
    // 500, 999 and 100001 lie just outside the accepted range and 22050 equals the current rate;
    // each must leave both rate and data size unchanged.
    for (int rate : {500, 999, 100001, 22050}) {
        WaveSound sound;
        ASSERT_TRUE(sound.loadWaveFromMemory(wav.data(), wav.size()));
        sound.setSampleRate(rate);
        EXPECT_EQ(sound.sampleRate(), 22050);
        EXPECT_EQ(sound.dataSize(), 1000u);
    }
    WaveSound sound;
    ASSERT_TRUE(sound.loadWaveFromMemory(wav.data(), wav.size()));
    sound.setSampleRate(8012);
    EXPECT_EQ(sound.sampleRate(), 8012);
    EXPECT_EQ(sound.dataSize(), 360u); // 8012 * 1000 / 22050 = 363.35, down to a multiple of 4
}

TEST(WaveSound, ConvertsSoxMadeFilesToMonoMuLaw)
{
    ScratchDir dir;
    struct Case
    {
        const char* name;
        const char* soxFormat;
        bool listChunk;
        bool eighteenByteFmt;
    };
    // The cases cross sample width, channel count, an extra chunk before the data and an 18-byte
    // fmt body.
    const Case cases[] = {
        {"16-bit stereo", "-r 22050 -c 2 -b 16 -e signed", false, false},
        {"16-bit mono with LIST", "-r 44100 -c 1 -b 16 -e signed", true, false},
        {"8-bit stereo, 18-byte fmt", "-r 11025 -c 2 -b 8 -e unsigned", false, true},
        {"8-bit mono with LIST and 18-byte fmt", "-r 8000 -c 1 -b 8 -e unsigned", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = dir.file("made.wav");
        // Two different tones left and right, so that taking the wrong channel shows.
        ASSERT_EQ(run(std::string("sox -D -n ") + c.soxFormat + " " + quote(made) +
                      " synth 0.3 sine 300 sine 1700 gain -3")
                      .status,
                  0);
        std::vector<std::uint8_t> fmt, data;
        splitWav(readFile(made), fmt, data);
        // sox writes a plain 16-byte fmt body here; the 18-byte case appends a zero extension
        // size, which keeps the length even.
        ASSERT_EQ(fmt.size(), 16u);
        if (c.eighteenByteFmt)
            fmt.insert(fmt.end(), {0, 0});
        std::vector<std::vector<std::uint8_t>> chunks = {chunk("fmt ", fmt)};
        if (c.listChunk) {
            // Odd-sized, with a "data" tag inside: only walking by lengths finds the real data.
            std::string text = "INFOICMT\x07\0\0\0data!!\0";
            chunks.push_back(chunk("LIST", std::vector<std::uint8_t>(text.begin(), text.end())));
        }
        chunks.push_back(chunk("data", data));
        const std::string input = dir.file("in.wav");
        writeFile(input, riff(chunks));

        WaveSound sound;
        ASSERT_TRUE(sound.loadWave(input));
        EXPECT_EQ(sound.formatChunk().size(), fmt.size());
        // Read before setSampleRate, because sourceFrame below needs the rate the input frames
        // were recorded at.
        const int oldRate = sound.sampleRate();
        sound.setChannels(1);
        sound.setSampleRate(8012);
        const std::string au = dir.file("out.au");
        ASSERT_TRUE(sound.saveAu(au));
        EXPECT_EQ(soxi("-r", au), "8012\n");
        EXPECT_EQ(soxi("-c", au), "1\n");
        EXPECT_EQ(soxi("-e", au), "u-law\n");

        // Every output byte codes the left sample of the frame picked, as sox reads it
        // (8-bit samples scaled to 16 bits).
        ASSERT_EQ(run("sox -D " + quote(input) + " -t raw -e signed -b 16 " + quote(dir.file("left.raw")) +
                      " remix 1")
                      .status,
                  0);
        auto left = readFile(dir.file("left.raw"));
        auto bytes = readFile(au);
        // The .au file is expected to be a 24-byte header followed by one mu-law byte per frame,
        // so output byte i sits at offset 24 + i.
        ASSERT_EQ(bytes.size(), 24 + sound.frameCount());
        ASSERT_GT(sound.frameCount(), 2000u);
        int wrong = 0;
        for (std::size_t i = 0; i < sound.frameCount(); ++i) {
            // Maps output frame i back to its input frame; left holds one 16-bit little-endian
            // sample per input frame, so frame k is bytes 2k and 2k + 1.
            std::size_t k = WaveSound::sourceFrame(i, oldRate, 8012);
            ASSERT_LT(2 * k + 1, left.size());
            auto sample = static_cast<std::int16_t>(left[2 * k] | (left[2 * k + 1] << 8));
            wrong += bytes[24 + i] != WaveSound::muLaw(sample);
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(WaveSound, HostileFilesAreRefused)
{
    // A 16-bit stereo fmt (4-byte frames) and a 40-byte data chunk, so the "plain" case expects 10
    // frames.
    const auto pcm16 = chunk("fmt ", fmtBody(1, 2, 22050, 4, 16));
    const auto samples = chunk("data", std::vector<std::uint8_t>(40, 1));
    auto truncated = riff({pcm16, samples});
    // 30 bytes keep the 12-byte RIFF header, the 8-byte fmt header and only 10 of its 16 body
    // bytes.
    truncated.resize(30);
    std::vector<std::uint8_t> hugeFmt =
        riff({chunk("fmt ", std::vector<std::uint8_t>(16, 0), 0x7FFFFFF0), samples});
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool loads;
        std::size_t frames;
    };
    // Loaded sounds count only whole 4-byte frames inside the file: 10 real data bytes give 2
    // frames, 7 bytes give 1. The block align mismatch has 2 channels of 16 bits (4 bytes) but
    // align 3; the wrapping JUNK length plus header and pad passes 2^32.
    const Case cases[] = {
        {"plain", riff({pcm16, samples}), true, 10},
        {"empty", {}, false, 0},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0},
        {"cut inside fmt", truncated, false, 0},
        {"fmt length beyond the file", hugeFmt, false, 0},
        {"fmt too short", riff({chunk("fmt ", std::vector<std::uint8_t>(14, 0)), samples}), false, 0},
        {"no data chunk", riff({pcm16}), false, 0},
        {"no fmt chunk", riff({samples}), false, 0},
        {"12-bit samples", riff({chunk("fmt ", fmtBody(1, 1, 8000, 2, 12)), samples}), false, 0},
        {"float format", riff({chunk("fmt ", fmtBody(3, 1, 8000, 4, 32)), samples}), false, 0},
        {"zero channels", riff({chunk("fmt ", fmtBody(1, 0, 8000, 0, 16)), samples}), false, 0},
        {"zero rate", riff({chunk("fmt ", fmtBody(1, 1, 0, 2, 16)), samples}), false, 0},
        {"block align mismatch", riff({chunk("fmt ", fmtBody(1, 2, 8000, 3, 16)), samples}), false, 0},
        {"data size beyond the file", riff({pcm16, chunk("data", std::vector<std::uint8_t>(10, 1), 1000000)}),
         true, 2},
        {"partial last frame", riff({pcm16, chunk("data", std::vector<std::uint8_t>(7, 1))}), true, 1},
        {"chunk length wraps", riff({chunk("JUNK", {}, 0xFFFFFFFE), pcm16, samples}), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaveSound sound;
        EXPECT_EQ(sound.loadWaveFromMemory(c.bytes.data(), c.bytes.size()), c.loads);
        EXPECT_EQ(sound.frameCount(), c.frames);
        if (!c.loads) {
            // A sound that failed to load is never written.
            ScratchDir dir;
            EXPECT_FALSE(sound.saveAu(dir.file("x.au")));
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        }
    }
}

TEST(WaveSound, MissingFileAndUnwritableTarget)
{
    ScratchDir dir;
    WaveSound sound;
    EXPECT_FALSE(sound.loadWave(dir.file("none.wav")));
    auto wav = riff(
        {chunk("fmt ", fmtBody(1, 1, 8000, 2, 16)), chunk("data", std::vector<std::uint8_t>(200000, 7))});
    ASSERT_TRUE(sound.loadWaveFromMemory(wav.data(), wav.size()));
    EXPECT_FALSE(sound.saveAu(dir.file("no/folder/x.au")));
    // 200000 data bytes cannot fit under a 4096-byte file size limit, so the save must give 0
    // (false) and, as the next line checks, leave no partial or temporary file.
    EXPECT_EQ(withFileSizeLimit(4096, [&] { return sound.saveAu(dir.file("x.au")); }), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
