// The newsgroup selection dialog offscreen: the filter and its timer, the two headers, Add,
// Delete and the double clicks, the question past 20 groups, Enter in the filter edit, and Update
// List against a scripted server (the automatic update, a failed and an empty listing keeping the
// list shown, Cancel while the list arrives).
#include "tests/ui/dialogs/GroupSelectFixture.h"

#include "tests/search/FakeNntpServer.h"

#include "platform/Help.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const std::vector<std::string> kNames = {"comp.lang.c", "comp.lang.c++", "alt.Comp.misc", "rec.arts.sf",
                                         "sci.lang",    "comp.os.linux", "alt.binaries"};

const char* const kUpdateNote =
    "Getting the list of available newsgroups from the server may take a few minutes\r\nif there are a "
    "large number of groups or you have a slow connection to the server.";
const char* const kFailedHint =
    "\r\nMake sure you are online and have a network connection to the news server.";

std::string Blanks28()
{
    return std::string(28, ' ');
}

// The greeting and the listing up to LIST, as the fetcher's client sends them.
std::vector<std::string> UpToList()
{
    return {"> 200 fake", "< MODE READER", "> 200 reader", "< LIST"};
}

// Records the help topics asked for while it lives.
class HelpRecorder : public qs::IHelpService
{
public:
    HelpRecorder() { qs::SetHelpService(this); }
    ~HelpRecorder() override { qs::SetHelpService(nullptr); }
    void ShowTopic(const std::string& key) override { topics.push_back(key); }
    std::vector<std::string> topics;
};

class GroupSelect : public GroupSelectFixture
{
protected:
    QLineEdit* Filter() const { return page->findChild<QLineEdit*>(QStringLiteral("filter")); }
    QPushButton* Button(const char* name) const
    {
        return page->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QPushButton* Ok() const { return dialog->Button("ok"); }
};

TEST_F(GroupSelect, FilterKeepsTheNamesHoldingEveryWordIgnoringCase)
{
    WriteList(kNames);
    Show();
    EXPECT_EQ(Rows(page->AvailableView()),
              (std::vector<std::string>{"alt.binaries", "alt.Comp.misc", "comp.lang.c", "comp.lang.c++",
                                        "comp.os.linux", "rec.arts.sf", "sci.lang"}));
    struct Row
    {
        const char* filter;
        std::vector<std::string> shown;
    } rows[] = {
        {"comp", {"alt.Comp.misc", "comp.lang.c", "comp.lang.c++", "comp.os.linux"}},
        {"COMP", {"alt.Comp.misc", "comp.lang.c", "comp.lang.c++", "comp.os.linux"}},
        {"lang comp", {"comp.lang.c", "comp.lang.c++"}},
        {"  lang   c++ ", {"comp.lang.c++"}},
        {"lang nothing", {}},
        {"   ",
         {"alt.binaries", "alt.Comp.misc", "comp.lang.c", "comp.lang.c++", "comp.os.linux", "rec.arts.sf",
          "sci.lang"}},
        {"",
         {"alt.binaries", "alt.Comp.misc", "comp.lang.c", "comp.lang.c++", "comp.os.linux", "rec.arts.sf",
          "sci.lang"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.filter);
        Filter()->setText(QString::fromLatin1(row.filter));
        page->RunFilter(); // what the timer runs
        EXPECT_EQ(Rows(page->AvailableView()), row.shown);
        EXPECT_EQ(Header(page->AvailableView()),
                  "Available Newsgroups (" + std::to_string(row.shown.size()) + " groups)");
    }
}

TEST_F(GroupSelect, TheFilterRunsOnce1500MsAfterTheLastKey)
{
    WriteList(kNames);
    Show();
    QTest::keyClicks(Filter(), "lin");
    EXPECT_TRUE(page->IsFilterPending());
    QTest::qWait(1000);
    // The clock starts before the key: a busy machine can only make the wait look longer. A wait
    // that the key did not restart ends some 500 ms after it.
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    QTest::keyClicks(Filter(), "ux"); // restarts the wait
    EXPECT_TRUE(page->IsFilterPending());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page->IsFilterPending(); }, 20000));
    // A coarse timer, as Qt's are by default, may end up to 5 % early.
    EXPECT_GE(sinceLastKey.elapsed(), CNNTPGroupSelectDialog::kFilterDelayMs * 95 / 100);
    EXPECT_EQ(Rows(page->AvailableView()), std::vector<std::string>{"comp.os.linux"});
}

