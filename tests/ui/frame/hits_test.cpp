// The list pane in its three modes and the main window's commands, driven through the window:
// column clicks, row images, marking, Find in subjects, navigation, the enable rules of every
// command however it is reached, and the copy names.

#include "TestLocale.h"
#include "ui/FrameFixture.h"
#include "ui/HitSet.h"

#include "platform/UrlCache.h"
#include "search/articles/ArticleDisplay.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextCursor>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Dates are whole days after the epoch, so at UTC a hit dated 30 * kDay shows as "31 Jan 70" and
// one dated 10 * kDay is the oldest.
constexpr int64_t kDay = 86400;

// Each test opens a window over two scripted sets: the first lambda fills the set reached later as
// av, and the second fills the one reached as news, with two servers and one search on each.
class HitsTest : public FrameFixture<HitSet>
{
public:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // The date cells are formatted in local time, so UTC keeps every expected date text the
        // same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
        OpenFrame(
            [](HitSet& s) {
                s.AddSearch("Alpha", kSearchStopped);
                s.AddSearch("Beta", kSearchSearching);
                s.AddSearch("Delta", kSearchStopping);
                // Alpha's hits differ in date, flags and subject case, so that each sort order and
                // each row image gives a different row order. The newest (a2) is read, and the
                // oldest (a1) is unread and new.
                s.AddHit("Alpha", "a1", "Cheese making", 10 * kDay, "rec.food", "carol@x",
                         kHitUnread | kHitNew, "news://127.0.0.1/a1");
                s.AddHit("Alpha", "a2", "apple pies", 30 * kDay, "rec.cooking", "bob@x", kHitRead,
                         "news://127.0.0.1/a2");
                // Nothing is cached for a3 and its page cannot be fetched. Selecting it shows the
                // prompt, and viewing it ends in "unable to get article".
                s.AddHit("Alpha", "a3", "Bread", 20 * kDay, "alt.bread", "alice@x", kHitUnread,
                         "http://127.0.0.1:9/no-message-page");
            },
            [](HitSet& s) {
                s.servers = {"news.a", "news.b"};
                s.AddSearch("OnA", kSearchStopped, false, "news.a");
                s.AddSearch("OnB", kSearchSearching, false, "news.b");
            },
            {900, 600}, true);
        cmds = frame->Commands();
        // Only a1 and a2 are cached, so selecting their rows shows the article text at once
        // without a fetch.
        qs::CUrlCache cache(qs::CUrlCache::FolderFor(home.Dir()));
        cache.Store("news://127.0.0.1/a1", "Subject: Cheese making\n\nArticle one\n",
                    qs::CacheEntryType::Normal);
        cache.Store("news://127.0.0.1/a2", "Subject: apple pies\n\nArticle two\n",
                    qs::CacheEntryType::Normal);
    }
    // Setting the tree's current item is what switches the list pane's mode, just as a user's
    // click in the tree does.
    void Select(int kind, const QString& label = QString()) { tree->setCurrentItem(Node(kind, label)); }
    // Column 2 holds the subject in hits mode, and rows are read in their shown order, so the
    // vector reflects the current sort.
    std::vector<std::string> Subjects()
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->RowCount(); ++i)
            out.push_back(list->CellText(i, 2).toStdString());
        return out;
    }
    // The click goes to the header's viewport at the middle of the section, 5 pixels down. This is
    // the same path a user's click takes, so the list's own header handling chooses the new sort
    // code.
    void ClickHeader(int column)
    {
        QHeaderView* h = list->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, 5));
    }
    // This is the article pane's plain text: the viewing prompt, an article, or a status line.
    QString Pane() { return frame->ArticleView()->toPlainText(); }

    CMainFrameCommands* cmds = nullptr;
};

