// The news-server search sheets as the set runs them: the real pages, shown offscreen and filled
// by name, on a real set in a private home; the news server dialog and the newsgroup selection
// play their part through the scripted dialog runner.
#include "tests/ThreadBlocked.h"
#include "ui/FormDriver.h"
#include "ui/UiTestSupport.h"

#include "platform/Help.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/FakeNNTPUi.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/sets/SearchPageRules.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/HelpWindow.h"
#include "ui/sheets/NNTPNewsSearchQueryPage.h"
#include "ui/sheets/NNTPNewsSearchSheets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Groups = std::vector<std::string>;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class NNTPSearchPagesTest : public ::testing::Test
{
protected:
    NNTPSearchPagesTest() : store(home.Dir() + "settings.db"), services(home.Dir())
    {
        EnsureApp();
        for (const char* server : {"alpha.test", "beta.test"})
            store.SetValue(std::string("NNTPNews\\Servers\\") + server, "ServerUsername",
                           {qs::RegType::String, ""});
        set =
            std::make_unique<CNNTPNewsSearchSet>(store, [this](CNNTPNewsSearchSet&, CNNTPNewsSearchDef& def) {
                auto engine = std::make_unique<FakeNNTPEngine>(def);
                engines[def.name] = engine.get();
                return engine;
            });
    }

    using Play = std::function<void(CFormSheet&, FormDriver&)>;

    // The next sheet the set asks for is built for real, shown offscreen and played by `play`,
    // which ends it (OK, Cancel); one left open fails and is cancelled.
    void NextSheet(Play play)
    {
        runner.Then([this, play](NNTPSearchSheetRequest& request) {
            sheetDef = request.definition;
            std::unique_ptr<CFormSheet> sheet = MakeNNTPSearchSheet(
                request, [this](const std::string& name) { addedToTree.push_back(name); });
            if (!sheet)
                return DialogResult::Cancel;
            sheet->Start();
            FormDriver form(sheet.get());
            play(*sheet, form);
            if (sheet->isVisible()) {
                ADD_FAILURE() << "the sheet was left open";
                sheet->End(DialogResult::Cancel);
            }
            return sheet->Result();
        });
    }
    // The newsgroup selection ends with OK and these groups (it records what it was given).
    void NextGroupPick(Groups groups, DialogResult result = DialogResult::Ok)
    {
        runner.Then([this, groups, result](GroupSelectRequest& request) {
            pickedOn.push_back(request.server);
            givenGroups.push_back(request.groups);
            if (result == DialogResult::Ok)
                request.groups = groups;
            return result;
        });
    }

    // A complete query page for a new search on the first server.
    void FillNewSearch(FormDriver& form, const QString& name,
                       Groups groups = {"quill.test", "quill.test.other"})
    {
        form.Fill("SearchName", name);
        NextGroupPick(std::move(groups));
        form.Click("SelectNewsgroups");
        form.Fill("SearchSubjectInclude", "table");
    }

    // A stored search on alpha.test with markers in its group file.
    void StoreSearch(const std::string& name, uint32_t hitCount = 0)
    {
        NextSheet([&](CFormSheet&, FormDriver& form) {
            FillNewSearch(form, QString::fromStdString(name));
            form.Click("ok");
        });
        std::string made;
        ASSERT_TRUE(set->CreateSearch(made));
        CNNTPNewsSearchDef* def = set->FindSearch(made);
        def->groups.DeleteAll();
        def->groups.Add("quill.test", "17");
        def->groups.Add("quill.test.other", "9");
        def->hitCount = hitCount;
        ASSERT_TRUE(set->SaveSearch(def));
    }

    std::string GroupFile(const std::string& name)
    {
        return ReadFile(home.Dir() + set->FindSearch(name)->historyBase + ".groups");
    }

    TempHome home;
    qs::SettingsStore store;
    FakeCoreServices services;
    FakeCoreServices::Registration registration{&services};
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
    ScriptedDialogRunner runner;
    ScopedDialogRunner runnerScope{&runner};
    std::unique_ptr<CNNTPNewsSearchSet> set;
    CNNTPNewsSearchDef* sheetDef = nullptr; // the definition of the sheet being played
    std::map<std::string, FakeNNTPEngine*> engines;
    std::vector<std::string> addedToTree, pickedOn;
    std::vector<Groups> givenGroups;
};

