// The web-search sheets and wizard, offscreen, filled by field name as a user would: the General,
// AutoSearch, History and Simple Query pages' rules, out-of-range stored values, the wizard's
// buttons and its Finish through the set, and the engine dialog.

#include "tests/ThreadBlocked.h"
#include "ui/UiTestSupport.h"

#include "platform/Help.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/settings/GeneralSettings.h"
#include "search/web/AVNewsSearchSet.h"
#include "tests/ui/FormDriver.h"
#include "tests/ui/ModalDriver.h"
#include "ui/dialogs/AVEngineDialog.h"
#include "ui/forms/FormPage.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/HelpWindow.h"
#include "ui/sheets/AVNewsSearchSheets.h"

#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Counts the starts the set asks for; no network.
class CountingEngine : public IAVSearchEngine
{
public:
    // Keeps a pointer to the definition the set hands over and a reference to the fixture's
    // counter. The counter must outlive every engine, which the fixture's destructor ensures by
    // resetting the set before its members go.
    explicit CountingEngine(CAVNewsSearchDef& def, int& starts) : m_def(&def), m_starts(starts) {}
    std::mutex& FileLock() override { return m_fileLock; }
    std::mutex& RunLock() override { return m_runLock; }
    CAVNewsSearchDef* RunningDefinition() override { return m_def; }
    CAVNewsSearchDef* PendingDefinition() override { return nullptr; }
    // The comma expression bumps the shared counter first and then reports success. Tests compare
    // `starts` before and after a call to count how many searches were started.
    bool StartSearch() override { return ++m_starts, true; }
    void StopSearch() override {}
    // Only the hit count and the new-results flag of the held definition are zeroed.
    // HistoryPageDaysHitsAndClearNow reads both back from the stored search.
    void RequestClearHistory() override
    {
        m_def->hitCount = 0;
        m_def->newResults = 0;
    }
    // The edited copy first takes over the running counters and then becomes the held definition.
    // An edit therefore never resets the hit count or the new-results flag, and later calls act on
    // the edited object.
    void ApplyEditedSearch(CAVNewsSearchDef* edited) override
    {
        edited->hitCount = m_def->hitCount;
        edited->newResults = m_def->newResults;
        m_def = edited;
    }
    void Shutdown() override {}

private:
    // Not owned; ApplyEditedSearch points it at the latest edited definition.
    CAVNewsSearchDef* m_def;
    int& m_starts;
    // Real mutexes, so code that locks around history files can block while another thread holds
    // one. TheHistoryCheckWaitsForARunningMerge relies on that.
    std::mutex m_fileLock, m_runLock;
};

// Each test gets its own temporary home and fake core services rooted there, with mail configured.
// It also gets a settings store and a search set whose engines are all CountingEngine, so no
// search goes to the network.
class AVSheets : public ::testing::Test
{
protected:
    AVSheets()
    {
        EnsureApp();
        // The cache folder is made under the same home that `appDirectory` is set to on the next
        // line.
        fs::create_directories(home.Dir() + "Cache/AVNews");
        services.appDirectory = home.Dir();
        services.mailConfigured = true;
        // Installed globally, so the destructor must uninstall it. `mailConfigured` is read when
        // the AutoSearch page is shown, which AutoSearchStoredValuesAndMail uses by switching it
        // off before opening a second sheet.
        SetCoreServices(&services);
        store = std::make_unique<qs::SettingsStore>(home.Dir() + "settings.db");
        set = std::make_unique<CAVNewsSearchSet>(*store);
        // The lambda captures the fixture, so every engine the set makes counts into the one
        // `starts` member.
        set->SetEngineFactory([this](CAVNewsSearchSet&, CAVNewsSearchDef& d) {
            return std::make_unique<CountingEngine>(d, starts);
        });
    }
    ~AVSheets() override
    {
        // The sheet goes first and the set after it, both while the fake services are still
        // installed. Only then are the services cleared.
        sheet.reset();
        set.reset();
        SetCoreServices(nullptr);
    }

    // Shows the sheet of `kind` on `def` without waiting.
    FormDriver Show(DialogKind kind, CAVNewsSearchDef& def)
    {
        // The request is kept in the fixture next to the sheet built from it, so it lives past
        // this call. Each Show replaces both the request and the sheet.
        request = std::make_unique<AVSearchSheetRequest>(kind, &def, set.get());
        sheet = MakeAVSearchSheet(*request, {});
        sheet->Start();
        // A zero wait lets queued events run, so the sheet's first page and focus are set up
        // before the driver inspects them.
        QTest::qWait(0);
        return FormDriver(sheet.get());
    }
    // A stored search made through the set, as the pages would leave it.
    void AddSearch(const std::string& name)
    {
        // The scripted runner answers the creation dialog in place of a shown sheet. Its single
        // step fills a name and one keyword and returns Ok, so CreateSearch stores the search as
        // the pages would.
        ScriptedDialogRunner runner;
        ScopedDialogRunner scoped(&runner);
        runner.Then([&](AVSearchSheetRequest& r) {
            r.definition->name = name;
            r.definition->keywords = "x";
            return DialogResult::Ok;
        });
        std::string made;
        // The made name comes back in `made`, which the helper does not need. Callers find the
        // search by the name they passed.
        ASSERT_TRUE(set->CreateSearch(made));
    }
    // Returns false when the active page refuses to be left. This is how each page rule shows up
    // in these tests, together with the prompt text.
    bool Go(int page) { return sheet->SetActivePage(page); }
    std::string FocusName() const
    {
        // Refused fields are expected to take focus, so tests compare this name with the field
        // that was refused; it is empty when nothing has focus.
        QWidget* w = sheet->focusWidget();
        return w ? w->objectName().toStdString() : "";
    }
    std::vector<std::string> Prompted()
    {
        // Taking the texts and clearing them means each check sees only the prompts raised since
        // the previous call.
        auto texts = prompts.Texts();
        prompts.Clear();
        return texts;
    }

