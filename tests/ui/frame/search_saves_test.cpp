// Saves of searches while another program holds the settings store (a child process in a write
// transaction): each waits on the store less than a second, the user is told the real reason once
// per spell of failures, and the change is kept and saved with the next save that goes through,
// at the latest when the window closes and the document deletes the sets.

#include "search/FakeCoreServices.h"
#include "ui/UiTestSupport.h"

#include "platform/SettingsStore.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"
#include "tests/ActingPrompts.h"
#include "tests/PeerPorts.h"
#include "tests/StoreHolder.h"
#include "tests/StoreLockWaits.h"
#include "tests/ui/TreeNode.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace {

class SearchSavesTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        EnsureApp();
        FakeCoreServices services(home.Dir());
        FakeCoreServices::Registration registration(&services);
        CAVNewsSearchSet av(store);
        for (const char* name : {"Watched", "Other"}) {
            sheets.Then([name](AVSearchSheetRequest& r) {
                r.definition->name = name;
                EXPECT_TRUE(CreateAVHistoryFiles(r.definition->historyBase));
                r.definition->description = "as made";
                r.definition->query = "alpha beta"; // the fixture's av-run pages
                r.definition->ranking = "date&time";
                r.definition->threshold = 2000;
                return DialogResult::Ok;
            });
            std::string made;
            ASSERT_TRUE(av.CreateSearch(made));
        }
    }

    // The window with the web-search set and its real engines, as the program starts it.
    void Start()
    {
        frame = std::make_unique<CMainFrame>(store, home.Dir());
        frame->ChangeSettings(
            [](GeneralSettings& s) { s.AltaVistaQueryURL = qs_test::FixtureUrl("/page/av-run"); });
        CTrowlDoc* doc = frame->GetDocument();
        doc->SetSetFactories(
            [this]() -> std::unique_ptr<CNewsSearchSet> {
                auto s = std::make_unique<CAVNewsSearchSet>(store, MakeAVEngineFactory());
                set = s.get();
                return s;
            },
            {});
        frame->show();
        doc->StartSearchSets();
        ASSERT_NE(set, nullptr);
    }

    // The window closed as the user closes it: the settings saved, the sets deleted.
    void Quit()
    {
        frame->close();
        frame.reset();
        set = nullptr;
    }

    // How long a call held the UI thread up: the store's waits for another program's lock, as it
    // asked for them, and the clock.
    struct HeldUp
    {
        qint64 lockWaitMs;
        qint64 clockMs;
    };

    // Search Properties ended with OK after the description was changed.
    HeldUp EditDescription(const std::string& name, const std::string& description)
    {
        sheets.Then([description](AVSearchSheetRequest& r) {
            r.definition->description = description;
            return DialogResult::Ok;
        });
        const auto waitedBefore = StoreLockWaits::OnThisThread();
        QElapsedTimer clock;
        clock.start();
        set->EditSearchProperties(name.c_str());
        const HeldUp held{std::chrono::duration_cast<std::chrono::milliseconds>(
                              StoreLockWaits::OnThisThread() - waitedBefore)
                              .count(),
                          clock.elapsed()};
        std::cout << "Properties OK of \"" << name << "\" returned after " << held.clockMs << " ms, "
                  << held.lockWaitMs << " ms of them waiting for the store's lock\n";
        return held;
    }

    // A save on a held store waits for the lock, less than a second of waits in all (load does
    // not stretch what the store asks to wait, so this bound is exact); the clock shows no freeze:
    // its bound leaves room for what a loaded machine adds (1.35 s seen for one wait of half a
    // second) and stays well below a wait of ten seconds.
    static testing::AssertionResult Brief(const HeldUp& held)
    {
        if (held.lockWaitMs > 0 && held.lockWaitMs < 1000 && held.clockMs < 4000)
            return testing::AssertionSuccess();
        if (held.lockWaitMs == 0)
            return testing::AssertionFailure() << "no wait for the held store's lock was counted";
        return testing::AssertionFailure() << "held up " << held.clockMs << " ms, " << held.lockWaitMs
                                           << " ms of them waiting for the store's lock";
    }

    std::string KeyOf(const std::string& name) const
    {
        return std::string(CAVNewsSearchSet::kKeyName) + "\\" + name;
    }
    // What the store holds (the empty text: no such search).
    std::string StoredDescription(const std::string& name)
    {
        std::string text;
        if (auto key = qs::OpenRegKey(store, KeyOf(name), false))
            qs::ReadRegString(*key, "SearchDescription", "", text);
        return text;
    }
    uint32_t StoredHitCount(const std::string& name)
    {
        auto key = qs::OpenRegKey(store, KeyOf(name), false);
        return key ? qs::ReadRegDword(*key, "SearchHitCount", 0) : 0;
    }

    // The prompts that told of a failed save.
    std::vector<qs::PromptRequest> SaveFailures() const
    {
        std::vector<qs::PromptRequest> told;
        for (const qs::PromptRequest& r : prompts.shown)
            if (r.text.find("Unable to") != std::string::npos)
                told.push_back(r);
        return told;
    }

    void Hold()
    {
        holder = std::make_unique<StoreHolder>(store.Path());
        ASSERT_TRUE(holder->Held());
    }

    StoreLockWaits lockWaits; // counts the waits of the store opened after it
    TempHome home;
    qs::SettingsStore store{home.Dir() + "settings.db"};
    ActingPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
    ScriptedDialogRunner sheets;
    ScopedDialogRunner sheetScope{&sheets};
    std::unique_ptr<StoreHolder> holder;
    std::unique_ptr<CMainFrame> frame;
    CAVNewsSearchSet* set = nullptr;
};

