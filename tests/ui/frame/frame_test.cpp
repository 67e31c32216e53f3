/*
 * Drives the main window through FrameFixture: each FrameTest opens a frame over fake search sets,
 * then selects tree nodes, presses keys, sends mouse and context-menu events or calls frame
 * methods directly. It then checks what the tree, list, status bar, article view, menus, settings
 * store and event log show. Start fills the first set with Alpha, Beta and Gamma and, unless told
 * otherwise, the second with two servers and one search on each. Tests reach nodes through Node
 * and change the sets through the av and news pointers. The prompts member records every box the
 * frame would show and gives the answers a test scripts with Answer.
 */
#include "ui/FrameFixture.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/EventLog.h"
#include "tests/ui/FormDriver.h"
#include "tests/ui/ModalDriver.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlStatusBar.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace {

// Reads the whole file in binary mode through its stream buffer; a file that does not exist yet
// reads as an empty string, which the polling in ShutdownJoinsWorkersBeforeTheEventLogGoes relies
// on.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fixture whose sets are FakeSearchSet, so tests can add, delete and inspect searches and servers
// without any network.
class FrameTest : public FrameFixture<FakeSearchSet>
{
public:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // Sets TZ to UTC, overwriting any value the host has, so that times the frame formats do
        // not depend on where the tests run.
        setenv("TZ", "UTC", 1);
        // tzset makes the C library reread TZ; without it the setenv above would not reach time
        // conversions already set up.
        tzset();
    }

    // A frame with the given sets (null: that kind is absent), its tree built.
    void Start(bool withNews = true)
    {
        // The first filler is for the AltaVista set and the second for the news-server set; Fill()
        // with no filler gives no set of that kind, which MissingSetKindIsAbsent checks.
        OpenFrame(
            [](FakeSearchSet& s) {
                // Three searches in three states, so that start counts, icons, label edits and
                // deletion can each meet a running, a waiting and a stopped search.
                s.AddSearch("Alpha", kSearchAutoWaiting);
                s.AddSearch("Beta", kSearchSearching);
                // Gamma gets its third argument set; StatusChangesShowTheIconsTheFirstRoundPainted
                // expects Alpha, stopped with new results, to share Gamma's icon.
                s.AddSearch("Gamma", kSearchStopped, true);
            },
            withNews ? Fill([](FakeSearchSet& s) {
                // Listed out of order and in mixed case, so the tests can check that the Servers
                // node is sorted and that OnA's server "news.a" belongs to "News.A".
                s.servers = {"news.b", "News.A"};
                s.AddSearch("OnA", kSearchStopped, false, "news.a");
                s.AddSearch("OnB", kSearchStopped, false, "news.b");
            })
                     : Fill(),
            {800, 600});
    }

    // Only sets the tree's current item; the tests below rely on that change alone to update the
    // document's current set, the list mode and the selected search and server names.
    void Select(QTreeWidgetItem* item) { tree->setCurrentItem(item); }
};

TEST_F(FrameTest, LayoutToolbarAndProgramStartedEvent)
{
    Start();
    EXPECT_EQ(frame->windowTitle(), "Quillsweep");
    EXPECT_EQ(frame->OuterSplitter()->orientation(), Qt::Vertical);
    EXPECT_EQ(frame->OuterSplitter()->widget(1), frame->ArticleView());
    EXPECT_EQ(frame->InnerSplitter()->widget(0), tree);
    EXPECT_EQ(frame->InnerSplitter()->widget(1), list);

    // The toolbar holds 21 slots; a separator compares as 0 and any other action by the integer in
    // its data, so a moved, missing or extra button fails with its slot index.
    const QList<QAction*> toolSlots = frame->ToolBar()->actions();
    ASSERT_EQ(toolSlots.size(), 21);
    const int expected[] = {57604, 57607, 0, 57634, 0,     32780, 32778, 32791, 0, 32848, 32774,
                            32775, 32776, 0, 32815, 32816, 32819, 32820, 32821, 0, 57666};
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(toolSlots[i]->isSeparator() ? 0 : toolSlots[i]->data().toInt(), expected[i])
            << "slot " << i;

    CEventLog* log = frame->EventLog();
    ASSERT_NE(log, nullptr);
    // BeginRead then a single ReadNext gives the first record, so "Program started" has to be the
    // first event the frame logs.
    log->BeginRead();
    CEventRecord r;
    ASSERT_TRUE(log->ReadNext(&r));
    EXPECT_EQ(r.source, "Quillsweep");
    EXPECT_EQ(r.text, "Program started");
    // While the frame lives the global CoreServices() points at its core;
    // ShutdownDeletesSetsThenEventLog checks that it turns null after close.
    EXPECT_EQ(CoreServices(), &frame->Core());
}

