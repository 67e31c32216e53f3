/*
 * Tests CAVNewsSearchSet, which keeps web-search definitions as values under "AVNews\<name>" in a
 * SettingsStore, repairs and recovers their history files while loading, enforces naming and
 * run-state rules on rename, copy and delete, and drives creation and editing through scripted
 * dialogs and prompts. AVSetTest points the core services at a fresh temporary home and gives
 * every set an engine factory that builds a FakeEngine and records it by search name. FakeEngine
 * imitates the run states: StartSearch moves an idle search to the configured start state,
 * stopping takes 1 to 0 and 2 to 3, and an edit made in state 2 waits as pending until FinishRun
 * swaps it in.
 */
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/FileSizeLimit.h"
#include "search/TempHome.h"
#include "search/core/CoreServices.h"
#include "search/core/ScriptedDialogRunner.h"
#include "search/history/HistoryFiles.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/web/QueryCompiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

// An engine that moves through the run states the way the real one does, without a network.
class FakeEngine : public IAVSearchEngine
{
public:
    // The shutdown counter belongs to the fixture, so it still holds the count after the set has
    // shut the engine down.
    FakeEngine(CAVNewsSearchSet& set, CAVNewsSearchDef& def, int startState, int* shutdowns)
        : m_set(set), m_running(&def), m_startState(startState), m_shutdowns(shutdowns)
    {
    }
    std::mutex& FileLock() override { return m_fileLock; }
    std::mutex& RunLock() override { return m_runLock; }
    CAVNewsSearchDef* RunningDefinition() override { return m_running; }
    CAVNewsSearchDef* PendingDefinition() override { return m_pending; }
    // Only states 0 and 1 move to the start state; a search in state 2 or 3 keeps its state,
    // though the call is still counted.
    bool StartSearch() override
    {
        std::lock_guard<std::mutex> g(m_runLock);
        if (m_running->state == 0 || m_running->state == 1)
            m_running->state = m_startState;
        ++starts;
        return true;
    }
    // The state change happens under the run lock; the counter is raised after the lock is
    // released.
    void StopSearch() override
    {
        {
            std::lock_guard<std::mutex> g(m_runLock);
            if (m_running->state == 1)
                m_running->state = 0;
            else if (m_running->state == 2)
                m_running->state = 3;
        }
        ++stops;
    }
    // Clearing resets the running definition's hit count and last search time under the run lock,
    // which the set's own bookkeeping is then checked against.
    void RequestClearHistory() override
    {
        ++clears;
        std::lock_guard<std::mutex> g(m_runLock);
        m_running->hitCount = 0;
        m_running->lastSearchTime = 0;
    }
    // In state 2 the edited definition is parked as pending and the running one stays in use; in
    // any other state the edit replaces it at once.
    void ApplyEditedSearch(CAVNewsSearchDef* edited) override
    {
        std::lock_guard<std::mutex> g(m_runLock);
        if (m_running->state == 2)
            m_pending = edited;
        else
            Swap(edited);
    }
    void Shutdown() override { ++*m_shutdowns; }

    // The end of a run: the pending definition takes over.
    void FinishRun()
    {
        {
            std::lock_guard<std::mutex> g(m_runLock);
            m_running->state = 0;
            if (m_pending)
                Swap(std::exchange(m_pending, nullptr));
        }
        m_set.CollectRetiredDefinitions();
    }

    int starts = 0, stops = 0, clears = 0;

private:
    // Hit count, status, state and the new-results mark belong to the run, so they are carried
    // over from the running definition and are not reset by the edit.
    void Swap(CAVNewsSearchDef* edited)
    {
        edited->hitCount = m_running->hitCount;
        edited->status = m_running->status;
        edited->state = m_running->state;
        edited->newResults = m_running->newResults;
        m_running = edited;
    }
    CAVNewsSearchSet& m_set;
    std::mutex m_fileLock, m_runLock;
    CAVNewsSearchDef* m_running;
    CAVNewsSearchDef* m_pending = nullptr;
    int m_startState;
    int* m_shutdowns;
};

class AVSetTest : public ::testing::Test
{
protected:
    // mkdtemp makes a unique directory per test; Cache/AVNews is created because history paths are
    // relative to the app directory, whose trailing slash lets paths be joined by plain
    // concatenation. The fake services are installed globally before the settings store opens its
    // file in the same home.
    void SetUp() override
    {
        char tmpl[] = "/tmp/qs-avset-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_home = tmpl;
        fs::create_directories(m_home / "Cache" / "AVNews");
        m_services.appDirectory = m_home.string() + "/";
        SetCoreServices(&m_services);
        m_store = std::make_unique<qs::SettingsStore>((m_home / "settings.db").string());
    }
    // The global services are removed first and the store closed before the directory tree is
    // deleted, so nothing still holds a file inside it.
    void TearDown() override
    {
        SetCoreServices(nullptr);
        m_store.reset();
        fs::remove_all(m_home);
    }

    // Every set made here shares m_store, so a second set loads what an earlier one saved. The
    // factory stores each engine in m_engines under the definition's name, replacing any earlier
    // engine of that name.
    std::unique_ptr<CAVNewsSearchSet> MakeSet()
    {
        auto set = std::make_unique<CAVNewsSearchSet>(*m_store);
        set->SetEngineFactory([this](CAVNewsSearchSet& s, CAVNewsSearchDef& d) {
            auto engine = std::make_unique<FakeEngine>(s, d, m_startState, &m_shutdowns);
            m_engines[d.name] = engine.get();
            return engine;
        });
        return set;
    }

    // A search made the way the pages make one: the General page takes the name and makes the
    // history files, the other pages set values.
    CAVNewsSearchDef* Create(CAVNewsSearchSet& set, const std::string& name,
                             std::function<void(CAVNewsSearchDef&)> edit = {})
    {
        // The scripted runner answers the next sheet dialog with the lambda below;
        // ScopedDialogRunner makes it the active runner only for this call.
        ScriptedDialogRunner runner;
        ScopedDialogRunner scoped(&runner);
        runner.Then([&](AVSearchSheetRequest& r) {
            r.definition->name = name;
            EXPECT_TRUE(CreateAVHistoryFiles(r.definition->historyBase));
            if (edit)
                edit(*r.definition);
            return DialogResult::Ok;
        });
        std::string newName;
        // newName receives the created name; if creation fails FindSearch is given the unchanged
        // string, and the caller sees whatever it returns.
        EXPECT_TRUE(set.CreateSearch(newName));
        return set.FindSearch(newName);
    }