TEST_F(GroupSelect, HeadersCountTheNamesShownAndFitTheirText)
{
    WriteList({"a.one", "a.two", "a.three", "a.four", "a.five"});
    Show({"x.selected", "a.two"});
    EXPECT_EQ(Header(page->AvailableView()), "Available Newsgroups (5 groups)");
    EXPECT_EQ(Header(page->SelectedView()), "Selected Newsgroups (2 groups)");
    // The heading is shown and read without the 28 blanks that widen its column.
    QHeaderView* header = page->AvailableView()->header();
    const int text = header->fontMetrics().horizontalAdvance(
        QString::fromStdString(Header(page->AvailableView()) + Blanks28()));
    EXPECT_GE(header->sectionSize(0), text + 15);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page->AvailableView());
    EXPECT_EQ(list->text(QAccessible::Name), "Available Newsgroups");
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Available Newsgroups (5 groups)");
    // The selection as the search had it; its names marked in the available list.
    EXPECT_EQ(Rows(page->SelectedView()), (std::vector<std::string>{"a.two", "x.selected"}));
    EXPECT_EQ(Marked(page->SelectedView()), Rows(page->SelectedView()));
    EXPECT_EQ(Marked(page->AvailableView()), std::vector<std::string>{"a.two"});
}

TEST_F(GroupSelect, AddAppendsThePickedGroupsOnceAndDeleteTakesThemOut)
{
    WriteList(kNames);
    Show({"sci.lang", "gone.group"});
    // The already selected one is skipped; the others come in the order shown.
    Pick(page->AvailableView(), {"sci.lang", "comp.os.linux", "alt.binaries"});
    Button("add")->click();
    EXPECT_EQ(page->Selection(),
              (std::vector<std::string>{"sci.lang", "gone.group", "alt.binaries", "comp.os.linux"}));
    EXPECT_EQ(Rows(page->SelectedView()),
              (std::vector<std::string>{"alt.binaries", "comp.os.linux", "gone.group", "sci.lang"}));
    EXPECT_EQ(Header(page->SelectedView()), "Selected Newsgroups (4 groups)");
    EXPECT_EQ(Marked(page->AvailableView()),
              (std::vector<std::string>{"alt.binaries", "comp.os.linux", "sci.lang"}));
    // Adding them again changes nothing.
    Button("add")->click();
    EXPECT_EQ(page->Selection().size(), 4u);

    // Delete: a group not in the available list only leaves the selection.
    Pick(page->SelectedView(), {"gone.group", "comp.os.linux"});
    Button("delete")->click();
    EXPECT_EQ(page->Selection(), (std::vector<std::string>{"sci.lang", "alt.binaries"}));
    EXPECT_EQ(Marked(page->AvailableView()), (std::vector<std::string>{"alt.binaries", "sci.lang"}));
    EXPECT_EQ(Header(page->SelectedView()), "Selected Newsgroups (2 groups)");

    // OK hands the new selection back.
    Ok()->click();
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    EXPECT_EQ(request.groups, (std::vector<std::string>{"sci.lang", "alt.binaries"}));
}

TEST_F(GroupSelect, DoubleClicksToggleInTheAvailableListAndDeleteInTheSelected)
{
    WriteList(kNames);
    Show();
    DoubleClick(page->AvailableView(), "rec.arts.sf");
    EXPECT_EQ(page->Selection(), std::vector<std::string>{"rec.arts.sf"});
    EXPECT_EQ(Marked(page->AvailableView()), std::vector<std::string>{"rec.arts.sf"});
    DoubleClick(page->AvailableView(), "rec.arts.sf");
    EXPECT_TRUE(page->Selection().empty());
    EXPECT_TRUE(Marked(page->AvailableView()).empty());

    DoubleClick(page->AvailableView(), "sci.lang");
    DoubleClick(page->AvailableView(), "alt.binaries");
    DoubleClick(page->SelectedView(), "sci.lang");
    EXPECT_EQ(page->Selection(), std::vector<std::string>{"alt.binaries"});
    EXPECT_EQ(Rows(page->SelectedView()), std::vector<std::string>{"alt.binaries"});

    // Cancel leaves the search's selection as it was.
    dialog->Button("cancel")->click();
    EXPECT_EQ(dialog->Result(), DialogResult::Cancel);
    EXPECT_TRUE(request.groups.empty());
}