    TempHome home;
    FakeCoreServices services;
    std::unique_ptr<qs::SettingsStore> store;
    std::unique_ptr<CAVNewsSearchSet> set;
    std::unique_ptr<AVSearchSheetRequest> request;
    std::unique_ptr<CFormSheet> sheet;
    qs::ScriptedPrompts prompts;
    // Declared after `prompts`, so the registration is made once the scripted prompts exist and is
    // undone before they are destroyed, since members are destroyed in reverse order.
    qs::ScopedPrompts promptScope{&prompts};
    int starts = 0;
};

// Page indices of the property sheet, in the order SevenPagesInOrderWithTheirHelp checks.
// SetActivePage takes these numbers.
enum SheetPage
{
    kGeneral,
    kSimple,
    kAdvanced,
    kAuto,
    kFilters,
    kHistory,
    kRaw
};

TEST_F(AVSheets, SevenPagesInOrderWithTheirHelp)
{
    CAVNewsSearchDef def;
    Show(DialogKind::SearchCreate, def);
    const char* titles[] = {"General",        "Simple Query",   "Advanced Query", "AutoSearch",
                            "Search Filters", "Search History", "Raw Query"};
    const char* topics[] = {"Setting Search Properties - General",
                            "Creating a Simple Query",
                            "Creating an Advanced Query",
                            "Enabling AutoSearch",
                            "Using the Search Filters",
                            "What is Search History and how do I change it?",
                            "How can I view my query?"};
    // A create sheet has exactly seven pages, and each one pairs its title with its own help
    // topic.
    ASSERT_EQ(sheet->PageCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(sheet->Page(i)->Title().toStdString(), titles[i]);
        EXPECT_EQ(sheet->Page(i)->HelpTopic(), topics[i]);
    }
}

TEST_F(AVSheets, HelpOfEachPageAndTabOrderInReadingOrder)
{
    CHelpWindow help;
    // Registering the help window as the help service makes each page's Help button load its topic
    // there. It is unregistered before the window goes out of scope at the end of the test.
    qs::SetHelpService(&help);
    CAVNewsSearchDef def;
    def.name = "Helped";
    def.keywords = "one two";
    Show(DialogKind::SearchProperties, def);
    const char* headings[] = {"Setting Search Properties: General",
                              "Creating a Simple Query",
                              "Creating an Advanced Query",
                              "Enabling AutoSearch",
                              "Using the Search Filters",
                              "What is Search History and how do I change it?",
                              "How can I view my query?"};
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(Go(i));
        sheet->Button("help")->click();
        // Only the start of the help text is compared. The heading of the General page uses a
        // colon, whereas its topic name uses a dash.
        EXPECT_TRUE(help.PageText().startsWith(QString::fromUtf8(headings[i])))
            << help.PageText().toStdString();
    }
    qs::SetHelpService(nullptr);

    // Each list is the reading order of one page: General, Simple Query, AutoSearch, Search
    // Filters and Search History. Widgets not named in a list are ignored.
    const std::vector<std::vector<std::string>> orders = {
        {"SearchName", "SearchDescription", "SearchQueryType0", "SearchQueryType1"},
        {"SearchSimpleKeywords", "SearchSimpleIgnoreCase", "SearchSimpleWildcard", "SearchSimpleFocusLevel",
         "TestSearch", "StopTest"},
        {"AutoSearch", "SearchInterval", "SearchIntUnits0", "SearchIntUnits1", "SearchIntUnits2",
         "SearchOutputMail", "SearchMailAddr", "IncludeUpto", "MailMaxHits"},
        {"SearchFilterNewsgroupsEnable", "SearchFilterNewsgroupsInclude1", "SearchFilterNewsgroupsInclude0",
         "SearchFilterNewsgroups", "SearchFilterKeywordsEnable", "SearchFilterKeywordsAny1",
         "SearchFilterKeywordsAny0", "SearchFilterKeywords", "SearchFilterFromEnable"},
        {"SearchMaxDays", "SearchMaxHits", "ClearHistoryNow"},
    };
    for (const auto& order : orders) {
        std::vector<std::string> seen;
        // The search runs over the whole sheet, not just the active page, because each page's
        // widgets are looked up by name.
        QWidget* start = sheet->findChild<QWidget*>(QString::fromStdString(order.front()));
        ASSERT_NE(start, nullptr) << order.front();
        QWidget* w = start;
        // Follows the focus chain from the first listed widget until it returns to it or ends.
        // Each listed name is recorded the first time it is met, so only the relative order of the
        // listed widgets counts.
        do {
            const std::string name = w->objectName().toStdString();
            if (std::find(order.begin(), order.end(), name) != order.end() &&
                std::find(seen.begin(), seen.end(), name) == seen.end())
                seen.push_back(name);
            w = w->nextInFocusChain();
        } while (w && w != start);
        EXPECT_EQ(seen, order);
    }
}