    // Builds a history file path the way the set does, from the app directory, the base and the
    // extension.
    std::string Path(const std::string& base, const char* ext) const
    {
        HistoryRef ref;
        ref.appDir = m_services.appDirectory;
        ref.base = base;
        return ref.PathOf(ext);
    }
    // 0xdeadbeef comes back when the key or the value is missing, so an absent value cannot pass
    // for a stored 0.
    uint32_t StoredDword(const std::string& search, const char* name)
    {
        auto key = qs::OpenRegKey(*m_store, "AVNews\\" + search, false);
        return key ? qs::ReadRegDword(*key, name, 0xdeadbeef) : 0xdeadbeef;
    }
    std::string StoredString(const std::string& search, const char* name)
    {
        auto key = qs::OpenRegKey(*m_store, "AVNews\\" + search, false);
        std::string out = "<missing>";
        if (key)
            qs::ReadRegString(*key, name, "<missing>", out);
        return out;
    }
    // Binary mode keeps "\r\n" exactly as written, since history lines end in CR LF.
    void WriteFile(const std::string& path, const std::string& data)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }

    fs::path m_home;
    FakeCoreServices m_services;
    std::unique_ptr<qs::SettingsStore> m_store;
    std::map<std::string, FakeEngine*> m_engines;
    // Searches start in state 2 unless a test changes this before the engine is made.
    int m_startState = 2;
    int m_shutdowns = 0;
};

} // namespace

namespace {

// A history line of the hit `id` with its two marks (`marks`: two characters).
std::string HistoryLine(const std::string& id, const char* marks)
{
    // The layout matches the other history lines in this file: the two marks padded with four
    // blanks, then tab-separated id, time, subject, group, author and URL.
    return std::string(marks) + "    \t" + id + "\t1\ts\tg\tf\thttp://av/msg@" + id + "\r\n";
}

// Every stored value with a value unlike its default, so a swapped or dropped one shows.
void FillDistinct(CAVNewsSearchDef& d)
{
    // Text values get their own name plus " text", numbers get 10 plus their index and flags
    // alternate 0 and 1. SearchHistoryFile keeps the base the sheet created, so the loaded search
    // still finds its history.
    const qs::ValueTable<CAVNewsSearchDef> values = AVSearchValues();
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].kind == qs::ValueKind::Text && std::string(values[i].name) != "SearchHistoryFile")
            qs::SetText(values[i], d, std::string(values[i].name) + " text");
        else if (values[i].kind == qs::ValueKind::Number)
            qs::SetNumber(values[i], d, 10 + static_cast<int64_t>(i));
        else if (values[i].kind == qs::ValueKind::Flag)
            qs::SetNumber(values[i], d, i % 2);
    }
    // The unit is set by hand to 2, the largest unit the load keeps; the index-based number would
    // be brought back into range at load and break the round trip.
    d.intervalUnit = 2;
}

TEST_F(AVSetTest, StoresAll35ValuesAndLoadsThemBack)
{
    const std::vector<std::string> expectedOrder = {"SearchDescription",
                                                    "SearchMailAddr",
                                                    "SearchHistoryFile",
                                                    "SearchInterval",
                                                    "SearchIntUnits",
                                                    "SearchHitCount",
                                                    "SearchMaxHits",
                                                    "SearchMaxDays",
                                                    "SearchThreshold",
                                                    "LastSearchTime",
                                                    "AutoSearch",
                                                    "SearchOutputMail",
                                                    "MailNotification",
                                                    "SearchNewResults",
                                                    "SearchSyntaxError",
                                                    "MailMaxHits",
                                                    "SearchQueryType",
                                                    "SearchQuery",
                                                    "SearchSubQuery",
                                                    "SearchSimpleKeywords",
                                                    "SearchSimpleFocusLevel",
                                                    "SearchSimpleIgnoreCase",
                                                    "SearchSimpleWildcard",
                                                    "SearchFilterNewsgroupsEnable",
                                                    "SearchFilterNewsgroupsInclude",
                                                    "SearchFilterNewsgroups",
                                                    "SearchFilterKeywordsEnable",
                                                    "SearchFilterKeywordsAny",
                                                    "SearchFilterKeywords",
                                                    "SearchFilterSubjectEnable",
                                                    "SearchFilterSubjectAny",
                                                    "SearchFilterSubject",
                                                    "SearchFilterFromEnable",
                                                    "SearchFilterFromAny",
                                                    "SearchFilterFrom"};
    // The table order is checked name by name, so a value moved or dropped in AVSearchValues fails
    // here before any storing is tested.
    const qs::ValueTable<CAVNewsSearchDef> values = AVSearchValues();
    const size_t count = values.size();
    ASSERT_EQ(count, expectedOrder.size());
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(values[i].name, expectedOrder[i]);

    // The set is destroyed at the end of the block; loading through a second set proves the values
    // came from the store and not from memory.
    CAVNewsSearchDef original;
    {
        auto set = MakeSet();
        CAVNewsSearchDef* def = Create(*set, "Round trip", FillDistinct);
        ASSERT_NE(def, nullptr);
        original = *def;
    }
    // The store holds one value per table entry, 35 in all.
    EXPECT_EQ(m_store->EnumValues("AVNews\\Round trip").size(), 35u);
    // The hit count is checked against the history at load: give the file that many lines.
    auto set = MakeSet();
    CAVNewsSearchDef* loaded = set->FindSearch("Round trip");
    ASSERT_NE(loaded, nullptr);
    for (size_t i = 0; i < count; ++i) {
        if (values[i].kind == qs::ValueKind::Text)
            EXPECT_EQ(qs::TextOf(values[i], *loaded), qs::TextOf(values[i], original)) << values[i].name;
        else
            EXPECT_EQ(qs::NumberOf(values[i], *loaded), qs::NumberOf(values[i], original)) << values[i].name;
    }
    // Status and state are not among the stored values, so a loaded search reads as stopped and
    // idle.
    EXPECT_EQ(loaded->status, "Search Stopped");
    EXPECT_EQ(loaded->state, 0);
}

