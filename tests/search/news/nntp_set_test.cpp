/*
 * Drives CNNTPNewsSearchSet over a SettingsStore, with searches under "NNTPNews\\Searches\\<name>"
 * and servers under "NNTPNews\\Servers\\<name>". Each search's files sit at home.dir + historyBase
 * plus an extension. Dialogs are scripted: each queued sheet or server callback answers the next
 * dialog the set opens, and prompts are answered from a queue and recorded. The engine factory
 * records every FakeNNTPEngine by search name, so a test can force its state and count clears and
 * stops.
 */
#include "platform/SettingsStore.h"
#include "search/FakeCoreServices.h"
#include "search/history/HistoryFiles.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/core/SearchHit.h"

#include "search/FakeNNTPUi.h"
#include "search/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class NNTPSetTest : public ::testing::Test
{
protected:
    NNTPSetTest() : store(home.dir + "settings.db"), registration(&services)
    {
        // Pointing appDirectory at the temporary home puts the set's files where the tests read
        // them, as home.dir + historyBase + extension.
        services.appDirectory = home.dir;
    }

    // The set owns each engine; the map only keeps a raw pointer keyed by search name. A test
    // therefore uses an entry only while its search still exists.
    std::unique_ptr<CNNTPNewsSearchSet> MakeSet()
    {
        return std::make_unique<CNNTPNewsSearchSet>(store,
                                                    [this](CNNTPNewsSearchSet&, CNNTPNewsSearchDef& def) {
                                                        auto engine = std::make_unique<FakeNNTPEngine>(def);
                                                        engines[def.name] = engine.get();
                                                        return engine;
                                                    });
    }

    void StoreServer(const std::string& name)
    {
        // A username value alone is enough to create the server key that the set loads as a
        // server.
        store.SetValue("NNTPNews\\Servers\\" + name, "ServerUsername", {qs::RegType::String, ""});
    }

    // A search made through the "Create a Search" sheet, as the query page fills it.
    std::string Create(CNNTPNewsSearchSet& set, const std::string& name, const std::string& server,
                       std::vector<std::pair<std::string, std::string>> groups = {{"alt.test", ""}})
    {
        // The queued sheet fills the definition as the query page would. It looks the server up
        // through the set, so any letter case finds it, adds each group with its marker, and
        // creates the history files before accepting.
        dialogs.sheets.push_back([&, name, server, groups](NNTPSearchSheetRequest& r) {
            r.definition->name = name;
            r.definition->server = r.set->FindServer(server);
            r.definition->subjectWords = "linux";
            for (const auto& [g, m] : groups)
                r.definition->groups.Add(g, m);
            EXPECT_TRUE(CreateHistoryFiles(home.dir, HistoryKind::NewsServer, r.definition->historyBase));
            return true;
        });
        std::string made;
        // CreateSearch consumes the queued sheet and reports the created name through made.
        EXPECT_TRUE(set.CreateSearch(made));
        return made;
    }

    std::string StoredString(const std::string& search, const char* value)
    {
        auto v = store.GetValue("NNTPNews\\Searches\\" + search, value);
        // "<missing>" makes an absent value fail comparisons visibly instead of looking like an
        // empty string.
        return v ? v->data : "<missing>";
    }

    TempHome home;
    qs::SettingsStore store;
    FakeCoreServices services;
    FakeCoreServices::Registration registration;
    ScriptedNNTPDialogs dialogs;
    std::map<std::string, FakeNNTPEngine*> engines;
};

