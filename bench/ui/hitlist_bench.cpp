// Times the hit list pane on a history of 100,000 hits, next to reading and sorting the same
// history in the core alone, in one run. Built with the project, run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/hitlist_bench [hits]

#include "UiTestSupport.h"

#include "platform/SettingsStore.h"
#include "search/HistoryFiles.h"
#include "ui/MainFrame.h"
#include "ui/MainFrameCommands.h"
#include "ui/TrowlDoc.h"
#include "ui/TrowlListView.h"
#include "ui/TrowlTreeView.h"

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

// A set whose one search reads its hits from the history file, as the real sets do.
class HistorySet : public FakeSearchSet
{
public:
    HistorySet(std::string path) : FakeSearchSet("AltaVista News Search"), m_path(std::move(path)) {}
    void OpenHitList(const char*, int order, bool withUrl, bool includeRead) override
    {
        m_list = ReadHitList(m_path, &m_lock, order, withUrl, includeRead).list;
        m_pos = 0;
    }
    CSearchHit* GetNextHit(const char*) override
    {
        if (!m_list || m_pos >= m_list->size()) {
            m_list.reset();
            return nullptr;
        }
        return (*m_list)[m_pos++];
    }
    int GetHitCount(const char*) override { return m_list ? int(m_list->size()) : 0; }

private:
    std::string m_path;
    std::mutex m_lock;
    std::unique_ptr<CSearchHitList> m_list;
    size_t m_pos = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const long hits = argc > 1 ? std::atol(argv[1]) : 100000;
    EnsureApp();
    TempHome home;
    const std::string hst = home.Dir() + "bench.hst";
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

    qs::SettingsStore store(home.Dir() + "settings.db");
    CMainFrame frame(store, home.Dir());
    CTrowlDoc* doc = frame.GetDocument();
    doc->SetSetFactories(
        [&] {
            auto s = std::make_unique<HistorySet>(hst);
            s->AddSearch("Bench");
            return s;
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
    QApplication::processEvents();
    std::printf("%ld hits listed: %d rows\n", hits, list->RowCount());

    for (int order = 0; order < 8; ++order) {
        const double shown = Best([&] {
            list->ShowHits("Bench", order);
            list->repaint(); // the rows on screen are painted in the same step
        });
        std::printf("order %d %-12s core read+sort %.3f s  list %.3f s  (%.2fx)\n", order, names[order],
                    core[order], shown, shown / core[order]);
    }
    // A refresh while a search runs keeps the list's code: one UI-thread step.
    const double refresh = Best([&] {
        frame.RefreshSearchResults("Bench", doc->currentSet);
        list->repaint();
    });
    std::printf("refresh (code 8)          %.3f s on the UI thread\n", refresh);
    list->SelectRow(0);
    const double markAll = Best([&] {
        frame.Commands()->Run(ID_ARTICLE_MARK_ALL_UNREAD);
        frame.Commands()->Run(ID_ARTICLE_MARK_ALL_READ);
        list->repaint();
    });
    std::printf("mark all unread + read    %.3f s\n", markAll);
    return 0;
}
