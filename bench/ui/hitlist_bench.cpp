// Times the hit list pane on a history of 100,000 hits, next to reading and sorting the same
// history in the core alone, in one run: showing and re-sorting (from the request until the rows
// are painted), the longest stretch the UI thread is busy while the list refreshes, and marking.
// Built with the project, run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/hitlist_bench [hits]

#include "UiStallMeter.h"
#include "UiTestSupport.h"
#include "search/FakeCoreServices.h"

#include "platform/SettingsStore.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/history/HistoryFiles.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/settings/GeneralSettings.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>

namespace {

constexpr int kRuns = 3;

double Best(const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

std::string Word(std::mt19937_64& rng, int lo, int hi)
{
    std::string w;
    int n = lo + int(rng() % unsigned(hi - lo + 1));
    for (int i = 0; i < n; ++i)
        w += char('a' + rng() % 26);
    return w;
}

void Generate(const std::string& path, long hits)
{
    static const char* const groups[] = {"comp.lang.c++",  "comp.os.linux.misc",
                                         "rec.arts.books", "alt.folklore.computers",
                                         "sci.physics",    "news.software.readers"};
    std::mt19937_64 rng(hits * 7);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string line;
    for (long i = 0; i < hits; ++i) {
        CSearchHit h;
        h.flags = i % 10 == 0 ? (kHitUnread | kHitNew) : kHitUnread;
        h.messageId = Word(rng, 6, 12) + "." + std::to_string(i) + "@" + Word(rng, 4, 9) + ".example.com";
        h.date = 880000000 + int64_t(rng() % 900000000);
        h.subject =
            (rng() % 3 == 0 ? "Re: " : "") + Word(rng, 3, 9) + " " + Word(rng, 2, 8) + " " + Word(rng, 3, 10);
        h.newsgroup = groups[rng() % 6];
        h.from = Word(rng, 3, 8) + " " + Word(rng, 4, 9) + " <" + Word(rng, 3, 8) + "@example.org>";
        h.url = "http://altavista.example/news?msg@" + std::to_string(i) + "@" + h.newsgroup;
        FormatHitLine(h, line);
        out << line;
    }
}

// One AltaVista search "Bench" made as the user would, its history base returned.
std::string SeedSearch(qs::SettingsStore& store, const std::string& home)
{
    FakeCoreServices services(home);
    FakeCoreServices::Registration registration(&services);
    CAVNewsSearchSet av(store);
    ScriptedDialogRunner sheets;
    ScopedDialogRunner scoped(&sheets);
    std::string base;
    sheets.Then([&base](AVSearchSheetRequest& r) {
        r.definition->name = "Bench";
        CreateAVHistoryFiles(r.definition->historyBase);
        base = r.definition->historyBase;
        r.definition->query = "alpha beta";
        r.definition->ranking = "date&time";
        r.definition->threshold = 2000;  // the fixture's page reports 1,234 documents
        r.definition->maxHits = 1000000; // the history keeps every hit
        return DialogResult::Ok;
    });
    std::string made;
    av.CreateSearch(made);
    return base;
}

void WaitForRows(CTrowlListView* list)
{
    while (list->IsLoadingHits())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char** argv)
{
    const long hits = argc > 1 ? std::atol(argv[1]) : 100000;
    EnsureApp();
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    // A run of the search asks the fixture HTTP server of the tests (tests/peers), when it runs.
    auto settings = *qs::OpenRegKey(store, kSettingsSection, true);
    qs::WriteRegString(settings, "AltaVistaQueryURL", "http://127.0.0.1:38471/page/av-proxy");
    const std::string hst = home.Dir() + SeedSearch(store, home.Dir()) + ".hst";
    Generate(hst, hits);
    std::mutex lock;

    static const char* const names[] = {"date oldest", "date newest", "subject A-Z", "subject Z-A",
                                        "group A-Z",   "group Z-A",   "from A-Z",    "from Z-A"};
    double core[8];
    for (int order = 0; order < 8; ++order)
        core[order] = Best([&] {
            HitListResult r = ReadHitList(hst, &lock, order, false, true);
            volatile size_t n = 0;
            for (CSearchHit* h : *r.list)
                n = n + h->subject.size();
        });

    CMainFrame frame(store, home.Dir());
    CTrowlDoc* doc = frame.GetDocument();
    doc->SetSetFactories(
        [&]() -> std::unique_ptr<CNewsSearchSet> {
            auto set = std::make_unique<CAVNewsSearchSet>(store, MakeAVEngineFactory());
            set->SetSelectedSearchProvider([doc] { return doc->selectedSearch; });
            return set;
        },
        {});
    frame.resize(1000, 700);
    frame.show();
    doc->StartSearchSets();
    QTreeWidgetItemIterator it(frame.TreeView());
    for (; *it; ++it)
        if (CTrowlTreeView::KindOf(*it) == kTreeAVSearch)
            frame.TreeView()->setCurrentItem(*it);
    CTrowlListView* list = frame.ListView();
    WaitForRows(list);
    QApplication::processEvents();
    std::printf("%ld hits listed: %d rows\n", hits, list->RowCount());

    UiStallMeter meter;
    double longestStall = 0;
    for (int order = 0; order < 8; ++order) {
        auto show = [&] {
            list->ShowHits("Bench", order);
            WaitForRows(list);
            list->repaint(); // the rows on screen are painted in the same step
        };
        const double shown = Best(show);
        meter.Start(); // timed apart: the meter keeps the UI thread busy between events
        show();
        const double stall = meter.Stop();
        longestStall = std::max(longestStall, stall);
        std::printf("order %d %-12s core read+sort %.3f s  list %.3f s  (%.2fx)  longest UI stall %.3f s\n",
                    order, names[order], core[order], shown, shown / core[order], stall);
    }
    // A refresh while a search runs keeps the list's code and its rows until the new ones come.
    auto refreshList = [&] {
        frame.RefreshSearchResults("Bench", doc->currentSet);
        WaitForRows(list);
        list->repaint();
    };
    const double refresh = Best(refreshList);
    meter.Start();
    refreshList();
    const double refreshStall = meter.Stop();
    std::printf("refresh (code 8)          %.3f s until painted, longest UI stall %.3f s\n", refresh,
                refreshStall);
    std::printf("longest UI stall of all showing and re-sorting: %.3f s\n",
                std::max(longestStall, refreshStall));

    // A search run: the engine merges what it found into the history on its worker, then the
    // list refreshes, all while the window keeps turning.
    meter.Start();
    QElapsedTimer run;
    run.start();
    CNewsSearchSet* set = doc->currentSet;
    const int before = list->RowCount();
    if (set->StartSearch("Bench")) {
        while (run.elapsed() < 30000 &&
               (set->IsSearchStarted("Bench") || list->IsLoadingHits() || list->RowCount() == before))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const double runStall = meter.Stop();
    CSearchInfo info;
    set->GetSearchInfo("Bench", &info);
    std::printf("search run: %.3f s, \"%s\", %d rows, longest UI stall %.3f s\n", run.elapsed() / 1000.0,
                info.status.c_str(), list->RowCount(), runStall);

    list->SelectRow(0);
    const double markAll = Best([&] {
        frame.Commands()->Run(ID_ARTICLE_MARK_ALL_UNREAD);
        frame.Commands()->Run(ID_ARTICLE_MARK_ALL_READ);
        list->repaint();
    });
    std::printf("mark all unread + read    %.3f s\n", markAll);
    return 0;
}