TEST_F(NNTPSearchPagesTest, CreateStoresWhatThePagesShow)
{
    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        EXPECT_EQ(sheet.windowTitle(), "Create a Search");
        ASSERT_EQ(sheet.PageCount(), 3);
        EXPECT_EQ(sheet.Page(0)->Title(), "News Server Query");
        EXPECT_EQ(sheet.Page(1)->Title(), "AutoSearch");
        EXPECT_EQ(sheet.Page(2)->Title(), "Search History");
        EXPECT_TRUE(FormDriver::UnnamedFields(sheet.Page(0)).empty());
        // The servers sorted, the first one shown, nothing picked yet.
        auto* servers = form.Find<QComboBox>("SearchServer");
        ASSERT_EQ(servers->count(), 2);
        EXPECT_EQ(servers->itemText(0), "alpha.test");
        EXPECT_EQ(form.Text("SearchServer"), "alpha.test");
        EXPECT_EQ(form.Find<QComboBox>("SearchGroups")->count(), 0);

        form.Fill("SearchName", "Tables");
        form.Fill("SearchDescription", "round ones");
        form.Choose("SearchServer", "beta.test");
        NextGroupPick({"quill.test.other", "quill.test"});
        form.Click("SelectNewsgroups");
        // Shown sorted, the first one selected.
        EXPECT_EQ(form.Text("SearchGroups"), "quill.test");
        form.Fill("SearchSubjectInclude", "table round");
        form.Check("SearchSubjectIncludeAny1");
        form.Check("SearchSubjectIncludeNoCase", false);
        form.Fill("SearchFromInclude", "quill");
        // Each page's help.
        const char* headings[] = {"Setting Search Properties: News Server", "Enabling AutoSearch",
                                  "What is Search History and how do I change it?"};
        CHelpWindow help;
        qs::SetHelpService(&help);
        for (int i = 0; i < 3; ++i) {
            if (!sheet.SetActivePage(i)) {
                ADD_FAILURE() << "page " << i << " refused";
                break;
            }
            sheet.Button("help")->click();
            EXPECT_TRUE(help.PageText().startsWith(QString::fromUtf8(headings[i])))
                << help.PageText().toStdString();
        }
        qs::SetHelpService(nullptr);
        ASSERT_TRUE(sheet.SetActivePage(0));
        form.Click("ok");
    });
    std::string made;
    ASSERT_TRUE(set->CreateSearch(made));
    EXPECT_EQ(made, "Tables");
    EXPECT_EQ(pickedOn, Groups{"beta.test"});
    const CNNTPNewsSearchDef& def = *set->FindSearch("Tables");
    EXPECT_EQ(def.ServerName(), "beta.test");
    EXPECT_EQ(def.description, "round ones");
    // The order they were picked in, every marker empty.
    EXPECT_EQ(FormatSearchGroupFile(def.groups), "quill.test.other\t\r\nquill.test\t\r\n");
    EXPECT_EQ(def.subjectWords, "table round");
    EXPECT_TRUE(def.subjectAny);
    EXPECT_FALSE(def.subjectNoCase);
    EXPECT_EQ(def.fromWords, "quill");
    EXPECT_FALSE(def.fromAny);
    EXPECT_TRUE(def.fromNoCase);
    EXPECT_TRUE(fs::exists(home.Dir() + def.historyBase + ".hst"));
    EXPECT_TRUE(prompts.Texts().empty());
}