TEST_F(AVSetTest, FlagsLoadAsStoredAndSaveAsOneAndNumbersAreBroughtIntoRange)
{
    {
        auto set = MakeSet();
        Create(*set, "Flags");
    }
    // The stored values are overwritten behind the set's back to see how the next load treats
    // them.
    auto key = qs::OpenRegKey(*m_store, "AVNews\\Flags", false);
    ASSERT_TRUE(key);
    qs::WriteRegDword(*key, "AutoSearch", 5);
    qs::WriteRegDword(*key, "SearchFilterSubjectAny", 1);
    qs::WriteRegDword(*key, "SearchFilterKeywordsAny", 0);
    qs::WriteRegDword(*key, "SearchInterval", 0);
    qs::WriteRegDword(*key, "SearchIntUnits", 7);
    qs::WriteRegDword(*key, "SearchMaxHits", 0);
    qs::WriteRegDword(*key, "SearchMaxDays", 0xFFFFFFFF);
    qs::WriteRegDword(*key, "SearchThreshold", 0);

    auto set = MakeSet();
    CAVNewsSearchDef* def = set->FindSearch("Flags");
    ASSERT_NE(def, nullptr);
    // A flag keeps the stored 5 in memory and still reads as enabled; on saving it is written as
    // 1.
    EXPECT_EQ(def->autoSearch, 5u);
    EXPECT_TRUE(set->IsAutoSearchEnabled("Flags"));
    EXPECT_EQ(def->subjectAny, 1u);
    EXPECT_EQ(def->keywordsAny, 0u);
    // Out-of-range numbers are brought into range at load: interval 0 becomes 1, unit 7 becomes 2,
    // maximum hits 0 becomes 1, days 0xFFFFFFFF becomes 3650 and threshold 0 becomes 1.
    EXPECT_EQ(def->interval, 1u);
    EXPECT_EQ(def->intervalUnit, 2u);
    EXPECT_EQ(def->maxHits, 1u);
    EXPECT_EQ(def->days, 3650u);
    EXPECT_EQ(def->threshold, 1u);

    ASSERT_TRUE(set->SaveSearch(def));
    EXPECT_EQ(StoredDword("Flags", "AutoSearch"), 1u);
    EXPECT_EQ(StoredDword("Flags", "SearchFilterSubjectAny"), 1u);
    EXPECT_EQ(StoredDword("Flags", "SearchFilterKeywordsAny"), 0u);
    EXPECT_EQ(StoredDword("Flags", "SearchMaxDays"), 3650u);
}

TEST_F(AVSetTest, LoadingRepairsHistoryPaths)
{
    std::string base;
    ASSERT_TRUE(CreateAVHistoryFiles(base));
    // file is the last path component of the new base; each row stores it under a differently
    // written path.
    const std::string file = fs::path(base).filename().string();
    WriteFile(Path(base, ".hst"), "");

    struct Row
    {
        std::string stored;
        std::string expected;
    };
    // Backslashes become slashes, and an absolute path is cut back to the part starting at the
    // last component named exactly "Cache"; "MyCache" does not match.
    const std::vector<Row> rows = {
        {"Cache/AVNews/" + file, "Cache/AVNews/" + file},
        {"Cache\\AVNews\\" + file, "Cache/AVNews/" + file},
        {"C:\\Program Files\\Quillsweep\\Cache\\AVNews\\" + file, "Cache/AVNews/" + file},
        // Only a whole component named Cache counts, and the last one wins.
        {"/home/u/Cache/old/MyCache/Cache/AVNews/" + file, "Cache/AVNews/" + file},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        // Deleting the whole AVNews key gives each row a fresh single search "S" on the shared
        // store.
        m_store->DeleteKey("AVNews");
        auto key = qs::OpenRegKey(*m_store, "AVNews\\S", true);
        qs::WriteRegString(*key, "SearchHistoryFile", row.stored);
        qs::WriteRegDword(*key, "SearchHitCount", 3);
        auto set = MakeSet();
        ASSERT_NE(set->FindSearch("S"), nullptr);
        EXPECT_EQ(set->FindSearch("S")->historyBase, row.expected);
        EXPECT_EQ(StoredString("S", "SearchHistoryFile"), row.expected);
        EXPECT_EQ(StoredDword("S", "SearchHitCount"), 3u); // the history is there: count kept
    }
}

TEST_F(AVSetTest, LoadingRecreatesMissingHistories)
{
    // "Missing" names a history that does not exist, and "No base" has no history path at all.
    auto key = qs::OpenRegKey(*m_store, "AVNews\\Missing", true);
    qs::WriteRegString(*key, "SearchHistoryFile", "Cache/AVNews/HSTGONE");
    qs::WriteRegDword(*key, "SearchHitCount", 12);
    auto empty = qs::OpenRegKey(*m_store, "AVNews\\No base", true);
    qs::WriteRegDword(*empty, "SearchHitCount", 9);
    // A stored name that breaks the name rule (here: longer than 127 characters) is skipped
    // with a warning; the enumeration goes on past it.
    const std::string longName(130, 'L');
    auto longKey = qs::OpenRegKey(*m_store, "AVNews\\" + longName, true);
    qs::WriteRegString(*longKey, "SearchDescription", "long");

    auto set = MakeSet();
    // Only the two valid searches load; the over-long name is skipped and its key left in the
    // store.
    EXPECT_EQ(set->GetSearchCount(), 2);
    EXPECT_EQ(set->FindSearch(longName), nullptr);
    EXPECT_TRUE(m_store->KeyExists("AVNews\\" + longName));

    CAVNewsSearchDef* missing = set->FindSearch("Missing");
    EXPECT_EQ(missing->historyBase, "Cache/AVNews/HSTGONE");
    EXPECT_TRUE(fs::exists(Path(missing->historyBase, ".hst")));
    EXPECT_TRUE(fs::exists(Path(missing->historyBase, ".tmp")));
    // A recreated history is empty, so the hit count is reset to 0 both in memory and in the
    // store.
    EXPECT_EQ(missing->hitCount, 0u);
    EXPECT_EQ(StoredDword("Missing", "SearchHitCount"), 0u);

    CAVNewsSearchDef* noBase = set->FindSearch("No base");
    // A search without a base gets a new one under Cache/AVNews beginning with "HST", and that
    // base is saved back.
    EXPECT_EQ(noBase->historyBase.rfind("Cache/AVNews/HST", 0), 0u) << noBase->historyBase;
    EXPECT_TRUE(fs::exists(Path(noBase->historyBase, ".hst")));
    EXPECT_EQ(StoredString("No base", "SearchHistoryFile"), noBase->historyBase);
    EXPECT_EQ(StoredDword("No base", "SearchHitCount"), 0u);
}