TEST_F(HitsTest, ModesColumnsAndRowImages)
{
    Select(kTreeAVSearches);
    // With a search group selected, the list shows one row per search, with six search columns.
    ASSERT_EQ(list->GetListMode(), kListSearches);
    ASSERT_EQ(list->Model().columnCount(), 6);
    EXPECT_EQ(list->Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    ASSERT_EQ(list->RowCount(), 3);
    EXPECT_EQ(list->CellText(1, 0), "Beta");
    EXPECT_EQ(list->RowImage(0), kImageStopped);
    EXPECT_EQ(list->RowImage(1), kImageSearching);

    // A server node lists only the searches whose server matches. OnA is on news.a, so one row
    // remains.
    Select(kTreeServer, "news.b"); // only that server's searches
    ASSERT_EQ(list->RowCount(), 1);
    EXPECT_EQ(list->CellText(0, 0), "OnB");

    Select(kTreeAVSearch, "Alpha");
    ASSERT_EQ(list->GetListMode(), kListHits);
    EXPECT_EQ(list->Model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Date");
    // The default sort code 1 is newest first: a2 (30 days), a3 (20 days), a1 (10 days).
    EXPECT_EQ(Subjects(),
              (std::vector<std::string>{"apple pies", "Bread", "Cheese making"})); // date descending
    EXPECT_EQ(list->CellText(0, 1), "31 Jan 70");
    EXPECT_EQ(list->RowImage(0), kImageRead);
    EXPECT_EQ(list->RowImage(2), kImageUnreadNew);
    EXPECT_EQ(list->RowKey(2), "a1");

    Select(kTreeEventLog);
    EXPECT_EQ(list->GetListMode(), kListEventLog);
    EXPECT_GE(list->RowCount(), 1);
    EXPECT_EQ(list->RowImage(0), kImageEvent);
}

TEST_F(HitsTest, AnUnknownDateShowsABlankCell)
{
    // A date of 0 is written as an empty cell, not as the first day of the epoch. The other rows
    // keep their formatted dates.
    av->AddHit("Alpha", "a4", "Undated", 0, "rec.food", "dan@x", kHitUnread, "news://127.0.0.1/a4");
    Select(kTreeAVSearch, "Alpha");
    ASSERT_EQ(list->GetListMode(), kListHits);
    const std::vector<std::string> subjects = Subjects();
    // The row is found by its subject because the undated hit's position depends on how the sort
    // treats date 0.
    const auto row = std::find(subjects.begin(), subjects.end(), "Undated") - subjects.begin();
    ASSERT_LT(row, list->RowCount());
    EXPECT_EQ(list->CellText(row, 1), "");
    EXPECT_EQ(list->CellText(0, 1), "31 Jan 70"); // a known date beside it
}

TEST(HitDateCell, MonthNamesOfTheUsersLocaleAreShownAsTheyAreWritten)
{
    setenv("TZ", "UTC", 1);
    tzset();
    // The month name comes from the process locale, so without that locale installed the test has
    // nothing to check.
    if (!UseGermanLocale())
        GTEST_SKIP() << "no German locale available";
    const QString shown = CListRowsModel::FormatHitDate(1772323200); // 2026-03-01
    // The locale is set back to "C" before the assertion so that later tests in the same process
    // format with the default locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(shown, QString::fromUtf8("01 M\xC3\xA4r 26"));
}

TEST_F(HitsTest, HeadingsAndCellsAreShownAndReadWithoutPaddingBlanksInColumnsAsWideAsBefore)
{
    // The stored headings' blanks still widen their columns; nothing shown or read ends in one.
    const struct
    {
        int node;
        const char* search;
        int column;
        const char* stored; // the heading as the list's resource has it
        int cellColumn;     // a cell whose core text is padded, or -1
        const char* cell;
    } rows[] = {
        {kTreeAVSearches, "", 0, "Name             ", 2, "0"},
        {kTreeAVSearch, "Alpha", 1, "Date          ", -1, ""},
        {kTreeEventLog, "", 0, "Date/Time  ", 1, "Info"},
    };
    // Section widths are compared against the header's own font, the font in which the padded
    // headings were measured.
    const QFontMetrics fm(list->header()->font());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stored);
        // The accessible interface is queried again after each mode switch, because the columns
        // change with the mode.
        Select(r.node, QString::fromLatin1(r.search));
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
        const QString shown = QString::fromLatin1(r.stored).trimmed();
        EXPECT_EQ(list->Model().headerData(r.column, Qt::Horizontal, Qt::DisplayRole).toString(), shown);
        EXPECT_EQ(table->child(r.column)->text(QAccessible::Name), shown);
        // Trimming the heading must not narrow its column. The section stays at least as wide as
        // the padded stored text would need.
        EXPECT_GE(list->header()->sectionSize(r.column), fm.horizontalAdvance(QString::fromLatin1(r.stored)));
        if (r.cellColumn < 0)
            continue;
        int row = 0;
        // The loop stops at the last row, so a missing cell fails the next check instead of
        // reading past the end.
        while (row + 1 < list->RowCount() && list->CellText(row, r.cellColumn) != r.cell)
            ++row;
        EXPECT_EQ(list->CellText(row, r.cellColumn), r.cell);
        EXPECT_EQ(table->tableInterface()->cellAt(row, r.cellColumn)->text(QAccessible::Name), r.cell);
    }
}

