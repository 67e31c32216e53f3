// Times full runs of a news-server search over quill.bench of the private INN of
// tests/peers/start-inn.sh, next to two clients in the same run:
//   - the lock-step reference: a short Python script that sends the same XPAT and then one XOVER
//     per match, each after the reply to the last, on a quick-acking socket;
//   - the floor: the same XPAT, then every per-match XOVER sent as one burst while a second
//     thread reads the replies (C++, raw sockets).
// First on loopback, then through a relay that delays each direction by 10 ms (a 20 ms round
// trip, as to a distant server), there with a word that matches a few hundred articles.
// Prints the wall time of each, the run's ratios to both, and the CPU time of the run (of the
// whole process: in the relay phase the relay's threads count too).
// Usage: nntp_search_bench [port (default 11119)] [word (default 0)] [rounds (default 3)]
//                          [relay word (default 99)] [relay rounds (default 3)]

#include "platform/SettingsStore.h"
#include "search/core/CoreServices.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearch.h"
#include "search/news/NNTPNewsSearchSet.h"

#include "DelayRelay.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// The lock-step reference: connects, selects the group, sends XPAT from the first article, takes
// the article number before the first blank of each matching line, and then sends one XOVER per
// number, each after the previous reply; it prints the match count and the seconds since before
// connecting.
const char* const kReference = R"PY(
import socket, sys, time
port, group, word = int(sys.argv[1]), sys.argv[2], sys.argv[3]
start = time.monotonic()
s = socket.create_connection(("127.0.0.1", port))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
buf = b""
def line():
    global buf
    while b"\r\n" not in buf:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        data = s.recv(65536)
        if not data:
            sys.exit("reference: connection closed")
        buf += data
    l, _, buf = buf.partition(b"\r\n")
    return l
def block():
    lines = []
    while True:
        l = line()
        if l == b".":
            return lines
        lines.append(l)
def cmd(text):
    s.sendall(text.encode() + b"\r\n")
    return line()
line()
cmd("MODE READER")
r = cmd("GROUP " + group).split()
first = int(r[2])
cmd("XPAT subject %d- *%s*" % (first, word))
numbers = [l.split(b" ", 1)[0].decode() for l in block()]
for n in numbers:
    if not cmd("XOVER " + n).startswith(b"224"):
        sys.exit("reference: XOVER failed")
    block()
cmd("QUIT")
print("%d %.6f" % (len(numbers), time.monotonic() - start))
)PY";

// Core services for the run: the app directory is the temporary home folder, logging, messaging
// and icons do nothing, there is no proxy, and four connections are allowed.
class BenchServices : public ICoreServices
{
public:
    std::string appDir;
    std::string GetAppDirectory() override { return appDir; }
    bool IsProxyEnabled() override { return false; }
    void GetProxyAddress(std::string& out) override { out.clear(); }
    std::string GetBrowserPath() override { return {}; }
    void GetQueryUrl(std::string& out) override { out.clear(); }
    int GetAutoSearchRetryMinutes() override { return 0; }
    void LogEvent(int, const char*, const char*) override {}
    void NotifyEventLogChanged() override {}
    void SendOutgoingMessage(COutgoingMessage*) override {}
    bool CanSendMail() override { return false; }
    void SetNewHitsIcon(bool) override {}
    int GetMaxConnections() override { return 4; }
    bool IsPersistentCache() override { return false; }
};

// The Create sheet's part: a search of the round's name on quill.bench.
struct BenchSheet
{
    // appDir is fixed for the run; name and word are set before each round so that the search
    // CreateSearch makes has a fresh name and the phase's word.
    std::string appDir, name, word;
    DialogResult operator()(NNTPSearchSheetRequest& r) const
    {
        // Fills the definition the search is made from: the server found in the set, the one
        // group, the subject word matched case-sensitively, and a hit limit of one million.
        r.definition->name = name;
        r.definition->server = r.set->FindServer("127.0.0.1");
        r.definition->groups.Add("quill.bench");
        r.definition->subjectWords = word;
        r.definition->subjectNoCase = false;
        r.definition->maxHits = 1000000;
        // Ok only if the history files were created; Cancel otherwise, and CreateSearch's failure
        // then ends main.
        return CreateHistoryFiles(appDir, HistoryKind::NewsServer, r.definition->historyBase)
                   ? DialogResult::Ok
                   : DialogResult::Cancel;
    }
};

