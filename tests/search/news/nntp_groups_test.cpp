/*
 * Checks how group files are parsed, saved and loaded, how a server's group list is read, and how
 * a group list compares and edits its markers. A group file holds one group per line: the name, a
 * TAB, then the marker. The file tests write or read real files under a TempHome and check the
 * exact text. Saving replaces the whole file and must leave no other file in the folder. The list
 * tests treat names as case-sensitive.
 */
#include "search/news/NNTPGroupIndex.h"
#include "search/news/NNTPGroupList.h"

#include "search/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Flattens a list into (group, marker) pairs in entry order, so whole lists can be compared with
// one EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> Pairs(const CNNTPGroupList& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : list.GetEntries())
        out.emplace_back(e.group, e.marker);
    return out;
}

TEST(NNTPGroupFile, LinesParseAsTheWriterMeantThem)
{
    using P = std::vector<std::pair<std::string, std::string>>;
    // At 5000 bytes the line is far past 255, so a parser that cut or split long lines would fail
    // the case.
    const std::string longName(5000, 'g');
    struct Case
    {
        const char* label;
        std::string text;
        P expected;
    } cases[] = {
        {"group and empty marker", "comp.lang.c\t\r\n", {{"comp.lang.c", ""}}},
        {"only CR LF adds nothing", "\r\n", {}},
        {"two TABs count as one", "alt.test\t\t42\r\n", {{"alt.test", "42"}}},
        {"leading TABs and extra parts", "\talt.x\t7\tjunk\r\n", {{"alt.x", "7"}}},
        {"LF endings and a last line without one", "a\t1\nb\t2", {{"a", "1"}, {"b", "2"}}},
        {"a line far beyond 255 bytes",
         longName + "\t99\r\nshort\t1\r\n",
         {{longName, "99"}, {"short", "1"}}},
        {"a group without TAB", "misc.test\r\n", {{"misc.test", ""}}},
    };
    // Each case parses into a fresh list, so no entries carry over from one case to the next.
    for (const auto& c : cases) {
        CNNTPGroupList list;
        ParseSearchGroupFile(c.text, list);
        EXPECT_EQ(Pairs(list), c.expected) << c.label;
    }
}

TEST(NNTPGroupFile, SaveRewritesWholeFileWithCurrentMarkersAndSanitisedText)
{
    TempHome home;
    const std::string path = home.dir + "Cache/NNTPNews/HST1.groups";
    // Old content is written first, so the expected text proves that saving replaces the file
    // rather than appending to it.
    TempHome::Write(path, "old.group\t5\r\nother\t6\r\n");

    CNNTPGroupList list;
    list.Add("comp.os.linux", "120");
    list.Add("bad\tname\r\n", "");
    ASSERT_TRUE(SaveSearchGroupFile(path, list));
    // TAB, CR and LF in a name each become a space: "bad\tname\r\n" is written as "bad name"
    // followed by two spaces.
    EXPECT_EQ(TempHome::Read(path), "comp.os.linux\t120\r\nbad name  \t\r\n");

    CNNTPGroupList back;
    LoadSearchGroupFile(path, back);
    EXPECT_EQ(Pairs(back), (std::vector<std::pair<std::string, std::string>>{{"comp.os.linux", "120"},
                                                                             {"bad name  ", ""}}));

    // No temporary file stays behind; an empty list leaves an empty file.
    ASSERT_TRUE(SaveSearchGroupFile(path, CNNTPGroupList()));
    EXPECT_EQ(TempHome::Read(path), "");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.dir + "Cache/NNTPNews"))
        ++files;
    // Only the groups file is left in the folder, so no temporary file outlives the save.
    EXPECT_EQ(files, 1u);
}