TEST_F(HitsTest, ColumnClicksFollowTheCodePairsAndTheSetting)
{
    // Each row gives the code that follows a click on a column when another code was current.
    struct Row
    {
        int column, before, after;
    } rows[] = {{1, 1, 0}, {1, 0, 1}, {1, 3, 1}, {2, 1, 2}, {2, 2, 3},
                {3, 3, 4}, {3, 4, 5}, {4, 5, 6}, {4, 6, 7}, {0, 4, -1}};
    // Clicking a column again flips between its pair of codes: 2/3 for subject, 4/5 for column 3,
    // 6/7 for column 4. Clicking a different column starts at the first code of its pair. The date
    // pair goes the other way: from any non-date code it starts at 1, newest first. Column 0 gives
    // -1, which means no change.
    for (const Row& r : rows)
        EXPECT_EQ(SortCodeForColumnClick(r.column, r.before), r.after) << r.column << " " << r.before;

    Select(kTreeAVSearch, "Alpha");
    // From the default code 1, a subject click yields code 2. The set is asked for that order, and
    // subjects come back in byte order, so lowercase "apple pies" follows the capitals.
    ClickHeader(2);
    EXPECT_EQ(av->lastOrder, 2);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Bread", "Cheese making", "apple pies"}));
    ClickHeader(2);
    EXPECT_EQ(list->GetSortCode(), 3);
    // The new code is written to the settings at once, while the menu check mark waits for the
    // next command update.
    EXPECT_EQ(frame->Settings().ListSort, 3);
    EXPECT_EQ(frame->Action(ID_SORT_SUBJECT)->isChecked(), false); // not refreshed yet
    cmds->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_SORT_SUBJECT)->isChecked());
    // The status column gives -1, so the code stays at 3.
    ClickHeader(0); // Status: nothing
    EXPECT_EQ(list->GetSortCode(), 3);
    ClickHeader(1); // Date: newest first
    EXPECT_EQ(list->GetSortCode(), 1);
}