TEST_F(NNTPSetTest, SearchesRoundTripThroughStoreAndGroupFile)
{
    StoreServer("news.example");
    {
        auto set = MakeSet();
        // The server is typed as "NEWS.example", but the search stores the server's own spelling,
        // as the check on SearchServer below shows.
        ASSERT_EQ(Create(*set, "Linux", "NEWS.example", {{"comp.os.linux", "120"}, {"alt.test", ""}}),
                  "Linux");
        EXPECT_EQ(dialogs.sheetTitles, std::vector<std::string>{"Create a Search"});
        CNNTPNewsSearchDef* def = set->FindSearch("Linux");
        def->description = "desc";
        def->autoSearch = true;
        def->interval = 30;
        def->intervalUnit = kIntervalMinutes;
        def->mailOutput = true;
        def->mailAddresses = "a@b.example";
        def->fromWords = "Jane";
        def->fromNoCase = false;
        def->maxHits = 10;
        ASSERT_TRUE(set->SaveSearch(def));
    }
    EXPECT_EQ(StoredString("Linux", "SearchServer"), "news.example");
    // A saved search is stored as 19 values under its key.
    EXPECT_EQ(store.EnumValues("NNTPNews\\Searches\\Linux").size(), 19u);

    auto set = MakeSet();
    CNNTPNewsSearchDef* def = set->FindSearch("Linux");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->ServerName(), "news.example");
    EXPECT_EQ(def->description, "desc");
    EXPECT_EQ(def->maxHits, 10u);
    EXPECT_FALSE(def->fromNoCase);
    EXPECT_TRUE(def->subjectNoCase);
    std::string marker;
    def->groups.GetMarker("comp.os.linux", marker);
    EXPECT_EQ(marker, "120");
    EXPECT_EQ(def->groups.GetCount(), 2u);

    CSearchInfo info;
    ASSERT_TRUE(set->GetSearchInfo("Linux", &info));
    // Schedule and query text are built from the saved fields: the interval with its unit, the
    // mail addresses, then the server, subject words and from words.
    EXPECT_EQ(info.schedule, "Enabled: search every 30 minutes: Mail to:a@b.example");
    EXPECT_EQ(info.query, "news.example: Subject: linux From: Jane");
    EXPECT_EQ(info.server, "news.example");
    EXPECT_EQ(info.status, "Search Stopped");
}

TEST_F(NNTPSetTest, LoadReportsSearchesWithoutServerAndRepairsMissingHistory)
{
    StoreServer("news.example");
    StoreServer("gone.example");
    {
        auto set = MakeSet();
        Create(*set, "Keeps", "news.example");
        Create(*set, "Orphan", "gone.example");
        set->FindSearch("Keeps")->hitCount = 7;
        set->SaveSearch(set->FindSearch("Keeps"));
    }
    // Removing the server key makes Orphan lose its server, and removing the .hst file leaves
    // Keeps with missing history for the next load to repair.
    store.DeleteKey("NNTPNews\\Servers\\gone.example");
    const std::string oldBase = StoredString("Keeps", "SearchHistoryFile");
    fs::remove(home.dir + oldBase + ".hst");

    // outside.hst sits in the home root, and Escaper's stored history name climbs out of the cache
    // with "..", so the load must not use it.
    TempHome::Write(home.dir + "outside.hst", "x");
    StoreServer("other.example");
    store.SetValue("NNTPNews\\Searches\\Escaper", "SearchServer", {qs::RegType::String, "other.example"});
    store.SetValue("NNTPNews\\Searches\\Escaper", "SearchHistoryFile",
                   {qs::RegType::String, "Cache/NNTPNews/../../outside"});

    auto set = MakeSet();
    // Orphan is reported by exactly one prompt and left out of the set, but its key stays in the
    // store.
    EXPECT_EQ(dialogs.prompts.Texts(),
              std::vector<std::string>{"Unable to find NNTP server for search: Orphan"});
    // A stored history name outside the cache is replaced, never used.
    ASSERT_TRUE(set->SearchExists("Escaper"));
    EXPECT_EQ(set->FindSearch("Escaper")->historyBase.find(".."), std::string::npos);
    // Deleting Escaper removes only the files of its replacement name; outside.hst survives.
    ASSERT_TRUE(set->TryDeleteSearch("Escaper"));
    EXPECT_TRUE(fs::exists(home.dir + "outside.hst"));
    EXPECT_FALSE(set->SearchExists("Orphan"));
    EXPECT_TRUE(store.KeyExists("NNTPNews\\Searches\\Orphan")); // kept for when the server returns
    ASSERT_TRUE(set->SearchExists("Keeps"));
    // Keeps was saved with 7 hits. Once its history is recreated the count is 0, and the stored
    // SearchHitCount is rewritten to match.
    EXPECT_EQ(set->GetHitCount("Keeps"), 0);
    EXPECT_TRUE(fs::exists(home.dir + StoredString("Keeps", "SearchHistoryFile") + ".hst"));
    EXPECT_EQ(store.GetValue("NNTPNews\\Searches\\Keeps", "SearchHitCount")->data, std::string(4, '\0'));
}

