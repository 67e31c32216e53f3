#pragma once
// What the roads in the real window share: a private X server with the program's environment and
// a fresh home, the news-server search they run against the private INN, the program started with
// the window's dialog runner, and reaching the menus, the tree, the list and the newsgroup
// selection the way a user does.

#include "ui/FormDriver.h"
#include "ui/ModalDriver.h"
#include "ui/PrivateX.h"
#include "ui/TreeNode.h"

#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/FakeNNTPUi.h"
#include "search/core/DialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/dialogs/NNTPGroupSelectDialog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlApp.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Xvfb, the environment the program reads (display, platform, news port), a fresh home folder
// with its Cache, and the application object on the X server, for one road; all go with the
// object.
class RoadEnvironment
{
public:
    // False (with the reason) when the X server, the application or the home cannot be made.
    bool Start(std::string& error)
    {
        if (!m_x.StartForQt()) {
            error = "Xvfb did not start";
            return false;
        }
        setenv("QUILLSWEEP_NNTP_PORT", "11119", 1);
        char tmpl[] = "/tmp/qs-road-XXXXXX";
        if (!mkdtemp(tmpl)) {
            error = "no home folder";
            return false;
        }
        m_home = std::string(tmpl) + "/";
        setenv("QUILLSWEEP_HOME", m_home.c_str(), 1);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        QApplication::setApplicationName(QStringLiteral("Quillsweep"));
        QApplication::setOrganizationName(QStringLiteral("Tessivane"));
        if (QGuiApplication::platformName() != "xcb") {
            error = "not on the X server";
            return false;
        }
        return qs::EnsureHomeDirectory(&error) && qs::EnsureCacheDirectory(&error);
    }
    ~RoadEnvironment()
    {
        m_app.reset();
        std::error_code ec;
        if (!m_home.empty())
            std::filesystem::remove_all(m_home, ec);
    }
    const std::string& Home() const { return m_home; }

private:
    PrivateX m_x;
    std::string m_home;
    int m_argc = 1;
    char m_name[7] = "QSweep";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// The news-server search "Tables" on the private INN (group quill.test, subjects with "table"),
// made through the set's own "create" sheet and saved in the store, as the user would have left it.
inline void SeedNewsSearch(const std::string& home, qs::SettingsStore& store)
{
    store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerUsername", {qs::RegType::String, ""});
    store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerPassword", {qs::RegType::String, ""});
    CNNTPNewsSearchSet nntp(store);
    ScriptedNNTPDialogs dialogs;
    dialogs.sheets.push_back([&home](NNTPSearchSheetRequest& r) {
        CNNTPNewsSearchDef& d = *r.definition;
        d.name = "Tables";
        d.server = r.set->FindServer("127.0.0.1");
        d.groups.Add("quill.test");
        d.subjectWords = "table";
        EXPECT_TRUE(CreateHistoryFiles(home, HistoryKind::NewsServer, d.historyBase));
        return d.server != nullptr;
    });
    std::string made;
    ASSERT_TRUE(nntp.CreateSearch(made));
}

// Starts the program's side of the application and waits for its window; null when it did not
// come up.
inline CMainFrame* OpenMainWindow(CTrowlApp& trowl)
{
    if (!trowl.InitInstance())
        return nullptr;
    CMainFrame* frame = trowl.MainFrame();
    return frame && QTest::qWaitForWindowExposed(frame, 10000) ? frame : nullptr;
}

// The program's side of the application with the window's dialog runner registered, as main()
// sets them up; Open() starts it.
class RoadProgram
{
public:
    // Starts the program and waits for its window; null when it did not come up.
    CMainFrame* Open() { return OpenMainWindow(m_trowl); }
    CTrowlApp& App() { return m_trowl; }

private:
    CTrowlApp m_trowl;
    CFrameDialogRunner m_dialogs{[this] { return m_trowl.MainFrame(); }};
    ScopedDialogRunner m_registration{&m_dialogs};
};

inline QMenu* MenuNamed(CMainFrame* frame, const QString& title)
{
    for (QAction* menu : frame->menuBar()->actions())
        if (menu->text() == title)
            return menu->menu();
    return nullptr;
}

// A menu item the way the keyboard reaches it: Alt+`menuKey` opens the menu (its items are
// enabled as it opens), `itemKey` picks the item whose text is `item`. True once it was triggered
// and the menu closed.
inline bool RunFromMenu(CMainFrame* frame, const QString& title, Qt::Key menuKey, const QString& item,
                        Qt::Key itemKey)
{
    QMenu* menu = MenuNamed(frame, title);
    if (!menu)
        return false;
    frame->activateWindow();
    if (!QTest::qWaitForWindowActive(frame, 5000))
        return false;
    QTest::keyClick(frame, menuKey, Qt::AltModifier);
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 5000))
        return false;
    QAction* action = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == item)
            action = a;
    if (!action || !action->isEnabled())
        return false;
    bool triggered = false;
    const QMetaObject::Connection seen =
        QObject::connect(action, &QAction::triggered, menu, [&triggered] { triggered = true; });
    QTest::keyClick(menu, itemKey);
    const bool ok = QTest::qWaitFor([&] { return triggered && !menu->isVisible(); }, 5000);
    QObject::disconnect(seen);
    return ok;
}

