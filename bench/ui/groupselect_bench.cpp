// Times the newsgroup selection on a server list of 150,000 names, next to the shell's tools on
// the same file in the same run: opening the dialog until the list is painted (against `sort` of
// the list file), each filter step until painted (against `grep -F` of the same word), and the
// longest stall of the UI thread while an Update List of that size arrives from a scripted server.
// Built with the project, run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/groupselect_bench [names]

#include "GroupSelectBench.h"
#include "UiStallMeter.h"
#include "search/FakeNntpServer.h"


#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <unordered_set>

namespace {

constexpr int kRuns = 5;
const char* const kServer = kBenchServer;

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Best(const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i)
        best = std::min(best, Seconds(work));
    return best;
}

// Wall time of a program run to its end, its output thrown away.
double RunTool(const QString& program, const QStringList& args)
{
    return Best([&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForFinished(-1);
    });
}

// Names like a big server's: hierarchies of a few levels over a pool of words, in no order.
std::vector<std::string> MakeNames(size_t count)
{
    static const char* const tops[] = {"alt", "comp", "rec", "sci", "soc", "talk", "news",      "misc",
                                       "de",  "fr",   "uk",  "it",  "fj",  "biz",  "humanities"};
    static const char* const fixed[] = {"comp.lang.c++",    "comp.lang.c++.moderated",   "comp.lang.c",
                                        "comp.lang.python", "comp.lang.java.programmer", "alt.comp.lang.c++",
                                        "de.comp.lang.c++"};
    std::mt19937_64 rng(150000);
    static const char* const syllables[] = {"ka",  "lo",  "mi",  "ne",   "ru",  "sa",  "to",  "vi",   "za",
                                            "bre", "cho", "dra", "fen",  "gil", "hop", "jun", "lang", "mar",
                                            "nor", "pix", "qua", "ster", "tri", "wex", "yol", "os"};
    std::vector<std::string> words;
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        const int n = 1 + int(rng() % 3);
        for (int j = 0; j < n; ++j)
            w += syllables[rng() % (sizeof syllables / sizeof *syllables)];
        if (rng() % 25 == 0)
            w += rng() % 2 ? "c++" : "++";
        words.push_back(w);
    }
    std::unordered_set<std::string> seen;
    std::vector<std::string> names;
    for (const char* f : fixed)
        if (seen.insert(f).second)
            names.push_back(f);
    while (names.size() < count) {
        std::string name = tops[rng() % (sizeof tops / sizeof *tops)];
        const int levels = 1 + int(rng() % 4);
        for (int l = 0; l < levels; ++l)
            name += "." + words[rng() % words.size()];
        if (seen.insert(name).second)
            names.push_back(std::move(name));
    }
    std::shuffle(names.begin(), names.end(), rng);
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? size_t(std::atol(argv[1])) : 150000;
    GroupSelectHome bench;

    const std::vector<std::string> names = MakeNames(count);
    const std::string file = bench.ListFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (const auto& n : names)
            out << n << "\r\n";
    }
    const QString path = QString::fromStdString(file);
    std::printf("%zu group names, %lld bytes; LANG=%s\n", names.size(), (long long)QFileInfo(path).size(),
                qgetenv("LANG").constData());

    GroupSelectRequest request;
    request.set = &bench.set;
    request.server = kServer;
    request.groups = {"comp.lang.c++", "alt.comp.lang.c++"};

    // Opening: reading and sorting the list, filling the view, painting it.
    const double sortFile = RunTool("sort", {path});
    const double opening = Best([&] { Open(request); });
    std::printf("open until painted %.1f ms   sort of the file %.1f ms   (%.2fx; goal 2x: %s)\n",
                opening * 1e3, sortFile * 1e3, opening / sortFile,
                opening <= 2 * sortFile ? "met" : "NOT met");

    // Filter steps, each from the step before, as typed.
    ShownGroupSelect s = Open(request);
    auto* filter = s.page->findChild<QLineEdit*>(QStringLiteral("filter"));
    const char* const steps[] = {"comp", "comp.lang", "c++", "zzqxj", ""};
    double best[5];
    std::fill(std::begin(best), std::end(best), 1e9);
    int shown[5] = {};
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < 5; ++i) {
            filter->setText(QString::fromLatin1(steps[i]));
            best[i] = std::min(best[i], Seconds([&] {
                                   s.page->RunFilter(); // the timer's elapse, without its 1.5 s
                                   Paint(s.page);
                               }));
            shown[i] = s.page->AvailableView()->model()->rowCount();
        }
    }
    bool allMet = true;
    for (int i = 0; i < 5; ++i) {
        const double grep = RunTool("grep", {"-F", "--", QString::fromLatin1(steps[i]), path});
        const bool met = best[i] <= 0.050 && best[i] <= 10 * grep;
        allMet = allMet && met;
        std::printf(
            "filter %-10s %7d names  %6.1f ms until painted   grep -F %6.1f ms   (%.2fx; goal 50 ms and "
            "10x: %s)\n",
            (std::string("\"") + steps[i] + "\"").c_str(), shown[i], best[i] * 1e3, grep * 1e3,
            best[i] / grep, met ? "met" : "NOT met");
    }

    // Update List of the same size from a scripted server: the worker reads it; the UI thread
    // takes it, sorts, filters and paints.
    std::vector<std::string> script = {"> 200 bench", "< MODE READER", "> 200 reader", "< LIST",
                                       "> 215 list"};
    for (const auto& n : names)
        script.push_back("> " + n + " 2 1 y");
    script.insert(script.end(), {"> .", "< QUIT"});
    FakeNntpServer fake;
    if (!fake.Start(script)) {
        std::printf("the scripted server did not start\n");
        return 1;
    }
    filter->setText(QString());
    s.page->RunFilter();
    UiStallMeter meter;
    QElapsedTimer clock;
    meter.Start();
    clock.start();
    s.page->UpdateList();
    while (s.page->IsFetching() && clock.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    Paint(s.page);
    QApplication::processEvents();
    const double stall = meter.Stop();
    const std::string fakeResult = fake.Finish();
    std::printf(
        "Update List of %d names: %.2f s until painted, longest UI stall %.1f ms (goal 100 ms: %s)%s%s\n",
        s.page->AvailableView()->model()->rowCount(), clock.elapsed() / 1000.0, stall * 1e3,
        stall <= 0.100 ? "met" : "NOT met", fakeResult.empty() ? "" : "; server: ", fakeResult.c_str());
    std::printf("filter goals: %s\n", allMet ? "all met" : "NOT all met");
    s.dialog->End(DialogResult::Cancel);
    return 0;
}
