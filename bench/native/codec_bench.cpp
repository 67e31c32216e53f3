// Times the native library's GIF encode and decode of a 2000x2000 8-bit picture and its WAV to
// AU conversion of 60 s of 44.1 kHz stereo, next to Pillow and sox on the same inputs.
// Run by hand: build/native/plexiwand_bench [work folder]
#include "native/GifImage.h"
#include "native/WaveSound.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

using namespace plexiwand;

namespace {

// Seconds elapsed on the steady clock since start.
double seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three runs of a command line, in seconds (the tool's start-up included).
double timeCommand(const std::string& command)
{
    // Starts far above any real time so that the first successful run replaces it.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        // std::system runs the line through a shell; the first nonzero status gives -1 and no
        // further runs.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            return -1;
        }
        best = std::min(best, seconds(start));
    }
    return best;
}

// work returns whether it succeeded; the first failure gives -1, otherwise the fastest of three
// runs.
template <typename Work> double timeBest(Work work)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!work())
            return -1;
        best = std::min(best, seconds(start));
    }
    return best;
}

// A ratio below 1 means ours is faster: 0.2 s against 0.4 s prints 0.50.
void report(const char* what, double ours, double reference, const char* tool)
{
    std::printf("%-26s ours %.3f s   %s %.3f s   ratio %.2f\n", what, ours, tool, reference,
                ours / reference);
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path work =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "plexiwand-bench";
    std::filesystem::create_directories(work);
    const std::string gif = (work / "bench.gif").string();
    const std::string raw = (work / "bench.raw").string();
    const std::string pillowGif = (work / "pillow.gif").string();

    // A picture with both smooth areas and noise, so that LZW meets long and short strings.
    const int size = 2000;
    GifImage image;
    image.setFormat(size, size, ImageBuffer::kPalette8);
    image.allocPixels();
    image.allocPalette();
    std::mt19937 rng(7);
    // The same rows go to a raw file so that Pillow encodes exactly these pixels.
    std::FILE* rawFile = std::fopen(raw.c_str(), "wb");
    for (int y = 0; y < size; ++y) {
        std::uint8_t* row = image.pixelAddress(0, y);
        for (int x = 0; x < size; ++x)
            row[x] = static_cast<std::uint8_t>(y < size / 2 ? (x / 16 + y / 16) : rng());
        std::fwrite(row, 1, size, rawFile);
    }
    std::fclose(rawFile);
    // 768 bytes are 256 RGB triples; the cast keeps i * 37 modulo 256, the same values the Pillow
    // script gives putpalette.
    for (int i = 0; i < 768; ++i)
        image.palette()[i] = static_cast<std::uint8_t>(i * 37);

    // Each run writes the whole file, so the file writing is part of the encode time.
    const double encode = timeBest([&] { return image.saveGif(gif); });
    const double decode = timeBest([&] {
        GifImage back;
        return back.loadGif(gif, 0);
    });
    // py opens a python -c program whose quote each command below closes.
    const std::string py = "/usr/bin/python3 -c \"import sys; from PIL import Image; ";
    // A run that only imports Pillow; its time is subtracted from both Pillow figures so they show
    // the work alone.
    const double pillowNothing = timeCommand(py + "\"");
    const double pillowEncode = timeCommand(
        py +
        "im = Image.frombytes('P', (2000, 2000), open(sys.argv[1], 'rb').read()); "
        "im.putpalette([(i * 37) % 256 for i in range(768)]); im.save(sys.argv[2], interlace=True)\" " +
        raw + " " + pillowGif);
    // Pillow decodes the GIF our encoder wrote, the same file our decode timing reads.
    const double pillowDecode = timeCommand(py + "Image.open(sys.argv[1]).load()\" " + gif);
    std::printf("(Pillow start-up alone: %.3f s, subtracted below)\n", pillowNothing);
    report("GIF encode 2000x2000", encode, pillowEncode - pillowNothing, "Pillow");
    report("GIF decode 2000x2000", decode, pillowDecode - pillowNothing, "Pillow");

    const std::string wav = (work / "bench.wav").string();
    const std::string au = (work / "bench.au").string();
    const std::string soxAu = (work / "sox.au").string();
    // sox makes the input: 60 s of 16-bit signed stereo at 44.1 kHz, two sines; if it fails the
    // benchmark ends with status 1.
    if (std::system(
            ("sox -D -n -r 44100 -c 2 -b 16 -e signed " + wav + " synth 60 sine 300 sine 1700").c_str()) != 0)
        return 1;
    // Each run loads, mixes to one channel, resamples to 8012 Hz and saves the AU, so file reading
    // and writing are in the time.
    const double convert = timeBest([&] {
        WaveSound sound;
        if (!sound.loadWave(wav))
            return false;
        sound.setChannels(1);
        sound.setSampleRate(8012);
        return sound.saveAu(au);
    });
    // A sox run that does no real work, subtracted from the conversion time as Pillow's start-up
    // is above.
    const double soxNothing = timeCommand("sox -n -t raw -r 8000 -c 1 -e signed -b 16 /dev/null trim 0 0");
    // sox with its quickest resampling (-q: linear... quality "quick") and no dither.
    const double soxConvert =
        timeCommand("sox -D " + wav + " -r 8012 -c 1 -e mu-law " + soxAu + " remix 1 rate -q");
    std::printf("(sox start-up alone: %.3f s, subtracted below)\n", soxNothing);
    report("WAV to AU, 60 s stereo", convert, soxConvert - soxNothing, "sox");
    // The work folder is removed even when it was given as an argument.
    std::filesystem::remove_all(work);
    return 0;
}