TEST_F(FrameTest, EveryNodeKindSetsCurrentSetListAndSelectedNames)
{
    Start();
    struct Row
    {
        int kind;
        QString label;
        QString parentLabel;
        int image;
        // A pointer to a FrameTest member, so each row can name av or news before any fixture
        // exists; this->*row.set reads that member from the running fixture.
        FakeSearchSet* FrameTest::*set; // null member: no current set
        int listMode;
        std::string search;
        std::string server;
        int listRows;
    };
    // listRows traces the fixture: the event log holds one record, the AltaVista folder lists its
    // three searches, the news folder two, and News.A only OnA, whose server "news.a" differs from
    // it only in case.
    const Row rows[] = {
        {kTreeRoot, "Quillsweep", "", 0, nullptr, kListNothing, "", "", 0},
        {kTreeEventLog, "EventLog", "Quillsweep", 1, nullptr, kListEventLog, "", "", 1},
        {kTreeAVSet, "AltaVista News Search", "Quillsweep", 3, &FrameTest::av, kListNothing, "", "", 0},
        {kTreeNNTPSet, "News Server Search", "Quillsweep", 4, &FrameTest::news, kListNothing, "", "", 0},
        {kTreeAVSearches, "Searches", "AltaVista News Search", 7, &FrameTest::av, kListSearches, "", "", 3},
        {kTreeNNTPSearches, "Searches", "News Server Search", 7, &FrameTest::news, kListSearches, "", "", 2},
        {kTreeAVSearch, "Gamma", "Searches", 10, &FrameTest::av, kListHits, "Gamma", "", 0},
        {kTreeNNTPSearch, "OnA", "Searches", 9, &FrameTest::news, kListHits, "OnA", "", 0},
        {kTreeServers, "Servers", "News Server Search", 5, &FrameTest::news, kListNothing, "", "", 0},
        {kTreeServer, "News.A", "Servers", 6, &FrameTest::news, kListSearches, "", "News.A", 1},
    };
    for (const Row& row : rows) {
        // Node looks a node up by kind and label; the ASSERT stops the loop before a null node is
        // selected.
        QTreeWidgetItem* node = Node(row.kind, row.label);
        ASSERT_NE(node, nullptr) << row.kind;
        Select(node);
        EXPECT_EQ(node->parent() ? node->parent()->text(0) : QString(), row.parentLabel) << row.kind;
        EXPECT_EQ(CTrowlTreeView::ImageOf(node), row.image) << row.kind;
        // The fixture member is cast to the base CNewsSearchSet pointer so that it compares with
        // the document's currentSet field.
        EXPECT_EQ(doc->currentSet, row.set ? static_cast<CNewsSearchSet*>(this->*row.set) : nullptr)
            << row.kind;
        EXPECT_EQ(list->GetListMode(), row.listMode) << row.kind;
        EXPECT_EQ(doc->selectedSearch, row.search) << row.kind;
        EXPECT_EQ(doc->selectedServer, row.server) << row.kind;
        EXPECT_EQ(list->topLevelItemCount(), row.listRows) << row.kind;
    }
    // Feedback opens its dialog; the list stays empty.
    bool feedbackShown = false;
    // Registered before the selection because selecting the Feedback node opens this dialog at
    // once; the handler closes it with Done so the selection returns.
    WhenModal("Quillsweep Feedback/Problem Reporting", [&feedbackShown](QWidget* dialog) {
        feedbackShown = true;
        FormDriver(dialog).Click("Done");
    });
    Select(Node(kTreeFeedback));
    EXPECT_TRUE(feedbackShown);
    EXPECT_EQ(list->GetListMode(), kListNothing);
    EXPECT_EQ(doc->currentSet, nullptr);
}

TEST_F(FrameTest, SkeletonOrderExpansionAndRebuildSelection)
{
    Start();
    QTreeWidgetItem* root = tree->RootItem();
    // The root holds exactly four children in this order: Feedback first, then EventLog and one
    // node per set kind.
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->child(0)->text(0), "Feedback/Problem Reporting");
    EXPECT_EQ(root->child(1)->text(0), "EventLog");
    EXPECT_EQ(root->child(2)->text(0), "AltaVista News Search");
    EXPECT_EQ(root->child(3)->text(0), "News Server Search");
    // The Servers node is the news set's first child, ahead of its Searches folder.
    EXPECT_EQ(Node(kTreeNNTPSet)->child(0), tree->ServersItem());
    EXPECT_TRUE(Node(kTreeAVSearches)->isExpanded());
    EXPECT_FALSE(tree->ServersItem()->isExpanded());
    // "News.A" was added after "news.b" yet comes first.
    EXPECT_EQ(tree->ServersItem()->child(0)->text(0), "News.A"); // sorted
    // At start the root is selected, so there is no current set and the list is empty.
    EXPECT_EQ(tree->currentItem(), root);
    EXPECT_EQ(doc->currentSet, nullptr);
    EXPECT_EQ(list->topLevelItemCount(), 0);

    // A set without searches stays collapsed.
    for (const char* n : {"Alpha", "Beta", "Gamma"})
        av->DeleteSearch(n);
    // ResetViews rebuilds the tree from the sets; with no AltaVista searches left, neither the set
    // node nor its folder is expanded.
    doc->ResetViews();
    EXPECT_FALSE(Node(kTreeAVSet)->isExpanded());
    EXPECT_FALSE(Node(kTreeAVSearches)->isExpanded());
}

TEST_F(FrameTest, MissingSetKindIsAbsent)
{
    Start(false);
    EXPECT_EQ(Node(kTreeNNTPSet), nullptr);
    EXPECT_EQ(tree->ServersItem(), nullptr);
    // Without the news set the root keeps three children: Feedback, EventLog and the AltaVista
    // set.
    EXPECT_EQ(tree->RootItem()->childCount(), 3);
    // Asking for a kind that has no node leaves the current item unchanged rather than clearing
    // it.
    tree->SelectNodeOfKind(kTreeServers); // nothing to select: no crash, root stays
    EXPECT_EQ(tree->currentItem(), tree->RootItem());
}

TEST(SearchImageRule, RunStateAndNewResults)
{
    // Each row maps a run state and the new-results flag to an image index; for example state 1
    // gives 11, or 12 with new results, while state 2 gives 8 either way.
    struct
    {
        int state;
        bool fresh;
        int image;
    } rows[] = {{1, false, 11}, {1, true, 12}, {2, false, 8}, {2, true, 8}, {0, false, 9},
                {0, true, 10},  {3, false, 9}, {3, true, 10}, {7, false, 9}};
    for (auto r : rows)
        EXPECT_EQ(SearchImage(r.state, r.fresh), r.image) << r.state << r.fresh;
}

TEST_F(FrameTest, UpdateSearchItemChangesIcon)
{
    Start();
    // UpdateSearchStatus rereads Alpha's info from the set, so the flag is changed in the set
    // first and the tree only follows the call.
    av->At("Alpha").info.newResults = true;
    frame->UpdateSearchStatus("Alpha", av);
    EXPECT_EQ(CTrowlTreeView::ImageOf(Node(kTreeAVSearch, "Alpha")), 12);
    av->At("Alpha").info.newResults = false;
    frame->UpdateSearchStatus("Alpha", av);
    EXPECT_EQ(CTrowlTreeView::ImageOf(Node(kTreeAVSearch, "Alpha")), 11);
}

