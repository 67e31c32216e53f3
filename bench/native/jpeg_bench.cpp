// Times the native library's JPEG save of a 4000x3000 picture and measures its peak memory, next to
// `cjpeg -quality 90` of the same picture (as a PPM) in the same run. Each side runs as a whole
// process of its own, so that wall time and peak resident memory (wait4's ru_maxrss) compare like
// with like: our child reads the picture into an int array as the Java program holds it, then
// saves it through the native-method export. Two more children only read the array, one of them
// then saving a 1x1 picture: they separate the save's own memory from the array's, the process's
// and that of libjpeg's code and tables.
// Run by hand: build/native/plexiwand_jpeg_bench [work folder (removed at the end)] [runs]
#include "native/PlexiwandExports.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;
constexpr int kDefaultRuns = 5;

double elapsed(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The child's side: the picture's 0xAARRGGBB values read into memory as the Java array holds them.
bool readArray(const char* path, std::vector<std::int32_t>& argb)
{
    argb.resize(kPixels);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    auto* p = reinterpret_cast<char*>(argb.data());
    std::size_t left = kPixels * sizeof(std::int32_t);
    while (left > 0) {
        ssize_t n = ::read(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return left == 0;
}

void makePicture(const fs::path& argbPath, const fs::path& ppmPath);

int childMain(int argc, char** argv)
{
    // --make ARGB PPM: the picture's files; --save ARGB OUT: the export's save; --hold ARGB: the
    // array alone; --warm ARGB OUT: the array and a 1x1 save, which pages in libjpeg's code and
    // tables and so separates them from the large save's own memory.
    if (std::strcmp(argv[1], "--make") == 0 && argc == 4) {
        makePicture(argv[2], argv[3]);
        return 0;
    }
    std::vector<std::int32_t> argb;
    if (argc < 3 || !readArray(argv[2], argb))
        return 2;
    if (std::strcmp(argv[1], "--hold") == 0)
        return 0;
    if (argc < 4)
        return 2;
    const RniString path{argv[3], std::strlen(argv[3])};
    const RniIntArray array{0, static_cast<std::int32_t>(argb.size()), argb.data()};
    if (std::strcmp(argv[1], "--warm") == 0)
        return Plexiwand_saveJPEG(nullptr, &path, &array, 1, 1) == 1 ? 0 : 1;
    const auto start = std::chrono::steady_clock::now();
    const int result = Plexiwand_saveJPEG(nullptr, &path, &array, kWidth, kHeight);
    // The save's own time, without the process start and the array's reading.
    std::printf("%.6f\n", elapsed(start));
    return result == 1 ? 0 : 1;
}

struct Measure
{
    double seconds = 0;   // the whole process, start to end
    long peakKiB = 0;     // ru_maxrss of that process
    double saveOnly = -1; // our child's own report of the save call, when it gives one
};

// Runs args as a child process with stdout to outFile; false when it cannot start or fails.
// fork, not posix_spawn: a vfork-style child shares this process's memory until it execs, and the
// kernel then counts this process's peak into the child's ru_maxrss. A forked child starts from a
// copy of only the pages this process wrote, which stays far below every figure measured here.
bool runChild(const std::vector<std::string>& args, const std::string& outFile, Measure& m)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    int status = 0;
    struct rusage usage
    {
    };
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    m.seconds = elapsed(start);
    m.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        return false;
    }
    return true;
}

// A photograph-like picture: smooth gradients, soft noise and sharp edges, every row different
// and the alpha byte varying (the save drops it).
void makePicture(const fs::path& argbPath, const fs::path& ppmPath)
{
    std::vector<std::int32_t> argb(kPixels);
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    const std::size_t header = ppm.size();
    ppm.resize(header + kPixels * 3);
    std::mt19937 rng(11);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned noise = rng() & 15;
            const bool edge = ((x / 250) + (y / 250)) % 2 == 0;
            const unsigned r = (x * 255 / kWidth + noise) & 255;
            const unsigned g = (y * 255 / kHeight + (edge ? 40 : 0)) & 255;
            const unsigned b = ((x + y) / 28 + noise * 2) & 255;
            const std::size_t i = std::size_t{static_cast<unsigned>(y)} * kWidth + x;
            argb[i] = static_cast<std::int32_t>(((x & 0xFFu) << 24) | (r << 16) | (g << 8) | b);
            ppm[header + 3 * i] = static_cast<char>(r);
            ppm[header + 3 * i + 1] = static_cast<char>(g);
            ppm[header + 3 * i + 2] = static_cast<char>(b);
        }
    std::ofstream(argbPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(argb.data()), static_cast<std::streamsize>(kPixels * 4));
    std::ofstream(ppmPath, std::ios::binary).write(ppm.data(), static_cast<std::streamsize>(ppm.size()));
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0)
        return childMain(argc, argv);

    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "plexiwand-jpeg-bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRuns;
    fs::create_directories(work);
    const fs::path argbPath = work / "picture.argb", ppmPath = work / "picture.ppm";
    const fs::path ours = work / "ours.jpg", theirs = work / "cjpeg.jpg", report = work / "child.txt";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The picture is made by a child too, so that this process stays small (see runChild).
    Measure m;
    if (!runChild({self, "--make", argbPath.string(), ppmPath.string()}, report, m))
        return 1;
    const fs::path warmed = work / "warm.jpg";
    // The same run measures every kind of process, one after another, in each round.
    enum Kind
    {
        kSave,
        kCjpeg,
        kHold,
        kWarm,
        kKinds
    };
    const std::vector<std::string> args[kKinds] = {
        {self, "--save", argbPath.string(), ours.string()},
        {"/usr/bin/cjpeg", "-quality", "90", "-outfile", theirs.string(), ppmPath.string()},
        {self, "--hold", argbPath.string()},
        {self, "--warm", argbPath.string(), warmed.string()},
    };

    // One unmeasured round first, so that every measured run finds the inputs in the page cache.
    for (const auto& a : args)
        if (!runChild(a, report, m))
            return 1;

    std::vector<double> seconds[kKinds], call;
    long peak[kKinds] = {};
    std::printf("%-4s %9s %9s %9s %9s %10s %10s %10s %10s\n", "run", "save s", "call s", "cjpeg s", "array s",
                "save KiB", "cjpeg KiB", "array KiB", "+1x1 KiB");
    for (int i = 1; i <= runs; ++i) {
        Measure r[kKinds];
        for (int k = 0; k < kKinds; ++k) {
            if (!runChild(args[k], report, r[k]))
                return 1;
            if (k == kSave)
                call.push_back(std::atof(readText(report).c_str()));
            seconds[k].push_back(r[k].seconds);
            peak[k] = std::max(peak[k], r[k].peakKiB);
        }
        std::printf("%-4d %9.3f %9.3f %9.3f %9.3f %10ld %10ld %10ld %10ld\n", i, r[kSave].seconds,
                    call.back(), r[kCjpeg].seconds, r[kHold].seconds, r[kSave].peakKiB, r[kCjpeg].peakKiB,
                    r[kHold].peakKiB, r[kWarm].peakKiB);
    }

    const double arrayKiB = kPixels * 4 / 1024.0;
    const double cjpeg = median(seconds[kCjpeg]);
    std::printf("\npicture %dx%d, Java array %.0f KiB; outputs: ours %ju bytes, cjpeg %ju bytes (%s)\n",
                kWidth, kHeight, arrayKiB, static_cast<std::uintmax_t>(fs::file_size(ours)),
                static_cast<std::uintmax_t>(fs::file_size(theirs)),
                readText(ours) == readText(theirs) ? "byte-identical" : "different bytes");
    std::printf("time, median of %d runs (goal: the save within 1.20 x cjpeg)\n", runs);
    std::printf("  cjpeg, whole process                        %.3f s\n", cjpeg);
    std::printf("  our save, the call alone                    %.3f s   ratio %.2f\n", median(call),
                median(call) / cjpeg);
    std::printf("  our whole process                           %.3f s   ratio %.2f\n", median(seconds[kSave]),
                median(seconds[kSave]) / cjpeg);
    std::printf("    of which reading the array into memory    %.3f s   (the array-only process)\n",
                median(seconds[kHold]));
    std::printf("peak memory, highest of %d runs (goal: the save within the array + 1024 KiB)\n", runs);
    std::printf("  cjpeg %ld KiB; our save's process %ld KiB, %.0f KiB above the array\n", peak[kCjpeg],
                peak[kSave], static_cast<double>(peak[kSave]) - arrayKiB);
    std::printf("  the save above the array-only process (%ld KiB): %ld KiB, of which\n", peak[kHold],
                peak[kSave] - peak[kHold]);
    std::printf("    libjpeg's code and tables (a 1x1 save)    %ld KiB\n", peak[kWarm] - peak[kHold]);
    std::printf("    the 4000x3000 save's own                  %ld KiB\n", peak[kSave] - peak[kWarm]);
    fs::remove_all(work);
    return 0;
}