TEST_F(HitsTest, SortingWhileSearchesAreListedListsThatSearchInThatOrder)
{
    Select(kTreeAVSearches);
    list->SelectRow(0); // Alpha
    ASSERT_EQ(doc->selectedSearch, "Alpha");
    // Sorting from the searches list switches to hits mode for the search selected in the list and
    // reads it in the new order.
    EXPECT_TRUE(cmds->Run(ID_SORT_SUBJECT));
    EXPECT_EQ(list->GetListMode(), kListHits);
    EXPECT_EQ(av->lastOrder, 2);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Bread", "Cheese making", "apple pies"}));
    EXPECT_EQ(frame->Settings().ListSort, 2);
    EXPECT_TRUE(frame->Action(ID_SORT_SUBJECT)->isChecked());
    EXPECT_FALSE(frame->Action(ID_SORT_DATE)->isChecked());
    // The order survives a save and a fresh load from the store.
    ASSERT_TRUE(frame->SaveSettings());
    EXPECT_EQ(GeneralSettingsStore(*store).Load().ListSort, 2);
}

TEST_F(HitsTest, UnreadOnlyHidesReadHitsAtOnceAndIsStored)
{
    Select(kTreeAVSearch, "Alpha");
    ASSERT_EQ(list->RowCount(), 3);
    // Read hits drop out at once. Here that is a2, so 2 of the 3 rows remain.
    EXPECT_TRUE(cmds->Run(ID_VIEW_UNREAD));
    EXPECT_EQ(list->RowCount(), 2);
    for (int i = 0; i < list->RowCount(); ++i)
        EXPECT_NE(list->RowImage(i), kImageRead);
    // The setting reaches the store without an explicit save.
    EXPECT_EQ(GeneralSettingsStore(*store).Load().ViewAllArticles, 0);
    EXPECT_TRUE(cmds->Run(ID_VIEW_ALL));
    EXPECT_EQ(list->RowCount(), 3);
}

