// The rules the search pages of both kinds share: interval limits, names, the history files a
// General page makes, and Clear History Now on the definition a sheet edits.

#include "platform/Prompts.h"
#include "search/sets/SearchPageRules.h"
#include "search/sets/SearchRun.h"
#include "search/web/AVNewsSearchSet.h"

#include "search/FakeCoreServices.h"
#include "search/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

TEST(SearchPageRulesTest, IntervalLimitsOfEachUnit)
{
    const std::string zero = "Search interval must be greater than 0";
    struct Row
    {
        int64_t interval, unit;
        std::string refusal;
    } rows[] = {
        {0, kIntervalMinutes, zero},
        {0, kIntervalHours, zero},
        {0, kIntervalDays, zero},
        {-5, kIntervalHours, zero}, // a typed 4294967291 read as a signed 32-bit number
        {14, kIntervalMinutes, "Search interval must be at least 15 minutes"},
        {15, kIntervalMinutes, ""},
        {35791, kIntervalMinutes, ""},
        {35792, kIntervalMinutes, "Search interval must be at most 35791 minutes"},
        {1, kIntervalHours, ""},
        {499, kIntervalHours, ""},
        {500, kIntervalHours, "Search interval must be less than 500 hours"},
        {1, kIntervalDays, ""},
        {21, kIntervalDays, ""},
        {22, kIntervalDays, "Search interval must be less than 22 days"},
        {499, 7, ""}, // an unknown unit counts as hours
        {500, 7, "Search interval must be less than 500 hours"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IntervalRefusal(r.interval, r.unit), r.refusal) << r.interval << " unit " << r.unit;

    // Whatever a page accepts, the run's timer holds without clamping.
    for (const IntervalLimit& limit : IntervalLimits()) {
        const int64_t ms =
            AutoSearchDelayMs(limit.most, limit.unit, 1, 0, AutoSearchRetryRule::AfterEmptyRun, false);
        const int64_t unitMs = limit.unit == kIntervalMinutes ? 60000
                               : limit.unit == kIntervalHours ? 3600000
                                                              : 86400000;
        EXPECT_EQ(ms, limit.most * unitMs) << limit.unit;
        EXPECT_LE(ms, INT32_MAX);
    }
    EXPECT_EQ(IntervalLimitOf(7).unit, kIntervalHours);
}

TEST(SearchPageRulesTest, NameRefusals)
{
    const std::set<std::string> existing = {"Cats", "Dogs/Birds"};
    auto exists = [&](const std::string& n) { return existing.count(n) != 0; };
    const std::string noName = "You must provide a name for this search";
    const std::string badChars = "A search name cannot contain \"\\\" or control characters";
    struct Row
    {
        std::string typed;
        bool creating;
        std::string refusal;
    } rows[] = {
        {"", true, noName},
        {"    ", true, noName},
        {"a\\b", true, badChars},
        {"tab\there", false, badChars},
        {"Cats", true, "Search: Cats already exists. You must provide a unique name for this search"},
        {"cats", true, ""},  // only the exact name is taken
        {"Cats", false, ""}, // the Properties sheet keeps its own name
        {"Fish/Chips", true, ""},
        {std::string(200, 'n'), true, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SearchNameRefusal(NameFromField(r.typed), r.creating, exists), r.refusal) << r.typed;

    // The field keeps 127 characters, never splitting one.
    EXPECT_EQ(NameFromField(std::string(200, 'n')), std::string(127, 'n'));
    const std::string wide = std::string(126, 'x') + "\xc3\xa9\xc3\xa9";
    EXPECT_EQ(NameFromField(wide), std::string(126, 'x') + "\xc3\xa9");
}

TEST(SearchPageRulesTest, PrepareHistoryFilesMakesOrKeepsTheFiles)
{
    TempHome home;
    FakeCoreServices services;
    services.appDirectory = home.dir;
    SetCoreServices(&services);
    fs::create_directories(home.dir + "Cache/AVNews");

    // No base yet: new files and a hit count of 0.
    CSearchDefinition def;
    std::string& base = def.historyBase;
    uint32_t& hits = def.hitCount;
    hits = 12;
    std::string error;
    ASSERT_TRUE(PrepareHistoryFiles(HistoryKind::AltaVista, def, &error)) << error;
    EXPECT_FALSE(base.empty());
    EXPECT_EQ(hits, 0u);
    EXPECT_TRUE(fs::exists(home.dir + base + ".hst"));

    // A readable history stays as it is, and so does its count.
    TempHome::Write(home.dir + base + ".hst", "kept line\r\n");
    hits = 7;
    const std::string kept = base;
    ASSERT_TRUE(PrepareHistoryFiles(HistoryKind::AltaVista, def, &error));
    EXPECT_EQ(base, kept);
    EXPECT_EQ(hits, 7u);
    EXPECT_EQ(TempHome::Read(home.dir + base + ".hst"), "kept line\r\n");

    // A missing one is made again under the same base, and the count restarts.
    fs::remove(home.dir + base + ".hst");
    ASSERT_TRUE(PrepareHistoryFiles(HistoryKind::AltaVista, def, &error));
    EXPECT_EQ(base, kept);
    EXPECT_EQ(hits, 0u);
    EXPECT_TRUE(fs::exists(home.dir + base + ".hst"));

    // One that an interrupted merge left aside (B.bak) comes back with the run's hits (B.tmp):
    // the count keeps the history's hits and adds the run's.
    auto lines = [](std::initializer_list<const char*> ids) {
        std::string text;
        for (const char* id : ids) {
            CSearchHit hit;
            hit.messageId = id;
            hit.newsgroup = "g";
            hit.url = std::string("news://s/") + id;
            std::string line;
            EXPECT_TRUE(FormatHitLine(hit, line));
            text += line;
        }
        return text;
    };
    fs::remove(home.dir + base + ".hst");
    TempHome::Write(home.dir + base + ".bak", lines({"o1", "o2", "o3"}));
    TempHome::Write(home.dir + base + ".tmp", lines({"n1", "n2"}));
    hits = 3;
    ASSERT_TRUE(PrepareHistoryFiles(HistoryKind::AltaVista, def, &error)) << error;
    EXPECT_EQ(base, kept);
    EXPECT_EQ(TempHome::Read(home.dir + base + ".hst"), lines({"n1", "n2", "o1", "o2", "o3"}));
    EXPECT_EQ(hits, 5u);
    EXPECT_EQ(def.newResults, 1u);
    SetCoreServices(nullptr);
}

TEST(SearchPageRulesTest, ClearHistoryFromPageZeroesTheEditedCopy)
{
    TempHome home;
    FakeCoreServices services;
    services.appDirectory = home.dir;
    SetCoreServices(&services);
    qs::SettingsStore store(home.dir + "settings.db");
    CAVNewsSearchSet set(store);
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts scoped(&prompts);

    // The name is not in the set (a Create sheet): nothing stored is touched, the copy is zeroed.
    CSearchDefinition edited;
    edited.name = "Not yet";
    edited.hitCount = 40;
    edited.newResults = 1;
    prompts.Answer(qs::PromptAnswer::No);
    EXPECT_FALSE(ClearHistoryFromPage(set, edited));
    EXPECT_EQ(edited.hitCount, 40u);
    EXPECT_EQ(edited.newResults, 1u);

    prompts.Answer(qs::PromptAnswer::Yes);
    EXPECT_TRUE(ClearHistoryFromPage(set, edited));
    EXPECT_EQ(edited.hitCount, 0u);
    EXPECT_EQ(edited.newResults, 0u); // so OK does not bring the flag back
    ASSERT_EQ(prompts.Shown().size(), 2u);
    EXPECT_EQ(prompts.Shown()[1].text, "Are you sure you want to clear results history ?");
    EXPECT_EQ(prompts.Shown()[1].buttons, qs::PromptButtons::YesNo);
    EXPECT_EQ(set.GetSearchCount(), 0);
    SetCoreServices(nullptr);
}

} // namespace
