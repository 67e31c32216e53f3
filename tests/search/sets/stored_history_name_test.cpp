// A search's stored history name, as the load takes it, for both kinds: one that names files
// outside the kind's cache folder is replaced (with a warning) before anything reads, writes or
// removes them, and the forms an older install stored are still read. Runs of the web kind ask the
// fixture HTTP server (tests/peers/start-http-fixture.sh), runs of the news kind the private INN
// (tests/peers/start-inn.sh).

#include "platform/SettingsStore.h"
#include "search/CoreTestApp.h"
#include "search/FakeCoreServices.h"
#include "search/TempHome.h"
#include "search/news/NNTPNewsSearch.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"
#include "tests/PeerPorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

std::string HitLine(const std::string& id, const std::string& group)
{
    return "      \t" + id + "\t900000000\tplanted\t" + group + "\tx@example.org\tnews://" + id + "\r\n";
}

// How a stored name is taken: replaced (the search gets new files in its kind's folder), or read
// as the name given.
struct NameRow
{
    const char* what;
    std::string stored;
    std::string planted; // where its files lie, relative to the root that holds the home folder
    std::string usedAs;  // empty: replaced
};

// One kind of search: its folder and the other kind's, what its stored key needs besides the
// history name to run and find three hits, and its engines.
template <class Set> struct Kind
{
    const char* name;
    std::string folder, otherFolder, searchKey;
    std::function<void(qs::SettingsStore&, const qs::RegKey&)> storeQuery;
    std::function<void(Set&)> giveGroups; // what a replaced name loses besides the history
    typename Set::EngineFactory engines;
};

