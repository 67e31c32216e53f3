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

#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/FileSizeLimit.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearch.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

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