// An edit made while the store is held stays in the window, and is in the store once the window
// closed after the other program let go.
TEST_F(SearchSavesTest, AnEditOnAHeldStoreIsKeptAndSavedAtQuit)
{
    Start();
    Hold();
    EXPECT_TRUE(Brief(EditDescription("Watched", "edited while held")));
    EXPECT_EQ(StoredDescription("Watched"), "as made");
    CSearchInfo info;
    ASSERT_TRUE(set->GetSearchInfo("Watched", &info));
    EXPECT_EQ(info.description, "edited while held");

    holder->Release();
    const size_t toldBefore = SaveFailures().size();
    Quit();
    EXPECT_EQ(StoredDescription("Watched"), "edited while held");
    EXPECT_EQ(SaveFailures().size(), toldBefore); // the store was free: nothing to tell at quit
}

// Saves the store refuses are told once, with the store's path, the search's name and the real
// reason, until a save goes through again and writes what was kept. A later spell is told anew.
TEST_F(SearchSavesTest, TheUserIsToldOncePerSpellOfFailedSaves)
{
    Start();
    Hold();
    EXPECT_TRUE(Brief(EditDescription("Watched", "first")));
    EXPECT_TRUE(Brief(EditDescription("Watched", "second")));
    EXPECT_TRUE(Brief(EditDescription("Other", "third")));
    std::vector<qs::PromptRequest> told = SaveFailures();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].text.find("\"Watched\""), std::string::npos) << told[0].text;
    EXPECT_NE(told[0].text.find(store.Path() + ": database is locked."), std::string::npos) << told[0].text;
    EXPECT_NE(told[0].text.find("The changes are kept and saved with the next save, at the latest when "
                                "Quillsweep closes."),
              std::string::npos)
        << told[0].text;
    EXPECT_EQ(told[0].buttons, qs::PromptButtons::Ok);

    // A save that goes through writes what was kept of both searches.
    holder->Release();
    EditDescription("Other", "fourth");
    EXPECT_EQ(StoredDescription("Watched"), "second");
    EXPECT_EQ(StoredDescription("Other"), "fourth");
    Hold();
    EditDescription("Watched", "fifth");
    told = SaveFailures();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].text.find("database is locked"), std::string::npos) << told[1].text;
    holder->Release();
    Quit();
    EXPECT_EQ(StoredDescription("Watched"), "fifth");
}

// A run that ends on an engine's worker while the store is held: its end is kept and written by
// the set's next save that goes through (another search's), and the user is told on the UI thread.
TEST_F(SearchSavesTest, ARunsEndSavedOnAHeldStoreIsKeptAndSavedLater)
{
    Start();
    bool toldOnUiThread = true;
    prompts.act = [&toldOnUiThread](const qs::PromptRequest& r) {
        toldOnUiThread = toldOnUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        return qs::SafeDefaultAnswer(r.buttons);
    };
    Hold();
    ASSERT_TRUE(set->StartSearch("Watched"));
    CSearchInfo info;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return set->GetSearchInfo("Watched", &info) && info.state == kSearchStopped; }, 20000));
    EXPECT_EQ(set->GetHitCount("Watched"), 3);
    // The worker's save waits its half second on the store, fails, and has the user told.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SaveFailures().empty(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(StoredHitCount("Watched"), 0u);
    const std::vector<qs::PromptRequest> told = SaveFailures();
    EXPECT_EQ(told.size(), 1u);
    for (const qs::PromptRequest& r : told)
        EXPECT_NE(r.text.find("database is locked"), std::string::npos) << r.text;
    EXPECT_TRUE(toldOnUiThread); // the worker went on without waiting for the user

    holder->Release();
    EditDescription("Other", "saved next");
    EXPECT_EQ(StoredHitCount("Watched"), 3u);
    Quit();
    EXPECT_EQ(StoredHitCount("Watched"), 3u);
}