TEST_F(NNTPSetTest, LoadingRecoversTheHitsOfAnInterruptedRunAndRemovesAbandonedFiles)
{
    StoreServer("news.example");
    std::string base;
    {
        auto set = MakeSet();
        Create(*set, "Killed", "news.example", {{"alt.test", "7"}});
        base = set->FindSearch("Killed")->historyBase;
    }
    // Builds a history record: tab-separated fields ending in the article URL and CRLF, with the
    // message id second and the group fifth.
    const auto line = [](const char* id) {
        return std::string(" X    \t") + id + "\t1\ts\talt.test\tf\tnews://news.example/" + id + "\r\n";
    };
    // The program died with a run's hits in the run file and rewrites of both files under way.
    TempHome::Write(home.dir + base + ".tmp", line("a@x") + line("b@x"));
    TempHome::Write(home.dir + base + ".hst.Zq81bE", "half a history");
    TempHome::Write(home.dir + base + ".groups.0aB9cD", "alt.test\t12\r\n");

    auto set = MakeSet();
    ASSERT_TRUE(set->SearchExists("Killed"));
    // The run's hits become the history, while the .tmp file is kept for the next run. Both
    // abandoned rewrites are removed, and the group marker stays 7 rather than taking the
    // abandoned 12.
    EXPECT_EQ(TempHome::Read(home.dir + base + ".hst"), line("a@x") + line("b@x"));
    EXPECT_EQ(TempHome::Read(home.dir + base + ".tmp"), line("a@x") + line("b@x")); // for the next run
    EXPECT_FALSE(fs::exists(home.dir + base + ".hst.Zq81bE"));
    EXPECT_FALSE(fs::exists(home.dir + base + ".groups.0aB9cD"));
    std::string marker;
    set->FindSearch("Killed")->groups.GetMarker("alt.test", marker);
    EXPECT_EQ(marker, "7");
    // The two recovered hits count as new results, and the recovery is logged with the run file's
    // full path.
    EXPECT_EQ(set->GetHitCount("Killed"), 2);
    EXPECT_TRUE(set->FindSearch("Killed")->newResults);
    EXPECT_TRUE(
        services.Logged(2, "2 hits of an interrupted run recovered from " + home.dir + base + ".tmp"));
}

TEST_F(NNTPSetTest, RenamingAServerMovesKeyListAndItsSearches)
{
    StoreServer("old.example");
    auto set = MakeSet();
    Create(*set, "S1", "old.example");
    const std::string list = home.dir + "Cache/NNTPNews/old.example.groups";
    TempHome::Write(list, "alt.test\r\n");

    // Refused while one of its searches runs.
    set->StartSearch("S1");
    EXPECT_FALSE(set->TryRenameServer("old.example", "new.example"));
    engines["S1"]->SetState(kSearchStopped);
    EXPECT_FALSE(set->TryRenameServer("old.example", "bad/name"));

    // The old name matches regardless of case. The server key, its group list file and the
    // search's stored SearchServer all move to the new name.
    ASSERT_TRUE(set->TryRenameServer("OLD.example", "new.example"));
    EXPECT_EQ(store.EnumSubkeys("NNTPNews\\Servers"), std::vector<std::string>{"new.example"});
    EXPECT_FALSE(fs::exists(list));
    EXPECT_EQ(set->LoadServerGroupIndex("new.example").Names(), std::vector<std::string>{"alt.test"});
    EXPECT_EQ(StoredString("S1", "SearchServer"), "new.example");

    // By the server dialog: the same.
    dialogs.servers.push_back([](ServerDialogRequest& r) {
        r.server->name = "third.example";
        r.server->username = "me";
        return true;
    });
    std::string name = "new.example";
    set->EditServerProperties(name);
    EXPECT_EQ(name, "third.example");
    EXPECT_EQ(store.EnumSubkeys("NNTPNews\\Servers"), std::vector<std::string>{"third.example"});
    EXPECT_EQ(StoredString("S1", "SearchServer"), "third.example");
    EXPECT_EQ(set->LoadServerGroupIndex("third.example").Names(), std::vector<std::string>{"alt.test"});
    EXPECT_EQ(set->FindServer("third.example")->username, "me");

    // A cancelled dialog changes nothing.
    dialogs.servers.push_back([](ServerDialogRequest& r) {
        r.server->name = "fourth.example";
        return false;
    });
    set->EditServerProperties(name);
    EXPECT_NE(set->FindServer("third.example"), nullptr);
}

