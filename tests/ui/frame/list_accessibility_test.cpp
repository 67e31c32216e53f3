// The list pane as the accessibility bridge sees it, read through QAccessible offscreen: a
// table of a million hits whose cells are made only for the rows read, headings, the status
// cells in words, the selected row, all rows selected (counted without a list, and only live
// cells handed out), the selection interface, focus and selection events, cells released when
// the list is reloaded and headings kept, and the event log and searches shown by the same view.
// In the window: the panes' names, and the heading a sort was clicked on.

#include "ui/ArticleFrame.h"
#include "ui/UiTestSupport.h"

#include "search/core/HitTable.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/UniformRowAccessible.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTest>
#include <QtGui/private/qaccessiblecache_p.h>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr int kHits = 1000000;

struct Announced
{
    QAccessible::Event type;
    int child;
    int change; // the kind of a table model change, else -1
};

std::vector<Announced>& Events()
{
    static std::vector<Announced> events;
    return events;
}

QObject* g_watched = nullptr;

void Record(QAccessibleEvent* e)
{
    if (e->object() != g_watched)
        return;
    const int change = e->type() == QAccessible::TableModelChanged
                           ? static_cast<QAccessibleTableModelChangeEvent*>(e)->modelChangeType()
                           : -1;
    Events().push_back({e->type(), e->child(), change});
}

const QStringList kHitHeadings = QString::fromLatin1("Status,Date          ,Subject,NewsGroup,From").split(',');

std::unique_ptr<CHitTable> MakeHits()
{
    auto hits = std::make_unique<CHitTable>();
    for (int i = 0; i < kHits; ++i) {
        const std::string n = std::to_string(i);
        hits->Append(i % 3 == 0 ? kHitRead : kHitUnread, 900000000 + int64_t(i) * 60, "m" + n + "@example.com",
                     "subject " + n, "quill.test", "someone " + n + " <s@example.org>", "http://127.0.0.1:9/" + n);
    }
    return hits;
}

// The rows the view shows, wholly or in part.
std::vector<int> VisibleRows(CTrowlListView& list)
{
    std::vector<int> rows;
    for (int row = 0; row < list.RowCount(); ++row) {
        if (!list.visualRect(list.model()->index(row, 0)).intersects(list.viewport()->rect()))
            break;
        rows.push_back(row);
    }
    return rows;
}

// Whether `cell` is still the live interface of that cell. The registry is asked by address
// before the interface is touched: a released cell's address may already hold another one.
bool IsLiveCell(QAccessibleInterface* cell, int row, int column)
{
    if (!cell || QAccessibleCache::instance()->idForInterface(cell) == 0)
        return false;
    const QAccessibleTableCellInterface* c = cell->tableCellInterface();
    return c && c->rowIndex() == row && c->columnIndex() == column && cell->isValid();
}

// What a screen reader starting does to the platform: the framework tells the bridge nothing
// while its accessibility is off.
void SetAccessibilityActive(bool on)
{
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(on);
}

class ListAccessibilityTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        EnsureApp();
        list = std::make_unique<CTrowlListView>(nullptr);
        list->resize(800, 500);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        g_watched = list.get();
        previous = QAccessible::installUpdateHandler(&Record);
        SetAccessibilityActive(true);
        Events().clear();
    }
    void TearDown() override
    {
        SetAccessibilityActive(false);
        QAccessible::installUpdateHandler(previous);
        g_watched = nullptr;
        list.reset();
    }

    // The list as the list pane makes it show hits: headings, then the rows; and drawn.
    void ShowHits(std::unique_ptr<CHitTable> hits)
    {
        list->Model().Reset(kHitHeadings, {});
        list->Model().ResetHits(std::move(hits));
        list->repaint();
    }
    std::unique_ptr<CHitTable> TakeHits() { return list->Model().Reset({}, {}); }

    std::unique_ptr<CTrowlListView> list;
    QAccessible::UpdateHandler previous = nullptr;
};

