// The Simple Query below the window: entries of the keywords, the focus slider's range and its
// rescaling, the pattern table, the Boolean-operator refusal; and the query URL the engine
// dialog stores.

#include "search/web/AVNewsSearchDef.h"
#include "search/web/QueryUrl.h"
#include "search/web/SimpleQuery.h"
#include "search/web/TestSearch.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::string>;

// KeywordEntries splits on blanks, tabs and newlines. A quoted phrase stays one entry with its
// quotes, and empty or blank input yields no entries.
TEST(SimpleQueryTest, KeywordEntries)
{
    struct Row
    {
        std::string keywords;
        Entries entries;
    } rows[] = {
        {"Hunan restaurant \"San Francisco\"", {"Hunan", "restaurant", "\"San Francisco\""}},
        {"  a\t\tb\nc  ", {"a", "b", "c"}},
        {"\"one\" two", {"\"one\"", "two"}},
        {"\" lone", {"\"", "lone"}},     // a lone quote is a complete phrase
        {"a \"b c d", {"a", "\"b c d"}}, // an unclosed phrase runs to the end
        {"\"x\" \"y z\" w", {"\"x\"", "\"y z\"", "w"}},
        {"", {}},
        {"   \t ", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KeywordEntries(r.keywords), r.entries) << r.keywords;
}

TEST(SimpleQueryTest, WildcardsAndCase)
{
    auto wild = [](const std::string& k) {
        // The flags appear to be lower-case then star, going by the calls below. Both are applied
        // to every entry, inside phrases word by word.
        return KeywordEntries(k, [](const std::string& t) { return TransformKeyword(t, false, true); });
    };
    EXPECT_EQ(wild("Hunan restaurant \"San Francisco\""),
              (Entries{"Hunan*", "restaurant*", "\"San* Francisco*\""}));
    // Two-letter words get no star, alone or in a phrase: "ab" and "ab cd" stay as they are, while
    // "abc" becomes abc*.
    EXPECT_EQ(wild("ab \"ab\" \"abc\" \"ab cd\""), (Entries{"ab", "\"ab\"", "\"abc*\"", "\"ab cd\""}));
    EXPECT_EQ(TransformKeyword("WinDows", true, false), "windows");
    // Length is counted in characters, not bytes, so this five-byte word is starred, and
    // lower-casing also changes its multi-byte first letter.
    EXPECT_EQ(TransformKeyword("\xc3\x89t\xc3\xa9", true, true), "\xc3\xa9t\xc3\xa9*"); // 3 characters
}

// Focus picks a row of a fixed pattern table for the entry count, binding the words more tightly
// as it rises, from OR through AND to NEAR. With four or more words, the first two take fixed
// operators and the rest form one group. A focus beyond the range for the count gives an empty
// query.
TEST(SimpleQueryTest, PatternTable)
{
    const Entries two = {"a", "b"}, three = {"a", "b", "c"}, five = {"a", "b", "c", "d", "e"};
    struct Row
    {
        Entries entries;
        int focus;
        std::string query;
    } rows[] = {
        {{}, 1, ""},
        {{"a"}, 1, "a"},
        {two, 1, "a OR b"},
        {two, 2, "a AND b"},
        {two, 3, "a NEAR b"},
        {three, 1, "a OR b OR c"},
        {three, 2, "a AND (b OR c)"},
        {three, 3, "a NEAR (b OR c)"},
        {three, 4, "a AND b AND c"},
        {three, 5, "a NEAR (b AND c)"},
        {three, 6, "a NEAR b NEAR c"},
        {five, 1, "a OR b OR c OR d OR e"},
        {five, 2, "a AND (b OR c OR d OR e)"},
        {five, 3, "a NEAR (b OR c OR d OR e)"},
        {five, 4, "a AND b AND (c OR d OR e)"},
        {five, 5, "a NEAR b AND (c OR d OR e)"},
        {five, 6, "a NEAR b NEAR (c OR d OR e)"},
        {five, 7, "a AND b AND c AND d AND e"},
        {five, 8, "a NEAR b AND (c AND d AND e)"},
        {five, 9, "a NEAR b NEAR (c AND d AND e)"},
        {five, 10, "a NEAR b NEAR c NEAR d NEAR e"},
        {{"a", "b", "c", "d"}, 4, "a AND b AND (c OR d)"},
        {two, 4, ""}, // outside the table
        {{"a"}, 2, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FocusQuery(r.entries, r.focus), r.query) << r.entries.size() << " words, focus " << r.focus;
    // The maximum focus is 1 for 0 or 1 entries, 3 for two, 6 for three, and 10 for four or more.
    for (size_t n : {0, 1, 2, 3, 4, 9})
        EXPECT_EQ(FocusRangeMax(n), n <= 1 ? 1 : n == 2 ? 3 : n == 3 ? 6 : 10) << n;
}

// One step of a slider's life: the user moves it, or the keywords are recounted with a number of
// entries; after each step the slider shows `position` of 1..`maximum`.
struct Step
{
    enum Kind
    {
        Count,
        Move,
        Drag,
        Release
    } kind;
    // Drag carries no value.
    int value; // entries for Count, position for Move and Release
    int maximum, position;
};

// Drives a CFocusScale as the slider would, holding the maximum and position on screen. stored is
// the focus saved in the definition and is offered to every Recount.
void Play(const char* name, uint32_t stored, std::vector<Step> steps)
{
    CFocusScale scale;
    int shownMax = 0, shown = 1;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        switch (s.kind) {
        case Step::Count:
            // An empty result leaves the slider as it is. The drag case shows this happens while a
            // drag is held.
            if (auto placed = scale.Recount(static_cast<size_t>(s.value), shown, stored)) {
                shownMax = placed->maximum;
                shown = placed->position;
            }
            break;
        case Step::Move:
            shown = s.value;
            // The scale learns the user's position against the shown maximum, and later recounts
            // rescale from it.
            scale.UserMoved(shown, shownMax);
            break;
        case Step::Drag:
            scale.BeginDrag();
            break;
        case Step::Release:
            shown = s.value;
            scale.EndDrag(shown, shownMax);
            break;
        }
        EXPECT_EQ(shownMax, s.maximum) << name << " step " << i;
        EXPECT_EQ(shown, s.position) << name << " step " << i;
    }
}

TEST(SimpleQueryTest, FocusRescaling)
{
    using S = Step;
    // A slider at its top stays at the top: 3 of 3 goes to 6 of 6, then 10 of 10, and back to 3 of
    // 3.
    Play("narrow kept", 1,
         {{S::Count, 2, 3, 1},
          {S::Move, 3, 3, 3},
          {S::Count, 3, 6, 6},
          {S::Count, 4, 10, 10},
          {S::Count, 2, 3, 3}});
    // Starting from 1 of 1, each recount places the position at 2 of 3, then 4 of 6, then 7 of 10.
    Play("from one word", 1,
         {{S::Count, 1, 1, 1}, {S::Count, 2, 3, 2}, {S::Count, 3, 6, 4}, {S::Count, 4, 10, 7}});
    // A stored focus of 8 is beyond two words' maximum of 3, so the slider shows 3.
    Play("stored focus lowered", 8, {{S::Count, 2, 3, 3}});
    // A stored 5 fits three words' range of 6 and is kept, also on a second recount.
    Play("stored focus kept", 5, {{S::Count, 3, 6, 5}, {S::Count, 3, 6, 5}});
    // The recount during the drag changes nothing, not even the maximum. After release at 2 of 3,
    // the same count of three rescales to 4 of 6.
    Play("no move while dragged", 1,
         {{S::Count, 2, 3, 1},
          {S::Drag, 0, 3, 1},
          {S::Count, 3, 3, 1},
          {S::Release, 2, 3, 2},
          {S::Count, 3, 6, 4},
          {S::Count, 2, 3, 2}});
}

// BuildSimpleQuery refuses keywords containing a bare and, or or not in any case. The check sees
// the words after transformation: a starred "and*" passes, while "Or" gets no star and is refused.
// Words merely starting with an operator, and quoted operators, pass. Blank keywords leave the
// query alone.
TEST(SimpleQueryTest, BuildingRefusesBooleanOperators)
{
    struct Row
    {
        std::string keywords;
        bool wildcard;
        SimpleQueryResult result;
        std::string query;
    } rows[] = {
        {"cats and dogs", false, SimpleQueryResult::BooleanOperator, ""},
        {"cats AND dogs", true, SimpleQueryResult::Built, "cats* OR and* OR dogs*"},
        {"cats or dogs", false, SimpleQueryResult::BooleanOperator, ""},
        {"cats Or dogs", true, SimpleQueryResult::BooleanOperator, ""}, // two letters get no star
        {"cats near dogs", true, SimpleQueryResult::Built, "cats* OR near* OR dogs*"},
        {"not dogs", false, SimpleQueryResult::BooleanOperator, ""},
        {"Notebook ORacle", false, SimpleQueryResult::Built, "notebook OR oracle"},
        {"\"and\" dogs", false, SimpleQueryResult::Built, "\"and\" OR dogs"},
        {"   ", false, SimpleQueryResult::NoKeywords, "old"},
        {"", false, SimpleQueryResult::NoKeywords, "old"},
    };
    for (const Row& r : rows) {
        CAVNewsSearchDef def;
        def.query = "old";
        def.ignoreCase = 1;
        def.wildcard = r.wildcard;
        // Focus 1 joins every entry with OR, as the expected queries show.
        EXPECT_EQ(BuildSimpleQuery(def, r.keywords, 1), r.result) << r.keywords;
        if (r.result == SimpleQueryResult::BooleanOperator) {
            EXPECT_EQ(def.query, "old") << r.keywords; // the query stays
            // On refusal the keywords are still saved; only the query is withheld.
            EXPECT_EQ(def.keywords, r.keywords);       // the rest was stored
        } else {
            EXPECT_EQ(def.query, r.query) << r.keywords;
        }
    }

    // The ranking is the keywords, lower-cased with Ignore Case; the focus is the slider's.
    CAVNewsSearchDef def;
    def.ignoreCase = 1;
    // Focus 5 with three entries uses the pattern "a NEAR (b AND c)". Ignore Case lower-cases both
    // the query and the ranking, phrase included.
    ASSERT_EQ(BuildSimpleQuery(def, "Hunan restaurant \"San Francisco\"", 5), SimpleQueryResult::Built);
    EXPECT_EQ(def.query, "hunan NEAR (restaurant AND \"san francisco\")");
    EXPECT_EQ(def.ranking, "hunan restaurant \"san francisco\"");
    EXPECT_EQ(def.focusLevel, 5u);
    def.ignoreCase = 0;
    // With Ignore Case off, the query and the ranking keep the typed case.
    ASSERT_EQ(BuildSimpleQuery(def, "Hunan restaurant", 2), SimpleQueryResult::Built);
    EXPECT_EQ(def.query, "Hunan AND restaurant");
    EXPECT_EQ(def.ranking, "Hunan restaurant");
}

TEST(QueryUrlTest, Normalising)
{
    struct Row
    {
        std::string typed, stored;
    } rows[] = {
        {"HTTP://WWW.Example.COM/CGI-BIN/Query?pg=aq&Q=X", "http://www.example.com/CGI-BIN/Query"},
        {"  search.example.org/cgi-bin/query  ", "http://search.example.org/cgi-bin/query"},
        {"https://Search.Example.org/q", "https://search.example.org/q"},
        {"search.example.org/go?u=http://other.example/", "http://search.example.org/go"},
        {"search.example.org/redirect/http://x.example/",
         "http://search.example.org/redirect/http://x.example/"},
        {"http://User@Host.Example:8080/Path", "http://User@host.example:8080/Path"},
        {"Host.Example", "http://host.example"},
        {"   ", ""},
        {"", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(NormaliseQueryUrl(r.typed), r.stored) << r.typed;
}

// The result is the first day covered, as day/month/two-digit year. Seven days include the day of
// now, so they reach back six days (10 to 04), while one day is that day itself.
TEST(TestSearchTest, StartDateCoversTheSearchsDays)
{
    std::tm noon{};
    noon.tm_year = 126;
    noon.tm_mon = 2;
    noon.tm_mday = 10;
    // Noon keeps a daylight-saving shift from moving the day. tm_isdst -1 lets mktime decide,
    // tm_mon counts from 0 and tm_year from 1900.
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const std::time_t now = std::mktime(&noon);
    EXPECT_EQ(TestSearchStartDate(now, 7), "04/03/26");
    EXPECT_EQ(TestSearchStartDate(now, 1), "10/03/26");
}

} // namespace