TEST_F(AVSheets, CreateSheetNameRules)
{
    AddSearch("Cats");
    CAVNewsSearchDef def;
    FormDriver form = Show(DialogKind::SearchCreate, def);
    // With no name, leaving General is refused, one prompt is raised, and focus returns to the
    // name field.
    EXPECT_FALSE(Go(kAuto));
    EXPECT_EQ(Prompted(), std::vector<std::string>{"You must provide a name for this search"});
    EXPECT_EQ(FocusName(), "SearchName");

    // A name of blanks counts as no name and gets the same refusal.
    form.Fill("SearchName", "   ");
    EXPECT_FALSE(Go(kAuto));
    EXPECT_EQ(Prompted(), std::vector<std::string>{"You must provide a name for this search"});

    // An exact match with the stored "Cats" is refused as a duplicate.
    form.Fill("SearchName", "Cats");
    EXPECT_FALSE(Go(kAuto));
    EXPECT_EQ(Prompted(), std::vector<std::string>{
                              "Search: Cats already exists. You must provide a unique name for this search"});

    // A 200-character name is accepted and cut to 127 characters. The first successful leave also
    // creates the history file and leaves the hit count at zero.
    form.Fill("SearchName", QString(200, 'n'));
    ASSERT_TRUE(Go(kAuto));
    EXPECT_EQ(def.name, std::string(127, 'n'));
    EXPECT_TRUE(fs::exists(home.Dir() + def.historyBase + ".hst"));
    EXPECT_EQ(def.hitCount, 0u);

    // The name stays editable in a new search; another capitalisation of a stored name is fine.
    ASSERT_TRUE(Go(kGeneral));
    form.Fill("SearchName", "cats");
    // Renaming after the files exist keeps `historyBase`, so no second set of history files is
    // made.
    const std::string base = def.historyBase;
    ASSERT_TRUE(Go(kAuto));
    EXPECT_EQ(def.name, "cats");
    EXPECT_EQ(def.historyBase, base); // its files stay the same
    EXPECT_TRUE(Prompted().empty());
}

TEST_F(AVSheets, OkWarnsOfAMissingQueryAndAcceptsAllTheSame)
{
    struct Row
    {
        uint32_t type;
        std::string warning;
    } rows[] = {
        {0, "WARNING: You must provide words or phrases to search for in the Simple Query dialog"},
        {1, "WARNING: You must provide words or phrases to search for in the Advanced Query dialog"},
    };
    // Unlike the page rules, Ok only warns about blank keywords. The result is still Ok, with
    // exactly one exclamation prompt naming the page that `queryType` selects: 0 for Simple, 1 for
    // Advanced.
    for (const Row& r : rows) {
        CAVNewsSearchDef def;
        def.queryType = r.type;
        def.keywords = "   "; // blanks only count as no keywords
        FormDriver form = Show(DialogKind::SearchCreate, def);
        form.Fill("SearchName", "Empty");
        form.Click("ok");
        EXPECT_EQ(sheet->Result(), DialogResult::Ok);
        ASSERT_EQ(prompts.Shown().size(), 1u);
        EXPECT_EQ(prompts.Shown()[0].text, r.warning);
        EXPECT_EQ(prompts.Shown()[0].icon, qs::PromptIcon::Exclamation);
        prompts.Clear();
    }
}

TEST_F(AVSheets, PropertiesSheetKeepsItsNameAndStartsInDescription)
{
    AddSearch("Cats");
    CAVNewsSearchDef copy = *set->FindSearch("Cats");
    // Both radios start unchecked for this value, as the next checks show.
    copy.queryType = 5; // neither radio
    FormDriver form = Show(DialogKind::SearchProperties, copy);
    QTest::qWait(20);
    EXPECT_TRUE(form.Find<QLineEdit>("SearchName")->isReadOnly());
    EXPECT_EQ(FocusName(), "SearchDescription");
    EXPECT_FALSE(form.IsChecked("SearchQueryType0"));
    EXPECT_FALSE(form.IsChecked("SearchQueryType1"));
    // Leaving General stores 0 as the query type. No duplicate prompt appears even though "Cats"
    // is stored, because the sheet edits that same search.
    ASSERT_TRUE(Go(kHistory)); // no uniqueness test against itself
    EXPECT_EQ(copy.queryType, 0u);
    EXPECT_TRUE(Prompted().empty());
}