TEST_F(FrameTest, StatusChangesShowTheIconsTheFirstRoundPainted)
{
    Start();
    const struct
    {
        // Each of the three states appears once with and once without new results, so one round
        // visits six combinations.
        int state;
        bool fresh;
    } states[] = {{kSearchSearching, false},   {kSearchStopped, true},   {kSearchAutoWaiting, true},
                  {kSearchAutoWaiting, false}, {kSearchSearching, true}, {kSearchStopped, false}};
    std::set<qint64> treeIcons;
    std::set<qint64> windowIcons;
    auto round = [&] {
        for (const auto& s : states) {
            av->At("Alpha").info.state = s.state;
            av->At("Alpha").info.newResults = s.fresh;
            frame->UpdateSearchStatus("Alpha", av);
            // An icon's cacheKey identifies its pixmap data; if an update built a new icon each
            // time, the set would grow with every round.
            treeIcons.insert(Node(kTreeAVSearch, "Alpha")->icon(0).cacheKey());
            frame->SetNotifyIcon(s.fresh);
            windowIcons.insert(frame->windowIcon().cacheKey());
        }
    };
    round();
    const std::size_t treeAfterFirst = treeIcons.size();
    const std::size_t windowAfterFirst = windowIcons.size();
    // Fifty more rounds must add no key: every icon is built once and reused after the first
    // round.
    for (int i = 0; i < 50; ++i)
        round();
    EXPECT_EQ(treeIcons.size(), treeAfterFirst);
    EXPECT_EQ(windowIcons.size(), windowAfterFirst);
    // Another search in the same state shows the very same icon.
    av->At("Alpha").info.state = kSearchStopped;
    av->At("Alpha").info.newResults = true;
    frame->UpdateSearchStatus("Alpha", av);
    // Two searches in the same state carry the same cacheKey, so icons are shared between items
    // rather than made per item.
    EXPECT_EQ(Node(kTreeAVSearch, "Alpha")->icon(0).cacheKey(),
              Node(kTreeAVSearch, "Gamma")->icon(0).cacheKey());
}

TEST_F(FrameTest, LabelEditRefusals)
{
    Start();
    QTreeWidgetItem* gamma = Node(kTreeAVSearch, "Gamma");
    QTreeWidgetItem* beta = Node(kTreeAVSearch, "Beta");
    Select(gamma);
    // An empty name is refused.
    EXPECT_FALSE(tree->OnEndLabelEdit(gamma, ""));
    EXPECT_FALSE(tree->OnEndLabelEdit(gamma, "GAMMA"));    // only the case differs
    EXPECT_FALSE(tree->OnEndLabelEdit(gamma, "alpha"));    // another search's name
    EXPECT_FALSE(tree->OnEndLabelEdit(gamma, "bad/name")); // refused by the set: the label stays
    // After the refusals above the selection still names Gamma.
    EXPECT_EQ(doc->selectedSearch, "Gamma");
    // Folder and root nodes refuse to start an edit at all.
    EXPECT_FALSE(tree->OnBeginLabelEdit(Node(kTreeAVSearches)));
    EXPECT_FALSE(tree->OnBeginLabelEdit(tree->RootItem()));
    Select(beta);
    EXPECT_FALSE(tree->OnBeginLabelEdit(beta)); // searching
    // Ending an edit on a running search is refused too, and the set keeps its name.
    EXPECT_FALSE(tree->OnEndLabelEdit(beta, "Delta"));
    EXPECT_TRUE(av->SearchExists("Beta"));

    Select(gamma);
    // An accepted rename renames the search in the set and moves the document's selected name with
    // it.
    EXPECT_TRUE(tree->OnEndLabelEdit(gamma, "Delta"));
    EXPECT_EQ(doc->selectedSearch, "Delta");
    EXPECT_TRUE(av->SearchExists("Delta"));

    QTreeWidgetItem* server = Node(kTreeServer, "news.b");
    Select(server);
    // "news.A" matches "News.A" when case is ignored, so it is refused; "news.c" is new and
    // becomes the selected server name.
    EXPECT_FALSE(tree->OnEndLabelEdit(server, "news.A"));
    EXPECT_TRUE(tree->OnEndLabelEdit(server, "news.c"));
    EXPECT_EQ(doc->selectedServer, "news.c");
}

TEST_F(FrameTest, LabelEditThroughTheEditor)
{
    Start();
    QTreeWidgetItem* gamma = Node(kTreeAVSearch, "Gamma");
    Select(gamma);
    tree->EditSelectedLabel();
    // The editor is looked for as the focus widget first and as a child of the tree second, since
    // which one holds it depends on whether the platform gives focus.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!editor)
        editor = tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Omega");
    // Return commits the edit; processEvents lets the commit reach the tree and the set before the
    // checks.
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(gamma->text(0), "Omega");
    EXPECT_TRUE(av->SearchExists("Omega"));

    QTreeWidgetItem* alpha = Node(kTreeAVSearch, "Alpha");
    Select(alpha);
    tree->EditSelectedLabel(); // waiting for AutoSearch: no editor
    QApplication::processEvents();
    auto* none = tree->findChild<QLineEdit*>();
    // An editor left from the first edit may still be a hidden child, so the check passes on no
    // editor or an invisible one.
    EXPECT_TRUE(none == nullptr || !none->isVisible());
}