template <class Set, class Engine> void CheckStoredNames(const Kind<Set>& kind)
{
    const std::string up = "../../../outside/HSTX";
    const std::vector<NameRow> rows = {
        {"climbing out of the home", kind.folder + "/" + up, "outside/HSTX", ""},
        {"climbing out with backslashes", "Cache\\" + kind.folder.substr(6) + "\\..\\..\\..\\outside\\HSTX",
         "outside/HSTX", ""},
        {"an older install's absolute path cut to one that climbs out", "/x/Cache/../../y", "y", ""},
        {"in the other kind's folder", kind.otherFolder + "/HSTX", "home/" + kind.otherFolder + "/HSTX", ""},
        {"an older install's absolute path", "C:\\Program Files\\Quillsweep\\" + kind.folder + "/HSTOLD",
         "home/" + kind.folder + "/HSTOLD", kind.folder + "/HSTOLD"},
        {"backslashes", "Cache\\" + kind.folder.substr(6) + "\\HSTOLD", "home/" + kind.folder + "/HSTOLD",
         kind.folder + "/HSTOLD"},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(std::string(kind.name) + ": " + row.what);
        char tmpl[] = "/tmp/qs-stored-name-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const std::string root = std::string(tmpl) + "/", home = root + "home/";
        fs::create_directories(home + "Cache/AVNews");
        fs::create_directories(home + "Cache/NNTPNews");
        fs::create_directories(fs::path(root + row.planted).parent_path());
        FakeCoreServices services(home);
        services.queryUrl = qs_test::FixtureUrl("/page/av-run");
        FakeCoreServices::Registration registration(&services);

        // A history with two hits where the name points; beside a name that is replaced, what an
        // interrupted run and merge would leave too (a load would merge them into the history).
        const bool replaced = row.usedAs.empty();
        std::map<std::string, std::string> planted = {
            {".hst", HitLine("old1@x", "quill.test") + HitLine("old2@x", "quill.test")},
            {".groups", "quill.test\t\r\n"}};
        if (replaced) {
            planted[".tmp"] = HitLine("run1@x", "quill.test");
            planted[".bak"] = HitLine("bak1@x", "quill.test");
        }
        for (const auto& [ext, text] : planted)
            std::ofstream(root + row.planted + ext, std::ios::binary) << text;

        qs::SettingsStore store(home + "settings.db");
        {
            auto key = qs::OpenRegKey(store, kind.searchKey + "\\S", true);
            ASSERT_TRUE(key);
            qs::WriteRegString(*key, "SearchHistoryFile", row.stored);
            kind.storeQuery(store, *key);
        }
        {
            auto set = std::make_unique<Set>(store, kind.engines);
            ASSERT_TRUE(set->SearchExists("S"));
            const std::string base = set->FindSearch("S")->historyBase;
            std::string stored;
            qs::ReadRegString(*qs::OpenRegKey(store, kind.searchKey + "\\S", false), "SearchHistoryFile", "",
                              stored);
            EXPECT_EQ(stored, base);
            EXPECT_EQ(services.Logged(2, "History file name outside the cache replaced"), replaced);
            if (replaced) {
                EXPECT_EQ(base.rfind(kind.folder + "/HST", 0), 0u) << base;
                EXPECT_EQ(base.find(".."), std::string::npos) << base;
                EXPECT_TRUE(fs::exists(home + base + ".hst"));
                kind.giveGroups(*set);
            } else {
                EXPECT_EQ(base, row.usedAs);
            }

            // A run finds three hits and merges them into the history the search uses.
            CoreTestApp();
            auto* engine = dynamic_cast<Engine*>(set->CreateEngineWindow("S"));
            ASSERT_NE(engine, nullptr);
            ASSERT_TRUE(set->StartSearch("S"));
            EXPECT_TRUE(PumpEventsUntil(
                [&] {
                    const int state = engine->GetState();
                    return state != kSearchSearching && state != kSearchStopping && !engine->IsRunActive();
                },
                std::chrono::seconds(60)))
                << "the run did not end";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_EQ(engine->GetStatusText(), "Search Finished: 3 new hits on last search");
            const std::string history = TempHome::Read(home + base + ".hst");
            EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), replaced ? 3 : 5) << history;

            ASSERT_TRUE(set->TryDeleteSearch("S"));
            EXPECT_FALSE(fs::exists(home + base + ".hst"));
        }
        // Nothing where a replaced name pointed was read into the history, written, emptied or
        // removed.
        if (replaced) {
            for (const auto& [ext, text] : planted)
                EXPECT_EQ(TempHome::Read(root + row.planted + ext), text) << ext;
        }
        fs::remove_all(root);
    }
}

TEST(StoredHistoryName, ANameOutsideTheKindsFolderIsReplacedAndFilesThereStayAsTheyAre)
{
    ::setenv("QUILLSWEEP_NNTP_PORT", "11119", 1);
    CheckStoredNames<CAVNewsSearchSet, CAVNewsSearch>(
        {"web", "Cache/AVNews", "Cache/NNTPNews", "AVNews",
         [](qs::SettingsStore&, const qs::RegKey& key) {
             qs::WriteRegString(key, "SearchQuery", "alpha beta"); // what /page/av-run answers
             qs::WriteRegString(key, "SearchSubQuery", "date&time");
             qs::WriteRegDword(key, "SearchThreshold", 2000);
         },
         [](CAVNewsSearchSet&) {}, MakeAVEngineFactory()});
    CheckStoredNames<CNNTPNewsSearchSet, CNNTPNewsSearch>(
        {"news",
         "Cache/NNTPNews",
         "Cache/AVNews",
         "NNTPNews\\Searches",
         [](qs::SettingsStore& store, const qs::RegKey& key) {
             store.SetValue("NNTPNews\\Servers\\127.0.0.1", "ServerUsername", {qs::RegType::String, ""});
             qs::WriteRegString(key, "SearchServer", "127.0.0.1");
             qs::WriteRegString(key, "SearchSubjectInclude", "table"); // three articles of quill.test
         },
         // The group file lay beside the history: a new name starts without groups.
         [](CNNTPNewsSearchSet& set) { set.FindSearch("S")->groups.Add("quill.test"); },
         {}});
}

} // namespace
