// The main window used by keyboard alone: the panes' context menus from the Menu key (as the X
// platform delivers it) and from Shift+F10, acting on the current row and opening beside it; the
// focused pane's visible mark on its current item; names cut by their pane read whole in a
// tooltip; and the toolbar's buttons as a screen reader reads them.

#include "ui/FrameFixture.h"
#include "ui/HitSet.h"
#include "ui/ShownToolTip.h"

#include "platform/UrlCache.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QAccessible>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kLongName =
    QStringLiteral("A search whose name is far too long to be shown whole in the tree pane");

// The menu a trigger opened, where it opened, and nothing when none opened.
struct OpenedMenu
{
    QMenu* menu = nullptr;
    QRect geometry;
};

class KeyboardTest : public FrameFixture<HitSet>
{
public:
    void SetUp() override
    {
        FrameFixture::SetUp();
        OpenFrame(
            [this](HitSet& s) {
                qs::CUrlCache cache(qs::CUrlCache::FolderFor(home.Dir()));
                s.AddSearch("Alpha", kSearchStopped);
                s.AddSearch(kLongName.toStdString(), kSearchStopped);
                for (int i = 0; i < 14; ++i) {
                    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
                    const std::string url = "news://127.0.0.1/h" + n;
                    s.AddHit("Alpha", "h" + n, "subject " + n, (100 - i) * 86400, "rec.test", "someone@x",
                             kHitUnread, url);
                    cache.Store(url, "Subject: subject " + n + "\n\nArticle " + n + "\n",
                                qs::CacheEntryType::Normal);
                }
            },
            [](HitSet& s) { s.servers = {"news.a"}; }, {800, 600}, true);
    }

    // Lists the hits of Alpha and waits for its rows.
    void ListHits()
    {
        tree->setCurrentItem(Node(kTreeAVSearch, QStringLiteral("Alpha")));
        ASSERT_TRUE(QTest::qWaitFor([this] { return list->RowCount() == 14 && !list->IsLoadingHits(); }));
    }
    // The window active again and `pane` focused. (The offscreen platform leaves a closed menu the
    // active window until another window is activated.)
    void Focus(QWidget* pane)
    {
        QWindowSystemInterface::handleWindowActivated(nullptr);
        QWindowSystemInterface::flushWindowSystemEvents();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        frame->SetActiveView(pane);
        ASSERT_EQ(QApplication::focusWidget(), pane);
    }
    // Selects `row` by keyboard: End and Home select the first row, Down moves on.
    void KeyToRow(int row)
    {
        Focus(list);
        QTest::keyClick(list, Qt::Key_End);
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->SelectedRow(), row);
    }
    // What the X platform does for the Menu key: a context menu event for the window, at the mouse
    // pointer (here over the tree's top, far from the list), that the toolkit hands to the focus.
    void MenuKey()
    {
        QWindow* window = frame->windowHandle();
        const QPoint pointer = tree->mapTo(frame.get(), QPoint(4, 4));
        QWindowSystemInterface::handleContextMenuEvent(window, false, pointer, window->mapToGlobal(pointer),
                                                       Qt::NoModifier);
        QWindowSystemInterface::flushWindowSystemEvents();
    }
    // Runs `trigger`; the first of the menu bar's pop-ups it opens (the panes' menus are those) is
    // recorded once shown and then answered by `answer`, or closed.
    OpenedMenu MenuOpenedBy(const std::function<void()>& trigger,
                            const std::function<void(QMenu*)>& answer = {})
    {
        OpenedMenu opened;
        std::vector<QMetaObject::Connection> watches;
        for (QAction* top : frame->menuBar()->actions())
            if (QMenu* menu = top->menu())
                watches.push_back(QObject::connect(menu, &QMenu::aboutToShow, menu, [&, menu] {
                    QTimer::singleShot(0, menu, [&, menu] {
                        if (opened.menu)
                            return;
                        opened = {menu, menu->geometry()};
                        if (answer)
                            answer(menu);
                        else
                            menu->close();
                    });
                }));
        trigger();
        for (const auto& w : watches)
            QObject::disconnect(w);
        return opened;
    }
    // The row across the list's viewport, and its place on the screen.
    QRect RowRect(int row) const
    {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        return QRect(0, r.top(), list->viewport()->width(), r.height());
    }
    QRect GlobalRowRect(int row) const
    {
        return RowRect(row).translated(list->viewport()->mapToGlobal(QPoint()));
    }
    QString Pane() const { return article->toPlainText(); }
};

// Chooses View Article in an open Article menu by keyboard.
void ChooseViewArticle(QMenu* menu, CMainFrame& frame)
{
    menu->setActiveAction(frame.Action(ID_ARTICLE_VIEW));
    QTest::keyClick(menu, Qt::Key_Return);
}

