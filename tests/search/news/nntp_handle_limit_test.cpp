// News-server runs when the process runs out of file handles, against the private INN of
// tests/peers/start-inn.sh (port 11119; quill.test holds the fixture articles 1-8, of which 1, 2
// and 4 have "table" in their subject; quill.bench thousands): a run that could not keep its
// hits fails with the reason and leaves its marker, every run ends with an end record, and a
// later run without the limit finds every hit once.

#include "search/NNTPSearchHarness.h"
#include "tests/HandleLimit.h"

#include "search/core/EventLog.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sys/stat.h>

namespace {

class NNTPHandleLimit : public ::testing::Test, public NNTPSearchHarness
{
protected:
    void SetUp() override
    {
        ::setenv("QUILLSWEEP_NNTP_PORT", "11119", 1);
        AddServer("127.0.0.1");
        AddServer("localhost");
        services.maxConnections = 30;
    }

    void SetMarker(const std::string& name, const std::string& group, const std::string& marker)
    {
        dialogs.sheets.push_back([group, marker](NNTPSearchSheetRequest& r) {
            r.definition->groups.SetMarker(group, marker);
            return true;
        });
        ASSERT_TRUE(Set().TryEditSearchProperties(name));
    }

    std::string PathOf(const std::string& name, const char* extension)
    {
        return home.dir + Set().FindSearch(name)->historyBase + extension;
    }

    // With HistoryIds: each hit once.
    size_t HistoryLines(const std::string& name)
    {
        const std::string history = TempHome::Read(PathOf(name, ".hst"));
        return static_cast<size_t>(std::count(history.begin(), history.end(), '\n'));
    }
};

// The hits of a group that the run cannot keep (the history's ids cannot be read, so every hit
// would pass for new; or the run file cannot be opened): the run fails with the reason in its
// status, which tells it also when the event log cannot be written, and the group's marker and
// the history stay as they were, so the next run finds those hits.
TEST_F(NNTPHandleLimit, ARunThatCannotKeepItsHitsFailsWithTheReasonAndKeepsTheMarker)
{
    std::filesystem::create_directories(home.dir + "Cache/eventlog"); // no record can be written
    CEventLog unwritable(3, 500, home.dir);
    services.eventLog = &unwritable;

    struct Case
    {
        const char* label;
        bool noHandle; // else the run file is a folder
    } cases[] = {{"no handle for the history", true}, {"run file cannot be opened", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = c.label;
        Create(name, {{"quill.test"}, "table"});
        SetMarker(name, "quill.test", "2");
        const std::string hst = PathOf(name, ".hst"), tmp = PathOf(name, ".tmp");
        const std::string reason = c.noHandle ? "Cannot read " + hst + ": Too many open files"
                                              : "The run file " + tmp + " cannot be opened: Is a directory";
        services.ClearEvents();
        if (c.noHandle) {
            HandleLimit one(1); // the connection takes it
            RunSearch(name, false);
        } else {
            ASSERT_EQ(::unlink(tmp.c_str()), 0);
            ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
            RunSearch(name);
            ASSERT_EQ(::rmdir(tmp.c_str()), 0);
        }
        EXPECT_EQ(Status(name), "Search Finished: 0 new hits on last search: " + reason);
        EXPECT_TRUE(services.Logged(CEventLog::Error, reason));
        EXPECT_EQ(Marker(name, "quill.test"), "2");
        EXPECT_TRUE(HistoryIds(name).empty());

        RunSearch(name);
        // From the marker on (a search starts at its marker's article).
        EXPECT_EQ(Status(name), "Search Finished: 2 new hits on last search");
        EXPECT_EQ(HistoryIds(name), (std::set<std::string>{"upper.1@example.test", "utf8.1@example.test"}));
        EXPECT_EQ(Marker(name, "quill.test"), "8");
    }
}

// Hits the run kept that the history could not take at its end (a file of it cannot be read):
// the status says so after the hits found, the marker stays, and the next run brings them into
// the history, each once.
TEST_F(NNTPHandleLimit, HitsTheHistoryCouldNotTakeAreToldInTheStatus)
{
    Create("S", {{"quill.test"}, "table"});
    SetMarker("S", "quill.test", "2");
    const std::string bak = PathOf("S", ".bak");
    ASSERT_EQ(::mkdir(bak.c_str(), 0700), 0);
    RunSearch("S");
    EXPECT_EQ(Status("S"),
              "Search Finished: 2 new hits on last search: Cannot read " + bak + ": Is a directory");
    EXPECT_TRUE(HistoryIds("S").empty());
    EXPECT_EQ(Marker("S", "quill.test"), "2");

    ASSERT_EQ(::rmdir(bak.c_str()), 0);
    RunSearch("S");
    EXPECT_EQ(HistoryIds("S"), (std::set<std::string>{"upper.1@example.test", "utf8.1@example.test"}));
    EXPECT_EQ(HistoryLines("S"), 2u);
    EXPECT_EQ(Marker("S", "quill.test"), "8");
}

// Many searches at once under a low limit, as thirty searches under a limit of 40 open files
// are: each ends with an end record in the event log and a status that tells the truth (its
// hits in the history, or the system's reason why not), and a run without the limit then
// finds every hit, none twice.
TEST_F(NNTPHandleLimit, ManySearchesUnderALowLimitEachEndTruthfully)
{
    CEventLog log(3, 5000, home.dir);
    services.eventLog = &log;
    constexpr int kSearches = 30;
    constexpr size_t kHits = 140; // "199" in the subjects of quill.bench
    std::vector<std::string> names;
    for (int i = 0; i < kSearches; ++i) {
        names.push_back("S" + std::to_string(i));
        // Half by host name, so that the resolver needs handles of its own too.
        Create(
            names.back(),
            {{"quill.bench"}, "199", false, true, "", false, true, 500, i % 2 ? "localhost" : "127.0.0.1"});
        Engine(names.back());
    }
    {
        HandleLimit few(10);
        for (const auto& name : names)
            ASSERT_TRUE(Set().StartSearch(name.c_str()));
        for (const auto& name : names)
            ASSERT_TRUE(WaitForEnd(name, false)) << name;
    }
    const std::string records = TempHome::Read(log.GetPath());
    std::map<std::string, int> outcomes;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string status = Status(name);
        EXPECT_NE(records.find("\tNNTP News: " + name + "\t" + status + "\r\n"), std::string::npos)
            << "no end record for: " << status;
        const size_t kept = HistoryIds(name).size();
        if (status == "Search Finished: " + std::to_string(kHits) + " new hits on last search")
            EXPECT_EQ(kept, kHits);
        else
            EXPECT_NE(status.find(": Too many open files"), std::string::npos) << status;
        ++outcomes[std::regex_replace(status, std::regex(home.dir + "\\S*"), "<file>")];
    }
    for (const auto& [outcome, count] : outcomes)
        std::printf("%2d x %s\n", count, outcome.c_str());

    for (const auto& name : names) {
        SCOPED_TRACE(name);
        RunSearch(name);
        EXPECT_EQ(HistoryIds(name).size(), kHits);
        EXPECT_EQ(HistoryLines(name), kHits);
    }
}

} // namespace