TEST_F(ListAccessibilityTest, MillionHitsAreATableWhoseVisibleCellsAreReadAlone)
{
    std::unique_ptr<CHitTable> hits = MakeHits();
    // Today's show of the list next to reading its visible cells through the bridge, each the
    // best of three; every show reloads the list, so each read starts with no cell made.
    double showMs = 1e9, readMs = 1e9;
    std::vector<int> visible;
    QStringList read;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        ShowHits(std::move(hits));
        showMs = std::min(showMs, timer.nsecsElapsed() / 1e6);
        visible = VisibleRows(*list);
        const uint64_t textsBefore = list->Model().CellTextsMade();

        timer.start();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list.get());
        QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
        ASSERT_NE(table, nullptr) << "role " << (iface ? iface->role() : -1) << ", "
                                  << (iface ? iface->childCount() : -1) << " children";
        read.clear();
        for (int row : visible)
            for (int column = 0; column < table->columnCount(); ++column)
                read.push_back(table->cellAt(row, column)->text(QAccessible::Name));
        readMs = std::min(readMs, timer.nsecsElapsed() / 1e6);

        // Only the cells read had texts made (the Status cell says its image's words, and has
        // no text); nothing was made for any other row.
        EXPECT_EQ(list->Model().CellTextsMade() - textsBefore, visible.size() * 4);
        hits = TakeHits();
    }
    std::cout << kHits << " hits, " << visible.size() << " rows on screen: show " << showMs
              << " ms, reading the visible cells through the bridge " << readMs << " ms\n";
    EXPECT_LE(readMs, showMs);
    ASSERT_GE(visible.size(), 10u);
    ASSERT_LT(visible.size(), 100u);

    ShowHits(std::move(hits));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list.get());
    QAccessibleTableInterface* table = iface->tableInterface();
    EXPECT_EQ(iface->role(), QAccessible::Table);
    EXPECT_EQ(table->rowCount(), kHits);
    EXPECT_EQ(table->columnCount(), 5);
    EXPECT_EQ(iface->childCount(), (kHits + 1) * 5);
    for (int column = 0; column < 5; ++column) {
        // The headings are read without the blanks that widen their columns.
        EXPECT_EQ(table->columnDescription(column), kHitHeadings[column].trimmed());
        QAccessibleInterface* heading = iface->child(column);
        EXPECT_EQ(heading->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(heading->text(QAccessible::Name), kHitHeadings[column].trimmed());
    }
    // A cell says what the view draws in it: the image's words, the formatted date, subject,
    // group, author.
    for (qsizetype i = 0; i < read.size(); ++i)
        if (i % 5 != 0) {
            EXPECT_EQ(read[i], list->model()->index(visible[i / 5], i % 5).data().toString()) << i;
        }
    EXPECT_EQ(read[7 * 5], "Unread");
    EXPECT_EQ(read[9 * 5], "Read");
    EXPECT_EQ(read[7 * 5 + 2], "subject 7");
    EXPECT_EQ(iface->child(1)->text(QAccessible::Name), "Date");
    EXPECT_EQ(read[7 * 5 + 1], CListRowsModel::FormatHitDate(900000000 + 7 * 60));
    // Any row can be read, and is made alone when read; the bridge learns it is off screen.
    const uint64_t before = list->Model().CellTextsMade();
    QAccessibleInterface* last = table->cellAt(kHits - 1, 4);
    EXPECT_EQ(last->text(QAccessible::Name), QString("someone %1 <s@example.org>").arg(kHits - 1));
    EXPECT_EQ(list->Model().CellTextsMade() - before, 1u);
    EXPECT_TRUE(last->state().offscreen);
    EXPECT_FALSE(table->cellAt(3, 2)->state().offscreen);
    EXPECT_EQ(iface->indexOfChild(last), (kHits + 1) * 5 - 1);
    EXPECT_EQ(last->tableCellInterface()->rowIndex(), kHits - 1);
    EXPECT_EQ(last->tableCellInterface()->columnHeaderCells().value(0), iface->child(4));
    EXPECT_EQ(table->cellAt(kHits, 0), nullptr);

    // Reading many rows keeps a bounded number of cells; the oldest are released.
    std::vector<QAccessible::Id> ids;
    for (int row = 0; row < 600; ++row)
        for (int column = 0; column < 5; ++column)
            ids.push_back(QAccessible::uniqueId(table->cellAt(row, column)));
    const auto kept = std::count_if(ids.begin(), ids.end(), [](QAccessible::Id id) {
        return QAccessible::accessibleInterface(id) != nullptr;
    });
    EXPECT_EQ(size_t(kept), CUniformRowAccessible::kMaxCells);
    EXPECT_EQ(QAccessible::accessibleInterface(ids.front()), nullptr);
    EXPECT_NE(QAccessible::accessibleInterface(ids.back()), nullptr);
}