TEST_F(AVSetTest, LoadingRecoversTheHitsOfAnInterruptedRunAndRemovesAbandonedFiles)
{
    auto key = qs::OpenRegKey(*m_store, "AVNews\\Killed", true);
    qs::WriteRegString(*key, "SearchHistoryFile", "Cache/AVNews/HSTK");
    qs::WriteRegDword(*key, "SearchHitCount", 1);
    // The program died after the run wrote its hits and while a merge was writing the history.
    WriteFile(Path("Cache/AVNews/HSTK", ".hst"), HistoryLine("old", "X "));
    WriteFile(Path("Cache/AVNews/HSTK", ".tmp"), HistoryLine("new1", " X") + HistoryLine("new2", " X"));
    WriteFile(Path("Cache/AVNews/HSTK", ".hst.a9Zk2Q"),
              HistoryLine("new1", " X") + HistoryLine("new2", " X"));
    WriteFile(Path("Cache/AVNews/HSTOTHER", ".hst.a9Zk2Q"), "another search's");

    auto set = MakeSet();
    CAVNewsSearchDef* def = set->FindSearch("Killed");
    ASSERT_NE(def, nullptr);
    // The recovered history puts the two new lines before the old one.
    EXPECT_EQ(TempHome::Read(Path("Cache/AVNews/HSTK", ".hst")),
              HistoryLine("new1", " X") + HistoryLine("new2", " X") + HistoryLine("old", "X "));
    // Never reported: the next run reports them with its own.
    EXPECT_EQ(TempHome::Read(Path("Cache/AVNews/HSTK", ".tmp")),
              HistoryLine("new1", " X") + HistoryLine("new2", " X"));
    // Only leftovers of this search's own base are deleted.
    EXPECT_FALSE(fs::exists(Path("Cache/AVNews/HSTK", ".hst.a9Zk2Q")));
    EXPECT_TRUE(fs::exists(Path("Cache/AVNews/HSTOTHER", ".hst.a9Zk2Q")));
    // The count becomes 1 stored + 2 recovered = 3, and the search is marked as having new
    // results.
    EXPECT_EQ(def->hitCount, 3u);
    EXPECT_TRUE(def->newResults);
    EXPECT_TRUE(m_services.Logged(2, "2 hits of an interrupted run recovered from " +
                                         Path("Cache/AVNews/HSTK", ".tmp")));
}

TEST_F(AVSetTest, LoadingThatCannotRecoverAHistoryChangesNoFileAndTriesAgain)
{
    const std::string base = "Cache/AVNews/HSTB";
    auto key = qs::OpenRegKey(*m_store, "AVNews\\Merged", true);
    qs::WriteRegString(*key, "SearchHistoryFile", base);
    qs::WriteRegDword(*key, "SearchHitCount", 2000);
    qs::WriteRegDword(*key, "SearchMaxHits", 5000);
    // An older version's merge stopped after it moved the history aside: B.bak holds the history,
    // B.tmp the merged one (the run's hits, then the old lines without their new marks).
    std::string moved, merged;
    // merged holds 100 new lines and then the 1900 old ones, 2000 lines in all, matching
    // SearchHitCount; SearchMaxHits 5000 is above that.
    for (int i = 0; i < 100; ++i)
        merged += HistoryLine("new" + std::to_string(i), " X");
    for (int i = 0; i < 1900; ++i) {
        moved += HistoryLine("old" + std::to_string(i), i % 2 ? "XX" : " X");
        merged += HistoryLine("old" + std::to_string(i), i % 2 ? "X " : "  ");
    }
    WriteFile(Path(base, ".bak"), moved);
    WriteFile(Path(base, ".tmp"), merged);
    // Whether the file holds exactly text; its size when not (the texts are long to print).
    const auto holds = [](const std::string& path, const std::string& text) -> ::testing::AssertionResult {
        const std::string held = TempHome::Read(path);
        if (held == text)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << path << " holds " << held.size() << " bytes, not the " << text.size() << " expected";
    };

    {
        // The disk is full: the rebuilt history (about 90 KB) cannot be written.
        FileSizeLimit fullDisk(32 * 1024);
        // With writes capped at 32 KB the roughly 90 KB history cannot be written, and the load
        // keeps the stored count of 2000.
        auto set = MakeSet();
        ASSERT_NE(set->FindSearch("Merged"), nullptr);
        EXPECT_EQ(set->FindSearch("Merged")->hitCount, 2000u);
    }
    // The failed recovery leaves no .hst, keeps both sources byte for byte, leaves no temporary
    // file behind and logs an event of type 1 naming the .bak path.
    EXPECT_FALSE(fs::exists(Path(base, ".hst")));
    EXPECT_TRUE(holds(Path(base, ".bak"), moved));
    EXPECT_TRUE(holds(Path(base, ".tmp"), merged));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(m_home / "Cache" / "AVNews"))
        files.push_back(e.path().filename().string());
    EXPECT_EQ(files.size(), 2u) << "no temporary file left";
    EXPECT_EQ(StoredDword("Merged", "SearchHitCount"), 2000u);
    bool errorLogged = false;
    for (const auto& e : m_services.Events())
        errorLogged = errorLogged || (e.type == 1 && e.text.find(Path(base, ".bak")) != std::string::npos);
    EXPECT_TRUE(errorLogged);

    // With room on the disk again, the next load brings every hit back, once.
    m_services.ClearEvents();
    auto set = MakeSet();
    // Once writing succeeds, the .hst holds exactly the merged text, the .tmp is emptied and the
    // .bak removed, so no hit is added twice.
    EXPECT_TRUE(holds(Path(base, ".hst"), merged));
    EXPECT_EQ(fs::file_size(Path(base, ".tmp")), 0u);
    EXPECT_FALSE(fs::exists(Path(base, ".bak")));
    EXPECT_TRUE(
        m_services.Logged(2, "History recovered from " + Path(base, ".bak") + " and " + Path(base, ".tmp")));
}

TEST_F(AVSetTest, RenameMovesTheKeyAndKeepsTheHistory)
{
    auto set = MakeSet();
    CAVNewsSearchDef* def = Create(*set, "Old", [](CAVNewsSearchDef& d) { d.hitCount = 2; });
    const std::string base = def->historyBase;
    WriteFile(Path(base, ".hst"), "line1\r\nline2\r\n");

    // The key moves with all 35 values; the history base and its file stay where they were, and
    // the hit count follows.
    set->RenameSearch("Old", "New");
    EXPECT_FALSE(set->SearchExists("Old"));
    ASSERT_TRUE(set->SearchExists("New"));
    EXPECT_FALSE(m_store->KeyExists("AVNews\\Old"));
    EXPECT_EQ(m_store->EnumValues("AVNews\\New").size(), 35u);
    EXPECT_EQ(set->FindSearch("New")->name, "New");
    EXPECT_EQ(set->FindSearch("New")->historyBase, base);
    EXPECT_EQ(set->GetHitCount("New"), 2);
    EXPECT_TRUE(fs::exists(Path(base, ".hst")));

    // Refused: the key separator, control characters, empty names, a name in use.
    Create(*set, "Other");
    // Each refused name leaves "New" in place and adds no key, which EnumSubkeys below confirms.
    for (const char* bad : {"a\\b", "tab\there", "nl\n", "", "   ", "Other"}) {
        EXPECT_FALSE(set->TryRenameSearch("New", bad)) << bad;
        EXPECT_TRUE(set->SearchExists("New"));
    }
    EXPECT_EQ(m_store->EnumSubkeys("AVNews"), (std::vector<std::string>{"New", "Other"}));

    // A name longer than 127 characters is cut, never inside a UTF-8 sequence.
    std::string longName = std::string(126, 'x') + "\xc3\xa9\xc3\xa9"; // 128 characters
    ASSERT_TRUE(set->TryRenameSearch("New", longName));
    const std::string capped = std::string(126, 'x') + "\xc3\xa9";
    EXPECT_TRUE(set->SearchExists(capped.c_str()));
    EXPECT_TRUE(m_store->KeyExists("AVNews\\" + capped));
}

