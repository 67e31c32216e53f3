// A news-server search made from scratch in the real window on a private X server against the
// private INN: Search > Create on the news-server searches opens "Create a Search"; its query page
// adds the server (news server dialog), picks two groups in the newsgroup selection (the list
// fetched from INN at once), takes the words; the search is started from the Search menu and the
// hits of both groups reach the list.

#include "ui/FormDriver.h"
#include "ui/ModalDriver.h"
#include "ui/RoadSupport.h"

#include "platform/Prompts.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

TEST(NewsSearchPagesRoad, AddTheServerPickTwoGroupsRunAndSeeTheHits)
{
    RoadEnvironment road;
    std::string error;
    ASSERT_TRUE(road.Start(error)) << error;
    MarkNotFirstRun(road.Home());

    qs::ScriptedPrompts prompts; // the note before the list is fetched, and nothing else
    qs::ScopedPrompts promptRegistration(&prompts);
    RoadProgram program;
    CMainFrame* frame = program.Open();
    ASSERT_NE(frame, nullptr);
    QTreeWidgetItem* searches = TreeNode(frame, kTreeNNTPSearches);
    ASSERT_NE(searches, nullptr);
    frame->TreeView()->setCurrentItem(searches);

    bool listed = false;
    WhenModal("Create a Search", [&](QWidget* sheet) {
        FormDriver form(sheet);
        form.Fill("SearchName", "Tables and more");
        EXPECT_EQ(form.Find<QComboBox>("SearchServer")->count(), 0);
        WhenModal("NNTP News Server Properties", [](QWidget* dialog) {
            FormDriver server(dialog);
            server.Fill("ServerName", "127.0.0.1");
            server.Click("ok");
        });
        form.Click("AddNewsServer");
        EXPECT_EQ(form.Text("SearchServer"), "127.0.0.1");
        // The tree has the server at once, as from the Server menu.
        EXPECT_NE(TreeNode(frame, kTreeServer, "127.0.0.1"), nullptr);

        // No list yet: it is fetched from INN as soon as the dialog shows.
        PickGroupsWhenShown({"quill.test", "quill.test.other"}, listed);
        form.Click("SelectNewsgroups");
        EXPECT_EQ(form.Find<QComboBox>("SearchGroups")->count(), 2);
        form.Fill("SearchSubjectInclude", "table another");
        form.Check("SearchSubjectIncludeAny1");
        form.Click("ok");
    });
    ASSERT_TRUE(RunFromMenu(frame, "&Search", Qt::Key_S, "Cr&eate...", Qt::Key_E));
    EXPECT_TRUE(listed);
    QTreeWidgetItem* search = TreeNode(frame, kTreeNNTPSearch, "Tables and more");
    ASSERT_NE(search, nullptr);

    // Started from the Search menu: three articles of quill.test with "table" in the subject, one
    // of quill.test.other with "another".
    ASSERT_TRUE(SelectSearch(frame, kTreeNNTPSearch, "Tables and more"));
    ASSERT_TRUE(StartFromSearchMenu(frame));
    CTrowlListView* list = frame->ListView();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->RowCount() == 4; }, 30000)) << list->RowCount();
    EXPECT_GE(RowWith(list, "Table manners"), 0);
    EXPECT_GE(RowWith(list, "Another group entirely"), 0);

    const std::vector<std::string> notes = prompts.Texts();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("Getting the list of available newsgroups", 0), 0u) << notes[0];
    frame->close();
}

} // namespace