// Each leave of the query page refuses what is missing, in the page's order, and keeps the page.
TEST_F(NNTPSearchPagesTest, QueryPageRefusesWhatIsMissingInOrder)
{
    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        auto leave = [&] {
            prompts.Clear();
            form.Click("ok");
            EXPECT_TRUE(sheet.isVisible());
            return prompts.Texts().empty() ? std::string("<accepted>") : prompts.Texts().back();
        };
        EXPECT_EQ(leave(), "You must provide a name for this search");
        EXPECT_EQ(sheet.focusWidget(), form.Find("SearchName"));
        form.Fill("SearchName", "Tables");
        EXPECT_EQ(leave(), "You must select newsgroups to search.");
        NextGroupPick({"quill.test"});
        form.Click("SelectNewsgroups");
        EXPECT_EQ(leave(), "You must enter Subject: or From: keywords to find");
        form.Fill("SearchFromInclude", "quill");
        // The server went away meanwhile.
        ASSERT_TRUE(set->TryDeleteServer("alpha.test"));
        EXPECT_EQ(leave(), "Unable to find NNTP server");
        form.Click("cancel");
    });
    std::string made;
    EXPECT_FALSE(set->CreateSearch(made));
    EXPECT_EQ(set->GetSearchCount(), 0);
}

TEST_F(NNTPSearchPagesTest, WithoutServersTheQueryPageSendsTheUserToAddOne)
{
    ASSERT_TRUE(set->TryDeleteServer("alpha.test"));
    ASSERT_TRUE(set->TryDeleteServer("beta.test"));
    NextSheet([&](CFormSheet&, FormDriver& form) {
        EXPECT_EQ(form.Find<QComboBox>("SearchServer")->currentIndex(), -1);
        form.Click("SelectNewsgroups");
        form.Fill("SearchName", "Tables");
        form.Fill("SearchFromInclude", "quill");
        form.Click("ok");
        form.Click("cancel");
    });
    std::string made;
    EXPECT_FALSE(set->CreateSearch(made));
    EXPECT_TRUE(pickedOn.empty()); // no selection without a server
    const std::vector<std::string> expected = {
        "You must select a news server to search.\r\nUse \"Add News Server\" to add a news server.",
        "You must select a news server.\r\nUse \"Add News Server\" to add a news server.",
    };
    EXPECT_EQ(prompts.Texts(), expected);
}

