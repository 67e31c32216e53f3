// Peak memory and time of a server's newsgroup list along the user's road, one step per run (a
// fresh process each, so that no step inherits another's heap):
//   fetch   the group-list job of the news fetcher: LIST from a scripted server, the list file
//           written, the names sorted, and the list taken by the caller
//   save    the list, read from the list file beforehand, written to a list file again
//   load    the list file read into the selection's index
//   show    the selection dialog opened over the list file until its views are painted
//   update  the dialog opened over the list file, then Update List of the same list until painted
//           (the list shown is kept until the new one is whole: a failed update leaves it)
// Lists (tests/search/GroupListShape.h): "letters N", N one-letter names over and over (52 names,
// the rest duplicates); "serial N", the N names g0, g1, ... g(N-1). The peak is the growth of the resident
// memory above the process's size before the step, over the bytes of the list as LIST sends it.
// Built with the project, run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/grouplist_memory_bench fetch letters 16000000

#include "GroupSelectBench.h"
#include "bench/ProcessMemory.h"
#include "search/FakeNntpServer.h"
#include "tests/search/GroupListShape.h"

#include "search/news/NNTPFetcher.h"
#include "search/news/NNTPGroupList.h"

#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

const char* const kServer = kBenchServer;

bool StartServer(FakeNntpServer& fake, const GroupListShape& shape)
{
    return fake.Start({"> 200 bench", "< MODE READER", "> 200 reader", "< LIST", "> 215 list",
                       shape.ServerStep(), "> .", "< QUIT"});
}

bool WaitFetched(CNNTPGroupSelectDialog* page)
{
    QElapsedTimer clock;
    clock.start();
    while (page->IsFetching() && clock.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    Paint(page);
    return !page->IsFetching();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s fetch|save|load|show|update letters|serial COUNT\n", argv[0]);
        return 2;
    }
    const std::string step = argv[1];
    GroupListShape shape;
    shape.letters = std::strcmp(argv[2], "serial") != 0;
    shape.count = size_t(std::atoll(argv[3]));
    if (shape.letters)
        shape.count -= shape.count % GroupListShape::kLetters; // whole rounds of the letters

    GroupSelectHome bench;
    CNNTPNewsSearchSet& set = bench.set;
    GroupSelectRequest request;
    request.set = &set;
    request.server = kServer;
    request.groups = {"g1", "b"};

    const std::string file = bench.ListFile();
    const double bytes = double(shape.Bytes());
    FakeNntpServer fake;
    if (step != "fetch")
        shape.WriteFile(file);
    if (step == "fetch" && !StartServer(fake, shape)) {
        std::fprintf(stderr, "the scripted server did not start\n");
        return 1;
    }

    size_t names = 0;
    bool ok = true;
    ShownGroupSelect shown;
    CNNTPGroupIndex loaded;
    if (step == "save")
        loaded = set.LoadServerGroupIndex(kServer);
    const auto start = std::chrono::steady_clock::now();
    const double peak = PeakGrowth([&] {
        if (step == "fetch") {
            CNNTPFetcher fetcher;
            bool done = false;
            int result = 1;
            QObject target;
            fetcher.SetNotifyWindow(&target, [&](int, int lParam) { done = true, result = lParam; });
            ok = fetcher.StartGroupListFetch(kServer);
            while (ok && !done)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            ok = ok && result == 0;
            names = fetcher.TakeGroupIndex().Count();
        } else if (step == "save") {
            ok = SaveServerGroupListFile(file + ".saved", loaded);
            names = loaded.Count();
        } else if (step == "load") {
            names = set.LoadServerGroupIndex(kServer).Count();
        } else if (step == "show" || step == "update") {
            shown = Open(request);
            if (step == "update") {
                // Started now: opening a big list may take longer than the server waits.
                if (!StartServer(fake, shape)) {
                    ok = false;
                    return;
                }
                shown.page->UpdateList();
                ok = WaitFetched(shown.page);
            }
            names = size_t(shown.page->AvailableView()->model()->rowCount());
        }
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (shown.dialog)
        shown.dialog->End(DialogResult::Cancel);
    const std::string served = step == "fetch" || step == "update" ? fake.Finish() : std::string();
    std::printf("%-6s %-7s %9zu names, %6.1f MB listed: peak %7.1f MB = %5.2fx the list, %6.2f s, %zu names "
                "kept%s%s\n",
                step.c_str(), shape.letters ? "letters" : "serial", shape.count, bytes / 1e6, peak / 1e6,
                peak / bytes, seconds, names, ok ? "" : " FAILED", served.empty() ? "" : (" " + served).c_str());
    return ok && served.empty() ? 0 : 1;
}