TEST_F(AVSetTest, RenameIsRefusedWhileTheSearchRuns)
{
    auto set = MakeSet();
    Create(*set, "Busy");
    // Each round deletes and recreates "Busy", so the engine for the round is built with the new
    // start state.
    for (int state : {1, 2}) {
        m_startState = state;
        set->TryDeleteSearch("Busy");
        Create(*set, "Busy");
        ASSERT_TRUE(set->StartSearch("Busy"));
        EXPECT_FALSE(set->TryRenameSearch("Busy", "Renamed")) << state;
        // A stop takes state 1 back to 0 but state 2 only to 3, and rename is still refused while
        // stopping.
        set->StopSearch("Busy"); // 1 -> 0, 2 -> 3 (stopping)
        if (state == 2) {
            EXPECT_FALSE(set->TryRenameSearch("Busy", "Renamed")) << "stopping";
        }
        EXPECT_TRUE(m_store->KeyExists("AVNews\\Busy"));
    }
    // FinishRun on the last engine returns the search to state 0, after which the rename goes
    // through.
    m_engines["Busy"]->FinishRun();
    EXPECT_TRUE(set->TryRenameSearch("Busy", "Renamed"));
}

TEST_F(AVSetTest, CopyGetsAnEmptyHistoryOfItsOwn)
{
    auto set = MakeSet();
    CAVNewsSearchDef* src = Create(*set, "Source", [](CAVNewsSearchDef& d) {
        d.description = "described";
        d.hitCount = 4;
        d.lastSearchTime = 12345;
        d.newResults = 1;
    });
    WriteFile(Path(src->historyBase, ".hst"), "a\r\nb\r\nc\r\nd\r\n");

    const std::string copyName(130, 'c');
    // The 130-character name is cut to 127 characters, like a rename.
    ASSERT_TRUE(set->TryCopySearch("Source", copyName));
    const std::string capped(127, 'c');
    CAVNewsSearchDef* copy = set->FindSearch(capped);
    ASSERT_NE(copy, nullptr);
    // The copy gets a new base with an empty .hst, so it shares no history with the source; hit
    // count and last search time start at 0.
    EXPECT_NE(copy->historyBase, src->historyBase);
    EXPECT_TRUE(fs::exists(Path(copy->historyBase, ".hst")));
    EXPECT_EQ(fs::file_size(Path(copy->historyBase, ".hst")), 0u);
    EXPECT_EQ(copy->hitCount, 0u);
    EXPECT_EQ(copy->lastSearchTime, 0u);
    // The new-results mark and the description are copied from the source, and the copy has no
    // engine until it is started.
    EXPECT_EQ(copy->newResults, 1u);
    EXPECT_EQ(copy->description, "described");
    EXPECT_EQ(copy->engine, nullptr);
    EXPECT_EQ(StoredString(capped, "SearchHistoryFile"), copy->historyBase);
    EXPECT_EQ(StoredDword(capped, "SearchHitCount"), 0u);

    // Refused: the key separator, a control character, a blank name and a name in use; none of
    // them adds a search.
    for (const char* bad : {"x\\y", "bell\a", " ", "Source"})
        EXPECT_FALSE(set->TryCopySearch("Source", bad)) << bad;
    EXPECT_EQ(set->GetSearchCount(), 2);
    // "/" does not split a key: the web-search set takes it as the news-server set does.
    EXPECT_TRUE(set->TryCopySearch("Source", "x/y"));
}

TEST_F(AVSetTest, DeleteRemovesKeyFilesAndStopsTheEngineFirst)
{
    auto set = MakeSet();
    CAVNewsSearchDef* def = Create(*set, "Doomed");
    const std::string base = def->historyBase;
    // A .bak is written so that delete is seen removing every history file of the base, not only
    // .hst and .tmp.
    WriteFile(Path(base, ".bak"), "old");
    ASSERT_TRUE(set->StartSearch("Doomed"));
    ASSERT_TRUE(set->TryDeleteSearch("Doomed"));
    // Delete shuts the running engine down once before removing the key and the files.
    EXPECT_EQ(m_shutdowns, 1);
    EXPECT_FALSE(set->SearchExists("Doomed"));
    EXPECT_FALSE(m_store->KeyExists("AVNews\\Doomed"));
    for (const char* ext : {".hst", ".tmp", ".bak"})
        EXPECT_FALSE(fs::exists(Path(base, ext))) << ext;
    EXPECT_FALSE(set->TryDeleteSearch("Doomed"));
}

} // namespace