// The name rule of a new search: at most 127 characters, not blanks only, no "\" or control
// character, "/" allowed; refused as a duplicate only when equal to a stored name exactly.
TEST_F(NNTPSearchPagesTest, NameRuleOfANewSearch)
{
    StoreSearch("Tables");
    const std::string longName(200, 'n');
    struct Case
    {
        std::string typed;
        std::string made; // "" when refused
        std::string refusal;
    } cases[] = {
        {"   ", "", "You must provide a name for this search"},
        {"a\\b", "", "A search name cannot contain \"\\\" or control characters"},
        {"a\x01"
         "b",
         "", "A search name cannot contain \"\\\" or control characters"},
        {"Tables", "", "Search: Tables already exists. You must provide a unique name for this search"},
        {"tables", "tables", ""},
        {"comp/lang", "comp/lang", ""},
        {longName, longName.substr(0, 127), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts.Clear();
        NextSheet([&](CFormSheet& sheet, FormDriver& form) {
            FillNewSearch(form, "placeholder");
            form.Find<QLineEdit>("SearchName")->setText(QString::fromStdString(c.typed));
            form.Click("ok");
            if (sheet.isVisible())
                form.Click("cancel");
        });
        std::string made;
        EXPECT_EQ(set->CreateSearch(made), !c.made.empty());
        EXPECT_EQ(made, c.made);
        if (c.refusal.empty())
            EXPECT_TRUE(prompts.Texts().empty());
        else
            EXPECT_EQ(prompts.Texts(), std::vector<std::string>{c.refusal});
    }
}

// Leaving the query page with the same groups (in any order) keeps each group's last article
// searched; adding or removing one, or a change of server, starts them all afresh.
TEST_F(NNTPSearchPagesTest, MarkersKeptWhenTheGroupsStayAndClearedWhenTheyChange)
{
    StoreSearch("Tables");
    const std::string marked = "quill.test\t17\r\nquill.test.other\t9\r\n";
    struct Case
    {
        const char* what;
        std::function<void(FormDriver&)> edit;
        std::string file;
    } cases[] = {
        {"unchanged", [](FormDriver&) {}, marked},
        {"the same names picked again in another order",
         [&](FormDriver& form) {
             NextGroupPick({"quill.test.other", "quill.test"});
             form.Click("SelectNewsgroups");
         },
         marked},
        {"another server and back: the stored groups return",
         [&](FormDriver& form) {
             form.Choose("SearchServer", "beta.test");
             EXPECT_EQ(form.Find<QComboBox>("SearchGroups")->count(), 0);
             form.Choose("SearchServer", "alpha.test");
             EXPECT_EQ(form.Find<QComboBox>("SearchGroups")->count(), 2);
         },
         marked},
        {"a group added",
         [&](FormDriver& form) {
             NextGroupPick({"quill.test", "quill.test.other", "quill.bench"});
             form.Click("SelectNewsgroups");
         },
         "quill.test\t\r\nquill.test.other\t\r\nquill.bench\t\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the marked groups.
        CNNTPNewsSearchDef* def = set->FindSearch("Tables");
        def->groups.DeleteAll();
        def->groups.Add("quill.test", "17");
        def->groups.Add("quill.test.other", "9");
        ASSERT_TRUE(set->SaveSearch(def));
        NextSheet([&](CFormSheet& sheet, FormDriver& form) {
            EXPECT_EQ(sheet.windowTitle(), "Search Properties");
            c.edit(form);
            form.Click("ok");
        });
        EXPECT_TRUE(set->TryEditSearchProperties("Tables"));
        EXPECT_EQ(GroupFile("Tables"), c.file);
    }

    // The same names on another server: the entries stay on the page, the markers go with the
    // server.
    NextSheet([&](CFormSheet&, FormDriver& form) {
        form.Choose("SearchServer", "beta.test");
        NextGroupPick({"quill.test", "quill.test.other"});
        form.Click("SelectNewsgroups");
        EXPECT_EQ(givenGroups.back(), Groups{}); // the other server starts with none picked
        form.Click("ok");
    });
    CNNTPNewsSearchDef* def = set->FindSearch("Tables");
    def->groups.DeleteAll();
    def->groups.Add("quill.test", "17");
    def->groups.Add("quill.test.other", "9");
    ASSERT_TRUE(set->SaveSearch(def));
    EXPECT_TRUE(set->TryEditSearchProperties("Tables"));
    EXPECT_EQ(set->FindSearch("Tables")->ServerName(), "beta.test");
    EXPECT_EQ(GroupFile("Tables"), "quill.test\t\r\nquill.test.other\t\r\n");
}

TEST_F(NNTPSearchPagesTest, AStoredSearchKeepsItsNameAndFocusesItsGroups)
{
    StoreSearch("Tables");
    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        EXPECT_TRUE(form.Find<QLineEdit>("SearchName")->isReadOnly());
        EXPECT_EQ(form.Text("SearchServer"), "alpha.test");
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.focusWidget() == form.Find("SearchGroups"); }, 10000));
        // Back on the page after another one: the focus goes there again.
        sheet.SetActivePage(2);
        form.Find("SearchName")->setFocus();
        sheet.SetActivePage(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.focusWidget() == form.Find("SearchGroups"); }, 10000));
        form.Click("ok");
    });
    EXPECT_TRUE(set->TryEditSearchProperties("Tables"));
    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front(); // no name test of its own name
}