TEST_F(NNTPSetTest, AddServerThroughTheDialogRefusesDuplicatesAndNonHostNames)
{
    StoreServer("news.example");
    auto set = MakeSet();
    // Three dialogs are queued in order: a case variant of an existing server, a path-like name,
    // and a fresh host. Only the third is added, and its password is stored Binary.
    for (const char* typed : {"NEWS.EXAMPLE", "../evil", "fresh.example"}) {
        dialogs.servers.push_back([typed](ServerDialogRequest& r) {
            r.server->name = typed;
            r.server->password = "pw";
            return true;
        });
    }
    std::string added;
    EXPECT_FALSE(set->AddServer(added));
    EXPECT_FALSE(set->AddServer(added));
    EXPECT_TRUE(set->AddServer(added));
    EXPECT_EQ(added, "fresh.example");
    EXPECT_EQ(set->GetServerCount(), 2);
    EXPECT_EQ(store.QueryType("NNTPNews\\Servers\\fresh.example", "ServerPassword"), qs::RegType::Binary);
}

TEST_F(NNTPSetTest, AServerOfBusySearchesStaysAndADeletedSearchIsStoppedFirst)
{
    StoreServer("news.example");
    auto set = MakeSet();
    Create(*set, "Busy", "news.example");
    Create(*set, "Idle", "news.example");
    TempHome::Write(home.dir + "Cache/NNTPNews/news.example.groups", "x\r\n");
    const std::string busyBase = StoredString("Busy", "SearchHistoryFile");

    // A started search blocks deleting its server, and so does one that is stopping.
    set->StartSearch("Busy");
    EXPECT_FALSE(set->TryDeleteServer("news.example"));
    engines["Busy"]->SetState(kSearchStopping);
    EXPECT_FALSE(set->TryDeleteServer("news.example"));

    // Deleting a started or stopping search shuts its engine down first, as for web searches.
    ASSERT_TRUE(set->TryDeleteSearch("Busy"));
    EXPECT_FALSE(store.KeyExists("NNTPNews\\Searches\\Busy"));
    // Deleting the search removes its store key and its .hst, .tmp and .groups files.
    for (const char* ext : {".hst", ".tmp", ".groups"})
        EXPECT_FALSE(fs::exists(home.dir + busyBase + ext)) << ext;

    // The server goes; its remaining search is reported as at a load and leaves the set.
    ASSERT_TRUE(set->TryDeleteServer("news.example"));
    EXPECT_EQ(set->GetServerCount(), 0);
    EXPECT_FALSE(set->SearchExists("Idle"));
    EXPECT_EQ(dialogs.prompts.Texts(),
              std::vector<std::string>{"Unable to find NNTP server for search: Idle"});
    EXPECT_FALSE(fs::exists(home.dir + "Cache/NNTPNews/news.example.groups"));
    EXPECT_FALSE(store.KeyExists("NNTPNews\\Servers\\news.example"));
}