// Search > Start: Alt+S opens the menu, S picks "&Start".
inline bool StartFromSearchMenu(CMainFrame* frame)
{
    return RunFromMenu(frame, "&Search", Qt::Key_S, "&Start", Qt::Key_S);
}

inline bool SelectSearch(CMainFrame* frame, int kind, const QString& name)
{
    for (QTreeWidgetItemIterator it(frame->TreeView()); *it; ++it) {
        if (CTrowlTreeView::KindOf(*it) == kind && (*it)->text(0) == name) {
            frame->TreeView()->setCurrentItem(*it);
            return frame->ListView()->GetListMode() == kListHits;
        }
    }
    return false;
}

inline int RowWith(CTrowlListView* list, const QString& text)
{
    for (int row = 0; row < list->RowCount(); ++row)
        for (int column = 0; column < list->model()->columnCount(); ++column)
            if (list->CellText(row, column).contains(text))
                return row;
    return -1;
}

// The home as a user leaves it after the first start: no first-run wizard.
inline void MarkNotFirstRun(const std::string& home)
{
    FakeCoreServices services(home);
    FakeCoreServices::Registration registration(&services);
    auto settings = *qs::OpenRegKey(qs::SettingsStore::Instance(), "Settings", true);
    qs::WriteRegString(settings, "Version", "1.4.5");
}

// Whether the view has a row of that text.
inline bool Lists(QAbstractItemView* view, const QString& text)
{
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, 0).data().toString() == text)
            return true;
    return false;
}

// Clicks, then double-clicks, the row of that text as the mouse does.
inline void DoubleClickRow(QAbstractItemView* view, const QString& text)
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

// Arms the newsgroup selection of a server whose list was never fetched: it fetches the list as
// soon as it shows; once that ended (`listed`), the groups are picked with double clicks in this
// order and the dialog ends with OK.
inline void PickGroupsWhenShown(std::vector<QString> groups, bool& listed)
{
    WhenModal("Select Newsgroups to Search", [groups, &listed](QWidget* dialog) {
        auto* page = dialog->findChild<CNNTPGroupSelectDialog*>();
        ASSERT_NE(page, nullptr);
        // The fetch may have begun and ended before this step runs: what stays is the list it
        // filled, empty before and holding only a note while it runs. The bound only guards
        // against a hang.
        listed = QTest::qWaitFor(
            [page, &groups] {
                return !page->IsFetching() &&
                       std::all_of(groups.begin(), groups.end(),
                                   [page](const QString& g) { return Lists(page->AvailableView(), g); });
            },
            60000);
        for (const QString& group : groups)
            DoubleClickRow(page->AvailableView(), group);
        FormDriver(dialog).Click("ok");
    });
}