TEST_F(GroupSelect, MoreThanTwentyGroupsAskBeforeOk)
{
    WriteList(kNames);
    std::vector<std::string> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.push_back("group." + std::to_string(i));
    Show(twenty);
    Ok()->click();
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    EXPECT_TRUE(prompts.Texts().empty());

    std::vector<std::string> many = twenty;
    many.push_back("group.21");
    Show(many);
    prompts.Answer(qs::PromptAnswer::No);
    Ok()->click();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(prompts.Shown().size(), 1u);
    EXPECT_EQ(prompts.Shown()[0].text,
              "Are you sure you want to search this many newsgroups?\r\nYour search will be "
              "faster if you can refine your newsgroup selection");
    EXPECT_EQ(prompts.Shown()[0].buttons, qs::PromptButtons::YesNo);
    EXPECT_EQ(prompts.Shown()[0].icon, qs::PromptIcon::Exclamation);
    prompts.Answer(qs::PromptAnswer::Yes);
    Ok()->click();
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    EXPECT_EQ(request.groups.size(), 21u);
}

TEST_F(GroupSelect, EnterInTheFilterEditKeepsTheDialogOpen)
{
    WriteList(kNames);
    Show();
    dialog->activateWindow();
    Filter()->setFocus();
    QTest::keyClick(Filter(), Qt::Key_Return);
    QTest::keyClick(Filter(), Qt::Key_Enter);
    EXPECT_TRUE(dialog->isVisible());
    // Elsewhere Enter is the dialog's OK.
    page->AvailableView()->setFocus();
    QTest::keyClick(page->AvailableView(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
}

TEST_F(GroupSelect, NoCachedListStartsTheUpdateAtOnce)
{
    FakeNntpServer fake;
    std::vector<std::string> script = UpToList();
    script.insert(script.end(),
                  {"sleep 300", "> 215 list", "> sci.lang 2 1 y", "> comp.lang.c 9 1 y", "> .", "< QUIT"});
    ASSERT_TRUE(fake.Start(script));
    Show({"comp.lang.c", "gone.group"});
    // The selection shows at once; the list is on its way and only Cancel and Help work.
    EXPECT_EQ(Rows(page->SelectedView()), (std::vector<std::string>{"comp.lang.c", "gone.group"}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return page->IsFetching(); }, 5000));
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{kUpdateNote});
    EXPECT_EQ(Rows(page->AvailableView()), std::vector<std::string>{"Getting Newsgroups..."});
    EXPECT_EQ(Header(page->AvailableView()), "Available Newsgroups (0 groups)");
    for (const char* name : {"filter", "add", "delete", "update"})
        EXPECT_FALSE(page->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_FALSE(Ok()->isEnabled());
    EXPECT_TRUE(dialog->Button("cancel")->isEnabled());

    ASSERT_TRUE(WaitFetched());
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(Rows(page->AvailableView()), (std::vector<std::string>{"comp.lang.c", "sci.lang"}));
    EXPECT_EQ(Marked(page->AvailableView()), std::vector<std::string>{"comp.lang.c"});
    EXPECT_TRUE(Ok()->isEnabled());
    EXPECT_TRUE(Filter()->isEnabled());
    EXPECT_EQ(prompts.Texts().size(), 1u); // no further message
    std::ifstream file(ListFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "sci.lang\r\ncomp.lang.c\r\n");
}

TEST_F(GroupSelect, AFailedOrEmptyListingKeepsTheListShown)
{
    struct Row
    {
        std::vector<std::string> reply;
        std::string message;
    } rows[] = {
        {{"> 503 program fault", "< QUIT"},
         // The client's text after its greeting, as the fetcher reports it.
         "Unable to get newsgroups list from news server: NNTP server ready: 200 fakeFailed to get group "
         "list 503 program fault" +
             std::string(kFailedHint)},
        // A listing that worked and named nothing is no failure with an empty reason.
        {{"> 215 list", "> .", "< QUIT"}, "The news server listed no newsgroups; the list shown is kept."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        WriteList(kNames);
        Show({"sci.lang"});
        Filter()->setText("lang");
        page->RunFilter();
        prompts.Clear();
        FakeNntpServer fake;
        std::vector<std::string> script = UpToList();
        script.insert(script.end(), row.reply.begin(), row.reply.end());
        ASSERT_TRUE(fake.Start(script));
        Button("update")->click();
        ASSERT_TRUE(WaitFetched());
        EXPECT_EQ(fake.Finish(), "");
        EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{kUpdateNote, row.message}));
        // The filter runs again on the list the dialog had.
        EXPECT_EQ(Rows(page->AvailableView()),
                  (std::vector<std::string>{"comp.lang.c", "comp.lang.c++", "sci.lang"}));
        EXPECT_EQ(Marked(page->AvailableView()), std::vector<std::string>{"sci.lang"});
        EXPECT_TRUE(Filter()->hasFocus() || !dialog->isActiveWindow());
    }
}