// Leaving the General page of a running search checks its history files under the search's file
// lock: a merge that has the history moved aside for a moment is waited for, never taken for a
// lost history and replaced by empty files.
TEST_F(AVSheets, TheHistoryCheckWaitsForARunningMerge)
{
    AddSearch("Cats");
    // Starting the search gives it an engine, so the set can hand out that engine's history file
    // lock.
    ASSERT_TRUE(set->StartSearch("Cats"));
    std::mutex* fileLock = set->HistoryFileLock("Cats");
    ASSERT_NE(fileLock, nullptr);
    CAVNewsSearchDef copy = *set->FindSearch("Cats");
    // Set to 5 so the end of the test can tell whether the check took the history for lost and
    // reset the count.
    copy.hitCount = 5;
    const std::string hst = home.Dir() + copy.historyBase + ".hst";
    // Known content that must survive the check unchanged.
    std::ofstream(hst, std::ios::binary) << "merged\r\n";
    Show(DialogKind::SearchProperties, copy);
    std::promise<void> holding;
    std::atomic<bool> checking{false}, checked{false};
    // The UI thread's id lets the merge thread ask which system call that thread is blocked in.
    // SYS_futex is the Linux call a blocked mutex lock waits in.
    const pid_t ui = static_cast<pid_t>(::gettid());
    // Holding the file lock, the merge thread moves the history away and keeps it away until one
    // of two things happens: the UI thread is seen blocked on a futex during the check, or the
    // check has finished. A check that read the files without the lock would find them missing.
    std::thread merge([&] {
        std::lock_guard lock(*fileLock);
        fs::rename(hst, hst + ".moving");
        holding.set_value();
        // Held until the check waits for the lock, or went by it.
        while (!checked.load() && !(checking.load() && qs_test::BlockingCallOf(ui) == SYS_futex))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fs::rename(hst + ".moving", hst);
    });
    holding.get_future().wait();
    // Set just before leaving the page, so only a block during the check releases the merge
    // thread.
    checking = true;
    EXPECT_TRUE(Go(kSimple));
    // Releases the merge thread if the check never blocked, so `join` cannot wait forever.
    checked = true;
    merge.join();
    std::ifstream in(hst, std::ios::binary);
    // Both the original content and the count of 5 must remain. Empty files or a zero count would
    // mean the moved history was replaced.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "merged\r\n");
    EXPECT_EQ(copy.hitCount, 5u);
}

TEST_F(AVSheets, TheOtherQueryKindJumpsToItsPage)
{
    CAVNewsSearchDef def;
    FormDriver form = Show(DialogKind::SearchCreate, def);
    // Checking Advanced tries to jump to its page. With no name the jump is refused and General
    // stays active.
    form.Check("SearchQueryType1"); // no name yet: the jump is refused
    EXPECT_EQ(sheet->ActiveIndex(), kGeneral);
    EXPECT_EQ(Prompted(), std::vector<std::string>{"You must provide a name for this search"});

    form.Fill("SearchName", "Jumper");
    // Checking Simple and then Advanced makes a new change to Advanced now that a name is given.
    // That jump goes through and stores query type 1.
    form.Check("SearchQueryType0");
    form.Check("SearchQueryType1");
    EXPECT_EQ(sheet->ActiveIndex(), kAdvanced);
    EXPECT_EQ(def.queryType, 1u);
    EXPECT_TRUE(form.IsEnabled("SearchQuery"));
    // The Advanced page with neither search nor ranking criteria refuses to be left.
    EXPECT_FALSE(Go(kAuto));
    EXPECT_EQ(Prompted(), std::vector<std::string>{"You must provide Search and/or Ranking criteria"});
}

TEST_F(AVSheets, AutoSearchIntervalsThroughThePage)
{
    // Each row gives the typed interval, the unit radio, the expected refusal (empty means
    // accepted) and the unit that should be stored. For example, 499 with the hours radio is
    // stored as 499 and unit 1, while 500 hours is refused. The unit is unused in refused rows.
    struct Row
    {
        const char* interval;
        const char* unit;
        std::string refusal;
        uint32_t storedUnit;
    } rows[] = {
        {"14", "SearchIntUnits0", "Search interval must be at least 15 minutes", 0},
        {"15", "SearchIntUnits0", "", 0},
        {"499", "SearchIntUnits1", "", 1},
        {"500", "SearchIntUnits1", "Search interval must be less than 500 hours", 0},
        {"21", "SearchIntUnits2", "", 2},
        {"22", "SearchIntUnits2", "Search interval must be less than 22 days", 0},
        {"0", "SearchIntUnits2", "Search interval must be greater than 0", 0},
        {"", "SearchIntUnits1", "Search interval must be greater than 0", 0},
        {"36000", "SearchIntUnits0", "Search interval must be at most 35791 minutes", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.interval) + " " + r.unit);
        CAVNewsSearchDef def;
        def.name = "Timed";
        FormDriver form = Show(DialogKind::SearchProperties, def);
        // Each row uses a fresh definition and sheet. The interval field is disabled until
        // AutoSearch is checked.
        ASSERT_TRUE(Go(kAuto));
        EXPECT_FALSE(form.IsEnabled("SearchInterval"));
        form.Check("AutoSearch");
        EXPECT_TRUE(form.IsEnabled("SearchInterval"));
        form.Fill("SearchInterval", r.interval);
        form.Check(r.unit);
        const bool left = Go(kFilters);
        EXPECT_EQ(left, r.refusal.empty());
        if (r.refusal.empty()) {
            EXPECT_TRUE(Prompted().empty());
            // `stoul` runs only for accepted rows, which all hold digits. The empty row is refused
            // and never reaches it.
            EXPECT_EQ(def.interval, std::stoul(r.interval));
            EXPECT_EQ(def.intervalUnit, r.storedUnit);
            EXPECT_EQ(def.autoSearch, 1u);
        } else {
            EXPECT_EQ(Prompted(), std::vector<std::string>{r.refusal});
            EXPECT_EQ(FocusName(), "SearchInterval");
        }
    }

    // AutoSearch off: the interval is not checked and the stored one stays.
    CAVNewsSearchDef def;
    def.name = "Off";
    def.interval = 3;
    def.intervalUnit = 2;
    FormDriver form = Show(DialogKind::SearchProperties, def);
    ASSERT_TRUE(Go(kAuto));
    form.Check("AutoSearch");
    form.Fill("SearchInterval", "0");
    // Unchecking AutoSearch before leaving means the typed 0 is not checked, and the stored 3 days
    // stay as they were.
    form.Check("AutoSearch", false);
    ASSERT_TRUE(Go(kFilters));
    EXPECT_EQ(def.interval, 3u);
    EXPECT_EQ(def.intervalUnit, 2u);
    EXPECT_EQ(def.autoSearch, 0u);
}

