// The process that history_kill_test kills at random moments. It does with a search's files what
// the program does, over and over, until it is killed:
//   history_kill_child merge HOME       runs of the web search whose base is Cache/AVNews/HSTKILL:
//                                       a run's start, its hits appended, its merge
//   history_kill_child run HOME [once]  loads the news-server searches of HOME's settings and runs
//                                       the search "Kill" (the server's port comes from
//                                       QUILLSWEEP_NNTP_PORT); with "once" one run, whose status it
//                                       prints
//   history_kill_child load HOME [LIMIT] loads the web searches of HOME's settings once, as the
//                                       program's start does; with LIMIT, on a disk so full that no
//                                       file can grow past LIMIT bytes
//   history_kill_child start HOME web|news NAME
//                                       loads the searches of that kind from HOME's settings, as the
//                                       program's start does, starts NAME (a web search asks the
//                                       query URL in QS_QUERY_URL), writes HOME/started once the run
//                                       began, and waits for the run's end
//
// With QS_KILL_STOP="POINT N" the child stops itself (SIGSTOP) the N-th time (from 1) it reaches
// POINT, so that its parent's kill lands exactly there:
//   appended               (merge) a hit was appended to the run file, its run not yet merged
//   before-rename:SUFFIX   a rewritten file (its temporary file written and synced) is about to
//                          be renamed over the file whose name ends in SUFFIX
//   after-rename:SUFFIX    that rename is done, nothing after it yet
//   before-unlink:SUFFIX   a file whose name ends in SUFFIX is about to be removed
//   after-unlink:SUFFIX    that file was removed, nothing after it yet
// The file points are seen at the system calls: this program's own rename() and unlink() stand
// in front of the C library's for every caller in the process.

#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/FileSizeLimit.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearch.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The point QS_KILL_STOP names, and how often it was reached.
struct ChosenStop
{
    std::string point;
    long nth = 0;
    std::atomic<long> reached{0};

    ChosenStop()
    {
        const char* text = std::getenv("QS_KILL_STOP");
        if (!text)
            return;
        const std::string_view chosen(text);
        const size_t space = chosen.rfind(' ');
        if (space == std::string_view::npos)
            return;
        point = chosen.substr(0, space);
        nth = std::strtol(text + space + 1, nullptr, 10);
    }
};

ChosenStop& Stop()
{
    static ChosenStop stop;
    return stop;
}

void Reached(std::string_view point)
{
    ChosenStop& stop = Stop();
    if (stop.nth > 0 && point == stop.point && ++stop.reached == stop.nth)
        ::raise(SIGSTOP); // the whole process stops here until the parent kills it
}

// A file point ("before-rename:.hst") reached by a call on path.
void ReachedOnFile(std::string_view call, std::string_view path)
{
    const std::string_view point = Stop().point;
    if (point.size() <= call.size() || point.substr(0, call.size()) != call || point[call.size()] != ':')
        return;
    const std::string_view suffix = point.substr(call.size() + 1);
    if (path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix)
        Reached(point);
}

} // namespace

extern "C" int rename(const char* from, const char* to) noexcept
{
    ReachedOnFile("before-rename", to);
    const int result = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
    if (result == 0)
        ReachedOnFile("after-rename", to);
    return result;
}

extern "C" int unlink(const char* path) noexcept
{
    ReachedOnFile("before-unlink", path);
    const int result = ::unlinkat(AT_FDCWD, path, 0);
    if (result == 0)
        ReachedOnFile("after-unlink", path);
    return result;
}

namespace {

constexpr unsigned kHitsPerRun = 50;

int MergeRuns(const std::string& home)
{
    FakeCoreServices services(home);
    FakeCoreServices::Registration registration(&services);
    std::mutex fileLock;
    const HistoryRef ref{home, "Cache/AVNews/HSTKILL", &fileLock, "AltaVista News: Kill"};
    const std::string stamp = std::to_string(::getpid());
    for (unsigned run = 0;; ++run) {
        ResetRunFile(ref, UINT32_MAX);
        for (unsigned i = 0; i < kHitsPerRun; ++i) {
            CSearchHit hit;
            hit.messageId = stamp + "." + std::to_string(run) + "." + std::to_string(i) + "@kill";
            hit.date = 900000000 + i;
            hit.subject = "kill test";
            hit.newsgroup = "kill.web";
            hit.from = "killer@test";
            hit.url = "http://search.test/msg@" + hit.messageId;
            hit.flags = kHitUnread | kHitNew;
            AppendHitToRunFile(ref, hit);
            Reached("appended");
        }
        MergeHistory(ref, UINT32_MAX);
    }
}

int NewsRuns(const std::string& home, bool once)
{
    int argc = 1;
    char name[] = "history_kill_child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    FakeCoreServices services(home);
    FakeCoreServices::Registration registration(&services);
    qs::SettingsStore store(home + "settings.db");
    CNNTPNewsSearchSet set(store);
    auto* engine = dynamic_cast<CNNTPNewsSearch*>(set.CreateEngineWindow("Kill"));
    if (!engine)
        return 2;
    do {
        if (!set.StartSearch("Kill"))
            return 3;
        for (;;) {
            const int state = engine->GetState();
            if (state != kSearchSearching && state != kSearchStopping && !engine->IsRunActive())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!once);
    std::printf("%s\n", engine->GetStatusText().c_str());
    return 0;
}

int Load(const std::string& home, unsigned long limit)
{
    FakeCoreServices services(home);
    FakeCoreServices::Registration registration(&services);
    qs::SettingsStore store(home + "settings.db");
    std::optional<FileSizeLimit> fullDisk;
    if (limit > 0)
        fullDisk.emplace(limit);
    CAVNewsSearchSet set(store);
    return set.SearchExists("Kill") ? 0 : 4;
}

template <class Set, class Engine>
int StartSearch(const std::string& home, const std::string& name, typename Set::EngineFactory factory)
{
    int argc = 1;
    char program[] = "history_kill_child";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    FakeCoreServices services(home);
    if (const char* url = std::getenv("QS_QUERY_URL"))
        services.queryUrl = url;
    FakeCoreServices::Registration registration(&services);
    qs::SettingsStore store(home + "settings.db");
    Set set(store, std::move(factory));
    auto* engine = dynamic_cast<Engine*>(set.CreateEngineWindow(name));
    if (!engine || !set.StartSearch(name.c_str()))
        return 3;
    std::ofstream(home + "started") << "started\n";
    while (engine->GetState() == kSearchSearching || engine->GetState() == kSearchStopping ||
           engine->IsRunActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    std::string home = argv[2];
    if (home.back() != '/')
        home += '/';
    const std::string mode = argv[1];
    if (mode == "merge")
        return MergeRuns(home);
    if (mode == "load")
        return Load(home, argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0);
    if (mode == "run")
        return NewsRuns(home, argc > 3 && std::string(argv[3]) == "once");
    if (mode == "start" && argc > 4) {
        if (std::string(argv[3]) == "web")
            return StartSearch<CAVNewsSearchSet, CAVNewsSearch>(home, argv[4], MakeAVEngineFactory());
        return StartSearch<CNNTPNewsSearchSet, CNNTPNewsSearch>(home, argv[4], {});
    }
    return 1;
}