TEST_F(NNTPSetTest, EditingCriteriaClearsMarkersAndAsksAboutResults)
{
    StoreServer("news.example");
    auto set = MakeSet();
    Create(*set, "S", "news.example", {{"g1", "10"}, {"g2", "20"}});
    set->FindSearch("S")->hitCount = 3;

    auto markers = [&] {
        std::string a, b;
        set->FindSearch("S")->groups.GetMarker("g1", a);
        set->FindSearch("S")->groups.GetMarker("g2", b);
        return a + "," + b;
    };
    // Changing only the description keeps the group markers and asks nothing.
    dialogs.sheets.push_back([](NNTPSearchSheetRequest& r) {
        r.definition->description = "only the description";
        return true;
    });
    set->EditSearchProperties("S");
    EXPECT_EQ(markers(), "10,20");
    EXPECT_TRUE(dialogs.prompts.Texts().empty());

    // The Yes answer is queued before the edit. Changing a criterion then clears every marker,
    // both in memory and in the group file, and the Yes/No prompt leads to one clear on the
    // engine.
    dialogs.prompts.Answer(qs::PromptAnswer::Yes);
    dialogs.sheets.push_back([](NNTPSearchSheetRequest& r) {
        r.definition->fromAny = true;
        return true;
    });
    set->EditSearchProperties("S");
    EXPECT_EQ(markers(), ",");
    EXPECT_EQ(dialogs.prompts.Texts(),
              std::vector<std::string>{"Do you want to clear your current search results?"});
    EXPECT_EQ(dialogs.prompts.Shown()[0].buttons, qs::PromptButtons::YesNo);
    EXPECT_EQ(engines["S"]->clears, 1);
    CNNTPGroupList stored;
    LoadSearchGroupFile(home.dir + set->FindSearch("S")->historyBase + ".groups", stored);
    EXPECT_EQ(stored.GetEntries()[0].marker, "");

    // AutoSearch switched off while waiting for the timer stops the search.
    set->FindSearch("S")->autoSearch = true;
    engines["S"]->SetState(kSearchAutoWaiting);
    dialogs.sheets.push_back([](NNTPSearchSheetRequest& r) {
        r.definition->autoSearch = false;
        return true;
    });
    set->EditSearchProperties("S");
    EXPECT_EQ(engines["S"]->stops, 1);
    EXPECT_FALSE(set->IsSearchStarted("S"));
}

TEST_F(NNTPSetTest, CopyKeepsMarkersIntoANewEmptyHistory)
{
    StoreServer("news.example");
    auto set = MakeSet();
    Create(*set, "Orig", "news.example", {{"g1", "77"}});
    set->FindSearch("Orig")->hitCount = 5;
    // The copy gets its own history base, a hit count of 0 and a group file, but keeps the
    // markers. Copying onto an existing name is refused.
    ASSERT_TRUE(set->TryCopySearch("Orig", "Copy"));
    CNNTPNewsSearchDef* copy = set->FindSearch("Copy");
    EXPECT_NE(copy->historyBase, set->FindSearch("Orig")->historyBase);
    EXPECT_EQ(copy->hitCount, 0);
    std::string marker;
    copy->groups.GetMarker("g1", marker);
    EXPECT_EQ(marker, "77");
    EXPECT_TRUE(fs::exists(home.dir + copy->historyBase + ".groups"));
    EXPECT_FALSE(set->TryCopySearch("Orig", "Copy"));

    // The rename moves the whole key, and the stored server goes with it.
    ASSERT_TRUE(set->TryRenameSearch("Copy", "Renamed"));
    EXPECT_FALSE(store.KeyExists("NNTPNews\\Searches\\Copy"));
    EXPECT_EQ(StoredString("Renamed", "SearchServer"), "news.example");

    // The name rule of both kinds: blanks only are refused, a long name is cut to 127
    // characters (never inside one) rather than refused.
    EXPECT_FALSE(set->TryRenameSearch("Renamed", "  "));
    // capped is 126 ASCII characters plus one two-byte character, 127 in all. Renaming to a
    // 128-character name cuts it back to exactly capped, without splitting the last character.
    const std::string capped = std::string(126, 'x') + "\xc3\xa9";
    ASSERT_TRUE(set->TryRenameSearch("Renamed", capped + "\xc3\xa9"));
    EXPECT_TRUE(store.KeyExists("NNTPNews\\Searches\\" + capped));
}

TEST_F(NNTPSetTest, HitListIsFreedAfterTheLastHit)
{
    StoreServer("news.example");
    auto set = MakeSet();
    Create(*set, "S", "news.example");
    CNNTPNewsSearchDef* def = set->FindSearch("S");
    TempHome::Write(home.dir + def->historyBase + ".hst",
                    "      \tid1@x\t900000000\tSubject\talt.test\tme\tnews://news.example/id1@x\r\n");
    // The file holds one record, so the first GetNextHit returns it, and every later call returns
    // nullptr once the list is freed.
    set->OpenHitList("S", 0, true, true);
    CSearchHit* hit = set->GetNextHit("S");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->messageId, "id1@x");
    EXPECT_EQ(set->GetNextHit("S"), nullptr);
    EXPECT_EQ(set->GetNextHit("S"), nullptr);
    EXPECT_EQ(set->GetHitCount("S"), 1);
}