TEST(NNTPGroupFile, AFailedSaveLeavesTheOldOneAndNoTemporaryFile)
{
    TempHome home;
    const std::string folder = home.dir + "Cache/NNTPNews/";
    // A name that cannot be replaced by a file (a folder holding something), even for root.
    const std::string path = folder + "HST2.groups";
    // The target is a folder holding a file, so renaming over it fails.
    std::filesystem::create_directories(path);
    TempHome::Write(path + "/keep", "kept");
    CNNTPGroupList list;
    list.Add("new", "");
    std::string error;
    EXPECT_FALSE(SaveSearchGroupFile(path, list, &error));
    // On failure the optional error string gets a reason.
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TempHome::Read(path + "/keep"), "kept");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++entries;
    // The folder still holds just that one folder, so the failed save cleaned up its temporary
    // file.
    EXPECT_EQ(entries, 1u);
}

TEST(NNTPGroupFile, MissingFilesReadAsEmpty)
{
    CNNTPGroupList list;
    LoadSearchGroupFile("/nonexistent/x.groups", list);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(CNNTPGroupIndex::FromFile("/nonexistent/news.example.groups").IsEmpty());
}

TEST(NNTPGroupFile, ServerListKeepsOrderAndEmptyLinesAndEachNameOnce)
{
    TempHome home;
    const std::string path = ServerGroupListPath(home.dir, "news.example");
    EXPECT_EQ(path, home.dir + "Cache/NNTPNews/news.example.groups");
    // Exact duplicates go, the first stays where it was; other case is another name.
    TempHome::Write(path, "b.group\r\na.group\r\n\r\nB.group\r\nb.group\r\n\r\na.group\r\nlast.group");
    // Trace: "b.group", "a.group", "" and "B.group" stay. The second "b.group", the second empty
    // line and the second "a.group" drop out. "last.group" is read even though it has no line end.
    EXPECT_EQ(CNNTPGroupIndex::FromFile(path).Names(),
              (std::vector<std::string>{"b.group", "a.group", "", "B.group", "last.group"}));
}

TEST(NNTPGroupList, SameGroupsIgnoreOrderAndMarkers)
{
    CNNTPGroupList a, b, c, twice, pair;
    a.Add("x", "1"), a.Add("y", "2");
    b.Add("y", ""), b.Add("x", "9");
    c.Add("x");
    twice.Add("x"), twice.Add("x");
    pair.Add("x"), pair.Add("z");
    EXPECT_TRUE(a.HasSameGroups(b));
    EXPECT_TRUE(b.HasSameGroups(a));
    EXPECT_FALSE(a.HasSameGroups(c));
    EXPECT_FALSE(c.HasSameGroups(a));
    // Both lists have two entries, but one repeated name does not match two different ones.
    EXPECT_FALSE(twice.HasSameGroups(pair));
    EXPECT_FALSE(pair.HasSameGroups(twice));
    EXPECT_TRUE(a.HasSameGroupNames({"y", "x"}));
    // "X" differs from "x" by case, and "y" is missing.
    EXPECT_FALSE(a.HasSameGroupNames({"x", "X"}));
    EXPECT_FALSE(twice.HasSameGroupNames({"x", "z"}));
}

TEST(NNTPGroupList, Markers)
{
    CNNTPGroupList list;
    list.Add("g1", "10");
    list.Add("g2", "");
    std::string marker = "stale";
    // A name that is not in the list still overwrites the output, here with "" in place of
    // "stale".
    list.GetMarker("absent", marker);
    EXPECT_EQ(marker, "");
    // Setting the marker of an unknown name adds no entry, as the check below shows.
    list.SetMarker("absent", "5");
    list.SetMarker("G1", "5"); // names are case-sensitive
    list.SetMarker("g2", "30");
    EXPECT_EQ(Pairs(list), (std::vector<std::pair<std::string, std::string>>{{"g1", "10"}, {"g2", "30"}}));
    list.GetMarker("g1", marker);
    EXPECT_EQ(marker, "10");
    // Only the markers are emptied; the groups and their order stay.
    list.ClearMarkers();
    EXPECT_EQ(Pairs(list), (std::vector<std::pair<std::string, std::string>>{{"g1", ""}, {"g2", ""}}));
}

} // namespace