TEST_F(ListAccessibilityTest, SelectingAllOfAMillionRowsHandsOutOnlyLiveCells)
{
    ShowHits(MakeHits());
    list->setSelectionMode(QAbstractItemView::ExtendedSelection); // as the newsgroup lists
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list.get());
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* heading = iface->child(2);
    ASSERT_TRUE(IsLiveCell(heading, -1, 2));

    // Ctrl+A: the counts are of every row, and are told without listing the rows: ten counts
    // take less than one list of the selected rows.
    list->selectAll();
    QElapsedTimer timer;
    timer.start();
    const qsizetype listed = list->selectionModel()->selectedRows().size();
    const qint64 listNs = timer.nsecsElapsed();
    ASSERT_EQ(listed, kHits);
    timer.start();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table->selectedRowCount(), kHits);
        EXPECT_EQ(table->selectedCellCount(), kHits * 5);
    }
    const qint64 countNs = timer.nsecsElapsed();
    std::cout << "a list of the selected rows " << listNs / 1e6 << " ms, ten counts " << countNs / 1e6
              << " ms\n";
    EXPECT_LT(countNs, listNs);
    // A row taken out splits the selection in two runs.
    ASSERT_TRUE(table->unselectRow(1));
    EXPECT_EQ(table->selectedRowCount(), kHits - 1);
    EXPECT_EQ(table->selectedRows().mid(0, 3), (QList<int>{0, 2, 3}));
    EXPECT_EQ(table->selectedRows().size(), kHits - 1);

    // The cells handed out are whole rows from the first, at most as many as the table keeps, and
    // every one is alive when the caller gets it.
    const QList<QAccessibleInterface*> cells = table->selectedCells();
    EXPECT_GT(cells.size(), 0);
    EXPECT_LE(size_t(cells.size()), CUniformRowAccessible::kMaxCells);
    EXPECT_EQ(cells.size() % 5, 0);
    qsizetype dead = 0;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const int row = i < 5 ? 0 : int(i / 5) + 1; // row 1 is not selected
        dead += IsLiveCell(cells[i], row, int(i % 5)) && cells[i]->state().selected ? 0 : 1;
    }
    EXPECT_EQ(dead, 0) << "of " << cells.size();
    // The headings are never among the cells released to make room.
    EXPECT_TRUE(IsLiveCell(heading, -1, 2));

    // A cell asks for its heading while it is the oldest cell kept: it stays alive for its caller.
    QAccessibleInterface* oldest = table->cellAt(kHits / 2, 3);
    for (int i = 0; i + 1 < int(CUniformRowAccessible::kMaxCells); ++i)
        table->cellAt(i / 5, i % 5);
    const QList<QAccessibleInterface*> headings = oldest->tableCellInterface()->columnHeaderCells();
    EXPECT_TRUE(IsLiveCell(oldest, kHits / 2, 3));
    ASSERT_EQ(headings.size(), 1);
    EXPECT_TRUE(IsLiveCell(headings[0], -1, 3));
}