TEST_F(AVSheets, AutoSearchStoredValuesAndMail)
{
    // An unknown unit shows Hours and is stored as hours.
    CAVNewsSearchDef def;
    def.name = "Odd";
    def.autoSearch = 1;
    def.interval = 4;
    // Unit 7 matches none of the three radios. The page shows it as Hours and stores 1 on leaving.
    def.intervalUnit = 7;
    FormDriver form = Show(DialogKind::SearchProperties, def);
    ASSERT_TRUE(Go(kAuto));
    EXPECT_TRUE(form.IsChecked("SearchIntUnits1"));
    // The address field is enabled only while mail output is checked, and the hit count only while
    // "Include upto" is checked.
    EXPECT_FALSE(form.IsEnabled("SearchMailAddr"));

    // Mail with "Include upto" and an empty count.
    form.Check("SearchOutputMail");
    EXPECT_TRUE(form.IsEnabled("SearchMailAddr"));
    EXPECT_FALSE(form.IsEnabled("MailMaxHits"));
    // Mail output with no address refuses the leave and puts focus on the address field.
    EXPECT_FALSE(Go(kFilters));
    EXPECT_EQ(Prompted(), std::vector<std::string>{"You must provide an email address for search output"});
    EXPECT_EQ(FocusName(), "SearchMailAddr");
    form.Fill("SearchMailAddr", "a@b.example;c@d.example");
    form.Check("IncludeUpto");
    EXPECT_TRUE(form.IsEnabled("MailMaxHits"));
    // An empty hit count is accepted and stored as 0.
    form.Fill("MailMaxHits", "");
    ASSERT_TRUE(Go(kFilters));
    EXPECT_EQ(def.intervalUnit, 1u);
    EXPECT_EQ(def.mailOutput, 1u);
    EXPECT_EQ(def.mailAddresses, "a@b.example;c@d.example");
    EXPECT_EQ(def.mailNotification, 3u);
    EXPECT_EQ(def.mailMaxHits, 0u);

    // Mail that cannot be sent is switched off by opening and leaving the page.
    services.mailConfigured = false;
    CAVNewsSearchDef noMail;
    noMail.name = "NoMail";
    noMail.mailOutput = 1;
    noMail.mailAddresses = "kept@example";
    // Reassigning the driver keeps it pointed at the new sheet, since Show has just replaced the
    // previous one.
    form = Show(DialogKind::SearchProperties, noMail);
    ASSERT_TRUE(Go(kAuto));
    EXPECT_FALSE(form.IsEnabled("SearchOutputMail"));
    ASSERT_TRUE(Go(kFilters));
    // Leaving the page switches mail output off but keeps the address list as it was.
    EXPECT_EQ(noMail.mailOutput, 0u);
    EXPECT_EQ(noMail.mailAddresses, "kept@example");
}