// Add News Server while creating shows the new server as the search's: the groups picked on the
// server shown before are dropped. Editing a stored search only adds it to the box.
TEST_F(NNTPSearchPagesTest, AddNewsServerIsAChangeOfServerWhileCreating)
{
    StoreSearch("Tables");
    runner.Always([](ServerDialogRequest& request) {
        request.server->name = "gamma.test";
        request.server->username = "quill";
        request.server->password = "sweep-secret";
        return DialogResult::Ok;
    });
    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        FillNewSearch(form, "New one");
        form.Click("AddNewsServer");
        EXPECT_EQ(form.Text("SearchServer"), "gamma.test");
        EXPECT_EQ(form.Find<QComboBox>("SearchGroups")->count(), 0);
        form.Click("ok");
        EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"You must select newsgroups to search."});
        NextGroupPick({"quill.test"});
        form.Click("SelectNewsgroups");
        EXPECT_EQ(pickedOn.back(), "gamma.test");
        EXPECT_EQ(givenGroups.back(), Groups{});
        // No widget of the sheet shows the password.
        for (QLineEdit* edit : sheet.findChildren<QLineEdit*>())
            EXPECT_FALSE(edit->text().contains("sweep-secret"));
        form.Click("ok");
    });
    std::string made;
    ASSERT_TRUE(set->CreateSearch(made));
    EXPECT_EQ(set->FindSearch("New one")->ServerName(), "gamma.test");
    EXPECT_EQ(addedToTree, std::vector<std::string>{"gamma.test"});

    runner.Always([](ServerDialogRequest& request) {
        request.server->name = "delta.test";
        return DialogResult::Ok;
    });
    NextSheet([&](CFormSheet&, FormDriver& form) {
        form.Click("AddNewsServer");
        EXPECT_EQ(form.Text("SearchServer"), "alpha.test");
        EXPECT_GE(form.Find<QComboBox>("SearchServer")->findText("delta.test"), 0);
        EXPECT_EQ(form.Find<QComboBox>("SearchGroups")->count(), 2);
        form.Click("ok");
    });
    EXPECT_TRUE(set->TryEditSearchProperties("Tables"));
    EXPECT_EQ(GroupFile("Tables"), "quill.test\t17\r\nquill.test.other\t9\r\n");

    // The password was neither logged nor stored in the clear.
    for (const FakeCoreServices::Event& e : services.Events())
        EXPECT_EQ(e.text.find("sweep-secret"), std::string::npos) << e.text;
    EXPECT_EQ(ReadFile(home.Dir() + "settings.db").find("sweep-secret"), std::string::npos);
}

// The groups belong to the server they were picked on: picking that server in the box again keeps
// them, and a cancelled selection changes nothing.
TEST_F(NNTPSearchPagesTest, PickedGroupsBelongToTheServerTheyWerePickedOn)
{
    NextSheet([&](CFormSheet&, FormDriver& form) {
        FillNewSearch(form, "Tables", {"quill.test"});
        auto* servers = form.Find<QComboBox>("SearchServer");
        emit servers->activated(servers->currentIndex()); // the user picks the shown server again
        EXPECT_EQ(form.Text("SearchGroups"), "quill.test");
        NextGroupPick({"quill.bench"}, DialogResult::Cancel);
        form.Click("SelectNewsgroups");
        EXPECT_EQ(givenGroups.back(), Groups{"quill.test"});
        EXPECT_EQ(form.Text("SearchGroups"), "quill.test");
        form.Click("ok");
    });
    std::string made;
    ASSERT_TRUE(set->CreateSearch(made));
    EXPECT_EQ(FormatSearchGroupFile(set->FindSearch("Tables")->groups), "quill.test\t\r\n");
}