double Best(const std::vector<double>& v)
{
    // Expects a non-empty vector; main only calls it after at least one round.
    return *std::min_element(v.begin(), v.end());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // For an even count, the mean of the middle two: {4, 1, 3, 2} sorts to 1 2 3 4 and gives 2.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double CpuSeconds()
{
    // User plus system time of the whole process, all threads included, as fractional seconds.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool RunReference(const QString& script, int port, const std::string& word, int& matches, double& seconds)
{
    QProcess p;
    p.start("/usr/bin/python3", {script, QString::number(port), "quill.bench", QString::fromStdString(word)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "reference failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    // Succeeds only if the reference printed both the match count and the seconds.
    return std::sscanf(p.readAllStandardOutput().constData(), "%d %lf", &matches, &seconds) == 2;
}

// A blocking loopback connection read in large pieces, for the floor client.
class FloorSocket
{
public:
    explicit FloorSocket(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        // TCP_NODELAY so each short command goes out without waiting to be coalesced.
        int one = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~FloorSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }

    // Loops until every byte is written, since send may take only part; MSG_NOSIGNAL makes a
    // closed peer give an error here instead of a SIGPIPE.
    bool Send(const std::string& text)
    {
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Lines are read from m_begin onward without erasing each one; the consumed prefix is dropped
    // only when no whole line remains and more data must be read.
    bool ReadLine(std::string& line)
    {
        for (;;) {
            const std::size_t end = m_buffer.find("\r\n", m_begin);
            if (end != std::string::npos) {
                line.assign(m_buffer, m_begin, end - m_begin);
                m_begin = end + 2;
                return true;
            }
            m_buffer.erase(0, m_begin);
            m_begin = 0;
            // A 256 KiB stack buffer, so a large reply arrives in few recv calls.
            char chunk[256 * 1024];
            int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            // Zero (peer closed) and errors both count as failure.
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // A status line (into status), and its data block after a 2xx status; the block's lines into
    // block.
    int Reply(std::vector<std::string>* block, std::string* status = nullptr)
    {
        std::string line;
        if (!ReadLine(line))
            return -1;
        if (status)
            *status = line;
        // atoi reads the leading digits of the status line, for example 224 from "224 overview
        // follows".
        const int code = std::atoi(line.c_str());
        // Only a 2xx status with a block requested reads data; callers pass nullptr for MODE
        // READER and GROUP, whose replies carry none. The block ends at a line that is exactly
        // ".".
        if (code >= 200 && code <= 299 && block != nullptr) {
            for (;;) {
                if (!ReadLine(line))
                    return -1;
                if (line == ".")
                    break;
                block->push_back(line);
            }
        }
        return code;
    }
    int Exchange(const std::string& command, std::vector<std::string>* block, std::string* status = nullptr)
    {
        // A failed send gives -1 without reading a reply.
        return Send(command + "\r\n") ? Reply(block, status) : -1;
    }

private:
    int m_fd = -1;
    std::string m_buffer;
    std::size_t m_begin = 0;
};

// The floor: MODE READER, GROUP and XPAT in lock-step, then every per-match XOVER in one burst
// while a second thread reads the replies; ends by sending QUIT.
bool RunFloor(int port, const std::string& word, int& matches, double& seconds)
{
    // The clock starts before connecting, as in the reference script, so both timings cover the
    // whole session.
    const auto t0 = std::chrono::steady_clock::now();
    FloorSocket s(port);
    std::string greeting, line;
    std::vector<std::string> found;
    // The reply to GROUP is kept in line for its article numbers; any failed step reports no
    // session.
    if (!s.IsOpen() || !s.ReadLine(greeting) || s.Exchange("MODE READER", nullptr) != 200 ||
        s.Exchange("GROUP quill.bench", nullptr, &line) != 211) {
        std::fprintf(stderr, "floor: no session\n");
        return false;
    }
    long count = 0, first = 0;
    // Reads the article count and the first article number from "211 count first last group".
    if (std::sscanf(line.c_str(), "211 %ld %ld", &count, &first) != 2 ||
        s.Exchange("XPAT subject " + std::to_string(first) + "- *" + word + "*", &found) != 221) {
        std::fprintf(stderr, "floor: XPAT failed\n");
        return false;
    }
    // One XOVER per match, with the article number taken as the text before the first blank of
    // each XPAT line.
    std::string burst;
    for (const auto& entry : found)
        burst += "XOVER " + entry.substr(0, entry.find(' ')) + "\r\n";
    bool readOk = true;
    // The reader starts before the burst is sent so replies are drained while commands are still
    // being written; otherwise, with many matches, the server could block writing replies while
    // this side blocks sending. Send uses only the descriptor, while Reply uses the line buffer.
    std::thread reader([&] {
        std::vector<std::string> overview;
        for (std::size_t i = 0; i < found.size() && readOk; ++i) {
            overview.clear();
            // Every reply must be 224 with exactly one overview line; the loop stops at the first
            // that is not.
            readOk = s.Reply(&overview) == 224 && overview.size() == 1;
        }
    });
    const bool sent = s.Send(burst);
    reader.join();
    // QUIT is sent without waiting for its reply, which the timing does not include.
    s.Send("QUIT\r\n");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The count is of XPAT matches, whether or not every XOVER succeeded.
    matches = static_cast<int>(found.size());
    if (!sent || !readOk)
        std::fprintf(stderr, "floor: XOVER burst failed\n");
    return sent && readOk;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int port = argc > 1 ? std::atoi(argv[1]) : 11119;
    const std::string word = argc > 2 ? argv[2] : "0";
    // Loopback rounds are at least one; relay rounds may be zero, which skips the relay phase and
    // never starts the relay.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string relayWord = argc > 4 ? argv[4] : "99";
    const int relayRounds = argc > 5 ? std::max(0, std::atoi(argv[5])) : 3;
    constexpr int kRelayDelayMs = 10;

    // mkdtemp replaces the X's with a unique name and creates the folder, so each run gets its own
    // home.
    char tmpl[] = "/tmp/qs-search-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string home = std::string(tmpl) + "/";
    std::filesystem::create_directories(home + "Cache/NNTPNews");
    BenchServices services;
    services.appDir = home;
    // Registered before the search set is made and cleared after it is gone.
    SetCoreServices(&services);
    BenchSheet sheet;
    sheet.appDir = home;
    ScriptedDialogRunner sheets;
    // Registers the scripted runner for the lifetime of main, so the sheets that CreateSearch asks
    // for are answered by the handlers queued with Then.
    ScopedDialogRunner sheetRegistration(&sheets);

    QTemporaryFile script;
    // A .py suffix on the temporary script file.
    script.setFileTemplate(QDir::tempPath() + "/qs_search_ref_XXXXXX.py");
    if (!script.open())
        return 1;
    script.write(kReference);
    script.flush();

    DelayRelay relay;
    // The relay forwards to the server's port and delays each direction by kRelayDelayMs.
    if (relayRounds > 0 && !relay.Start(port, kRelayDelayMs)) {
        std::fprintf(stderr, "the relay does not start\n");
        return 1;
    }
    struct Phase
    {
        std::string title;
        int port;
        std::string word;
        int rounds;
    };
    // The relay phase connects to the relay's own port; its entry is skipped when its rounds are
    // zero.
    const Phase phases[] = {
        {"loopback", port, word, rounds},
        {"relay, " + std::to_string(kRelayDelayMs) + " ms each way", relay.Port(), relayWord, relayRounds},
    };

    int made = 0;
    {
        // The braces end the store and the set before the relay stops and the home folder is
        // removed.
        qs::SettingsStore store(home + "settings.db");
        // Stored before the set is built, so the set has the server that BenchSheet looks up with
        // FindServer.
        store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerUsername", {qs::RegType::String, ""});
        CNNTPNewsSearchSet set(store);
        for (const auto& phase : phases) {
            if (phase.rounds == 0)
                continue;
            // Points the search's connections at this phase's port, the relay's in the second
            // phase.
            setenv("QUILLSWEEP_NNTP_PORT", std::to_string(phase.port).c_str(), 1);
            sheet.word = phase.word;
            std::printf("\n%s, word \"%s\"\n", phase.title.c_str(), phase.word.c_str());
            std::printf("round  matches  lockstep_s  floor_s   run_s  run/floor  run/lockstep  run_cpu_s\n");
            std::vector<double> refs, floors, runs;
            for (int round = 1; round <= phase.rounds; ++round) {
                int refMatches = 0, floorMatches = 0;
                double refSeconds = 0, floorSeconds = 0;
                // The reference and the floor run before the search in each round, each on its own
                // connection; either failing ends the program.
                if (!RunReference(script.fileName(), phase.port, phase.word, refMatches, refSeconds) ||
                    !RunFloor(phase.port, phase.word, floorMatches, floorSeconds))
                    return 1;

                // made counts across both phases, so every search gets a new name.
                sheet.name = "bench " + std::to_string(++made);
                sheets.Then([&sheet](NNTPSearchSheetRequest& r) { return sheet(r); });
                std::string name;
                if (!set.CreateSearch(name))
                    return 1;
                // The engine is polled below for the end of the run.
                auto* engine = dynamic_cast<CNNTPNewsSearch*>(set.CreateEngineWindow(name));
                // CPU is read around the whole run, so it includes this thread's polling and, in
                // the relay phase, the relay's threads.
                const double cpu0 = CpuSeconds();
                const auto t0 = std::chrono::steady_clock::now();
                set.StartSearch(name.c_str());
                // Polls every half millisecond until the engine is neither running nor in the
                // searching state.
                while (engine->IsRunActive() || engine->GetState() == kSearchSearching)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                const double cpu = CpuSeconds() - cpu0;
                // Handles pending events after the timing, so their cost stays outside the
                // measured span.
                QCoreApplication::processEvents();
                std::printf("%5d  %7d  %10.3f  %7.3f  %6.3f  %9.2f  %12.2f  %9.3f   (%s)\n", round,
                            refMatches, refSeconds, floorSeconds, wall, wall / floorSeconds,
                            wall / refSeconds, cpu, engine->GetStatusText().c_str());
                // Notes when the floor's XPAT found a different number of matches from the
                // reference's, which makes the ratios less comparable.
                if (floorMatches != refMatches)
                    std::printf("       the floor found %d matches\n", floorMatches);
                refs.push_back(refSeconds);
                floors.push_back(floorSeconds);
                runs.push_back(wall);
            }
            // On a shared machine the best round is the one least disturbed; the median shows the spread.
            const double bestRef = Best(refs), bestFloor = Best(floors), bestRun = Best(runs);
            const double medianRef = Median(refs), medianFloor = Median(floors), medianRun = Median(runs);
            std::printf(" best           %10.3f  %7.3f  %6.3f  %9.2f  %12.2f\n", bestRef, bestFloor, bestRun,
                        bestRun / bestFloor, bestRun / bestRef);
            std::printf(" median         %10.3f  %7.3f  %6.3f  %9.2f  %12.2f\n", medianRef, medianFloor,
                        medianRun, medianRun / medianFloor, medianRun / medianRef);
        }
    }
    relay.Stop();
    SetCoreServices(nullptr);
    // Removes the temporary home with its settings, history and cache files.
    std::filesystem::remove_all(home);
    return 0;
}