TEST_F(AVSheets, HistoryPageDaysHitsAndClearNow)
{
    AddSearch("Kept");
    CAVNewsSearchDef* stored = set->FindSearch("Kept");
    // The stored search gets a count and a flag so that Clear History Now has something to clear
    // on it.
    stored->hitCount = 9;
    stored->newResults = 1;
    // The sheet edits this copy, while the clear also reaches the stored search through the set.
    CAVNewsSearchDef def = *stored;
    def.days = 7;
    def.lastSearchTime = 1000;
    FormDriver form = Show(DialogKind::SearchProperties, def);
    ASSERT_TRUE(Go(kHistory));
    form.Fill("SearchMaxDays", "7");
    ASSERT_TRUE(Go(kRaw));
    EXPECT_EQ(def.lastSearchTime, 1000u); // re-typed: kept
    ASSERT_TRUE(Go(kHistory));
    // Re-typing the same number of days keeps `lastSearchTime`. Changing it from 7 to 3 resets
    // `lastSearchTime` to 0.
    form.Fill("SearchMaxDays", "3");
    ASSERT_TRUE(Go(kRaw));
    EXPECT_EQ(def.days, 3u);
    EXPECT_EQ(def.lastSearchTime, 0u);

    ASSERT_TRUE(Go(kHistory));
    // Each refusal below leaves the fields as typed. The next fill corrects only the field that
    // was refused.
    form.Fill("SearchMaxHits", "0");
    EXPECT_FALSE(Go(kRaw));
    EXPECT_EQ(Prompted(), std::vector<std::string>{"Max number of hits to remember must be greater than 0"});
    EXPECT_EQ(FocusName(), "SearchMaxHits");
    // No more hits than a signed 32-bit count holds, so adding a run's hits never wraps.
    form.Fill("SearchMaxHits", "2147483648");
    EXPECT_FALSE(Go(kRaw));
    EXPECT_EQ(Prompted(), std::vector<std::string>{
                              "Max number of hits to remember must be a number from 1 to 2147483647."});
    form.Fill("SearchMaxHits", "50");
    form.Fill("SearchMaxDays", "");
    EXPECT_FALSE(Go(kRaw));
    EXPECT_EQ(Prompted(), std::vector<std::string>{"Max days of news to search must be greater than 0"});
    // 3650 days is the largest accepted value and 3651 the first refused one.
    form.Fill("SearchMaxDays", "3651");
    EXPECT_FALSE(Go(kRaw));
    EXPECT_EQ(Prompted(),
              std::vector<std::string>{"Max days of news to search must be a number from 1 to 3650."});
    form.Fill("SearchMaxDays", "3650");

    // Clear History Now on the stored search: at once, and the copy loses count and flag too.
    def.lastSearchTime = 55;
    // Queues Yes as the answer to the confirmation prompt that the button raises.
    prompts.Answer(qs::PromptAnswer::Yes);
    form.Click("ClearHistoryNow");
    EXPECT_EQ(Prompted(), std::vector<std::string>{"Are you sure you want to clear results history ?"});
    EXPECT_EQ(set->FindSearch("Kept")->hitCount, 0u);
    EXPECT_EQ(def.hitCount, 0u);
    EXPECT_EQ(def.newResults, 0u);
    EXPECT_EQ(def.lastSearchTime, 0u);
    // Accepting keeps the last accepted values, 50 hits and 3650 days.
    ASSERT_TRUE(sheet->Accept());
    EXPECT_EQ(def.maxHits, 50u);
    EXPECT_EQ(def.days, 3650u);
}

TEST_F(AVSheets, SimpleQueryPageBuildsOrRefuses)
{
    CAVNewsSearchDef def;
    def.name = "Words";
    // A stored focus of 8 is more than the two-word slider allows, so it is shown at that slider's
    // top of 3.
    def.focusLevel = 8;
    def.keywords = "two words";
    FormDriver form = Show(DialogKind::SearchProperties, def);
    ASSERT_TRUE(Go(kSimple));
    auto* slider = form.Find<QSlider>("SearchSimpleFocusLevel");
    EXPECT_EQ(slider->maximum(), 3);
    EXPECT_EQ(slider->value(), 3); // a stored 8 shown with two words
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_FALSE(form.IsEnabled("StopTest"));

    // The lowercase "or" is caught as an operator too. The refusal puts focus back on the
    // keywords.
    form.Fill("SearchSimpleKeywords", "cats or dogs");
    EXPECT_FALSE(Go(kRaw));
    EXPECT_EQ(Prompted(),
              std::vector<std::string>{
                  "Please do not include Boolean operators (AND, OR, NEAR, NOT) in your search keywords."});
    EXPECT_EQ(FocusName(), "SearchSimpleKeywords");

    form.Fill("SearchSimpleKeywords", "   ");
    EXPECT_FALSE(Go(kRaw));
    EXPECT_EQ(Prompted(), std::vector<std::string>{"You must provide words or phrases to search for"});

    form.Fill("SearchSimpleKeywords", "Hunan restaurant \"San Francisco\"");
    form.Check("SearchSimpleWildcard");
    // The wildcard flag is written to the definition as soon as it is checked, before the page is
    // left.
    EXPECT_EQ(def.wildcard, 1u); // at once
    ASSERT_TRUE(Go(kRaw));
    // The narrowest focus of two words stays the narrowest of three.
    EXPECT_EQ(slider->maximum(), 6);
    EXPECT_EQ(slider->value(), 6);
    // The keywords are lowercased, each word gets an asterisk, the words are joined with NEAR at
    // the narrowest focus, and the quoted phrase stays one unit. The ranking text keeps the words
    // without wildcards or NEAR.
    EXPECT_EQ(def.query, "hunan* NEAR restaurant* NEAR \"san* francisco*\"");
    EXPECT_EQ(form.Text("RawQuery").toStdString(), def.query); // the Raw Query page shows it
    EXPECT_EQ(form.Text("RawRanking").toStdString(), "hunan restaurant \"san francisco\"");
}

