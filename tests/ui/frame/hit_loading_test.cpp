// The hit list of a real search set reads its history on a worker: the window keeps running
// while a long history is read and sorted, only the newest request's rows are shown, the
// search's hit count follows the file, and deleting the search or closing the window during a
// read is safe.

#include "search/FakeCoreServices.h"
#include "ui/UiTestSupport.h"

#include "platform/SettingsStore.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/web/AVNewsSearchSet.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"

#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <fstream>

namespace {

constexpr int kHits = 40000;

class HitLoadingTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        EnsureApp();
        {
            FakeCoreServices services(home.Dir());
            FakeCoreServices::Registration registration(&services);
            CAVNewsSearchSet av(store);
            ScriptedDialogRunner sheets;
            ScopedDialogRunner scoped(&sheets);
            sheets.Then([this](AVSearchSheetRequest& r) {
                r.definition->name = "Big";
                EXPECT_TRUE(CreateAVHistoryFiles(r.definition->historyBase));
                base = r.definition->historyBase;
                r.definition->query = "big";
                return DialogResult::Ok;
            });
            std::string made;
            ASSERT_TRUE(av.CreateSearch(made));
        }
        // Subjects run the other way from the dates, so the two orders start at opposite ends.
        std::ofstream out(home.Dir() + base + ".hst", std::ios::binary | std::ios::trunc);
        std::string line;
        for (int i = 0; i < kHits; ++i) {
            CSearchHit h;
            h.flags = kHitUnread;
            h.messageId = "m" + std::to_string(i) + "@example.com";
            h.date = 900000000 + int64_t(i) * 60;
            h.subject = "subject " + std::to_string(2000000 - i);
            h.newsgroup = "quill.test";
            h.from = "someone@example.org";
            h.url = "http://127.0.0.1:9/" + std::to_string(i);
            FormatHitLine(h, line);
            out << line;
        }
        out.close();

        frame = std::make_unique<CMainFrame>(store, home.Dir());
        doc = frame->GetDocument();
        doc->SetSetFactories(
            [this]() -> std::unique_ptr<CNewsSearchSet> {
                auto set = std::make_unique<CAVNewsSearchSet>(store);
                set->SetSelectedSearchProvider([this] { return doc->selectedSearch; });
                av = set.get();
                return set;
            },
            {});
        frame->resize(900, 600);
        frame->show();
        doc->StartSearchSets();
        list = frame->ListView();
        QTreeWidgetItemIterator it(frame->TreeView());
        for (; *it; ++it)
            if (CTrowlTreeView::KindOf(*it) == kTreeAVSearch)
                frame->TreeView()->setCurrentItem(*it);
        ASSERT_EQ(doc->selectedSearch, "Big");
    }

    bool WaitForRows()
    {
        return QTest::qWaitFor([this] { return !list->IsLoadingHits(); }, 60000);
    }

    // Adds one hit to the history, so that a read of it tells the set a count of its own.
    void AddHit()
    {
        CSearchHit h;
        h.flags = kHitUnread;
        h.messageId = "added@example.com";
        h.date = 800000000;
        h.subject = "added";
        h.newsgroup = "quill.test";
        h.from = "someone@example.org";
        h.url = "http://127.0.0.1:9/added";
        std::string line;
        FormatHitLine(h, line);
        std::ofstream(home.Dir() + base + ".hst", std::ios::binary | std::ios::app) << line;
    }
    // The hit count the set holds now.
    int HitCount()
    {
        CSearchInfo info;
        return av->GetSearchInfo("Big", &info) ? std::stoi(info.hitCount) : -1;
    }

    TempHome home;
    std::string base; // the search's history, under home
    qs::SettingsStore store{home.Dir() + "settings.db"};
    std::unique_ptr<CMainFrame> frame;
    CTrowlDoc* doc = nullptr;
    CAVNewsSearchSet* av = nullptr;
    CTrowlListView* list = nullptr;
};

TEST_F(HitLoadingTest, RowsArriveLaterAndOnlyTheNewestOrderIsShown)
{
    ASSERT_TRUE(WaitForRows());
    ASSERT_EQ(list->RowCount(), kHits);
    CSearchInfo info;
    ASSERT_TRUE(av->GetSearchInfo("Big", &info));
    EXPECT_EQ(std::stoi(info.hitCount), kHits); // the count follows the file it read

    // Two requests in a row: the list keeps its rows until the second one's are read.
    list->ShowHits("Big", 0); // date, oldest first
    list->ShowHits("Big", 2); // subject A-Z: the newest hit first
    EXPECT_TRUE(list->IsLoadingHits());
    EXPECT_EQ(list->RowCount(), kHits);
    ASSERT_TRUE(WaitForRows());
    QTest::qWait(50); // a late result of the first request would land now
    EXPECT_EQ(list->GetSortCode(), 2);
    EXPECT_EQ(list->CellText(0, 2), "subject " + QString::number(2000000 - (kHits - 1)));
    EXPECT_EQ(list->RowKey(0), "m" + std::to_string(kHits - 1) + "@example.com");

    list->ShowHits("Big", 0);
    ASSERT_TRUE(WaitForRows());
    EXPECT_EQ(list->RowKey(0), "m0@example.com");
    EXPECT_EQ(list->CellText(0, 2), "subject 2000000");
}

TEST_F(HitLoadingTest, LeavingTheHitsDropsTheRowsStillBeingRead)
{
    ASSERT_TRUE(WaitForRows());
    AddHit();
    list->ShowHits("Big", 2);
    list->ShowEventLog();
    EXPECT_FALSE(list->IsLoadingHits());
    // The set hears the read's count when its result lands, wanted or not.
    ASSERT_TRUE(QTest::qWaitFor([this] { return HitCount() == kHits + 1; }, 60000));
    EXPECT_EQ(list->GetListMode(), kListEventLog);
    EXPECT_NE(list->RowCount(), kHits + 1);
}

TEST_F(HitLoadingTest, DeletingTheSearchOrClosingTheWindowDuringAReadIsSafe)
{
    ASSERT_TRUE(WaitForRows());
    list->ShowHits("Big", 3);
    av->DeleteSearch("Big"); // waits for the read, which held the engine's file lock
    EXPECT_FALSE(av->SearchExists("Big"));
    ASSERT_TRUE(WaitForRows()); // the read's result lands on the deleted search

    list->ShowEventLog();
    frame.reset(); // no read left behind
}

TEST_F(HitLoadingTest, ClosingTheWindowWhileReading)
{
    ASSERT_TRUE(WaitForRows());
    list->ShowHits("Big", 4);
    frame.reset();
    QTest::qWait(100); // the posted result, if any, is dropped
}

} // namespace