// A run's merge renames the history files under the engine's file lock; the query page's check
// of the history waits for it rather than taking a history that is only being moved for lost.
TEST_F(NNTPSearchPagesTest, TheHistoryCheckWaitsForARunningMerge)
{
    StoreSearch("Tables", 5);
    ASSERT_TRUE(set->StartSearch("Tables"));
    FakeNNTPEngine* engine = engines.at("Tables");
    const std::string hst = home.Dir() + set->FindSearch("Tables")->historyBase + ".hst";
    std::ofstream(hst, std::ios::binary) << "merged\r\n";
    NextSheet([&](CFormSheet&, FormDriver& form) {
        std::promise<void> holding;
        std::atomic<bool> checking{false}, checked{false};
        const pid_t ui = static_cast<pid_t>(::gettid());
        std::thread merge([&] {
            std::lock_guard lock(engine->fileLock);
            fs::rename(hst, hst + ".moving");
            holding.set_value();
            // Held until the check waits for the lock, or went by it.
            while (!checked.load() && !(checking.load() && qs_test::BlockingCallOf(ui) == SYS_futex))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fs::rename(hst + ".moving", hst);
        });
        holding.get_future().wait();
        checking = true;
        form.Click("ok");
        checked = true;
        merge.join();
    });
    EXPECT_TRUE(set->TryEditSearchProperties("Tables"));
    EXPECT_EQ(ReadFile(hst), "merged\r\n");
    EXPECT_EQ(set->FindSearch("Tables")->hitCount, 5u);
}

// The query page makes the history files of a new search when it is left; a Create sheet
// cancelled afterwards takes them away again. A cancelled Properties sheet leaves the stored
// search's files alone.
TEST_F(NNTPSearchPagesTest, ACancelledCreateRemovesTheHistoryFilesItsPageMade)
{
    const std::string folder = home.Dir() + "Cache/NNTPNews";
    auto histories = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            n += entry.path().extension() == ".hst";
        return n;
    };
    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        FillNewSearch(form, "Tables");
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(histories(), 1);
        form.Click("cancel");
    });
    std::string made;
    EXPECT_FALSE(set->CreateSearch(made));
    EXPECT_EQ(histories(), 0);

    StoreSearch("Tables");
    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        form.Click("cancel");
    });
    EXPECT_FALSE(set->TryEditSearchProperties("Tables"));
    EXPECT_EQ(histories(), 1);
    EXPECT_TRUE(fs::exists(home.Dir() + set->FindSearch("Tables")->historyBase + ".groups"));
}

TEST_F(NNTPSearchPagesTest, HistoryPageBoundsTheHitsKept)
{
    struct Case
    {
        const char* typed;
        bool accepted;
    } cases[] = {{"", false}, {"0", false}, {"2147483648", false}, {"2147483647", true}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts.Clear();
        NextSheet([&](CFormSheet& sheet, FormDriver& form) {
            FillNewSearch(form, "Tables");
            ASSERT_TRUE(sheet.SetActivePage(2));
            form.Fill("SearchMaxHits", c.typed);
            form.Click("ok");
            if (sheet.isVisible())
                form.Click("cancel");
        });
        std::string made;
        EXPECT_EQ(set->CreateSearch(made), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::to_string(set->FindSearch("Tables")->maxHits), c.typed);
            ASSERT_TRUE(set->TryDeleteSearch("Tables"));
        } else {
            ASSERT_EQ(prompts.Texts().size(), 1u);
            if (c.typed[0] != '2') {
                EXPECT_EQ(prompts.Texts()[0], "Max number of hits to remember must be greater than 0");
            }
        }
    }
}

// Clear History Now clears the stored search at once and the sheet's hit count; on a search not
// stored yet only the sheet's count.
TEST_F(NNTPSearchPagesTest, ClearHistoryNowActsOnTheStoredSearchAtOnce)
{
    StoreSearch("Tables", 5);
    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        ASSERT_TRUE(sheet.SetActivePage(2));
        prompts.Answer(qs::PromptAnswer::No);
        form.Click("ClearHistoryNow");
        prompts.Answer(qs::PromptAnswer::Yes);
        form.Click("ClearHistoryNow");
        ASSERT_TRUE(engines.count("Tables"));
        EXPECT_EQ(engines.at("Tables")->clears, 1);
        EXPECT_EQ(sheetDef->hitCount, 0u);
        form.Click("ok");
    });
    EXPECT_TRUE(set->TryEditSearchProperties("Tables"));
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>(2, "Are you sure you want to clear results history ?"));

    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        FillNewSearch(form, "Chairs");
        ASSERT_TRUE(sheet.SetActivePage(2));
        prompts.Answer(qs::PromptAnswer::Yes);
        form.Click("ClearHistoryNow");
        EXPECT_EQ(sheetDef->hitCount, 0u);
        form.Click("ok");
    });
    std::string made;
    ASSERT_TRUE(set->CreateSearch(made));
    EXPECT_EQ(engines.at("Tables")->clears, 1);
}