TEST_F(FrameTest, DeleteKeyRules)
{
    Start();
    Select(Node(kTreeAVSearch, "Beta")); // searching
    QTest::keyClick(tree, Qt::Key_Delete);
    // Deleting a running search shows exactly one box with only an OK button, and the search
    // stays.
    ASSERT_EQ(prompts.Shown().size(), 1u);
    EXPECT_EQ(prompts.Shown()[0].buttons, qs::PromptButtons::Ok);
    EXPECT_TRUE(av->SearchExists("Beta"));

    prompts.Clear();
    Select(Node(kTreeAVSearch, "Gamma"));
    // A scripted No keeps Gamma; the Yes that follows deletes the search and its tree node.
    prompts.Answer(qs::PromptAnswer::No);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_TRUE(av->SearchExists("Gamma"));
    prompts.Answer(qs::PromptAnswer::Yes);
    QTest::keyClick(tree, Qt::Key_Delete);
    // The question embeds the search's name and a CR LF before its second sentence.
    EXPECT_EQ(prompts.Texts().back(),
              "Are you sure you want to delete Search: Gamma ?\r\nChoosing Yes will remove "
              "the search and all search results.");
    EXPECT_FALSE(av->SearchExists("Gamma"));
    EXPECT_EQ(Node(kTreeAVSearch, "Gamma"), nullptr);

    // The skeleton cannot be deleted.
    prompts.Clear();
    Select(Node(kTreeAVSearches));
    QTest::keyClick(tree, Qt::Key_Delete);
    // Skeleton nodes such as the Searches folder cannot be deleted: no box is shown at all.
    EXPECT_TRUE(prompts.Shown().empty());
}

TEST_F(FrameTest, DeletingServerRemovesItsSearchesIgnoringCase)
{
    Start();
    // Busy runs on news.b; ResetViews puts it in the tree before the server is deleted.
    news->AddSearch("Busy", kSearchSearching, false, "news.b");
    doc->ResetViews();
    Select(Node(kTreeServer, "news.b"));
    QTest::keyClick(tree, Qt::Key_Delete);
    // One box and both servers still there: a server with a running search is not deleted.
    EXPECT_EQ(prompts.Shown().size(), 1u); // refused: a search of it is running
    EXPECT_EQ(news->servers.size(), 2u);

    prompts.Clear();
    Select(Node(kTreeServer, "News.A"));
    // With Yes, News.A goes together with OnA, whose server "news.a" matches only when case is
    // ignored; OnB on news.b stays.
    prompts.Answer(qs::PromptAnswer::Yes);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_FALSE(news->SearchExists("OnA")); // its server name is "news.a"
    EXPECT_TRUE(news->SearchExists("OnB"));
    EXPECT_EQ(news->servers, std::vector<std::string>{"news.b"});
    EXPECT_EQ(Node(kTreeNNTPSearch, "OnA"), nullptr);
    EXPECT_EQ(Node(kTreeServer, "News.A"), nullptr);
}

TEST_F(FrameTest, AddSearchItemNeedsAFolder)
{
    Start();
    Select(Node(kTreeEventLog));
    // With the event log selected there is no folder to add to, so no node appears.
    tree->AddSearchItem("New");
    EXPECT_EQ(Node(kTreeAVSearch, "New"), nullptr);
    Select(Node(kTreeAVSearches));
    // The set has to hold the search first; AddSearchItem only adds the tree node for it.
    av->AddSearch("New");
    tree->AddSearchItem("New");
    ASSERT_NE(Node(kTreeAVSearch, "New"), nullptr);
    EXPECT_EQ(tree->currentItem(), Node(kTreeAVSearch, "New"));
    // A new search gets image 9, the index SearchImage gives states 0, 3 and 7 without new
    // results.
    EXPECT_EQ(CTrowlTreeView::ImageOf(tree->currentItem()), 9);
    EXPECT_EQ(doc->selectedSearch, "New");
}

TEST_F(FrameTest, StatusBarTexts)
{
    Start();
    CTrowlStatusBar* bar = frame->StatusBar();
    Select(Node(kTreeAVSearches));
    // Of the three searches Start creates, two are not stopped and one, Beta, is searching, which
    // gives these counts.
    EXPECT_EQ(bar->StoredText(), "2 Searches Started  (1 Active)");
    bar->SetStatusText("");
    // An update with an empty search name while a folder is selected writes the folder's text
    // again.
    frame->UpdateSearchStatus("", av);
    EXPECT_EQ(bar->StoredText(), "2 Searches Started  (1 Active)");
    Select(Node(kTreeAVSet));
    EXPECT_EQ(bar->StoredText(), "2 Searches Started  (1 Active)");
    Select(Node(kTreeEventLog));
    // Selecting the event log empties the text.
    EXPECT_EQ(bar->StoredText(), "");
    Select(Node(kTreeAVSearch, "Gamma"));
    // A search's text ends in the hit count padded with blanks, here "0" followed by 19 blanks.
    EXPECT_EQ(bar->StoredText(), "Search Stopped:  Current Hit Count: 0                   ");
    // An update for a search that is not selected leaves the text as it is.
    frame->UpdateSearchStatus("Alpha", av); // another search: the text stays
    EXPECT_EQ(bar->StoredText(), "Search Stopped:  Current Hit Count: 0                   ");
}

TEST_F(FrameTest, ALongStatusTextIsCutToThePaneAndWholeInItsTooltip)
{
    Start();
    CTrowlStatusBar* bar = frame->StatusBar();
    const QString text =
        QStringLiteral("Search Stopped, news.provider.example.test: Unable to connect to the "
                       "server, Error 12007 (Name Not Resolved):  Current Hit Count: 0") +
        QString(40, QLatin1Char(' '));
    bar->SetStatusText(text);
    QApplication::processEvents();
    // The text asks the window for no width (the real window's width: status_width_test).
    EXPECT_LE(frame->minimumSizeHint().width(), 800);
    auto* pane = bar->findChild<QLabel*>(QStringLiteral("MessagePane"));
    ASSERT_NE(pane, nullptr);
    // The shown text is cut with an ellipsis (U+2026) and fits the pane's contents rectangle.
    EXPECT_TRUE(pane->text().endsWith(QChar(0x2026))) << pane->text().toStdString();
    EXPECT_LE(pane->fontMetrics().horizontalAdvance(pane->text()), pane->contentsRect().width());
    // The tooltip and PaneText carry the whole text with the trailing blanks trimmed.
    EXPECT_EQ(pane->toolTip(), text.trimmed()); // whole, without the padding blanks
    EXPECT_EQ(bar->PaneText(), text.trimmed());
    // A text that fits is shown whole, without a tooltip.
    bar->SetStatusText(QStringLiteral("2 Searches Started  (1 Active)"));
    // A text that fits is shown unchanged and the tooltip is cleared again.
    EXPECT_EQ(pane->text(), "2 Searches Started  (1 Active)");
    EXPECT_EQ(pane->toolTip(), "");
}