TEST_F(ListAccessibilityTest, SelectionFocusAndReloadsAreTold)
{
    ShowHits(MakeHits());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list.get());
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    // The events told since the last look, each with the row of its cell.
    const auto told = [&] {
        std::vector<std::pair<QAccessible::Event, int>> out;
        for (const Announced& e : Events()) {
            QAccessibleInterface* cell = e.child >= 0 ? iface->child(e.child) : nullptr;
            out.emplace_back(e.type, cell && cell->tableCellInterface() ? cell->tableCellInterface()->rowIndex() : -1);
        }
        Events().clear();
        return out;
    };
    using Told = std::vector<std::pair<QAccessible::Event, int>>;

    // Focus coming to the list puts the cursor, and the bridge's focus, on the first row, told
    // once (the framework then tells the focus of the list itself).
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    list->clearFocus();
    Events().clear();
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    EXPECT_THAT(told(), ElementsAre(Pair(QAccessible::Focus, 0), Pair(QAccessible::Focus, -1)));

    // The bridge selects a row as a click would: the selection and the focus go there.
    Events().clear();
    ASSERT_TRUE(table->selectRow(42));
    EXPECT_EQ(list->SelectedRow(), 42);
    EXPECT_EQ(table->selectedRows(), QList<int>{42});
    EXPECT_EQ(table->selectedRowCount(), 1);
    EXPECT_EQ(table->selectedCellCount(), 5);
    EXPECT_TRUE(table->isRowSelected(42));
    EXPECT_TRUE(table->cellAt(42, 2)->state().selected);
    EXPECT_FALSE(table->cellAt(41, 2)->state().selected);
    // The row, then the table: its selection changed.
    EXPECT_EQ(told(),
              (Told{{QAccessible::SelectionAdd, 42}, {QAccessible::SelectionWithin, -1}, {QAccessible::Focus, 42}}));

    // The keys move the current row: the selection and the focus go to the new row.
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->SelectedRow(), 43);
    EXPECT_EQ(told(), (Told{{QAccessible::SelectionRemove, 42},
                            {QAccessible::SelectionAdd, 43},
                            {QAccessible::SelectionWithin, -1},
                            {QAccessible::Focus, 43}}));
    QAccessibleInterface* focused = iface->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->tableCellInterface()->rowIndex(), 43);
    EXPECT_TRUE(focused->state().focused);
    EXPECT_EQ(focused->text(QAccessible::Name), "Unread");
    // Focus coming back is told on the current row.
    list->clearFocus();
    EXPECT_EQ(iface->focusChild(), nullptr);
    Events().clear();
    list->setFocus();
    EXPECT_THAT(told(), ElementsAre(Pair(QAccessible::Focus, 43), Pair(QAccessible::Focus, -1)));

    // A reload is told, and the cells made for the old rows go. The same view shows the event
    // log and the searches: the table reads each the same way.
    const struct
    {
        const char* headings;
        CListRow row;
    } contents[] = {
        {"Date/Time  ,Type,Source,Event", {{"2024-05-01 10:00:00", "Error", "Road search", "no route"}, kImageErrorEvent}},
        {"Name             ,Status,Hit Count,AutoSearch,Query,Description",
         {{"Cajun Cooking", "Search Stopped", "12", "Disabled", "Simple Query: cajun", "recipes"}, kImageStopped}},
    };
    for (const auto& c : contents) {
        const QStringList headings = QString::fromLatin1(c.headings).split(',');
        SCOPED_TRACE(headings.join('|').toStdString());
        const QAccessible::Id old = QAccessible::uniqueId(table->cellAt(0, 1));
        QAccessibleInterface* heading = iface->child(1);
        Events().clear();
        list->Model().Reset(headings, {c.row, c.row});
        ASSERT_FALSE(Events().empty());
        EXPECT_EQ(Events()[0].type, QAccessible::TableModelChanged);
        EXPECT_EQ(Events()[0].change, QAccessibleTableModelChangeEvent::ModelReset);
        EXPECT_EQ(QAccessible::accessibleInterface(old), nullptr);
        // The heading of a column still there is the same object, and reads the new heading.
        EXPECT_TRUE(IsLiveCell(heading, -1, 1));
        EXPECT_EQ(iface->child(1), heading);
        EXPECT_EQ(table->rowCount(), 2);
        EXPECT_EQ(table->columnCount(), headings.size());
        EXPECT_EQ(iface->childCount(), 3 * int(headings.size()));
        for (int column = 0; column < headings.size(); ++column) {
            EXPECT_EQ(table->columnDescription(column), headings[column].trimmed());
            EXPECT_EQ(table->cellAt(1, column)->text(QAccessible::Name), QString::fromStdString(c.row.cells[column]));
        }
    }
}

