// Times the history operations on large generated histories, next to wc -l and sort on the
// same files in the same run, and gives the peak memory of reading a history for the list next
// to the file's size. Built with the project, run by hand:
//   build/bench/history_bench [folder]   (default: a new folder under /tmp, removed at the end)
// QS_BENCH_HITS="N,M" picks other history sizes than 100,000, 1,000,000 and 3,000,000.

#include "bench/ProcessMemory.h"
#include "search/core/CoreServices.h"
#include "search/history/HistoryFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared here so that Run can hand the child this process's whole environment after its extra
// entries.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// How many timings each measure takes: Seconds keeps the fastest of this many, and each read order
// in Bench runs this many rounds.
constexpr int kRuns = 3;

// One steady-clock timing of work, for rounds where each run must be paired with another measure
// taken right next to it.
double Seconds1(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return d.count();
}

// The fastest of kRuns runs, so that a run slowed by other work on the machine does not raise the
// figure.
double Seconds(const std::function<void()>& work)
{
    // Starts far above any real time so that the first run always replaces it.
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

// Runs a command without a shell, its output to /dev/null.
void Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is reopened on /dev/null, so that a tool that prints the whole file
    // (sort) costs no terminal output; standard error still shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The extra entries are placed ahead of the inherited environment in the child's list.
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    std::vector<char*> envp;
    // envp points into envStrings, and argv into args; all of them live until Run returns, after
    // the spawn has used them.
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    // The p form searches PATH, so "cat", "wc" and "sort" need no full path; a command that cannot
    // start ends the whole benchmark with status 1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    // Waiting for the child makes each timing cover the whole command; its exit status is not
    // looked at.
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
}

std::string Word(std::mt19937_64& rng, int minLen, int maxLen)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    // The length is spread over minLen..maxLen by a modulo; for minLen 3 and maxLen 9, rng() % 7 +
    // 3 gives 3 to 9 letters.
    int len = minLen + int(rng() % uint64_t(maxLen - minLen + 1));
    std::string w;
    for (int i = 0; i < len; ++i)
        w += letters[rng() % 26];
    return w;
}

// The serial appears in both the message id and the URL, so hits with different serials never
// share an id; every other field is random.
CSearchHit RandomHit(std::mt19937_64& rng, long serial, int flags)
{
    static const char* const groups[] = {"comp.lang.c++",  "comp.os.linux.misc",
                                         "rec.arts.books", "alt.folklore.computers",
                                         "sci.physics",    "news.software.readers"};
    CSearchHit h;
    h.flags = flags;
    h.messageId = Word(rng, 6, 12) + "." + std::to_string(serial) + "@" + Word(rng, 4, 9) + ".example.com";
    // Dates fall between 880000000 and 1779999999 seconds.
    h.date = 880000000 + int64_t(rng() % 900000000);
    // About one subject in three starts with "Re: ".
    h.subject =
        (rng() % 3 == 0 ? "Re: " : "") + Word(rng, 3, 9) + " " + Word(rng, 2, 8) + " " + Word(rng, 3, 10);
    h.newsgroup = groups[rng() % 6];
    h.from = Word(rng, 3, 8) + " " + Word(rng, 4, 9) + " <" + Word(rng, 3, 8) + "@example.org>";
    h.url = "http://altavista.example/news?msg@" + std::to_string(serial) + "@" + h.newsgroup;
    return h;
}

void Generate(const std::string& path, long hits, long serialBase, int flags)
{
    // The seed depends only on the size and the serial base, so the same size always gives the
    // same file, and the merged batch (base 100000000) gets other ids than the history.
    std::mt19937_64 rng(hits * 7 + serialBase);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string line;
    for (long i = 0; i < hits; ++i) {
        FormatHitLine(RandomHit(rng, serialBase + i, flags), line);
        out << line;
    }
}

std::string LastId(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    CSearchHit h;
    ParseHitLine(last, h, false);
    return h.messageId;
}