TEST(StatusBar, AStatusTextIsShownAndReadWithoutItsPaddingBlanks)
{
    EnsureApp();
    CTrowlStatusBar bar;
    auto* pane = bar.findChild<QLabel*>(QStringLiteral("MessagePane"));
    ASSERT_NE(pane, nullptr);
    const QString shown = QStringLiteral("Search Stopped:  Current Hit Count: 0");
    // Nineteen blanks after the count of one digit, as a count padded to 20 columns leaves it.
    const QString stored = shown + QString(19, QLatin1Char(' ')); // the count is "%-20d"
    // A pane the text fits, but not its blanks.
    bar.resize(600, 30);
    bar.show();
    QApplication::processEvents();
    // The pane is to be exactly 4 pixels wider than the text without its blanks; the bar is
    // resized by the difference between that width and the pane's current width.
    const int fits = pane->fontMetrics().horizontalAdvance(shown) + 4;
    bar.resize(600 + fits - pane->contentsRect().width(), 30);
    QApplication::processEvents();
    // Preconditions: the pane has that width, and the padded text would not fit in it.
    ASSERT_EQ(pane->contentsRect().width(), fits);
    ASSERT_GT(pane->fontMetrics().horizontalAdvance(stored), fits);

    bar.SetStatusText(stored);
    // Because only blanks overflow, the text is shown whole with no ellipsis and no tooltip.
    EXPECT_EQ(pane->text(), shown);
    EXPECT_EQ(pane->toolTip(), "");
    EXPECT_EQ(bar.PaneText(), shown);
    // The accessible name matches what is shown, not the padded text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(pane)->text(QAccessible::Name), shown);
    // StoredText keeps the padding exactly as the caller gave it.
    EXPECT_EQ(bar.StoredText(), stored); // the text as the core gave it
    // Back after a fly-by prompt, the same.
    bar.OnSetText("Copy the selection");
    // "Ready" after a fly-by text brings the stored text back in its trimmed form.
    bar.OnSetText("Ready");
    EXPECT_EQ(pane->text(), shown);
}

TEST(StatusBar, ReadyShowsStoredText)
{
    EnsureApp();
    CTrowlStatusBar bar;
    bar.OnSetText("Ready");
    // With nothing stored, "Ready" leaves the pane blank.
    EXPECT_EQ(bar.PaneText(), ""); // an empty stored text leaves the pane blank
    bar.SetStatusText("Getting Article...");
    // "Ready" is matched ignoring case, so each spelling restores the stored text.
    for (const char* t : {"Ready", "READY", "ready"}) {
        bar.OnSetText("Copy the selection");
        bar.OnSetText(t);
        EXPECT_EQ(bar.PaneText(), "Getting Article...") << t;
    }
    // Anything beyond the exact word is not the ready text and is shown as given.
    bar.OnSetText("Ready now");
    EXPECT_EQ(bar.PaneText(), "Ready now");
}

TEST(StatusBar, LockIndicatorsAreBlankWithoutAnXServer)
{
    EnsureApp(); // the offscreen platform has no keyboard indicator state to read
    CTrowlStatusBar bar;
    EXPECT_EQ(bar.IndicatorTexts(), (QStringList{"", "", ""}));
}