// The AutoSearch page of the news-server sheets keeps the intervals in the limits of their unit;
// the longest a timer holds is the most minutes accepted.
TEST_F(NNTPSearchPagesTest, AutoSearchIntervalsWithinTheirUnitsLimits)
{
    StoreSearch("Timed");
    struct Row
    {
        const char* interval;
        const char* unit;
        std::string refusal;
    } rows[] = {
        {"14", "SearchIntUnits0", "Search interval must be at least 15 minutes"},
        {"15", "SearchIntUnits0", ""},
        {"35791", "SearchIntUnits0", ""},
        {"35792", "SearchIntUnits0", IntervalLimitOf(kIntervalMinutes).aboveMost},
        {"499", "SearchIntUnits1", ""},
        {"500", "SearchIntUnits1", "Search interval must be less than 500 hours"},
        {"21", "SearchIntUnits2", ""},
        {"22", "SearchIntUnits2", "Search interval must be less than 22 days"},
        {"", "SearchIntUnits1", "Search interval must be greater than 0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.interval) + " " + r.unit);
        prompts.Clear();
        NextSheet([&](CFormSheet& sheet, FormDriver& form) {
            ASSERT_TRUE(sheet.SetActivePage(1));
            form.Check("AutoSearch");
            form.Fill("SearchInterval", r.interval);
            form.Check(r.unit);
            form.Click("ok");
            if (sheet.isVisible()) {
                EXPECT_EQ(sheet.focusWidget(), form.Find("SearchInterval"));
                form.Click("cancel");
            }
        });
        EXPECT_EQ(set->TryEditSearchProperties("Timed"), r.refusal.empty());
        if (r.refusal.empty()) {
            const CNNTPNewsSearchDef& def = *set->FindSearch("Timed");
            EXPECT_EQ(def.autoSearch, 1u);
            EXPECT_EQ(std::to_string(def.interval), r.interval);
            EXPECT_EQ(def.intervalUnit, static_cast<uint32_t>(r.unit[14] - '0'));
        } else {
            EXPECT_EQ(prompts.Texts(), std::vector<std::string>{r.refusal});
        }
    }
}

// Mail off and on again gives the limit field back when "Include upto" is checked; with it
// unchecked the stored limit stays.
TEST_F(NNTPSearchPagesTest, MailReportFieldsFollowTheirCheckBoxes)
{
    services.mailConfigured = true;
    StoreSearch("Mailed");
    set->FindSearch("Mailed")->mailMaxHits = 40;
    NextSheet([&](CFormSheet& sheet, FormDriver& form) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        form.Check("SearchOutputMail");
        form.Check("IncludeUpto");
        EXPECT_TRUE(form.IsEnabled("MailMaxHits"));
        form.Check("SearchOutputMail", false);
        for (const char* field : {"SearchMailAddr", "IncludeUpto", "MailMaxHits"})
            EXPECT_FALSE(form.IsEnabled(field)) << field;
        form.Check("SearchOutputMail");
        EXPECT_TRUE(form.IsEnabled("MailMaxHits"));
        form.Check("IncludeUpto", false);
        EXPECT_FALSE(form.IsEnabled("MailMaxHits"));
        form.Fill("SearchMailAddr", "quill@example.test");
        form.Click("ok");
    });
    EXPECT_TRUE(set->TryEditSearchProperties("Mailed"));
    const CNNTPNewsSearchDef& def = *set->FindSearch("Mailed");
    EXPECT_EQ(def.mailOutput, 1u);
    EXPECT_EQ(def.mailNotification, 1u);
    EXPECT_EQ(def.mailMaxHits, 40u);
    EXPECT_EQ(def.mailAddresses, "quill@example.test");
}

} // namespace