namespace {

TEST_F(AVSetTest, CreatingThroughTheSheetAndTheWizard)
{
    auto set = MakeSet();
    ScriptedDialogRunner runner;
    ScopedDialogRunner scoped(&runner);
    std::string cancelledBase;
    // The runner answers four dialogs in order: cancel, OK without a name, a wizard finish that
    // asks to start at once, and OK with a name holding the key separator.
    runner.Then([&](AVSearchSheetRequest& r) {
        r.definition->name = "Cancelled";
        EXPECT_TRUE(CreateAVHistoryFiles(r.definition->historyBase));
        cancelledBase = r.definition->historyBase;
        return DialogResult::Cancel;
    });
    runner.Then([&](AVSearchSheetRequest& r) { return DialogResult::Ok; }); // OK without a name
    runner.Then([&](AVSearchSheetRequest& r) {
        r.definition->name = "Wizard made";
        r.startNow = true;
        return DialogResult::Finish;
    });
    runner.Then([&](AVSearchSheetRequest& r) {
        r.definition->name = "Bad\\name"; // the key separator
        return DialogResult::Ok;
    });
    std::string newName;
    // A cancelled sheet creates nothing, and the history files it made are deleted again.
    EXPECT_FALSE(set->CreateSearch(newName));
    // The cancelled sheet's history files are gone again.
    EXPECT_FALSE(fs::exists(Path(cancelledBase, ".hst")));
    EXPECT_FALSE(fs::exists(Path(cancelledBase, ".tmp")));
    // OK with no name fails just like a cancel and leaves the set empty.
    EXPECT_FALSE(set->CreateSearch(newName));
    EXPECT_EQ(set->GetSearchCount(), 0);

    // The wizard finish creates the search, its key and its history, and startNow starts the new
    // engine exactly once.
    EXPECT_TRUE(set->CreateSearchWithWizard(newName));
    EXPECT_EQ(newName, "Wizard made");
    EXPECT_TRUE(m_store->KeyExists("AVNews\\Wizard made"));
    EXPECT_TRUE(fs::exists(Path(set->FindSearch(newName)->historyBase, ".hst")));
    ASSERT_TRUE(m_engines.count("Wizard made"));
    EXPECT_EQ(m_engines["Wizard made"]->starts, 1);
    EXPECT_TRUE(set->IsSearchStarted("Wizard made"));

    // The fourth answer uses the key separator, so this create fails and no such search exists.
    EXPECT_FALSE(set->CreateSearch(newName));
    EXPECT_FALSE(set->SearchExists("Bad\\name"));

    // All four dialogs were shown, and the sheet and the wizard are told apart by their titles.
    ASSERT_EQ(runner.SeenDialogs().size(), 4u);
    EXPECT_EQ(runner.SeenDialogs()[0].title, "Create a Search");
    EXPECT_EQ(runner.SeenDialogs()[2].title, "Create a Search Wizard");

    std::string unused;
    set->EditServerProperties(unused);
    EXPECT_EQ(runner.SeenDialogs().back().kind, DialogKind::EngineProperties);
    EXPECT_EQ(runner.SeenDialogs().back().title, "AltaVista Search Engine Properties");
}

TEST_F(AVSetTest, EditingKeepsOrResetsTheLastSearchTime)
{
    struct Row
    {
        const char* label;
        std::function<void(CAVNewsSearchDef&)> edit;
        bool resets;
    };
    // Only changes to what the search finds reset the last search time; description, mail settings
    // and a flag rewritten from 5 to 1 keep it, so flags are compared by their truth and not their
    // stored number.
    const Row rows[] = {
        {"description only", [](auto& d) { d.description = "changed"; }, false},
        {"mail settings",
         [](auto& d) {
             d.mailAddresses = "a@b";
             d.mailOutput = 1;
         },
         false},
        {"a flag stored as 5 given back as 1", [](auto& d) { d.ignoreCase = 1; }, false},
        {"maximum hits", [](auto& d) { d.maxHits = 42; }, true},
        {"days", [](auto& d) { d.days = 3; }, true},
        {"excluded authors", [](auto& d) { d.excludedAuthors = "x"; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto set = MakeSet();
        // The store is shared across rows, so the previous row's "E" is deleted before it is made
        // again.
        set->TryDeleteSearch("E");
        CAVNewsSearchDef* def = Create(*set, "E", [](CAVNewsSearchDef& d) {
            d.lastSearchTime = 777;
            d.ignoreCase = 5;
        });
        ASSERT_NE(def, nullptr);
        ScriptedDialogRunner runner;
        ScopedDialogRunner scoped(&runner);
        runner.Then([&](AVSearchSheetRequest& r) {
            EXPECT_EQ(r.title, "Search Properties");
            row.edit(*r.definition);
            return DialogResult::Ok;
        });
        ASSERT_TRUE(set->TryEditSearchProperties("E"));
        EXPECT_EQ(set->FindSearch("E")->lastSearchTime, row.resets ? 0u : 777u);
        EXPECT_EQ(StoredDword("E", "LastSearchTime"), row.resets ? 0u : 777u);
    }
}

TEST_F(AVSetTest, ChangedCriteriaAskToClearTheResults)
{
    // Each round builds a fresh set and search with three hits and answers the prompt once with
    // Yes or No.
    for (auto answer : {qs::PromptAnswer::Yes, qs::PromptAnswer::No}) {
        auto set = MakeSet();
        set->TryDeleteSearch("Q");
        Create(*set, "Q", [](CAVNewsSearchDef& d) { d.hitCount = 3; });
        qs::ScriptedPrompts prompts;
        qs::ScopedPrompts scopedPrompts(&prompts);
        prompts.Answer(answer);
        ScriptedDialogRunner runner;
        ScopedDialogRunner scoped(&runner);
        runner.Then([](AVSearchSheetRequest& r) {
            r.definition->query = "other";
            return DialogResult::Ok;
        });
        m_services.ClearEvents();
        // Changing the query of a search that has hits asks once whether to clear its results; the
        // edit is applied whatever the answer.
        ASSERT_TRUE(set->TryEditSearchProperties("Q"));
        ASSERT_EQ(prompts.Shown().size(), 1u);
        EXPECT_EQ(prompts.Shown()[0].text, "Do you want to clear your current search results?");
        EXPECT_EQ(prompts.Shown()[0].buttons, qs::PromptButtons::YesNo);
        EXPECT_EQ(prompts.Shown()[0].icon, qs::PromptIcon::Question);
        EXPECT_EQ(prompts.Shown()[0].caption, "Quillsweep");
        EXPECT_EQ(set->FindSearch("Q")->query, "other");
        // Yes asks the engine to clear the history, sets the count to 0 in memory and in the
        // store, and logs an event whose source carries the search's name.
        if (answer == qs::PromptAnswer::Yes) {
            ASSERT_TRUE(m_engines.count("Q"));
            EXPECT_EQ(m_engines["Q"]->clears, 1);
            EXPECT_EQ(set->GetHitCount("Q"), 0);
            EXPECT_EQ(StoredDword("Q", "SearchHitCount"), 0u);
            ASSERT_FALSE(m_services.Events().empty());
            EXPECT_EQ(m_services.Events().back().source, "AltaVista News: Q");
            EXPECT_EQ(m_services.Events().back().text, "Search History Cleared");
        } else {
            EXPECT_EQ(set->GetHitCount("Q"), 3);
        }
        // Engines are forgotten between rounds so the next round's count looks only at its own
        // engine.
        m_engines.clear();
    }

    // Without hits there is nothing to ask about.
    auto set = MakeSet();
    Create(*set, "Empty");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts scopedPrompts(&prompts);
    ScriptedDialogRunner runner;
    ScopedDialogRunner scoped(&runner);
    runner.Then([](AVSearchSheetRequest& r) {
        r.definition->days = 2;
        return DialogResult::Ok;
    });
    // With no hits the changed days value raises no prompt.
    set->EditSearchProperties("Empty");
    EXPECT_TRUE(prompts.Shown().empty());
}

TEST_F(AVSetTest, SwitchingAutoSearchOffStopsAStartedSearch)
{
    struct Row
    {
        int startState; // 0: never started
        int stateAfter;
    };
    // Rows pair the state after starting with the state expected after the edit: 1 goes to 0, 2 to
    // 3 (stopping), and a search never started stays at 0.
    for (Row row : {Row{1, 0}, Row{2, 3}, Row{0, 0}}) {
        SCOPED_TRACE(row.startState);
        auto set = MakeSet();
        set->TryDeleteSearch("A");
        m_engines.clear();
        Create(*set, "A", [](CAVNewsSearchDef& d) { d.autoSearch = 1; });
        m_startState = row.startState;
        if (row.startState)
            set->StartSearch("A");
        ScriptedDialogRunner runner;
        ScopedDialogRunner scoped(&runner);
        runner.Then([](AVSearchSheetRequest& r) {
            r.definition->autoSearch = 0;
            return DialogResult::Ok;
        });
        ASSERT_TRUE(set->TryEditSearchProperties("A"));
        CSearchInfo info;
        ASSERT_TRUE(set->GetSearchInfo("A", &info));
        EXPECT_EQ(info.state, row.stateAfter);
        EXPECT_EQ(info.schedule, "Disabled");
        // StopSearch is called only for a started search; the never-started row may have no engine
        // at all, hence the count check.
        EXPECT_EQ(m_engines.count("A") ? m_engines["A"]->stops : 0, row.startState ? 1 : 0);
        EXPECT_EQ(StoredDword("A", "AutoSearch"), 0u);
    }
}

TEST_F(AVSetTest, AnEditWhileSearchingWaitsForTheRunToEnd)
{
    auto set = MakeSet();
    Create(*set, "Run", [](CAVNewsSearchDef& d) { d.description = "old"; });
    ASSERT_TRUE(set->StartSearch("Run"));
    FakeEngine* engine = m_engines["Run"];
    CAVNewsSearchDef* before = set->FindSearch("Run");

    ScriptedDialogRunner runner;
    ScopedDialogRunner scoped(&runner);
    runner.Then([](AVSearchSheetRequest& r) {
        r.definition->description = "new";
        return DialogResult::Ok;
    });
    // While the engine is in state 2 the set holds a new definition object for the edit;
    // FindSearch returns it at once.
    ASSERT_TRUE(set->TryEditSearchProperties("Run"));
    CAVNewsSearchDef* edited = set->FindSearch("Run");
    EXPECT_NE(edited, before);
    EXPECT_EQ(edited->description, "new");
    // The worker still runs with the old definition, which stays alive.
    EXPECT_EQ(engine->RunningDefinition(), before);
    EXPECT_EQ(engine->PendingDefinition(), edited);
    EXPECT_EQ(before->description, "old");
    CSearchInfo info;
    // Search info already shows the new description while reporting the run's state 2.
    ASSERT_TRUE(set->GetSearchInfo("Run", &info));
    EXPECT_EQ(info.state, 2);
    EXPECT_EQ(info.description, "new");

    // When the run ends the pending edit becomes the running definition and is linked to the same
    // engine.
    engine->FinishRun();
    EXPECT_EQ(engine->RunningDefinition(), edited);
    EXPECT_EQ(edited->engine, engine);
}

TEST_F(AVSetTest, CancellingAnEditChangesNothing)
{
    auto set = MakeSet();
    CAVNewsSearchDef* def = Create(*set, "Keep", [](CAVNewsSearchDef& d) { d.description = "kept"; });
    const std::string base = def->historyBase;
    std::string madeBase;
    ScriptedDialogRunner runner;
    ScopedDialogRunner scoped(&runner);
    // The sheet changes the description and makes itself a new history base before cancelling.
    runner.Then([&](AVSearchSheetRequest& r) {
        r.definition->description = "discarded";
        r.definition->historyBase.clear();
        EXPECT_TRUE(CreateAVHistoryFiles(r.definition->historyBase));
        madeBase = r.definition->historyBase;
        return DialogResult::Cancel;
    });
    // A cancel returns false and keeps the same definition object, its description in memory and
    // in the store, and its original history; the history made inside the sheet is removed.
    EXPECT_FALSE(set->TryEditSearchProperties("Keep"));
    EXPECT_EQ(set->FindSearch("Keep"), def);
    EXPECT_EQ(def->description, "kept");
    EXPECT_EQ(StoredString("Keep", "SearchDescription"), "kept");
    EXPECT_TRUE(fs::exists(Path(base, ".hst")));
    EXPECT_FALSE(fs::exists(Path(madeBase, ".hst")));
}

TEST_F(AVSetTest, ASyntaxErrorIsReportedOnceWhenTheHitsAreOpened)
{
    auto set = MakeSet();
    Create(*set, "Syntax", [](CAVNewsSearchDef& d) {
        d.syntaxError = 1;
        // The stored count 5 disagrees with the two-line file; opening the hits corrects it to 2.
        d.hitCount = 5; // the file holds two lines: the count follows the file
    });
    WriteFile(Path(set->FindSearch("Syntax")->historyBase, ".hst"),
              "      \tid1\t100\tsubject\tgroup\tfrom\thttp://x/1\r\n"
              "X     \tid2\t200\tsubject\tgroup\tfrom\thttp://x/2\r\n");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts scopedPrompts(&prompts);

    // The hits are opened and read twice; the syntax-error prompt appears only on the first
    // opening because the stored flag is cleared then.
    for (int round = 0; round < 2; ++round) {
        set->OpenHitList("Syntax", 0, true, true);
        int hits = 0;
        while (set->GetNextHit("Syntax"))
            ++hits;
        EXPECT_EQ(hits, 2);
        // Once the list is used up, GetNextHit keeps returning null.
        EXPECT_EQ(set->GetNextHit("Syntax"), nullptr);
    }
    ASSERT_EQ(prompts.Shown().size(), 1u);
    EXPECT_EQ(prompts.Shown()[0].text,
              "Your search contains a Syntax Error.  Please check your query for errors.");
    EXPECT_EQ(prompts.Shown()[0].icon, qs::PromptIcon::Exclamation);
    EXPECT_EQ(prompts.Shown()[0].buttons, qs::PromptButtons::Ok);
    EXPECT_EQ(StoredDword("Syntax", "SearchSyntaxError"), 0u);
    EXPECT_EQ(StoredDword("Syntax", "SearchHitCount"), 2u);
    EXPECT_EQ(set->GetHitCount("Syntax"), 2);

    // A name not in the set frees the open list.
    set->OpenHitList("Syntax", 0, false, true);
    EXPECT_EQ(set->GetNextHit("nope"), nullptr);
    EXPECT_EQ(set->GetNextHit("Syntax"), nullptr);
}

TEST_F(AVSetTest, AFailedSaveIsLoggedAsAnError)
{
    fs::create_directories(m_home / "ro");
    // The store's directory does not exist, so every write to it fails.
    auto broken = std::make_unique<qs::SettingsStore>((m_home / "ro" / "missing" / "settings.db").string());
    CAVNewsSearchSet set(*broken);
    CAVNewsSearchDef def;
    def.name = "Unsaved";
    m_services.ClearEvents();
    // The failed save returns false and logs exactly one event of type 1 whose source carries the
    // search's name.
    EXPECT_FALSE(set.SaveSearch(&def));
    ASSERT_EQ(m_services.Events().size(), 1u);
    EXPECT_EQ(m_services.Events()[0].type, 1);
    EXPECT_EQ(m_services.Events()[0].source, "AltaVista News: Unsaved");

    // A name with the key separator fails to save even on a working store, and is logged the same
    // way.
    def.name = "bad\\name";
    EXPECT_FALSE(MakeSet()->SaveSearch(&def));
    EXPECT_EQ(m_services.Events().back().type, 1);
}

// A stop landing as a run ends takes its copy before the run's final save but may write it
// after: the older copy is dropped.
TEST_F(AVSetTest, AnOlderCopyNeverOverwritesANewerSave)
{
    auto set = MakeSet();
    CAVNewsSearchDef* def = Create(*set, "S");
    ASSERT_TRUE(set->StartSearch("S"));
    def->hitCount = 1;
    // The stop copy is taken with hit count 1, before the end-of-run copy with 2; saving them in
    // the opposite order must still leave 2 stored.
    const CAVNewsSearchDef stopCopy = CAVNewsSearchSet::Snapshot(*def);
    def->hitCount = 2;
    const CAVNewsSearchDef endCopy = CAVNewsSearchSet::Snapshot(*def);
    ASSERT_TRUE(set->SaveSearchSnapshot(endCopy));
    ASSERT_TRUE(set->SaveSearchSnapshot(stopCopy));
    EXPECT_EQ(StoredDword("S", "SearchHitCount"), 2u);
}

TEST_F(AVSetTest, ExampleSearchesAreMadeOnceAndLeaveUserSearchesAlone)
{
    auto set = MakeSet();
    // A user search already holds one example's name, so the examples step must leave it
    // untouched.
    Create(*set, "Example - Digital Cameras", [](CAVNewsSearchDef& d) { d.description = "mine"; });
    set->CreateExampleSearches();
    EXPECT_EQ(set->GetSearchCount(), 2);
    EXPECT_EQ(set->FindSearch("Example - Digital Cameras")->description, "mine");

    CAVNewsSearchDef* cajun = set->FindSearch("Example - Cajun Cooking");
    ASSERT_NE(cajun, nullptr);
    EXPECT_EQ(cajun->description, "This example shows a broad search filtered by newsgroup.");
    EXPECT_EQ(cajun->ranking, "cajun cooking recipies");
    EXPECT_EQ(cajun->keywords, "cajun cooking recipies");
    EXPECT_EQ(cajun->focusLevel, 3u);
    EXPECT_EQ(cajun->days, 21u);
    EXPECT_EQ(cajun->maxHits, 500u);
    EXPECT_EQ(cajun->threshold, 100u);
    EXPECT_TRUE(fs::exists(Path(cajun->historyBase, ".hst")));
    EXPECT_EQ(StoredString("Example - Cajun Cooking", "SearchFilterNewsgroups"), "food");
    // The keywords and the newsgroup filter are combined into one query, with CR LF before the
    // filter clause.
    std::string query;
    BuildFilteredQuery(query, *cajun);
    EXPECT_EQ(query, "(cajun AND (cooking OR recipies))\r\n AND newsgroups:(food)");

    // After the user's search is deleted, a second run makes only the missing example, and the
    // count stays 2.
    set->TryDeleteSearch("Example - Digital Cameras");
    set->CreateExampleSearches();
    CAVNewsSearchDef* cameras = set->FindSearch("Example - Digital Cameras");
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->query, "digital* NEAR camera* NEAR price*");
    EXPECT_EQ(cameras->wildcard, 1u);
    EXPECT_EQ(cameras->focusLevel, 6u);
    EXPECT_EQ(cameras->newsgroupsFilterOn, 0u);
    EXPECT_EQ(set->GetSearchCount(), 2);
}

TEST_F(AVSetTest, RunControlGoesThroughTheEngine)
{
    auto set = MakeSet();
    Create(*set, "Auto", [](CAVNewsSearchDef& d) { d.autoSearch = 1; });
    Create(*set, "Manual");
    CEngineInfo engineInfo;
    set->GetEngineInfo(&engineInfo);
    EXPECT_EQ(engineInfo.kindName, "AltaVista News Search");
    EXPECT_EQ(engineInfo.version, "1.4.5");
    EXPECT_TRUE(set->CanUseWizard());
    // Search names are matched with case: "auto" does not find "Auto".
    EXPECT_FALSE(set->SearchExists("auto"));

    // Only searches with AutoSearch on are started here.
    set->StartAllAutoSearches();
    EXPECT_TRUE(set->IsSearchStarted("Auto"));
    EXPECT_FALSE(set->IsSearchStarted("Manual"));
    set->StartAllSearches();
    EXPECT_EQ(m_engines["Auto"]->starts, 1); // already searching: not started again
    EXPECT_TRUE(set->IsSearchStarted("Manual"));
    set->StopAllSearches();
    EXPECT_FALSE(set->IsSearchStarted("Auto"));
    set->StopAllSearches();
    // The second stop-all leaves the stopping search in state 3 and does not call StopSearch
    // again.
    EXPECT_EQ(m_engines["Auto"]->stops, 1); // stopping (3) is left alone

    std::vector<std::string> names;
    CSearchInfo info;
    // Enumeration lists the searches in name order.
    ASSERT_TRUE(set->BeginSearchEnum());
    while (set->GetNextSearchInfo(&info))
        names.push_back(info.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Auto", "Manual"}));
    EXPECT_FALSE(set->StartSearch("missing"));

    // Without an engine factory nothing starts and nothing breaks.
    set->SetEngineFactory({});
    Create(*set, "Engineless");
    EXPECT_FALSE(set->StartSearch("Engineless"));
    set->ClearSearchResults("Engineless");
    EXPECT_FALSE(set->IsSearchStarted("Engineless"));
}

} // namespace

namespace {

TEST_F(AVSetTest, ClearingWithAPersistentCachePurgesTheSearchsArticles)
{
    auto set = MakeSet();
    CAVNewsSearchDef* def = Create(*set, "Cached", [](CAVNewsSearchDef& d) { d.hitCount = 2; });
    // One hit URL holds "msg@" with an escaped slash, the other does not.
    WriteFile(Path(def->historyBase, ".hst"), "      \tid1\t100\ts\tg\tf\thttp://av/cgi?msg@1%2F2\r\n"
                                              "      \tid2\t100\ts\tg\tf\thttp://av/other\r\n");
    std::vector<std::string> purged;
    set->SetCacheEntryDeleter([&](const std::string& name) { purged.push_back(name); });
    m_services.persistentCache = true;
    set->ClearSearchResults("Cached");
    // With a persistent cache only the "msg@" hit is purged, under a name with its escape decoded
    // and "plain@" put before "msg@".
    EXPECT_EQ(purged, (std::vector<std::string>{"http://av/cgi?plain@msg@1/2"}));
    EXPECT_EQ(m_engines["Cached"]->clears, 1);

    purged.clear();
    // Without a persistent cache, clearing purges nothing.
    m_services.persistentCache = false;
    set->ClearSearchResults("Cached");
    EXPECT_TRUE(purged.empty());
}

} // namespace