TEST_F(ListAccessibilityTest, HitStatusCellsSayWhatTheirImagesShow)
{
    const struct
    {
        int flags;
        int image;
        const char* words;
    } rows[] = {
        {kHitRead, kImageRead, "Read"},
        {kHitRead | kHitNew, kImageReadNew, "Read and new"},
        {kHitUnread, kImageUnread, "Unread"},
        {kHitUnread | kHitNew, kImageUnreadNew, "Unread and new"},
    };
    auto hits = std::make_unique<CHitTable>();
    for (const auto& r : rows)
        hits->Append(r.flags, 900000000, "m@example.com", "subject", "quill.test", "someone", "http://127.0.0.1:9/");
    ShowHits(std::move(hits));
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list.get())->tableInterface();
    ASSERT_NE(table, nullptr);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(list->RowImage(row), rows[row].image) << row;
        EXPECT_EQ(table->cellAt(row, 0)->text(QAccessible::Name), rows[row].words) << row;
    }
    // A mark is read at once from the same cells.
    QAccessibleInterface* third = table->cellAt(2, 0);
    list->Model().MarkRow(2, kMarkRead);
    EXPECT_EQ(third->text(QAccessible::Name), "Read");
    list->Model().MarkAll(kMarkUnread);
    EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Name), "Unread and new");
    // The rows of the other modes keep their texts (no image of theirs is read as a hit's).
    list->Model().Reset({"Date/Time", "Type", "Source", "Event"}, {{{"2024-05-01", "Info", "Quillsweep", "ok"}, kImageEvent}});
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), "2024-05-01");
}

TEST_F(ListAccessibilityTest, TheSelectionIsOfferedCellByCellAndTold)
{
    ShowHits(MakeHits());
    list->setSelectionMode(QAbstractItemView::ExtendedSelection); // as the newsgroup lists
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list.get());
    CAccessibleSelection* selection = SelectionOf(iface);
    ASSERT_NE(selection, nullptr);
    QAccessibleTableInterface* table = iface->tableInterface();
    const auto toldWithin = [] {
        const bool within = std::any_of(Events().begin(), Events().end(), [](const Announced& e) {
            return e.type == QAccessible::SelectionWithin && e.child == -1;
        });
        Events().clear();
        return within;
    };

    // All of a million rows: counted and numbered without a list of them.
    Events().clear();
    ASSERT_TRUE(selection->selectAll());
    EXPECT_TRUE(toldWithin());
    EXPECT_EQ(selection->selectedItemCount(), kHits * 5);
    QAccessibleInterface* last = selection->selectedItem(kHits * 5 - 1);
    EXPECT_TRUE(IsLiveCell(last, kHits - 1, 4));
    EXPECT_TRUE(selection->isSelected(last));
    EXPECT_EQ(selection->selectedItem(kHits * 5), nullptr);
    // A cell takes its row out; the numbering skips it.
    ASSERT_TRUE(selection->unselect(table->cellAt(1, 3)));
    EXPECT_TRUE(toldWithin());
    EXPECT_EQ(selection->selectedItemCount(), (kHits - 1) * 5);
    EXPECT_TRUE(IsLiveCell(selection->selectedItem(5), 2, 0));
    EXPECT_FALSE(selection->isSelected(table->cellAt(1, 0)));
    const QList<QAccessibleInterface*> items = selection->selectedItems();
    EXPECT_LE(size_t(items.size()), CUniformRowAccessible::kMaxCells);
    EXPECT_TRUE(IsLiveCell(items.value(7), 2, 2));
    // A heading is not selectable.
    EXPECT_FALSE(selection->select(iface->child(0)));
    EXPECT_FALSE(selection->isSelected(iface->child(0)));

    ASSERT_TRUE(selection->clear());
    EXPECT_TRUE(toldWithin());
    EXPECT_EQ(selection->selectedItemCount(), 0);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 0);
    ASSERT_TRUE(selection->select(table->cellAt(7, 3)));
    EXPECT_TRUE(toldWithin());
    EXPECT_EQ(table->selectedRows(), QList<int>{7});
    EXPECT_EQ(selection->selectedItems().size(), 5);

    // The hit list selects one row at a time: a cell selects its row alone, and all cannot be.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    ASSERT_TRUE(selection->select(table->cellAt(9, 0)));
    EXPECT_EQ(table->selectedRows(), QList<int>{9});
    EXPECT_FALSE(selection->selectAll());
    EXPECT_EQ(selection->selectedItemCount(), 5);
}

