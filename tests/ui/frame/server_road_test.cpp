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

TEST(ServerRoad, AddAServerThenPickItsGroups)
{
    RoadEnvironment road;
    std::string error;
    ASSERT_TRUE(road.Start(error)) << error;
    MarkNotFirstRun(road.Home());

    qs::ScriptedPrompts prompts; // answers the note before the list is fetched
    qs::ScopedPrompts promptRegistration(&prompts);
    RoadProgram program;
    CMainFrame* frame = program.Open();
    ASSERT_NE(frame, nullptr);

    QTreeWidgetItem* servers = TreeNode(frame, kTreeServers);
    ASSERT_NE(servers, nullptr);
    frame->TreeView()->setCurrentItem(servers);
    WhenModal("NNTP News Server Properties", [](QWidget* dialog) {
        FormDriver form(dialog);
        form.Fill("ServerName", " 127.0.0.1 ");
        form.Click("ok");
    });
    // The Server menu opened with the mouse.
    QMenu* menu = MenuNamed(frame, "Se&rver");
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return TreeNode(frame, kTreeServer, "127.0.0.1"); }, 10000));

    auto* set = dynamic_cast<CNNTPNewsSearchSet*>(frame->GetDocument()->NNTPSet());
    ASSERT_NE(set, nullptr);
    GroupSelectRequest request;
    request.set = set;
    request.server = "127.0.0.1";
    bool listed = false; // no list yet: it is fetched as soon as the dialog shows
    PickGroupsWhenShown({"quill.test.other", "quill.test"}, listed);
    EXPECT_EQ(RunDialog(request), DialogResult::Ok);
    EXPECT_TRUE(listed);
    EXPECT_EQ(request.groups, (std::vector<std::string>{"quill.test.other", "quill.test"}));
    EXPECT_EQ(prompts.Texts().size(), 1u);
    frame->close();
}

} // namespace