void Bench(const fs::path& folder, long hits)
{
    fs::create_directories(folder / "Cache/AVNews");
    // fileLock points at this function's mutex, which every history call below shares and which
    // outlives all of them.
    HistoryRef ref{folder.string() + "/", "Cache/AVNews/HST" + std::to_string(hits), nullptr, "bench"};
    std::mutex lock;
    ref.fileLock = &lock;
    const std::string hst = ref.PathOf(".hst");
    Generate(hst, hits, 0, kHitUnread);
    // Reading the whole file once puts it in the page cache, so that later timings do not start
    // with disk reads.
    Run({"cat", hst}); // into the page cache
    double mb = double(fs::file_size(hst)) / 1e6;
    std::printf("\n== history of %ld hits, %.1f MB\n", hits, mb);

    // The shell tools run as whole processes, so their times include process start-up.
    double wc = Seconds([&] { Run({"wc", "-l", hst}); });
    // Numeric sorts on the second and third tab-separated fields, with LC_ALL=C for plain byte
    // comparison.
    double sortIdKey = Seconds([&] { Run({"sort", "-t\t", "-k2,2n", hst}, {"LC_ALL=C"}); });
    double sortDateKey = Seconds([&] { Run({"sort", "-t\t", "-k3,3n", hst}, {"LC_ALL=C"}); });
    std::printf("%-44s %8.3f s\n", "wc -l", wc);
    std::printf("%-44s %8.3f s\n", "LC_ALL=C sort -t$'\\t' -k2,2n", sortIdKey);
    std::printf("%-44s %8.3f s\n", "LC_ALL=C sort -t$'\\t' -k3,3n (date field)", sortDateKey);

    // idBytes sums the raw message-id bytes so that the set's memory can be given as a multiple of
    // them; count and memory come from the last load.
    size_t idBytes = 0, memory = 0, count = 0;
    // The set is destroyed at the end of the lambda, so the load time includes freeing it.
    double load = Seconds([&] {
        KnownMessageIds ids = LoadKnownMessageIds(ref);
        count = ids.size();
        memory = ids.MemoryBytes();
    });
    {
        // An untimed pass of its own, parsing every line to count the id bytes.
        std::ifstream in(hst, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            CSearchHit h;
            if (ParseHitLine(line, h, false))
                idBytes += h.messageId.size();
        }
    }
    // For example a set of 50 MB over 25 MB of ids prints 2.00x.
    std::printf("%-44s %8.3f s  (%.1fx wc -l; %zu ids, %.1f MB of ids, set %.1f MB = %.2fx)\n",
                "LoadKnownMessageIds", load, load / wc, count, idBytes / 1e6, memory / 1e6,
                double(memory) / double(idBytes));

    static const char* const names[] = {"date oldest", "date newest", "subject A-Z", "subject Z-A",
                                        "group A-Z",   "group Z-A",   "from A-Z",    "from Z-A"};
    // The machine may be busy with other work: each order is timed in rounds that also run
    // sort, and compared with the best sort time of its own rounds.
    for (int order = 0; order < 8; ++order) {
        size_t got = 0;
        double best = 1e9, bestSort = 1e9, freeing = 1e9;
        for (int round = 0; round < kRuns; ++round) {
            // Sort runs just before the read in every round, so both meet the same load on the
            // machine.
            bestSort = std::min(bestSort, Seconds1([&] {
                                    Run({"sort", "-t\t", "-k2,2n", hst}, {"LC_ALL=C"});
                                }));
            auto start = std::chrono::steady_clock::now();
            HitListResult r = ReadHitList(hst, &lock, order, false, true);
            std::chrono::duration<double> read = std::chrono::steady_clock::now() - start;
            // The size is taken before the reset; freeing the list falls between the two clock
            // reads, so freeing = all minus read.
            got = r.list->size();
            r.list.reset();
            std::chrono::duration<double> all = std::chrono::steady_clock::now() - start;
            best = std::min(best, read.count());
            // best and freeing are minimized separately, so they may come from different rounds.
            freeing = std::min(freeing, all.count() - read.count());
        }
        // As the list pane reads: without URLs, read hits included.
        const double peak = PeakGrowth([&] { HitListResult r = ReadHitList(hst, &lock, order, false, true); });
        char label[64];
        // The longest label, "ReadHitList order 7 (subject Z-A)", fits in 64 bytes.
        std::snprintf(label, sizeof label, "ReadHitList order %d (%s)", order, names[order]);
        std::printf("%-44s %8.3f s  (%.2fx sort -k2,2n of %.3f s in the same rounds; %zu hits; "
                    "freeing the list %.3f s more; peak +%.1f MB = %.2fx the file)\n",
                    label, best, best / bestSort, bestSort, got, freeing, peak / 1e6,
                    peak / double(fs::file_size(hst)));
    }

    // One merge of 1,000 new hits into the whole history (no cap), timed once.
    Generate(ref.PathOf(".tmp"), 1000, 100000000, kHitUnread | kHitNew);
    auto start = std::chrono::steady_clock::now();
    // Only this call is timed, not the generation of the .tmp file.
    bool merged = MergeHistory(ref, 0xFFFFFFFFu);
    std::chrono::duration<double> merge = std::chrono::steady_clock::now() - start;
    std::printf("%-44s %8.3f s  (%s)\n", "MergeHistory, 1,000 new hits", merge.count(),
                merged ? "ok" : "FAILED");

    // The history is read after the merge, so this is the id on the merged file's last line.
    std::string last = LastId(hst);
    bool marked = false;
    // The same id is marked kRuns times; marked tells only the last call's result.
    double mark = Seconds([&] { marked = MarkHit(ref, last, kHitRead); });
    std::printf("%-44s %8.3f s  (%s)\n", "MarkHit on the last line", mark, marked ? "ok" : "FAILED");
}

} // namespace

int main(int argc, char** argv)
{
    fs::path folder;
    // Without a folder argument the benchmark makes a temporary folder of its own and removes it
    // at the end; a given folder is kept.
    bool own = argc < 2;
    if (own) {
        // mkdtemp replaces the X's in tmpl in place, so folder takes the name actually created.
        char tmpl[] = "/tmp/qs-history-bench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = tmpl;
    } else {
        folder = argv[1];
    }
    std::printf("history benchmark in %s (best of %d runs unless noted)\n", folder.c_str(), kRuns);
    std::vector<long> sizes = {100000L, 1000000L, 3000000L};
    if (const char* env = std::getenv("QS_BENCH_HITS")) {
        sizes.clear();
        // Comma-separated sizes: "5000,20000" runs 5000 and 20000; sizes of zero or below are
        // skipped, and parsing stops at the first part without digits, so "1000,x" gives only
        // 1000.
        for (const char* p = env; *p;) {
            char* end;
            long n = std::strtol(p, &end, 10);
            if (end == p)
                break;
            if (n > 0)
                sizes.push_back(n);
            // Exactly one character after each number is skipped as the separator.
            p = *end ? end + 1 : end;
        }
    }
    for (long hits : sizes)
        Bench(folder, hits);
    if (own)
        fs::remove_all(folder);
    return 0;
}
