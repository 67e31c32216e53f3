// The main road in the real window on a private X server: a home with one AltaVista search (its
// query URL on the fixture HTTP server) and one news-server search on the private INN, both started
// from the Search menu; their hits reach the list, a news article is opened, and a screenshot of
// the window is kept in the build folder.

#include "search/FakeCoreServices.h"
#include "search/FakeNNTPUi.h"
#include "tests/PeerPorts.h"
#include "ui/RoadSupport.h"

#include "platform/AppPaths.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/UrlCache.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/settings/GeneralSettings.h"
#include "search/web/AVNewsSearchSet.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlApp.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Both searches made through the sets' own "create" sheets and saved in the settings store, as
// the user would have left them, before the program starts.
void SeedHome(const std::string& home)
{
    FakeCoreServices services(home);
    FakeCoreServices::Registration registration(&services);
    qs::SettingsStore& store = qs::SettingsStore::Instance();

    auto settings = *qs::OpenRegKey(store, kSettingsSection, true);
    qs::WriteRegString(settings, "Version", "1.4.5"); // no first-run wizard
    qs::WriteRegString(settings, "AltaVistaQueryURL",
                       qs_test::FixtureUrl("/page/av-proxy")); // av-run's two pages

    {
        CAVNewsSearchSet av(store);
        ScriptedDialogRunner sheets;
        ScopedDialogRunner scoped(&sheets);
        sheets.Then([](AVSearchSheetRequest& r) {
            r.definition->name = "Web alpha";
            EXPECT_TRUE(CreateAVHistoryFiles(r.definition->historyBase));
            r.definition->query = "alpha beta";
            r.definition->ranking = "date&time";
            r.definition->threshold = 2000; // the page reports 1,234 documents
            return DialogResult::Ok;
        });
        std::string made;
        ASSERT_TRUE(av.CreateSearch(made));
        ASSERT_EQ(made, "Web alpha");
    }

    SeedNewsSearch(home, store);
}

// The list's rows, and the statuses of the searches, for a failure message.
std::string Dump(CMainFrame* frame)
{
    CTrowlListView* list = frame->ListView();
    std::string out;
    for (CNewsSearchSet* set : {frame->GetDocument()->AVSet(), frame->GetDocument()->NNTPSet()}) {
        CSearchInfo info;
        for (const char* name : {"Web alpha", "Tables"})
            if (set->GetSearchInfo(name, &info))
                out += std::string(name) + ": " + info.status + "\n";
    }
    for (int row = 0; row < list->RowCount(); ++row) {
        for (int column = 0; column < list->model()->columnCount(); ++column)
            out += list->CellText(row, column).toStdString() + " | ";
        out += "\n";
    }
    return out;
}

TEST(MainRoad, BothSearchesFromTheMenuThenAnArticle)
{
    RoadEnvironment road;
    std::string error;
    ASSERT_TRUE(road.Start(error)) << error;
    const std::string& home = road.Home();

    SeedHome(home);
    if (HasFatalFailure())
        return;

    qs::ScriptedPrompts prompts; // any message box would be a fault on this road
    qs::ScopedPrompts promptRegistration(&prompts);
    CTrowlApp trowl;
    CMainFrame* frame = OpenMainWindow(trowl);
    ASSERT_NE(frame, nullptr);
    CTrowlListView* list = frame->ListView();

    // The AltaVista search: two result pages, three hits.
    ASSERT_TRUE(SelectSearch(frame, kTreeAVSearch, "Web alpha"));
    ASSERT_TRUE(StartFromSearchMenu(frame));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->RowCount() == 3; }, 30000)) << Dump(frame);
    EXPECT_GE(RowWith(list, "Second hit"), 0) << Dump(frame);

    // The news-server search: the three articles of quill.test with "table" in the subject.
    ASSERT_TRUE(SelectSearch(frame, kTreeNNTPSearch, "Tables"));
    ASSERT_TRUE(StartFromSearchMenu(frame));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->RowCount() == 3; }, 30000)) << Dump(frame);
    const int row = RowWith(list, "Table manners");
    ASSERT_GE(row, 0) << Dump(frame);

    list->SelectRow(row);
    list->ViewArticleAt(row);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->IsGettingArticle(); }, 20000));
    const QString pane = frame->ArticleView()->toPlainText();
    EXPECT_TRUE(pane.contains("Knife on the right, fork on the left.")) << pane.toStdString();
    EXPECT_TRUE(
        qs::CUrlCache(qs::CUrlCache::FolderFor(home)).Contains("news://127.0.0.1/plain.1@example.test"));

    // What the runs left on disk: both histories hold their hits.
    std::string histories;
    for (const auto& entry : fs::recursive_directory_iterator(home + "Cache"))
        if (entry.path().extension() == ".hst")
            histories += ReadFile(entry.path().string());
    EXPECT_NE(histories.find("a2@example.org"), std::string::npos);
    EXPECT_NE(histories.find("plain.1@example.test"), std::string::npos);

    QTest::qWait(300); // let the article pane paint
    const fs::path shot = fs::path(QS_BINARY_DIR) / "road" / "road.png";
    fs::create_directories(shot.parent_path());
    const QImage image = frame->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(shot.string())));
    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();
    frame->close();
}

} // namespace