// The list pane in the window, with its tree and article pane.
class ListInWindowAccessibilityTest : public ArticleFrameTest
{
public:
    void SetUp() override
    {
        ArticleFrameTest::SetUp();
        SetAccessibilityActive(true);
    }
    void TearDown() override
    {
        SetAccessibilityActive(false);
        ArticleFrameTest::TearDown();
    }
};

TEST_F(ListInWindowAccessibilityTest, ThePanesAreNamed)
{
    const std::pair<QWidget*, const char*> panes[] = {
        {frame->TreeView(), "Tree pane"}, {frame->ListView(), "List pane"}, {frame->ArticleView(), "Article pane"}};
    for (const auto& [pane, name] : panes)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(pane)->text(QAccessible::Name), name);
}

TEST_F(ListInWindowAccessibilityTest, TheHeadingASortWasClickedOnStaysTheSameLiveObject)
{
    av->AddHit("Web", "a1", "Cheese making", 10 * 86400, "rec.food", "carol@x", kHitUnread, "news://127.0.0.1/a1");
    av->AddHit("Web", "a2", "apple pies", 30 * 86400, "rec.cooking", "bob@x", kHitRead, "news://127.0.0.1/a2");
    List(kTreeAVSearch, "Web");
    ASSERT_TRUE(QTest::qWaitFor([this] { return list->RowCount() == 2 && !list->IsLoadingHits(); }));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    QAccessibleInterface* heading = iface->child(2);
    ASSERT_TRUE(IsLiveCell(heading, -1, 2));
    const QAccessible::Id cell = QAccessible::uniqueId(iface->tableInterface()->cellAt(0, 2));

    // A click on the heading, as the bridge's user makes it: the hits come back sorted by it.
    QHeaderView* header = list->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, 5));
    ASSERT_TRUE(QTest::qWaitFor([this] { return list->GetSortCode() == 2 && !list->IsLoadingHits(); }));
    ASSERT_EQ(list->CellText(0, 2), "Cheese making");
    EXPECT_EQ(QAccessible::accessibleInterface(cell), nullptr); // the rows were reloaded
    EXPECT_TRUE(IsLiveCell(heading, -1, 2));
    EXPECT_EQ(iface->child(2), heading);
    EXPECT_EQ(heading->text(QAccessible::Name), "Subject");
    EXPECT_EQ(iface->tableInterface()->cellAt(0, 2)->tableCellInterface()->columnHeaderCells().value(0), heading);
}

} // namespace
