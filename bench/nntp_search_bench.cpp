// Times one full run of a news-server search over quill.bench of the private INN of
// tests/peers/start-inn.sh, next to a reference client in the same run: a short Python script
// that sends the same XPAT and then one XOVER per match, lock-step, on a quick-acking socket.
// Prints the wall time of both and the CPU time of the program's own run.
// Usage: nntp_search_bench [port (default 11119)] [word (default 0)] [rounds (default 3)]

#include "platform/SettingsStore.h"
#include "search/core/CoreServices.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearch.h"
#include "search/news/NNTPNewsSearchSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <thread>

namespace {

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
    std::string appDir, name, word;
    DialogResult operator()(NNTPSearchSheetRequest& r) const
    {
        r.definition->name = name;
        r.definition->server = r.set->FindServer("127.0.0.1");
        r.definition->groups.Add("quill.bench");
        r.definition->subjectWords = word;
        r.definition->subjectNoCase = false;
        r.definition->maxHits = 1000000;
        return CreateHistoryFiles(appDir, HistoryKind::NewsServer, r.definition->historyBase)
                   ? DialogResult::Ok
                   : DialogResult::Cancel;
    }
};

double CpuSeconds()
{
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
    return std::sscanf(p.readAllStandardOutput().constData(), "%d %lf", &matches, &seconds) == 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int port = argc > 1 ? std::atoi(argv[1]) : 11119;
    const std::string word = argc > 2 ? argv[2] : "0";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    setenv("QUILLSWEEP_NNTP_PORT", std::to_string(port).c_str(), 1);

    char tmpl[] = "/tmp/qs-search-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string home = std::string(tmpl) + "/";
    std::filesystem::create_directories(home + "Cache/NNTPNews");
    BenchServices services;
    services.appDir = home;
    SetCoreServices(&services);
    BenchSheet sheet;
    sheet.appDir = home;
    sheet.word = word;
    ScriptedDialogRunner sheets;
    ScopedDialogRunner sheetRegistration(&sheets);

    QTemporaryFile script;
    script.setFileTemplate(QDir::tempPath() + "/qs_search_ref_XXXXXX.py");
    if (!script.open())
        return 1;
    script.write(kReference);
    script.flush();

    {
        qs::SettingsStore store(home + "settings.db");
        store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerUsername", {qs::RegType::String, ""});
        CNNTPNewsSearchSet set(store);
        std::printf("round  matches  reference_s  run_s  ratio  run_cpu_s  cpu/wall\n");
        for (int round = 1; round <= rounds; ++round) {
            int refMatches = 0;
            double refSeconds = 0;
            if (!RunReference(script.fileName(), port, word, refMatches, refSeconds))
                return 1;

            sheet.name = "bench " + std::to_string(round);
            sheets.Then([&sheet](NNTPSearchSheetRequest& r) { return sheet(r); });
            std::string made;
            if (!set.CreateSearch(made))
                return 1;
            auto* engine = dynamic_cast<CNNTPNewsSearch*>(set.CreateEngineWindow(made));
            const double cpu0 = CpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            set.StartSearch(made.c_str());
            while (engine->IsRunActive() || engine->GetState() == kSearchSearching)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double cpu = CpuSeconds() - cpu0;
            QCoreApplication::processEvents();
            std::printf("%5d  %7d  %11.3f  %5.3f  %5.2f  %9.3f  %8.2f   (%s)\n", round, refMatches,
                        refSeconds, wall, wall / refSeconds, cpu, cpu / wall,
                        engine->GetStatusText().c_str());
        }
    }
    SetCoreServices(nullptr);
    std::filesystem::remove_all(home);
    return 0;
}