// The store held when the window closes while a run goes on: the quit cuts the run short, and
// once the runs ended the user is asked about what they could not save (and not told of it on
// its own before), may choose Retry once the other program let go, and it is written.
TEST_F(SearchSavesTest, AtQuitAHeldStoreMayBeRetried)
{
    Start();
    frame->ChangeSettings([](GeneralSettings& s) {
        s.AltaVistaQueryURL = qs_test::FixtureUrl("/page/av-slow"); // its second page comes after 10 s
    });
    ASSERT_TRUE(set->StartSearch("Other"));
    CSearchInfo info;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return set->GetSearchInfo("Other", &info) &&
                   info.status.find(": 1 new hits on last search.") != std::string::npos;
        },
        20000));
    ASSERT_EQ(info.state, kSearchSearching);
    Hold();
    prompts.act = [this](const qs::PromptRequest& r) {
        if (r.buttons != qs::PromptButtons::RetryCancel)
            return qs::SafeDefaultAnswer(r.buttons);
        if (r.text.find("\"Other\"") == std::string::npos)
            return qs::PromptAnswer::Cancel; // the general settings' own closing save
        holder->Release();
        return qs::PromptAnswer::Retry;
    };
    Quit();
    // The general settings' prompt, then the searches'.
    const std::vector<qs::PromptRequest> told = SaveFailures();
    EXPECT_EQ(told.size(), 2u) << (told.empty() ? "" : told.back().text);
    const std::string atQuit =
        told.size() == 2 && told[1].buttons == qs::PromptButtons::RetryCancel ? told[1].text : "";
    EXPECT_NE(atQuit.find("the search \"Other\" in " + store.Path() + ": database is locked."),
              std::string::npos)
        << atQuit;
    EXPECT_NE(atQuit.find("Choose Retry once the settings store is free"), std::string::npos) << atQuit;
    EXPECT_EQ(StoredHitCount("Other"), 1u);
}

// A search with a kept edit renamed or deleted: what is kept is never written under a name the
// search no longer has, a rename the store refuses fails as a whole (told, the edit kept under the
// old name), and a deletion the store refuses is kept and made once the store is free.
TEST_F(SearchSavesTest, ARenameOrDeleteOfASearchWithAKeptEdit)
{
    struct Case
    {
        const char* what;
        bool heldDuringChange;
        bool rename; // else delete
        const char* renamedTo;
        const char* storedOld; // the description stored under "Watched" at the end ("": no key)
        const char* storedNew; // under "Renamed"
    };
    const Case cases[] = {
        {"rename refused", true, true, "Watched", "kept edit", ""},
        {"rename made", false, true, "Renamed", "", "kept edit"},
        {"delete refused", true, false, "", "", ""},
        {"delete made", false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Hold();
        EditDescription("Watched", "kept edit");
        if (!c.heldDuringChange)
            holder->Release();
        const size_t toldBefore = SaveFailures().size();
        if (c.rename) {
            // As the tree's label editor ends.
            QTreeWidgetItem* node = TreeNode(frame.get(), kTreeAVSearch, "Watched");
            ASSERT_NE(node, nullptr);
            frame->TreeView()->setCurrentItem(node);
            EXPECT_EQ(frame->TreeView()->OnEndLabelEdit(node, "Renamed"), !c.heldDuringChange);
            EXPECT_TRUE(set->SearchExists(c.renamedTo));
        } else {
            set->DeleteSearch("Watched");
            EXPECT_FALSE(set->SearchExists("Watched"));
        }
        if (c.heldDuringChange && c.rename) {
            // Told every time: the rename did not happen.
            const std::vector<qs::PromptRequest> told = SaveFailures();
            EXPECT_EQ(told.size(), toldBefore + 1);
            const std::string text = told.size() > toldBefore ? told.back().text : "";
            EXPECT_NE(text.find("\"Renamed\""), std::string::npos) << text;
            EXPECT_NE(text.find("database is locked"), std::string::npos) << text;
        }
        holder->Release();
        Quit();
        EXPECT_EQ(StoredDescription("Watched"), c.storedOld);
        EXPECT_EQ(StoredDescription("Renamed"), c.storedNew);
        EXPECT_EQ(store.KeyExists(KeyOf("Watched")), *c.storedOld != 0);
        EXPECT_EQ(store.KeyExists(KeyOf("Renamed")), *c.storedNew != 0);
        // The next round starts from the two searches as made.
        store.DeleteKey(CAVNewsSearchSet::kKeyName);
        SetUp();
        prompts.shown.clear();
    }
}

} // namespace
