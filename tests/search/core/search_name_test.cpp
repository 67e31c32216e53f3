// The one name rule of both search kinds, the name comparison, and the names of copies.

#include "search/core/SearchName.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(SearchNameTest, OneRuleForBothKinds)
{
    // The limit counts characters, not bytes: this name is at the limit while taking one byte
    // more.
    const std::string longest = std::string(126, 'x') + "\xc3\xa9"; // 127 characters, 128 bytes
    struct Row
    {
        std::string name;
        bool valid;
    } rows[] = {
        {"Cats", true},
        {"Example - MS Word Tables/Graphs", true}, // "/" is allowed
        {" leading and trailing ", true},
        {longest, true},
        {longest + "x", false}, // 128 characters
        {"", false},
        {"   ", false},
        {"a\\b", false},
        {"tab\there", false},
        {"nl\n", false},
        {"del\x7f", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsValidSearchName(r.name), r.valid) << r.name;

    // Capping keeps whole characters: the 128th character goes, the 127th stays whole.
    EXPECT_EQ(CapSearchName(longest + "\xc3\xa9"), longest);
    EXPECT_EQ(CapSearchName("short"), "short");
    // A 300-character name capped comes out valid, so the cap and the validity rule agree on the
    // limit.
    EXPECT_TRUE(IsValidSearchName(CapSearchName(std::string(300, 'n'))));
}

TEST(SearchNameTest, NamesDifferingOnlyInCaseAreTheSame)
{
    // The comparison ignores case, also outside ASCII, but does not trim: a trailing blank makes
    // two names differ.
    EXPECT_TRUE(SearchNamesEqual("Cats", "cATS"));
    EXPECT_TRUE(SearchNamesEqual("\xc3\x84pfel", "\xc3\xa4PFEL")); // beyond ASCII too
    EXPECT_FALSE(SearchNamesEqual("Cats", "Cats "));
    EXPECT_FALSE(SearchNamesEqual("Cats", "Dogs"));
}

TEST(CopyNameTest, NamesCollisionsLengthAndRefusal)
{
    // takenOf builds a predicate that reports a name as taken when it matches an entry
    // case-insensitively, through QString.
    auto takenOf = [](std::vector<std::string> names) {
        return [names](const std::string& n) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& e) {
                return QString::fromStdString(e).compare(QString::fromStdString(n), Qt::CaseInsensitive) == 0;
            });
        };
    };
    std::string out;
    ASSERT_TRUE(MakeCopyName("Cats", takenOf({"Cats"}), out));
    EXPECT_EQ(out, "Copy of Cats");
    ASSERT_TRUE(MakeCopyName("Cats", takenOf({"Cats", "COPY OF CATS"}), out));
    // "COPY OF CATS" counts as taken despite its case, so numbering starts at {2}.
    EXPECT_EQ(out, "Copy {2} of Cats");

    // 127 characters at most, the search's name shortened on a character boundary.
    std::string longName;
    for (int i = 0; i < 130; ++i)
        longName += "\xC3\xA4";
    ASSERT_TRUE(MakeCopyName(longName, takenOf({}), out));
    // QString size counts UTF-16 units; every character here is a single unit, so 127 is the
    // character count.
    EXPECT_EQ(QString::fromStdString(out).size(), 127);
    EXPECT_TRUE(QString::fromUtf8(out).startsWith("Copy of "));
    // The previous result is passed as taken and then overwritten by the new name.
    ASSERT_TRUE(MakeCopyName(longName, takenOf({out}), out));
    EXPECT_EQ(QString::fromStdString(out).size(), 127);
    EXPECT_TRUE(QString::fromUtf8(out).startsWith("Copy {2} of "));

    std::vector<std::string> all = {"Copy of Cats"};
    for (int n = 2; n <= 98; ++n)
        all.push_back("Copy {" + std::to_string(n) + "} of Cats");
    ASSERT_TRUE(MakeCopyName("Cats", takenOf(all), out));
    EXPECT_EQ(out, "Copy {99} of Cats");
    all.push_back(out);
    // Copy names {2} to {99} plus the unnumbered one are all taken, and then MakeCopyName returns
    // false instead of going on to {100}.
    EXPECT_FALSE(MakeCopyName("Cats", takenOf(all), out));
}
} // namespace