TEST_F(AVSheets, CancelledCreateSheetRemovesItsHistoryFiles)
{
    std::string base;
    ScriptedDialogRunner runner;
    ScopedDialogRunner scoped(&runner);
    // CreateSearch goes through the scripted runner, which opens the real sheet with
    // RunAVSearchSheet. The WhenModal handler fills that sheet once it shows, then cancels it.
    runner.Then([&](AVSearchSheetRequest& r) {
        WhenModal("Create a Search", [&](QWidget* w) {
            auto* s = static_cast<CFormSheet*>(w);
            FormDriver(s).Fill("SearchName", "Gone");
            EXPECT_TRUE(s->SetActivePage(kAuto));
            // The base is captured after leaving General, while the history file exists.
            // Cancelling must remove that file, fail the creation and leave no search.
            base = r.definition->historyBase;
            EXPECT_TRUE(fs::exists(home.Dir() + base + ".hst"));
            s->Button("cancel")->click();
        });
        return RunAVSearchSheet(r, {}, nullptr);
    });
    std::string made;
    EXPECT_FALSE(set->CreateSearch(made));
    ASSERT_FALSE(base.empty());
    EXPECT_FALSE(fs::exists(home.Dir() + base + ".hst"));
    EXPECT_EQ(set->GetSearchCount(), 0);
}

// The wizard's steps, as the user sees them.
struct WizardStep
{
    const char* title;
    int buttons;
};
// Back is enabled on every step except Welcome, and Finish appears only on Done!.
const WizardStep kWizardSteps[] = {
    {"Welcome", kWizardNext},
    {"General", kWizardBack | kWizardNext},
    {"Simple Query", kWizardBack | kWizardNext},
    {"Refine Search", kWizardBack | kWizardNext},
    {"Search Filters", kWizardBack | kWizardNext},
    {"Search History", kWizardBack | kWizardNext},
    {"AutoSearch", kWizardBack | kWizardNext},
    {"Done!", kWizardBack | kWizardFinish},
};

// Walks the wizard to its last page, filling it; checks the title and buttons of each step.
void FillWizard(CFormSheet* wizard, const QString& name, bool start)
{
    FormDriver form(wizard);
    // Checks one step: its index, its title, its buttons, whether Back is enabled, and whether the
    // picture widget is present.
    auto expectStep = [&](int i) {
        EXPECT_EQ(wizard->ActiveIndex(), i);
        EXPECT_EQ(wizard->ActivePage()->Title().toStdString(), kWizardSteps[i].title);
        EXPECT_EQ(wizard->WizardButtons(), kWizardSteps[i].buttons) << kWizardSteps[i].title;
        EXPECT_EQ(wizard->Button("back")->isEnabled(), (kWizardSteps[i].buttons & kWizardBack) != 0);
        // The picture is on Welcome, Refine Search and Done! only.
        const bool picture = wizard->ActivePage()->findChild<QWidget*>("WizardPicture") != nullptr;
        EXPECT_EQ(picture, i == 0 || i == 3 || i == 7) << kWizardSteps[i].title;
    };
    expectStep(0);
    form.Click("next");
    expectStep(1);
    form.Fill("SearchName", name);
    form.Fill("SearchDescription", "made by the wizard");
    form.Click("next");
    expectStep(2);
    EXPECT_TRUE(form.IsEnabled("SearchSimpleKeywords")); // the General page stored a simple search
    // Next with no keywords is refused and the wizard stays on step 2. This raises the prompt that
    // WizardStepsBackAndNextAndFinish counts once per run.
    form.Click("next");                                  // no keywords yet: refused
    expectStep(2);
    form.Fill("SearchSimpleKeywords", "alpha beta");
    form.Click("next");
    expectStep(3);
    form.Click("next");
    expectStep(4);
    form.Check("SearchFilterNewsgroupsEnable");
    form.Fill("SearchFilterNewsgroups", "alt.test*");
    form.Click("next");
    expectStep(5);
    // The history step either lacks the Clear History Now button or hides it.
    EXPECT_FALSE(form.Find<QPushButton>("ClearHistoryNow") != nullptr &&
                 form.Find<QPushButton>("ClearHistoryNow")->isVisible());
    form.Fill("SearchMaxDays", "1");
    form.Click("next");
    expectStep(6);
    // Back to History and on again keeps its buttons and values.
    form.Click("back");
    expectStep(5);
    EXPECT_EQ(form.Text("SearchMaxDays"), "1");
    form.Click("next");
    expectStep(6);
    form.Click("next");
    expectStep(7);
    EXPECT_TRUE(form.IsChecked("StartWhenFinished"));
    // "Start when finished" is checked by default; the caller decides whether it stays checked.
    form.Check("StartWhenFinished", start);
}