TEST_F(GroupSelect, CancelWhileTheListArrivesEndsAtOnceAndNothingReportsLater)
{
    WriteList(kNames);
    FakeNntpServer fake;
    std::vector<std::string> script = UpToList();
    // The listing stalls: only the abort ends it.
    script.insert(script.end(), {"> 215 list", "> sci.lang 2 1 y", "say listing", "hold end"});
    ASSERT_TRUE(fake.Start(script));
    Show({"sci.lang"});
    Button("update")->click();
    ASSERT_TRUE(page->IsFetching());
    ASSERT_TRUE(fake.WaitPrinted("listing")); // the list's first lines are on the wire
    QElapsedTimer clock;
    clock.start();
    dialog->Button("cancel")->click();
    dialog.reset(); // the dialog goes: its fetcher is aborted and joined
    page = nullptr;
    EXPECT_LT(clock.elapsed(), 2000);
    QTest::qWait(500);
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{kUpdateNote});
    EXPECT_EQ(request.groups, std::vector<std::string>{"sci.lang"});
    // The file keeps the list it had.
    std::ifstream file(ListFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}).find("comp.lang.c++\r\n") !=
                  std::string::npos,
              true);
    EXPECT_TRUE(services.Logged(3, server + ": Get Groups"));
    for (const auto& e : services.Events())
        EXPECT_EQ(e.text.find("Get Groups failed"), std::string::npos) << e.text;
    fake.Release("end");
    fake.Finish(10000);
}

TEST_F(GroupSelect, StartsInTheFilterAndTabsThroughListsAndButtons)
{
    HelpRecorder help;
    WriteList(kNames);
    Show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), 10000)); // a hang guard only
    EXPECT_EQ(dialog->windowTitle(), "Select Newsgroups to Search");
    std::vector<std::string> labels;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            labels.push_back(label->text().toStdString());
    EXPECT_EQ(labels, std::vector<std::string>{"List newsgroups which contain:"});
    EXPECT_TRUE(QTest::qWaitFor([this] { return Filter()->hasFocus(); }, 10000));
    std::vector<std::string> cycle;
    QWidget* w = dialog->focusWidget();
    for (int i = 0; i < 12 && w; ++i) {
        cycle.push_back(w->objectName().toStdString());
        QTest::keyClick(w, Qt::Key_Tab);
        w = dialog->focusWidget();
        if (w == Filter())
            break;
    }
    EXPECT_EQ(cycle, (std::vector<std::string>{"filter", "available", "add", "selected", "delete", "update",
                                               "ok", "cancel", "help"}));
    EXPECT_EQ(Button("add")->text(), "Add");
    EXPECT_EQ(Button("delete")->text(), "Delete");
    EXPECT_EQ(Button("update")->text(), "Update List");
    EXPECT_TRUE(Ok()->isDefault());
    // Both lists keep their own order: a click on a header sorts nothing.
    for (CUniformRowView* view : {page->AvailableView(), page->SelectedView()})
        EXPECT_FALSE(view->header()->sectionsClickable());
    dialog->Button("help")->click();
    EXPECT_EQ(help.topics, std::vector<std::string>{"Selecting Newsgroups to Search"});
    EXPECT_EQ(qs::HelpPageName(help.topics.back()), "selecting-newsgroups-to-search");
}

} // namespace