TEST_F(KeyboardTest, TheMenuKeyActsOnTheCurrentRowAndOpensBesideItTheMouseOnTheRowUnderIt)
{
    ListHits();
    for (const int row : {5, 10, 2, 0}) {
        SCOPED_TRACE(row);
        KeyToRow(row);
        article->SetText(QString());
        const OpenedMenu opened =
            MenuOpenedBy([&] { MenuKey(); }, [&](QMenu* menu) { ChooseViewArticle(menu, *frame); });
        EXPECT_EQ(opened.menu, frame->MenuPopup(kMenuArticle));
        EXPECT_EQ(list->SelectedRow(), row);
        EXPECT_TRUE(Pane().contains(list->CellText(row, 2))) << Pane().toStdString();
        // Beside the row: its top left just under the row, within the pane's width.
        const QRect at = GlobalRowRect(row);
        EXPECT_GE(opened.geometry.top(), at.top()) << at.top() << " " << opened.geometry.top();
        EXPECT_LE(opened.geometry.top(), at.bottom() + 1) << at.bottom() << " " << opened.geometry.top();
        EXPECT_GE(opened.geometry.left(), at.left());
        EXPECT_LE(opened.geometry.left(), at.right());
    }

    // A right click takes the row under the pointer and opens there, wherever the current row is.
    KeyToRow(5);
    const QPoint pointer = list->visualRect(list->model()->index(7, 0)).center();
    const OpenedMenu opened = MenuOpenedBy([&] {
        QContextMenuEvent e(QContextMenuEvent::Mouse, pointer, list->viewport()->mapToGlobal(pointer));
        QApplication::sendEvent(list->viewport(), &e);
    });
    EXPECT_EQ(opened.menu, frame->MenuPopup(kMenuArticle));
    EXPECT_EQ(list->SelectedRow(), 7);
    EXPECT_EQ(opened.geometry.topLeft(), list->viewport()->mapToGlobal(pointer));
}

TEST_F(KeyboardTest, ShiftF10OpensTheMenuOfTheFocusedPaneBesideItsCurrentItem)
{
    const struct
    {
        QWidget* pane;
        int node; // the tree's current node
        int menu; // -1: none
    } cases[] = {
        {tree, kTreeAVSearch, kMenuSearch},
        {tree, kTreeEventLog, -1},
        {list, kTreeAVSearch, kMenuArticle},
        {article, kTreeAVSearch, kMenuArticle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pane->metaObject()->className()) + " " + std::to_string(c.node));
        if (c.node == kTreeAVSearch) {
            ListHits();
            KeyToRow(3);
        } else {
            tree->setCurrentItem(Node(c.node));
        }
        Focus(c.pane);
        const OpenedMenu opened =
            MenuOpenedBy([&] { QTest::keyClick(c.pane, Qt::Key_F10, Qt::ShiftModifier); });
        EXPECT_EQ(opened.menu, c.menu < 0 ? nullptr : frame->MenuPopup(c.menu));
        if (!opened.menu)
            continue;
        EXPECT_EQ(list->SelectedRow(), 3);
        // Beside the current item: its top left within the item's height, under its top.
        QRect item;
        if (c.pane == tree)
            item =
                tree->visualItemRect(tree->currentItem()).translated(tree->viewport()->mapToGlobal(QPoint()));
        else if (c.pane == list)
            item = GlobalRowRect(3);
        else
            item = article->cursorRect().translated(article->viewport()->mapToGlobal(QPoint()));
        EXPECT_GE(opened.geometry.top(), item.top());
        EXPECT_LE(opened.geometry.top(), item.bottom() + 1);
    }
}

// Pixels of `a` and `b` that differ enough to be seen: in some channel by a quarter of its range.
int VisiblyDifferent(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                          std::abs(p.blue() - q.blue())}) >= 64)
                ++n;
        }
    return n;
}

TEST_F(KeyboardTest, TheFocusedPaneMarksItsCurrentItemVisibly)
{
    ListHits();
    KeyToRow(2);
    tree->setCurrentItem(Node(kTreeAVSearch, QStringLiteral("Alpha")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !list->IsLoadingHits(); }));
    list->SelectRow(2);
    const struct
    {
        QAbstractItemView* pane;
        QAbstractItemView* other;
        QRect item;
    } cases[] = {
        {tree, list, tree->visualItemRect(tree->currentItem())},
        {list, tree, RowRect(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane == tree ? "tree" : "list");
        ASSERT_TRUE(c.pane->selectionModel()->isSelected(c.pane->currentIndex()));
        Focus(c.pane);
        QApplication::processEvents();
        const QImage focused = c.pane->viewport()->grab(c.item).toImage();
        Focus(c.other);
        QApplication::processEvents();
        const QImage unfocused = c.pane->viewport()->grab(c.item).toImage();
        // A frame round the item at the least: a line along its width.
        EXPECT_GE(VisiblyDifferent(focused, unfocused), c.item.width() / 2);
    }
}