TEST_F(HitsTest, MarkingKeepsTheNewMark)
{
    // MarkedImage flags: 2 marks read, 1 marks unread, and 0 leaves the image alone. Each change
    // keeps the new mark.
    struct Row
    {
        int current, flags, after;
    } rows[] = {{kImageUnreadNew, 2, kImageReadNew},
                {kImageRead, 1, kImageUnread},
                {kImageReadNew, 1, kImageUnreadNew},
                {kImageUnread, 2, kImageRead},
                {kImageRead, 0, kImageRead}};
    for (const Row& r : rows)
        EXPECT_EQ(MarkedImage(r.current, r.flags), r.after);

    Select(kTreeAVSearch, "Alpha");
    list->SelectRow(1); // Bread, not cached: the prompt
    EXPECT_EQ(Pane(), CTrowlListView::kViewPrompt);
    // Ctrl+R marks only the selected hit, a3, and passes flag 2 to the set.
    QTest::keyClick(frame.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(list->RowImage(1), kImageRead);
    EXPECT_EQ(av->calls.back(), "mark Alpha a3 2");
    // Mark-all goes through the set with flag 1. The rows change in place: a2 loses its read image
    // and a1 keeps its new mark.
    EXPECT_TRUE(cmds->Run(ID_ARTICLE_MARK_ALL_UNREAD));
    EXPECT_EQ(list->RowImage(0), kImageUnread);
    EXPECT_EQ(list->RowImage(2), kImageUnreadNew);
    EXPECT_EQ(av->calls.back(), "markAll Alpha 1");

    // A cached article is shown as soon as its row is selected, and becomes read.
    list->SelectRow(2);
    EXPECT_TRUE(Pane().contains("Article one"));
    EXPECT_EQ(list->RowImage(2), kImageReadNew);
}

TEST_F(HitsTest, FindInSubjects)
{
    Select(kTreeAVSearch, "Alpha"); // apple pies, Bread, Cheese making
    // Each row gives the row selected before the search, the text and direction, and the row
    // expected to be selected afterwards.
    struct Row
    {
        int selected;
        const char* text;
        bool down, matchCase;
        int found; // -1: a beep, the selection stays
    } rows[] = {
        {-1, "APPLE", true, false, 0},                           // no selection: row 0 itself is examined
        {-1, "APPLE", true, true, -1}, {0, "e", true, false, 1}, // from the row below the selection
        {2, "apple", true, false, -1},                           // no wrap
        {0, "a", false, false, -1},                              // up from the first row
        {2, "bread", false, false, 1},
    };
    for (const Row& r : rows) {
        // The selection is cleared for each row so that no case depends on where the previous one
        // left the selection.
        list->selectionModel()->clearSelection();
        if (r.selected >= 0)
            list->SelectRow(r.selected);
        const bool found = list->FindInSubject(QString::fromLatin1(r.text), r.down, r.matchCase);
        EXPECT_EQ(found, r.found >= 0) << r.text;
        // After a miss, SelectedRow must equal the row selected before the search, which is -1
        // when nothing was selected.
        EXPECT_EQ(list->SelectedRow(), r.found >= 0 ? r.found : r.selected) << r.text;
    }
}

TEST_F(HitsTest, NextPreviousEnterAndDoubleClick)
{
    Select(kTreeAVSearch, "Alpha");
    list->setFocus();
    list->SelectRow(0);
    // Row 0 is a2, which is cached, so selecting it shows the article.
    EXPECT_TRUE(Pane().contains("Article two"));
    // Ctrl+N views the next hit through the fetch (not the prompt); this one cannot be got.
    QTest::keyClick(frame.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRow(), 1);
    EXPECT_EQ(prompts.Texts().back(), "unable to get article");
    // Ctrl+P is Previous Article, never Print.
    QTest::keyClick(frame.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRow(), 0);
    EXPECT_TRUE(Pane().contains("Article two"));
    // The Print item carries no Ctrl+P text because Ctrl+P belongs to Previous Article.
    EXPECT_EQ(frame->Action(ID_FILE_PRINT)->text(), "&Print...");
    EXPECT_EQ(frame->Action(ID_ARTICLE_PREVIOUS)->text(), "&Previous Article\tCtrl+P");
    // Previous from the first row: nothing.
    QTest::keyClick(frame.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRow(), 0);

    // Enter with an article on show does nothing; a double click fetches again.
    list->SelectRow(1);
    list->SelectRow(0);
    // The number of prompts so far; an unchanged count proves that Enter fetched nothing.
    const size_t prompted = prompts.Texts().size();
    ASSERT_TRUE(frame->ArticleView()->IsArticleShown());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(prompts.Texts().size(), prompted);
    // After Enter, a3 is fetched again and fails with the same prompt text.
    list->SelectRow(1); // not cached: Enter views it
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(prompts.Texts().back(), "unable to get article");
    // Row 2's subject cell; double-clicking it selects a1 and shows its cached text.
    const QRect r = list->visualRect(list->Model().index(2, 2));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(list->SelectedRow(), 2);
    EXPECT_TRUE(Pane().contains("Article one"));
}

TEST_F(HitsTest, HitColumnWidthsSurviveOtherModes)
{
    Select(kTreeAVSearch, "Alpha");
    // The width is set in hits mode and must survive a mode with different columns.
    list->header()->resizeSection(2, 123);
    Select(kTreeEventLog);
    // The event log's columns do not overwrite the remembered hit widths.
    EXPECT_EQ(list->HitColumnWidth(2), 123);
    Select(kTreeAVSearch, "Alpha");
    EXPECT_EQ(list->header()->sectionSize(2), 123);
}

TEST_F(HitsTest, EnableRulesForEverySelectionAndState)
{
    // There are 18 commands, and each enabled string below has one character per command, in this
    // order.
    const int ids[] = {ID_SEARCH_CREATE,    ID_SEARCH_WIZARD,     ID_SEARCH_START_ALL_AUTO,
                       ID_SEARCH_START_ALL, ID_SEARCH_STOP_ALL,   ID_SEARCH_START,
                       ID_SEARCH_STOP,      ID_SEARCH_NOW,        ID_SEARCH_DELETE,
                       ID_SEARCH_RENAME,    ID_SEARCH_COPY,       ID_SEARCH_PROPERTIES,
                       ID_SEARCH_CLEAR,     ID_FILE_SAVE_RESULTS, ID_SERVER_ADD,
                       ID_SERVER_DELETE,    ID_SERVER_PROPERTIES, ID_SORT_DATE};
    struct Row
    {
        int kind;
        const char* label;
        const char* enabled; // one character per id above: 1 enabled
    } rows[] = {
        {kTreeRoot, "", "000000000000000000"},
        {kTreeEventLog, "", "000000000000000000"},
        {kTreeAVSearches, "", "111110000000000010"},
        {kTreeAVSearch, "Alpha", "111111001111110011"}, // stopped
        {kTreeAVSearch, "Beta", "111110100111110011"},  // searching
        {kTreeAVSearch, "Delta", "111111000111110011"}, // stopping: not at rest, no delete
        {kTreeServer, "news.a", "111110000000001110"},  // its search is stopped
        {kTreeServer, "news.b", "111110000000001010"},  // its search runs: no delete
        {kTreeNNTPSearch, "OnB", "111110100111111001"},
    };
    for (const Row& r : rows) {
        Select(r.kind, QString::fromLatin1(r.label));
        // Both the command object's rule and the action's state are checked after an update, so a
        // menu item and its rule cannot disagree.
        cmds->UpdateCommandUI();
        for (size_t i = 0; i < std::size(ids); ++i) {
            const bool want = r.enabled[i] == '1';
            EXPECT_EQ(cmds->IsEnabled(ids[i]), want) << r.kind << " " << r.label << " id " << ids[i];
            EXPECT_EQ(frame->Action(ids[i])->isEnabled(), want)
                << r.kind << " " << r.label << " id " << ids[i];
        }
    }
    // Search Now! needs AutoSearch and a started search.
    news->At("OnB").info.state = kSearchAutoWaiting;
    Select(kTreeAVSearch, "Alpha");
    EXPECT_FALSE(cmds->IsEnabled(ID_SEARCH_NOW));
    // No command update runs between these checks, so IsEnabled reads the selected search's state
    // directly.
    av->At("Alpha").info.state = kSearchAutoWaiting;
    EXPECT_TRUE(cmds->IsEnabled(ID_SEARCH_NOW));
}

TEST_F(HitsTest, RefusedCommandsDoNothingWhicheverWayTheyCome)
{
    // Delete key on a searching search's row: refused, nothing asked, nothing deleted.
    Select(kTreeAVSearches);
    list->setFocus();
    list->SelectRow(1); // Beta, searching
    // Beta is searching, so Delete is refused before any question is asked.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(prompts.Texts().empty());
    EXPECT_TRUE(av->SearchExists("Beta"));
    // The stopped one goes, after the question.
    prompts.Answer(qs::PromptAnswer::Yes);
    list->SelectRow(0);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(av->SearchExists("Alpha"));

    // Accelerators of article commands with no hit selected.
    Select(kTreeAVSearch, "Beta");
    QTest::keyClick(frame.get(), Qt::Key_R, Qt::ControlModifier);
    // No hit is selected, so Ctrl+R must not reach the set. Any call starting with "mark" would
    // count.
    EXPECT_EQ(std::count_if(av->calls.begin(), av->calls.end(),
                            [](const std::string& c) { return c.rfind("mark", 0) == 0; }),
              0);
    // Menu items run through the same rule.
    Select(kTreeRoot);
    // The action is triggered straight after the selection changes, with no command update, so the
    // refusal here comes from the rule applied when the command runs.
    frame->Action(ID_SEARCH_START_ALL)->trigger();
    EXPECT_TRUE(std::find(av->calls.begin(), av->calls.end(), "startAll") == av->calls.end());
    Select(kTreeAVSearches);
    cmds->UpdateCommandUI();
    frame->Action(ID_SEARCH_START_ALL)->trigger();
    EXPECT_TRUE(std::find(av->calls.begin(), av->calls.end(), "startAll") != av->calls.end());
    // Start-all from the AutoSearch group starts only that set, not the server searches.
    EXPECT_TRUE(std::find(news->calls.begin(), news->calls.end(), "startAll") == news->calls.end());
}

TEST_F(HitsTest, CopyIsOfferedOnlyByTheArticlePaneWithASelection)
{
    QAction* copy = frame->Action(ID_EDIT_COPY);
    QWidget* button = frame->ToolBar()->widgetForAction(copy);
    ASSERT_TRUE(button);
    // The menu item and the toolbar button, as they are now: no idle update is waited for.
    auto offered = [&] {
        return std::string(copy->isEnabled() ? "menu" : "-") + "/" + (button->isEnabled() ? "button" : "-");
    };
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard is seeded with a known text, so any copy that should be refused shows up as a
    // change.
    clipboard->setText(QStringLiteral("untouched"));

    Select(kTreeAVSearch, "Alpha");
    list->setFocus();
    list->SelectRow(0);
    ASSERT_TRUE(article->IsArticleShown());
    EXPECT_EQ(offered(), "-/-") << "list pane active, a hit selected";
    // All four ways of copying are tried with the list pane active, and none may touch the
    // clipboard.
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Insert, Qt::ControlModifier);
    QTest::mouseClick(button, Qt::LeftButton);
    copy->trigger();
    EXPECT_EQ(clipboard->text(), "untouched");

    article->setFocus();
    ASSERT_EQ(frame->GetActiveView(), article);
    EXPECT_EQ(offered(), "-/-") << "article pane active, nothing selected";

    // Selecting text in the active article pane is enough to offer Copy, with no idle update in
    // between.
    article->setTextCursor(article->document()->find(QStringLiteral("Article two")));
    EXPECT_EQ(offered(), "menu/button") << "article pane active, text selected";
    QTest::keyClick(article, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "Article two");
    clipboard->setText(QStringLiteral("untouched"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), "Article two");

    QTextCursor none = article->textCursor();
    none.clearSelection();
    article->setTextCursor(none);
    EXPECT_EQ(offered(), "-/-") << "article pane active, selection gone";

    article->setTextCursor(article->document()->find(QStringLiteral("Article two")));
    list->setFocus();
    ASSERT_EQ(frame->GetActiveView(), list);
    // The article keeps its selection, but the list is active, so Copy follows the active pane.
    EXPECT_EQ(offered(), "-/-") << "back to the list pane, the article's selection kept";
    clipboard->setText(QStringLiteral("untouched"));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "untouched");

    article->setFocus();
    EXPECT_EQ(offered(), "menu/button") << "the article pane active again, its selection kept";
    // Replacing the text drops the selection, so Copy is withdrawn even though the pane stays
    // active.
    article->SetText(QStringLiteral("Getting Article..."));
    EXPECT_EQ(offered(), "-/-") << "a new text replaced the selection";
}