TEST_F(AVSheets, WizardStepsBackAndNextAndFinish)
{
    // Two runs: Finish with "start now" must start the search once, and Finish without it must not
    // start it.
    for (bool start : {true, false}) {
        SCOPED_TRACE(start ? "started" : "not started");
        const QString name = start ? "Started" : "Waiting";
        ScriptedDialogRunner runner;
        ScopedDialogRunner scoped(&runner);
        runner.Then([&](AVSearchSheetRequest& r) {
            EXPECT_EQ(r.title, "Create a Search Wizard");
            WhenModal("Create a Search Wizard", [&](QWidget* w) {
                auto* wizard = static_cast<CFormSheet*>(w);
                FillWizard(wizard, name, start);
                FormDriver(wizard).Click("finish");
            });
            return RunAVSearchSheet(r, {}, nullptr);
        });
        // The engine counter is shared across runs, so each run compares against its own starting
        // value.
        const int startsBefore = starts;
        std::string made;
        ASSERT_TRUE(set->CreateSearchWithWizard(made));
        EXPECT_EQ(made, name.toStdString());
        EXPECT_EQ(starts - startsBefore, start ? 1 : 0);
        const CAVNewsSearchDef* def = set->FindSearch(made);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->description, "made by the wizard");
        EXPECT_EQ(def->keywords, "alpha beta");
        EXPECT_EQ(def->query, "alpha AND beta"); // from one word's range to two: the middle
        EXPECT_EQ(def->queryType, 0u);
        EXPECT_EQ(def->days, 1u);
        EXPECT_EQ(def->newsgroupsFilterOn, 1u);
        EXPECT_EQ(def->newsgroups, "alt.test*");
        EXPECT_TRUE(fs::exists(home.Dir() + def->historyBase + ".hst"));
    }
    // Each run is refused once at the empty Simple Query step, so two identical prompts are
    // expected.
    const std::vector<std::string> twice(2, "You must provide words or phrases to search for");
    EXPECT_EQ(Prompted(), twice);
}

TEST_F(AVSheets, CancelledWizardRemovesItsHistoryFilesAndRefusesATakenName)
{
    AddSearch("Taken");
    std::string base;
    ScriptedDialogRunner runner;
    ScopedDialogRunner scoped(&runner);
    runner.Then([&](AVSearchSheetRequest& r) {
        WhenModal("Create a Search Wizard", [&](QWidget* w) {
            auto* wizard = static_cast<CFormSheet*>(w);
            FormDriver form(wizard);
            form.Click("next");
            // An exact stored name is refused and the wizard stays on General. A different
            // capitalisation then passes.
            form.Fill("SearchName", "Taken");
            form.Click("next");
            EXPECT_EQ(wizard->ActiveIndex(), 1);
            form.Fill("SearchName", "taken");
            form.Click("next");
            EXPECT_EQ(wizard->ActiveIndex(), 2);
            // Captured after the files were made on leaving General, so their removal on cancel
            // can be checked.
            base = r.definition->historyBase;
            form.Click("cancel");
        });
        return RunAVSearchSheet(r, {}, nullptr);
    });
    std::string made;
    // Cancelling fails the creation and leaves only the stored "Taken".
    EXPECT_FALSE(set->CreateSearchWithWizard(made));
    EXPECT_EQ(Prompted(),
              std::vector<std::string>{
                  "Search: Taken already exists. You must provide a unique name for this search"});
    ASSERT_FALSE(base.empty());
    EXPECT_FALSE(fs::exists(home.Dir() + base + ".hst"));
    EXPECT_EQ(set->GetSearchCount(), 1);
}

TEST_F(AVSheets, EngineDialogNormalisesTheQueryUrl)
{
    struct Row
    {
        const char* typed;
        const char* stored; // null: refused
    } rows[] = {
        {"HTTP://SEARCH.EXAMPLE.ORG/CGI-BIN/Query?pg=aq", "http://search.example.org/CGI-BIN/Query"},
        {" search.example.org/cgi-bin/query", "http://search.example.org/cgi-bin/query"},
        {"https://Search.Example.org/q", "https://search.example.org/q"},
        {"search.example.org/go?next=http://x.example/", "http://search.example.org/go"},
        {"   ", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        GeneralSettings s;
        s.AltaVistaQueryURL = "http://old.example/q";
        // The engine page is built directly over a local settings object, so Ok writes to `s` and
        // no main window is involved.
        CFormDialog dialog(QStringLiteral("AltaVista Search Engine Properties"));
        dialog.AddPage(new CAVEngineDialog(s));
        dialog.Start();
        FormDriver form(&dialog);
        EXPECT_EQ(form.Text("AltaVistaQueryURL"), "http://old.example/q");
        form.Fill("AltaVistaQueryURL", r.typed);
        dialog.Button("ok")->click();
        if (r.stored) {
            EXPECT_EQ(dialog.Result(), DialogResult::Ok);
            EXPECT_EQ(s.AltaVistaQueryURL, r.stored);
        } else {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(Prompted(), std::vector<std::string>{"You must enter an AltaVista server query URL"});
            EXPECT_EQ(s.AltaVistaQueryURL, "http://old.example/q");
            // A refused Ok leaves the dialog open with the old setting. Ending it with Cancel lets
            // the next row start a new dialog.
            dialog.End(DialogResult::Cancel);
        }
    }

    // Default fills the field only; Cancel keeps the setting.
    GeneralSettings s;
    s.AltaVistaQueryURL = "http://mine.example/q";
    CFormDialog dialog(QStringLiteral("AltaVista Search Engine Properties"));
    dialog.AddPage(new CAVEngineDialog(s));
    dialog.Start();
    FormDriver form(&dialog);
    // Default puts a default-constructed settings value into the field only. Cancel then leaves
    // the caller's setting untouched.
    form.Click("Default");
    EXPECT_EQ(form.Text("AltaVistaQueryURL").toStdString(), GeneralSettings().AltaVistaQueryURL);
    dialog.Button("cancel")->click();
    EXPECT_EQ(s.AltaVistaQueryURL, "http://mine.example/q");
}

} // namespace