// The tooltip a pane shows for the mouse resting at `at` in its viewport, as the reader sees it
// ("" for none).
QString TipAt(QAbstractItemView* pane, const QPoint& at)
{
    const QLabel* tip = ShowToolTipOf(pane->viewport(), at);
    return tip ? ShownText(*tip) : QString();
}

TEST_F(KeyboardTest, ANameCutByItsPaneIsReadWholeInItsTooltip)
{
    ListHits();
    frame->InnerSplitter()->setSizes({200, 590});
    list->header()->resizeSection(2, 40); // "subject 04" does not fit
    QApplication::processEvents();
    const struct
    {
        QAbstractItemView* pane;
        QRect at;
        QString tip;
    } cases[] = {
        {tree, tree->visualItemRect(Node(kTreeAVSearch, kLongName)), kLongName},
        {tree, tree->visualItemRect(Node(kTreeAVSearch, QStringLiteral("Alpha"))), QString()},
        {list, list->visualRect(list->model()->index(4, 2)), QStringLiteral("subject 04")},
        {list, list->visualRect(list->model()->index(4, 3)), QString()},
    };
    ASSERT_LT(tree->viewport()->width(), QFontMetrics(tree->font()).horizontalAdvance(kLongName));
    ASSERT_GT(tree->viewport()->width(),
              QFontMetrics(tree->font()).horizontalAdvance(QStringLiteral("Alpha")) + 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        EXPECT_EQ(TipAt(c.pane, c.at.center()), c.tip);
    }
    // Once the pane is wide enough the name is whole, and has no tooltip.
    frame->InnerSplitter()->setSizes({780, 10});
    QApplication::processEvents();
    ASSERT_GT(tree->viewport()->width(), QFontMetrics(tree->font()).horizontalAdvance(kLongName) + 100);
    EXPECT_EQ(TipAt(tree, tree->visualItemRect(Node(kTreeAVSearch, kLongName)).center()), QString());
}

TEST_F(KeyboardTest, ToolbarButtonsAreReadByTheirCommandWithTheShortcutApart)
{
    const std::map<int, std::pair<const char*, const char*>> expected = {
        {ID_FILE_SAVE_AS, {"Save As", ""}},
        {ID_FILE_PRINT, {"Print", ""}},
        {ID_EDIT_COPY, {"Copy", "Ctrl+C"}},
        {ID_SEARCH_START, {"Start", ""}},
        {ID_SEARCH_STOP, {"Stop", ""}},
        {ID_SEARCH_NOW, {"Search Now!", ""}},
        {ID_SEARCH_WIZARD, {"Wizard", ""}},
        {ID_SEARCH_CREATE, {"Create", ""}},
        {ID_SEARCH_DELETE, {"Delete", ""}},
        {ID_SEARCH_PROPERTIES, {"Properties", ""}},
        {ID_ARTICLE_REPLY_MAIL, {"Reply By Mail", ""}},
        {ID_ARTICLE_REPLY_NEWS, {"Reply By News", ""}},
        {ID_ARTICLE_NEXT, {"Next Article", "Ctrl+N"}},
        {ID_ARTICLE_PREVIOUS, {"Previous Article", "Ctrl+P"}},
        {ID_ARTICLE_STOP, {"Stop Getting Article", ""}},
        {ID_HELP_INDEX, {"Help Index", ""}},
    };
    int buttons = 0;
    for (QAction* action : frame->ToolBar()->actions()) {
        if (action->isSeparator())
            continue;
        ++buttons;
        const auto& [name, shortcut] = expected.at(action->data().toInt());
        SCOPED_TRACE(name);
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(frame->ToolBar()->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), name);
        EXPECT_EQ(button->text(QAccessible::Accelerator), shortcut);
        QAccessibleActionInterface* press = button->actionInterface();
        ASSERT_NE(press, nullptr);
        EXPECT_EQ(press->keyBindingsForAction(QAccessibleActionInterface::pressAction()).join(';'), shortcut);
    }
    EXPECT_EQ(buttons, 16);

    // Pressed through the bridge, a button runs its command: Next Article moves to the next row.
    ListHits();
    KeyToRow(0);
    frame->Commands()->UpdateCommandUI();
    QAccessibleInterface* next = QAccessible::queryAccessibleInterface(
        frame->ToolBar()->widgetForAction(frame->Action(ID_ARTICLE_NEXT)));
    ASSERT_TRUE(next->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    next->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(list->SelectedRow(), 1);
}

} // namespace