TEST_F(HitsTest, ClearResultsAsksFirst)
{
    Select(kTreeAVSearch, "Alpha");
    // After a No answer, the command still counts as run, but the set gets no clear call.
    prompts.Answer(qs::PromptAnswer::No);
    EXPECT_TRUE(cmds->Run(ID_SEARCH_CLEAR));
    EXPECT_EQ(prompts.Texts().back(), "Do you really want to clear the current search results?");
    EXPECT_TRUE(std::find(av->calls.begin(), av->calls.end(), "clear Alpha") == av->calls.end());
    prompts.Answer(qs::PromptAnswer::Yes);
    cmds->Run(ID_SEARCH_CLEAR);
    EXPECT_EQ(av->calls.back(), "clear Alpha");
}

TEST_F(HitsTest, CopyCommandAddsNumberedCopiesThenRefuses)
{
    Select(kTreeAVSearch, "Alpha");
    EXPECT_TRUE(cmds->Run(ID_SEARCH_COPY));
    EXPECT_EQ(av->calls.back(), "copy Alpha -> Copy of Alpha");
    // The new copy becomes the tree's selection, so Alpha is selected again before the next copy.
    EXPECT_EQ(tree->SelectedItem()->text(0), "Copy of Alpha");
    Select(kTreeAVSearch, "Alpha");
    cmds->Run(ID_SEARCH_COPY);
    EXPECT_EQ(av->calls.back(), "copy Alpha -> Copy {2} of Alpha");
    // Names differing only in case are treated as taken. With "Copy of Alpha", "Copy {2} of Alpha"
    // and these numbered names all in use, no free name is left and the copy is refused.
    for (int n = 3; n <= 99; ++n)
        av->AddSearch("copy {" + std::to_string(n) + "} of alpha");
    Select(kTreeAVSearch, "Alpha");
    const size_t before = av->calls.size();
    cmds->Run(ID_SEARCH_COPY);
    EXPECT_EQ(av->calls.size(), before);
    EXPECT_EQ(prompts.Texts().back(), "Unable to copy the search: there are too many copies of it already.");
}