TEST_F(FrameTest, TabCyclesPaneFocus)
{
    Start();
    // The window is activated so the key clicks reach the panes and move focus between them.
    frame->activateWindow();
    CTrowlView* article = frame->ArticleView();
    frame->SetActiveView(tree);
    // Tab goes tree, list, article and back to tree; Backtab walks the same ring the other way.
    QTest::keyClick(tree, Qt::Key_Tab);
    EXPECT_EQ(frame->GetActiveView(), list);
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(frame->GetActiveView(), article);
    QTest::keyClick(article, Qt::Key_Tab);
    EXPECT_EQ(frame->GetActiveView(), tree);
    QTest::keyClick(tree, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(frame->GetActiveView(), article);
    QTest::keyClick(article, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(frame->GetActiveView(), list);
    QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(frame->GetActiveView(), tree);
}

TEST_F(FrameTest, FindEnablingAndDirection)
{
    Start();
    CTrowlView* article = frame->ArticleView();
    frame->SetActiveView(tree);
    EXPECT_FALSE(article->OnUpdateEditFind()); // the tree handles no search
    Select(Node(kTreeAVSearch, "Gamma"));
    frame->SetActiveView(list);
    // With a search's hits listed, Find is enabled even though the article pane is empty, but Find
    // Next stays off until a find has run.
    EXPECT_TRUE(article->OnUpdateEditFind()); // empty pane, the list shows hits
    EXPECT_FALSE(article->OnUpdateEditFindNext());

    article->SetText("one two one");
    article->MarkArticleShown();
    frame->SetActiveView(article);
    // After this find the pane searches backward, and Find Next is enabled.
    article->OnFindNext("one", false, false);
    EXPECT_TRUE(article->OnUpdateEditFindNext());
    EXPECT_FALSE(article->IsSearchForward());
    article->SetText("one two");
    // Setting a new text resets the direction to forward.
    EXPECT_TRUE(article->IsSearchForward()); // a new text searches forward again
    article->MarkArticleShown();
    // Find Next repeats the last word, "one", and selects it in the new text.
    article->OnEditFindNext();
    EXPECT_EQ(article->textCursor().selectedText(), "one");
}

TEST_F(FrameTest, NewHitsIconFromWorkerThread)
{
    Start();
    // The call comes from another thread, so the frame posts it to the UI thread instead of
    // running it there.
    std::thread worker([&] { frame->Core().SetNewHitsIcon(true); });
    worker.join();
    EXPECT_FALSE(frame->IsNotifyIconOn()); // posted, not yet run
    // processEvents runs the posted call; the icon turns on and the setting is recorded as 1.
    QApplication::processEvents();
    EXPECT_TRUE(frame->IsNotifyIconOn());
    EXPECT_EQ(frame->Settings().NotifyIcon, 1);
}

TEST_F(FrameTest, WindowStateRoundTrip)
{
    Start();
    frame->setGeometry(50, 60, 700, 500);
    QApplication::processEvents();
    frame->showMaximized();
    QApplication::processEvents();
    // SaveSettings writes to the store, and a fresh GeneralSettingsStore reads back what was
    // written.
    ASSERT_TRUE(frame->SaveSettings());
    GeneralSettings saved = GeneralSettingsStore(*store).Load();
    EXPECT_EQ(saved.WindowMaximize, 1);
    EXPECT_EQ(saved.WindowMinimize, 0);
    EXPECT_GT(saved.WindowWidth, 0);
    EXPECT_GE(saved.WindowColWidth, 0);
    EXPECT_EQ(saved.ListSort, 1);

    // Minimizing afterwards is saved as its own flag.
    frame->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(frame->SaveSettings());
    EXPECT_EQ(GeneralSettingsStore(*store).Load().WindowMinimize, 1);
}

TEST_F(FrameTest, ShutdownDeletesSetsThenEventLog)
{
    Start();
    // Closing shuts the frame down: the document drops its sets, the event log goes and the global
    // core pointer is cleared.
    frame->close();
    EXPECT_EQ(doc->AVSet(), nullptr);
    EXPECT_EQ(frame->EventLog(), nullptr);
    EXPECT_EQ(CoreServices(), nullptr);
    // LogEvent after shut-down is accepted and returns without writing.
    frame->Core().LogEvent(1, "x", "after shut-down"); // goes nowhere, safely
}

} // namespace

namespace {

TEST_F(FrameTest, ContextMenusByNodeKind)
{
    Start();
    // Relies on the node kinds from kTreeRoot to kTreeServer being consecutive integers.
    for (int kind = kTreeRoot; kind <= kTreeServer; ++kind) {
        QMenu* expected = nullptr;
        // The four search-related kinds open the Search pop-up, the two server kinds the Server
        // pop-up, and every other kind none.
        if (kind >= kTreeAVSearches && kind <= kTreeNNTPSearch)
            expected = frame->MenuPopup(kMenuSearch);
        else if (kind == kTreeServers || kind == kTreeServer)
            expected = frame->MenuPopup(kMenuServer);
        EXPECT_EQ(tree->ContextMenuFor(kind), expected) << kind;
    }
    EXPECT_EQ(frame->MenuPopup(kMenuServer)->title(), "Se&rver");
    EXPECT_EQ(frame->MenuPopup(kMenuSearch)->title(), "&Search");
    EXPECT_EQ(frame->MenuPopup(kMenuArticle)->title(), "&Article");
}

TEST_F(FrameTest, ArticleMenuOnlyWithASelectedHit)
{
    Start();
    CTrowlView* article = frame->ArticleView();
    // With no search selected there is no article menu.
    EXPECT_FALSE(article->ShowArticleMenu(QPoint(), false));
    CSearchHit hit;
    hit.subject = "s";
    av->At("Gamma").hits.push_back(hit);
    Select(Node(kTreeAVSearch, "Gamma"));
    // Selecting a search with a hit is not enough: a row of the list must be selected.
    EXPECT_FALSE(article->ShowArticleMenu(QPoint(), false)); // no row selected
    list->SelectRow(0);
    EXPECT_TRUE(article->ShowArticleMenu(QPoint(), false));
}

TEST_F(FrameTest, DoubleClickOpensPropertiesOfSearch)
{
    Start();
    QTreeWidgetItem* gamma = Node(kTreeAVSearch, "Gamma");
    // Scrolling first makes sure the item's rectangle is on screen before the click goes to its
    // center.
    tree->scrollToItem(gamma);
    const QPoint at = tree->visualItemRect(gamma).center();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The fake set records each call as text, so the last one shows that a double-click asked for
    // Gamma's properties.
    EXPECT_EQ(av->calls.back(), "properties Gamma");
    EXPECT_EQ(doc->selectedSearch, "Gamma");
}

TEST_F(FrameTest, FirstPlacementAndClampedRectangle)
{
    Start();
    frame->ShowInitial();
    QApplication::processEvents();
    // On first placement the tree pane is 200 pixels wide and the top pane takes three fifths of
    // the outer splitter; for a height of 500 that is 300, give or take 2 pixels for rounding.
    EXPECT_EQ(frame->InnerSplitter()->sizes().first(), 200);
    const int outer = frame->OuterSplitter()->height();
    EXPECT_NEAR(frame->OuterSplitter()->sizes().first(), outer * 3 / 5, 2);

    // A rectangle far off screen, right of and above it, is stored as if a previous run had saved
    // it.
    frame->ChangeSettings([](GeneralSettings& s) {
        s.WindowPosX = 20000;
        s.WindowPosY = -5000;
        s.WindowWidth = 400;
        s.WindowHeight = 300;
    });
    frame->ShowInitial();
    const QRect avail = frame->screen()->availableGeometry();
    // ShowInitial moves the stored rectangle back inside the screen's available area.
    EXPECT_TRUE(avail.contains(frame->geometry())) << frame->geometry().x() << "," << frame->geometry().y();
}

// A set whose worker logs until the set is destroyed, and once more after joining it.
class WorkingSet : public FakeSearchSet
{
public:
    // The worker starts with the set and logs "tick" about once a millisecond for as long as a
    // core is registered.
    WorkingSet() : FakeSearchSet("AltaVista News Search")
    {
        m_worker = std::thread([this] {
            while (!m_stop.load()) {
                // CoreServices() is read each time because it turns null once the frame shuts
                // down.
                if (ICoreServices* services = CoreServices())
                    services->LogEvent(3, "Worker", "tick");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~WorkingSet() override
    {
        // The stop flag is set and the thread joined before "joined" is logged, so that line can
        // only appear if the event log still exists when the set is destroyed.
        m_stop.store(true);
        m_worker.join();
        if (ICoreServices* services = CoreServices())
            services->LogEvent(3, "Worker", "joined");
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};

TEST_F(FrameTest, ShutdownJoinsWorkersBeforeTheEventLogGoes)
{
    // The frame is built here rather than through Start so that the set factory can be replaced
    // before the sets start; the null second factory leaves out the news set.
    frame = std::make_unique<CMainFrame>(*store, home.Dir());
    frame->GetDocument()->SetSetFactories([] { return std::make_unique<WorkingSet>(); }, nullptr);
    frame->show();
    frame->GetDocument()->StartSearchSets();
    // The close comes while the worker logs.
    const std::string path = home.Dir() + "Cache/eventlog";
    // Waits until the worker has logged at least once, so the close comes while it is logging.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadFile(path).find("\tWorker\ttick\r\n") != std::string::npos; }, 60000));
    frame->close();
    const std::string log = ReadFile(home.Dir() + "Cache/eventlog");
    // "joined" in the log shows that the sets were destroyed, and their workers joined, before the
    // event log went.
    EXPECT_NE(log.find("\tWorker\tjoined\r\n"), std::string::npos);
}

} // namespace

namespace {

TEST_F(FrameTest, NotificationsRefreshListPaneAndIcon)
{
    Start();
    Select(Node(kTreeAVSearch, "Gamma"));
    frame->ArticleView()->SetText("old article");
    CSearchHit hit;
    hit.subject = "new hit";
    av->At("Gamma").hits.push_back(hit);
    // Results for a search that is not selected, or for the right name in another set, do not
    // touch the list.
    frame->RefreshSearchResults("Alpha", av); // not the selected search: nothing
    EXPECT_EQ(list->topLevelItemCount(), 0);
    frame->RefreshSearchResults("Gamma", news); // another set: nothing
    EXPECT_EQ(list->topLevelItemCount(), 0);
    frame->RefreshSearchResults("Gamma", av);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    // Refreshing the selected search lists its new hit and empties the article pane.
    EXPECT_EQ(frame->ArticleView()->toPlainText(), "");

    Select(Node(kTreeEventLog));
    const int rows = list->topLevelItemCount();
    frame->Core().LogEvent(2, "Test", "one more");
    frame->Core().NotifyEventLogChanged();
    // A change to the event log adds the new record to the list while the event log is selected.
    EXPECT_EQ(list->topLevelItemCount(), rows + 1);
}

TEST_F(FrameTest, LookingAtHitsClearsTheNewHitsIcon)
{
    Start();
    frame->SetNotifyIcon(true);
    frame->showMinimized();
    QApplication::processEvents();
    // While minimized no hit list is in view, so the new-hits icon stays on.
    EXPECT_TRUE(frame->IsNotifyIconOn()); // no hit list in view
    Select(Node(kTreeAVSearch, "Gamma"));
    frame->showNormal();
    QApplication::processEvents();
    // Once the window is shown again with a search's hits listed, the icon goes off.
    EXPECT_FALSE(frame->IsNotifyIconOn());
}

TEST_F(FrameTest, BusyCursorWhileGettingArticle)
{
    Start();
    frame->SetGettingArticle(true);
    // While an article is being fetched the application shows an override busy cursor.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // The flag (and the cursor) end with the fetch's report, not with the stop that cancels it.
    frame->SetGettingArticle(false);
    // Clearing the flag removes the override cursor entirely.
    EXPECT_FALSE(frame->IsGettingArticle());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

namespace {

// The menu bar as the user sees it: per pop-up its title and its entries in order, each entry
// "id text" (the text with its mnemonic and, after a TAB, the shortcut it shows), "-" for a
// separator, and a sub-menu as "title {" ... "}".
struct ExpectedMenu
{
    const char* title;
    std::vector<const char*> entries;
};

// One entry per top-level pop-up, in the order of the menu bar.
const ExpectedMenu kExpectedMenuBar[] = {
    {"&File",
     {"57604 &Save As...", "32841 Save &Results As...", "-",
      // Ctrl+P is Previous Article: Print shows no shortcut it does not have.
      "57607 &Print...", "57609 Print Pre&view", "57606 Print Set&up...", "-", "57665 E&xit"}},
    {"&Edit", {"57634 &Copy\tCtrl+C", "-", "57636 &Find...\tCtrl+F", "32814 Find &Next\tF3"}},
    {"&View",
     {"59392 &Toolbar", "59393 &Status Bar", "-", "32812 &Unread Articles Only", "32813 &All Articles", "-",
      "&Results Sorted By {", "32844 &Date", "32845 &Subject", "32846 &NewsGroup", "32847 &From", "}", "-",
      "32852 &Fixed Width Font", "32851 &Variable Width Font"}},
    {"Se&rver", {"32860 &Add...", "-", "32857 &Delete", "-", "32858 &Properties..."}},
    {"&Search",
     {"32780 &Start", "32778 S&top", "32791 Search &Now!", "-", "32785 Start All A&uto", "32786 Start &All",
      "32784 St&op All", "-", "32848 &Wizard...", "32774 Cr&eate...", "-", "32862 &Copy", "32775 &Delete",
      "32855 &Rename", "32854 C&lear Results", "-", "32776 &Properties..."}},
    {"&Article",
     {"32822 &View Article", "32815 Reply By &Mail...", "32816 Reply By &News...", "-",
      "32817 &Browse Article Thread...", "32818 Read News&Group...", "-", "32819 Ne&xt Article\tCtrl+N",
      "32820 &Previous Article\tCtrl+P", "-", "32805 Mark Article &Read\tCtrl+R",
      "32806 Mark &All Articles Read", "32807 Mark Article &Unread\tCtrl+U",
      "32808 Mark All Articles Unrea&d", "-", "32821 &Stop Getting Article"}},
    {"&Options",
     {"32787 &General...", "32772 &Proxy Setup...", "32773 &Browser Setup...",
      "32783 &Mail and News Setup..."}},
    {"&Help",
     {"57666 Help &Index", "32853 &Feedback/Problem Reporting...", "-", "57664 &About Quillsweep..."}},
};

// Flattens a menu depth-first into the strings ExpectedMenu uses, with sub-menus wrapped in "title
// {" and "}".
void DescribeMenu(const QMenu* menu, std::vector<std::string>& out)
{
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out.push_back("-");
        } else if (a->menu()) {
            out.push_back(a->text().toStdString() + " {");
            DescribeMenu(a->menu(), out);
            out.push_back("}");
        } else {
            // The action's data holds its command number; its text holds the mnemonic and any
            // tab-separated shortcut.
            out.push_back(std::to_string(a->data().toInt()) + " " + a->text().toStdString());
        }
    }
}

std::vector<std::string> Describe(const QMenu* menu)
{
    std::vector<std::string> out;
    // A null menu gives an empty list, so a missing pop-up fails the comparison instead of
    // crashing.
    if (menu)
        DescribeMenu(menu, out);
    return out;
}

// The pop-up of the menu bar that `trigger` opens (closed again at once), or null.
QMenu* PopupShownBy(QMenuBar* bar, const std::function<void()>& trigger)
{
    QMenu* shown = nullptr;
    std::vector<QMetaObject::Connection> watches;
    for (QAction* top : bar->actions())
        if (QMenu* menu = top->menu())
            watches.push_back(QObject::connect(menu, &QMenu::aboutToShow, menu, [&shown, menu] {
                shown = menu;
                // The close is queued so that the pop-up finishes opening before it closes and the
                // trigger returns.
                QTimer::singleShot(0, menu, &QMenu::close);
            }));
    trigger();
    // The watches capture the local shown by reference, so they are disconnected before returning;
    // a later show must not write to it.
    for (const auto& w : watches)
        QObject::disconnect(w);
    return shown;
}

TEST_F(FrameTest, MenuBarAndContextMenusFollowTheCommandTable)
{
    Start();
    QMenuBar* bar = frame->menuBar();
    const QList<QAction*> popups = bar->actions();
    // The bar holds exactly as many pop-ups as the table.
    ASSERT_EQ(popups.size(), static_cast<qsizetype>(std::size(kExpectedMenuBar)));
    for (size_t i = 0; i < std::size(kExpectedMenuBar); ++i) {
        const ExpectedMenu& expected = kExpectedMenuBar[i];
        EXPECT_EQ(popups[i]->text().toStdString(), expected.title) << i;
        EXPECT_EQ(Describe(popups[i]->menu()),
                  std::vector<std::string>(expected.entries.begin(), expected.entries.end()))
            << expected.title;
        // The frame's own positions name the same pop-ups.
        EXPECT_EQ(frame->MenuPopup(static_cast<int>(i)), popups[i]->menu()) << expected.title;
    }
    // No action carries a shortcut of its own.
    for (QAction* a : frame->findChildren<QAction*>())
        EXPECT_TRUE(a->shortcut().isEmpty())
            << a->text().toStdString() << ": keys come from the accelerators";

    // The panes' context menus are the bar's Server (3), Search (4) and Article (5) pop-ups.
    auto at = [&](QTreeWidgetItem* item) {
        tree->scrollToItem(item);
        return tree->visualItemRect(item).center();
    };
    auto treeMenu = [&](QTreeWidgetItem* item) {
        return PopupShownBy(bar, [&] {
            // The event carries the item's center in viewport coordinates and the same point on
            // screen, as a right-click would.
            QContextMenuEvent e(QContextMenuEvent::Mouse, at(item), tree->viewport()->mapToGlobal(at(item)));
            QApplication::sendEvent(tree->viewport(), &e);
        });
    };
    auto listMenu = [&] {
        return PopupShownBy(bar, [&] {
            const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
            QContextMenuEvent e(QContextMenuEvent::Mouse, row, list->viewport()->mapToGlobal(row));
            QApplication::sendEvent(list->viewport(), &e);
        });
    };
    EXPECT_EQ(treeMenu(Node(kTreeServer, "news.b")), popups[3]->menu());
    EXPECT_EQ(treeMenu(Node(kTreeAVSearch, "Alpha")), popups[4]->menu());
    // The event log node opens no menu.
    EXPECT_EQ(treeMenu(Node(kTreeEventLog)), nullptr);
    Select(Node(kTreeAVSearches));
    // With a folder selected the list's menu is the Search pop-up; with a search's hits it is the
    // Article pop-up.
    EXPECT_EQ(listMenu(), popups[4]->menu());
    CSearchHit hit;
    hit.subject = "s";
    av->At("Gamma").hits.push_back(hit);
    Select(Node(kTreeAVSearch, "Gamma"));
    EXPECT_EQ(listMenu(), popups[5]->menu());
    EXPECT_EQ(PopupShownBy(bar,
                           [&] {
                               // A right-button press and release on the article view opens the
                               // Article pop-up too.
                               QTest::mousePress(frame->ArticleView()->viewport(), Qt::RightButton);
                               QTest::mouseRelease(frame->ArticleView()->viewport(), Qt::RightButton);
                           }),
              popups[5]->menu());
}

} // namespace
