/*
 * Checks the news search set's core pieces without a running program: the texts of the info pane
 * (schedule, query, hit count), filling a CSearchInfo from a run snapshot, which run states count
 * as started, the clamping of the connection limit and the search semaphore. Each test registers a
 * FakeCoreServices for its own scope as the core services, and it records the events and
 * notifications the code sends. BareSet overrides every operation of CNewsSearchSet with one that
 * does nothing, so the base class's server operations and notification forwarding can be reached.
 * The semaphore is made once for the whole process by the first set, which is why all sets here
 * use the same connection count.
 */
#include "platform/ConnectionSemaphore.h"
#include "search/FakeCoreServices.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchSemaphore.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(SearchInfoTexts, Schedule)
{
    struct Case
    {
        bool autoSearch;
        int interval, unit;
        bool mail;
        const char* addresses;
        const char* expected;
    } cases[] = {
        {true, 90, 0, true, "a@b.example, c@d.example",
         "Enabled: search every 90 minutes: Mail to:a@b.example, c@d.example"},
        {true, 2, 1, false, "a@b.example", "Enabled: search every 2 hours"},
        {true, 1, 2, true, "", "Enabled: search every 1 days: Mail to:"},
        {true, 90, 3, false, "", "Enabled: search every 90"},
        {true, 90, -1, true, " x ", "Enabled: search every 90: Mail to: x "},
        {false, 90, 0, true, "a@b.example", "Disabled"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatScheduleText(c.autoSearch, c.interval, c.unit, c.mail, c.addresses), c.expected);
}

TEST(SearchInfoTexts, QueryOfBothKinds)
{
    // Mode 0 reads the simple text and 1 the advanced one; any other mode gives an empty text, and
    // an empty simple query still keeps its label.
    EXPECT_EQ(FormatAVQueryText(0, "linux kernel", "ignored"), "Simple Query: linux kernel");
    EXPECT_EQ(FormatAVQueryText(1, "ignored", "a AND b"), "Advanced Query: a AND b");
    EXPECT_EQ(FormatAVQueryText(2, "x", "y"), "");
    EXPECT_EQ(FormatAVQueryText(0, "", "y"), "Simple Query: ");

    struct Case
    {
        const char* subject;
        const char* author;
        const char* expected;
    } cases[] = {
        {"qt gui", "", "news.example: Subject: qt gui "},
        {"", "Jane Doe", "news.example: From: Jane Doe"},
        {"qt", "Jane", "news.example: Subject: qt From: Jane"},
        {"", "", "news.example: "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNNTPQueryText("news.example", c.subject, c.author), c.expected);
}

TEST(SearchInfoTexts, HitCountIsLeftAlignedInTwentyColumns)
{
    // The count is left-aligned and padded to 20 columns; INT_MIN's 11 characters leave 9 blanks.
    EXPECT_EQ(FormatHitCountText(7), "7" + std::string(19, ' '));
    EXPECT_EQ(FormatHitCountText(0), "0" + std::string(19, ' '));
    EXPECT_EQ(FormatHitCountText(-12), "-12" + std::string(17, ' '));
    EXPECT_EQ(FormatHitCountText(INT_MIN), "-2147483648" + std::string(9, ' '));
}

TEST(SearchInfoTexts, FillTakesRunFieldsFromOneSnapshot)
{
    CSearchInfo info;
    // The snapshot supplies state, status and the raw count, which is stored as the formatted
    // hit-count text.
    SearchRunSnapshot run{kSearchSearching, "Searching... 26/12/16 13:05", 7};
    // The first field's true shows up as newResults.
    SearchInfoFields fields{true, "Qt", "about Qt", "news.example", "Disabled", "news.example: "};
    FillSearchInfo(&info, run, fields);
    EXPECT_EQ(info.state, kSearchSearching);
    EXPECT_EQ(info.status, "Searching... 26/12/16 13:05");
    EXPECT_EQ(info.hitCount, FormatHitCountText(7));
    EXPECT_TRUE(info.newResults);
    EXPECT_EQ(info.name, "Qt");
    EXPECT_EQ(info.description, "about Qt");
    EXPECT_EQ(info.server, "news.example");
    EXPECT_EQ(info.schedule, "Disabled");
    EXPECT_EQ(info.query, "news.example: ");
}

TEST(SearchRunState, OnlyWaitingAndSearchingCountAsStarted)
{
    EXPECT_FALSE(IsSearchStartedState(kSearchStopped));
    EXPECT_TRUE(IsSearchStartedState(kSearchAutoWaiting));
    EXPECT_TRUE(IsSearchStartedState(kSearchSearching));
    // Stopping is not counted as started, just as Stopped is not.
    EXPECT_FALSE(IsSearchStartedState(kSearchStopping));
}

TEST(ConnectionLimit, OutOfRangeValuesAreClampedWithAWarning)
{
    FakeCoreServices services;
    FakeCoreServices::Registration reg(&services);
    struct Case
    {
        int requested, expected;
        bool warned;
    } cases[] = {{INT_MIN, 1, true}, {-5, 1, true},   {0, 1, true},   {1, 1, false},
                 {4, 4, false},      {64, 64, false}, {65, 64, true}, {INT_MAX, 64, true}};
    for (const auto& c : cases) {
        size_t before = services.Events().size();
        EXPECT_EQ(ClampMaxConnections(c.requested), c.expected) << c.requested;
        auto events = services.Events();
        // Each clamped value adds exactly one event of type 2 whose text holds the requested
        // number; values in range add none.
        ASSERT_EQ(events.size() - before, c.warned ? 1u : 0u) << c.requested;
        if (c.warned) {
            EXPECT_EQ(events.back().type, 2);
            EXPECT_NE(events.back().text.find(std::to_string(c.requested)), std::string::npos);
        }
    }
    // With no core services registered, clamping still works and simply logs nothing.
    SetCoreServices(nullptr);
    EXPECT_EQ(ClampMaxConnections(0), 1); // no event log: nothing to tell, nothing breaks
}

// A set whose own operations do nothing, to reach the base behaviours.
class BareSet : public CNewsSearchSet
{
public:
    void GetEngineInfo(CEngineInfo*) override {}
    bool CreateSearch(std::string&) override { return false; }
    bool CreateSearchWithWizard(std::string&) override { return false; }
    void RenameSearch(const char*, const char*) override {}
    void CopySearch(const char*, const char*) override {}
    void DeleteSearch(const char*) override {}
    void EditSearchProperties(const char*) override {}
    int GetSearchCount() override { return 0; }
    int BeginSearchEnum() override { return 0; }
    bool GetNextSearchInfo(CSearchInfo*) override { return false; }
    bool GetSearchInfo(const char*, CSearchInfo*) override { return false; }
    int GetHitCount(const char*) override { return 0; }
    void OpenHitList(const char*, int, bool, bool) override {}
    CSearchHit* GetNextHit(const char*) override { return nullptr; }
    bool GetHitUrl(const char*, std::string&) override { return false; }
    bool StartSearch(const char*) override { return false; }
    bool StopSearch(const char*) override { return false; }
    void StartAllAutoSearches() override {}
    void StartAllSearches() override {}
    void StopAllSearches() override {}
    bool IsSearchStarted(const char*) override { return false; }
    bool SearchExists(const char*) override { return false; }
    bool IsAutoSearchEnabled(const char*) override { return false; }
    bool CanUseWizard() override { return false; }
    void NoOperation() override {}
    bool MarkAllHits(const char*, int) override { return false; }
    bool MarkHit(const char*, const char*, int) override { return false; }
    void ClearSearchResults(const char*) override {}
};

// Every set in this program is made with MaxConnections 2, so the checks hold whichever test
// makes the first one.
constexpr int kTestConnections = 2;

TEST(SearchSet, FirstSetMakesTheSemaphoreOnceFromMaxConnections)
{
    FakeCoreServices services;
    services.maxConnections = kTestConnections;
    FakeCoreServices::Registration reg(&services);
    // Making the first set creates the semaphore with maxConnections permits and hands the same
    // object to the core services.
    BareSet first;
    qs::CSemaphore* sem = SearchSemaphore();
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(services.GetSearchSemaphore(), sem);
    EXPECT_EQ(sem->Available(), kTestConnections);

    // A changed setting takes effect only at the next program start.
    services.maxConnections = 10;
    BareSet second;
    EXPECT_EQ(SearchSemaphore(), sem);
    EXPECT_EQ(sem->Available(), kTestConnections);
    // Asking to create it again returns the existing semaphore and ignores the new count.
    EXPECT_EQ(&CreateSearchSemaphore(30), sem);
}

TEST(SearchSet, BaseBehavioursOfServerOperationsAndNotifications)
{
    FakeCoreServices services;
    services.maxConnections = kTestConnections;
    FakeCoreServices::Registration reg(&services);
    BareSet set;
    std::string name = "unchanged";
    // The base server operations do nothing: AddServer returns false and leaves the name as it
    // was, and the server list is empty.
    EXPECT_FALSE(set.AddServer(name));
    set.EditServerProperties(name);
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(set.GetServerCount(), 0);
    set.BeginServerEnum();
    CNameEntry entry;
    EXPECT_FALSE(set.GetNextServer(&entry));

    // Each notification goes to the core services with its kind, the search name and the set that
    // sent it; a null name arrives as an empty one.
    set.NotifySearchStatusChanged("One");
    set.NotifySearchResultsChanged("Two");
    set.NotifySearchStatusChanged(nullptr);
    ASSERT_EQ(services.notifications.size(), 3u);
    EXPECT_EQ(services.notifications[0].kind, "status");
    EXPECT_EQ(services.notifications[0].name, "One");
    EXPECT_EQ(services.notifications[0].set, &set);
    EXPECT_EQ(services.notifications[1].kind, "results");
    EXPECT_EQ(services.notifications[1].name, "Two");
    EXPECT_EQ(services.notifications[2].name, "");

    // After unregistering, notifications are dropped and none are added to the list.
    SetCoreServices(nullptr);
    set.NotifySearchStatusChanged("One"); // no main frame: nothing to tell
    EXPECT_EQ(services.notifications.size(), 3u);
}

} // namespace