// Each prompt shown, with whether the list pane could paint behind it.
class ListPaintAtPrompts : public qs::IPromptService
{
public:
    explicit ListPaintAtPrompts(const QWidget* list) : m_list(list) {}
    qs::PromptAnswer Show(const qs::PromptRequest& request) override
    {
        // The updatesEnabled state is read at the moment the prompt would show. The default answer
        // is returned without showing a box, so the test never blocks.
        shown.emplace_back(request.text, m_list->updatesEnabled());
        return qs::SafeDefaultAnswer(request.buttons);
    }
    std::vector<std::pair<std::string, bool>> shown;

private:
    const QWidget* m_list;
};

TEST_F(HitsTest, TheListPaintsBehindAPromptShownWhileHitsAreRead)
{
    // A set asks something as it reads a search's hits (the real one of a query it found faulty);
    // the list must paint behind that prompt however the read came: a pane whose updates are off
    // stays black under a modal box.
    ListPaintAtPrompts watch(list);
    qs::ScopedPrompts scope{&watch};
    // Every read of a search's hits now raises one prompt naming that search.
    av->whenRead = [](const std::string& name) { qs::ShowPrompt("About " + name); };
    const struct
    {
        const char* how;
        std::function<void()> act;
        const char* asked;
    } cases[] = {
        {"the search selected in the tree", [&] { Select(kTreeAVSearch, "Alpha"); }, "About Alpha"},
        {"its results refreshed", [&] { frame->RefreshSearchResults("Alpha", av); }, "About Alpha"},
        {"the search copied", [&] { cmds->Run(ID_SEARCH_COPY); }, "About Copy of Alpha"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        watch.shown.clear();
        c.act();
        // Exactly one prompt is expected per case, raised while the list could paint.
        EXPECT_EQ(watch.shown, (std::vector<std::pair<std::string, bool>>{{c.asked, true}}));
    }
}

TEST_F(HitsTest, MenuBarTextsAndPositions)
{
    const QList<QAction*> bar = frame->menuBar()->actions();
    // The Options menu is seventh of the eight menus on the bar.
    ASSERT_EQ(bar.size(), 8);
    EXPECT_EQ(bar[6]->text(), "&Options");
    EXPECT_EQ(frame->MenuPopup(kMenuSearch)->actions().first()->text(), "&Start");
    // Stop Getting Article is the last item of the Article menu.
    EXPECT_EQ(frame->MenuPopup(kMenuArticle)->actions().last()->text(), "&Stop Getting Article");
    EXPECT_EQ(frame->Action(ID_SEARCH_NOW)->text(), "Search &Now!");
    EXPECT_EQ(frame->Action(ID_EDIT_FIND_NEXT)->text(), "Find &Next\tF3");
}

} // namespace