TEST_F(NNTPSetTest, AHitReadRunsElsewhereAndTheSearchWaitsForItBeforeItGoes)
{
    StoreServer("news.example");
    auto set = MakeSet();
    Create(*set, "S", "news.example");
    CNNTPNewsSearchDef* def = set->FindSearch("S");
    const std::string hst = home.dir + def->historyBase + ".hst";
    TempHome::Write(hst, "      \tid1@x\t900000000\tB\talt.test\tme\tnews://news.example/id1@x\r\n"
                         "      \tid2@x\t900000001\tA\talt.test\tme\tnews://news.example/id2@x\r\n");
    // An unknown search gives a job with no read function.
    EXPECT_TRUE(set->BeginHitListRead("Nope", 0, false, true).read == nullptr);

    // The job's read runs on its own thread. inPlace is false here.
    HitListJob job = set->BeginHitListRead("S", 2, false, true);
    ASSERT_TRUE(job.read);
    EXPECT_FALSE(job.inPlace);
    // The delete waits while the read may still run: its files are still there.
    auto deleted = std::async(std::launch::async, [&] { set->DeleteSearch("S"); });
    EXPECT_EQ(deleted.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The subject "A" hit comes first although the file lists "B" first, so the read reorders the
    // hits for these arguments.
    HitListResult result = std::async(std::launch::async, [&] { return job.read(); }).get();
    ASSERT_EQ(result.list->size(), 2u);
    EXPECT_EQ((*result.list)[0]->subject, "A");
    EXPECT_EQ(result.lineCount, 2);
    // The read has returned, but the job is still held, so the delete keeps waiting.
    EXPECT_EQ(deleted.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    auto finish = std::move(job.finish);
    // Resetting the job releases the read, which lets the blocked delete finish and remove the
    // files.
    job = {}; // the read is dropped: the delete goes on
    deleted.get();
    EXPECT_FALSE(set->SearchExists("S"));
    EXPECT_FALSE(fs::exists(hst));
    // finish runs after its search is gone, so it finds nothing to store and must simply return.
    finish(result.lineCount); // the search is gone: nothing to store
}

TEST_F(NNTPSetTest, ExampleSearchAndItsServer)
{
    auto set = MakeSet();
    // Creating the example searches also creates their server key under the set's example server
    // name.
    set->CreateExampleSearches();
    CNNTPNewsSearchDef* def = set->FindSearch("Example - MS Word Tables/Graphs");
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(store.KeyExists("NNTPNews\\Searches\\Example - MS Word Tables/Graphs"));
    EXPECT_EQ(def->groups.GetCount(), 7u);
    EXPECT_TRUE(def->subjectAny);
    EXPECT_EQ(def->subjectWords, "table graph");
    ASSERT_NE(def->server, nullptr);
    EXPECT_TRUE(store.KeyExists(std::string("NNTPNews\\Servers\\") + CNNTPNewsSearchSet::kExampleServer));
    // The group file lists the seven example groups, each followed by a tab and an empty marker.
    EXPECT_TRUE(
        TempHome::Read(home.dir + def->historyBase + ".groups")
            .starts_with(
                "microsoft.public.word.applicationerrors\t\r\nmicrosoft.public.word.conversions\t\r\n"));
}

TEST_F(NNTPSetTest, AnOlderCopyNeverOverwritesANewerSave)
{
    StoreServer("news.example");
    auto set = MakeSet();
    Create(*set, "S", "news.example");
    CNNTPNewsSearchDef* def = set->FindSearch("S");
    def->hitCount = 1;
    // The snapshot keeps hitCount 1, and the live definition is then saved with 2. Saving the
    // older snapshot afterwards leaves the stored count from the newer save.
    CNNTPNewsSearchDef older = CNNTPNewsSearchSet::Snapshot(*def);
    def->hitCount = 2;
    ASSERT_TRUE(set->SaveSearch(def));
    ASSERT_TRUE(set->SaveSearchSnapshot(older));
    EXPECT_EQ(store.GetValue("NNTPNews\\Searches\\S", "SearchHitCount")->data, std::string("\2\0\0\0", 4));
}

} // namespace
