// A road in the real window on a private X server against the private INN: Server > Add opens the
// news server dialog and the new server appears in the tree; its newsgroup selection, opened
// through the dialog runner as the search pages open it, fetches the server's list at once and
// hands back the two groups picked with double clicks.

#include "search/FakeCoreServices.h"
#include "ui/FormDriver.h"
#include "ui/ModalDriver.h"
#include "ui/RoadSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/DialogRunner.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/dialogs/NNTPGroupSelectDialog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlApp.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlTreeView.h"

#include <QMenu>
#include <QMenuBar>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

bool HasNode(CMainFrame* frame, int kind, const QString& text)
{
    for (QTreeWidgetItemIterator it(frame->TreeView()); *it; ++it)
        if (CTrowlTreeView::KindOf(*it) == kind && (*it)->text(0) == text)
            return true;
    return false;
}

bool SelectNode(CMainFrame* frame, int kind)
{
    for (QTreeWidgetItemIterator it(frame->TreeView()); *it; ++it)
        if (CTrowlTreeView::KindOf(*it) == kind) {
            frame->TreeView()->setCurrentItem(*it);
            return true;
        }
    return false;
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

TEST(ServerRoad, AddAServerThenPickItsGroups)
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

    qs::ScriptedPrompts prompts; // answers the note before the list is fetched
    qs::ScopedPrompts promptRegistration(&prompts);
    CTrowlApp* app = nullptr;
    CFrameDialogRunner dialogs([&app] { return app ? app->MainFrame() : nullptr; });
    ScopedDialogRunner dialogRegistration(&dialogs);
    CTrowlApp trowl;
    app = &trowl;
    CMainFrame* frame = OpenMainWindow(trowl);
    ASSERT_NE(frame, nullptr);

    ASSERT_TRUE(SelectNode(frame, kTreeServers));
    WhenModal("NNTP News Server Properties", [](QWidget* dialog) {
        FormDriver form(dialog);
        form.Fill("ServerName", " 127.0.0.1 ");
        form.Click("ok");
    });
    // Alt+V belongs to the View menu as well: the Server menu is opened with the mouse.
    QMenu* menu = MenuNamed(frame, "Ser&ver");
    ASSERT_NE(menu, nullptr);
    QAction* serverMenu = menu->menuAction();
    QTest::mouseClick(frame->menuBar(), Qt::LeftButton, {},
                      frame->menuBar()->actionGeometry(serverMenu).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    QAction* add = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "&Add...")
            add = a;
    ASSERT_TRUE(add && add->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(add).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasNode(frame, kTreeServer, "127.0.0.1"); }, 10000));

    auto* set = dynamic_cast<CNNTPNewsSearchSet*>(frame->GetDocument()->NNTPSet());
    ASSERT_NE(set, nullptr);
    GroupSelectRequest request;
    request.set = set;
    request.server = "127.0.0.1";
    bool listed = false;
    WhenModal("Select Newsgroups to Search", [&listed](QWidget* dialog) {
        auto* page = dialog->findChild<CNNTPGroupSelectDialog*>();
        ASSERT_NE(page, nullptr);
        // No list yet: it is fetched as soon as the dialog shows.
        listed = QTest::qWaitFor([page] { return page->IsFetching(); }, 5000) &&
                 QTest::qWaitFor([page] { return !page->IsFetching(); }, 20000);
        DoubleClickRow(page->AvailableView(), "quill.test.other");
        DoubleClickRow(page->AvailableView(), "quill.test");
        FormDriver(dialog).Click("ok");
    });
    EXPECT_EQ(RunDialog(request), DialogResult::Ok);
    EXPECT_TRUE(listed);
    EXPECT_EQ(request.groups, (std::vector<std::string>{"quill.test.other", "quill.test"}));
    EXPECT_EQ(prompts.Texts().size(), 1u);
    frame->close();
}

} // namespace
