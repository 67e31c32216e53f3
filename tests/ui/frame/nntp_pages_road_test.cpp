// A news-server search made from scratch in the real window on a private X server against the
// private INN: Search > Create on the news-server searches opens "Create a Search"; its query page
// adds the server (news server dialog), picks two groups in the newsgroup selection (the list
// fetched from INN at once), takes the words; the search is started from the Search menu and the
// hits of both groups reach the list.

#include "search/FakeCoreServices.h"
#include "ui/FormDriver.h"
#include "ui/ModalDriver.h"
#include "ui/RoadSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/DialogRunner.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/dialogs/NNTPGroupSelectDialog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlApp.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"

#include <QComboBox>
#include <QTreeView>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

QTreeWidgetItem* Node(CMainFrame* frame, int kind, const QString& text = {})
{
    for (QTreeWidgetItemIterator it(frame->TreeView()); *it; ++it)
        if (CTrowlTreeView::KindOf(*it) == kind && (text.isEmpty() || (*it)->text(0) == text))
            return *it;
    return nullptr;
}

void DoubleClickRow(QTreeView* view, const QString& text)
{
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        const QModelIndex index = view->model()->index(r, 0);
        if (index.data().toString() != text)
            continue;
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        return;
    }
    ADD_FAILURE() << text.toStdString() << " is not listed";
}

TEST(NewsSearchPagesRoad, AddTheServerPickTwoGroupsRunAndSeeTheHits)
{
    RoadEnvironment road;
    std::string error;
    ASSERT_TRUE(road.Start(error)) << error;
    {
        FakeCoreServices services(road.Home());
        FakeCoreServices::Registration registration(&services);
        auto settings = *qs::OpenRegKey(qs::SettingsStore::Instance(), "Settings", true);
        qs::WriteRegString(settings, "Version", "1.4.5"); // no first-run wizard
    }

    qs::ScriptedPrompts prompts; // the note before the list is fetched, and nothing else
    qs::ScopedPrompts promptRegistration(&prompts);
    CTrowlApp* app = nullptr;
    CFrameDialogRunner dialogs([&app] { return app ? app->MainFrame() : nullptr; });
    ScopedDialogRunner dialogRegistration(&dialogs);
    CTrowlApp trowl;
    app = &trowl;
    CMainFrame* frame = OpenMainWindow(trowl);
    ASSERT_NE(frame, nullptr);
    QTreeWidgetItem* searches = Node(frame, kTreeNNTPSearches);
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
        EXPECT_NE(Node(frame, kTreeServer, "127.0.0.1"), nullptr);

        WhenModal("Select Newsgroups to Search", [&listed](QWidget* dialog) {
            auto* page = dialog->findChild<CNNTPGroupSelectDialog*>();
            ASSERT_NE(page, nullptr);
            // No list yet: it is fetched from INN as soon as the dialog shows.
            listed = QTest::qWaitFor([page] { return page->IsFetching(); }, 5000) &&
                     QTest::qWaitFor([page] { return !page->IsFetching(); }, 20000);
            DoubleClickRow(page->AvailableView(), "quill.test");
            DoubleClickRow(page->AvailableView(), "quill.test.other");
            FormDriver(dialog).Click("ok");
        });
        form.Click("SelectNewsgroups");
        EXPECT_EQ(form.Find<QComboBox>("SearchGroups")->count(), 2);
        form.Fill("SearchSubjectInclude", "table another");
        form.Check("SearchSubjectIncludeAny1");
        form.Click("ok");
    });
    ASSERT_TRUE(RunFromMenu(frame, "&Search", Qt::Key_S, "Cr&eate...", Qt::Key_E));
    EXPECT_TRUE(listed);
    QTreeWidgetItem* search = Node(frame, kTreeNNTPSearch, "Tables and more");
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
