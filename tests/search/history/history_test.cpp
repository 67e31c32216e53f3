/*
 * Checks the history-file functions: formatting and parsing hit lines, reading sorted hit lists,
 * marking hits, merging a run file (.tmp) into the history (.hst), recovering interrupted runs,
 * making fresh files and the known-id set. The HistoryTest fixture makes a temporary directory
 * holding Cache/AVNews and Cache/NNTPNews, installs a FakeCoreServices pointing at it, and builds
 * a HistoryRef for the base Cache/AVNews/HST1, whose PathOf gives the .hst, .tmp and .bak paths.
 * Each case writes file bytes directly with MakeHit, Line and WriteFile, calls the functions, then
 * checks bytes, ids, line counts and the events the fake services recorded. The cases that depend
 * on file modes run the call in a forked child that gives up root, and skip when that is not
 * possible.
 */
#include "search/FakeCoreServices.h"
#include "search/FileSizeLimit.h"
#include "search/core/CoreServices.h"
#include "search/history/HistoryFiles.h"
#include "tests/ThreadBlocked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the CR LF bytes exactly as stored. A file that cannot be opened gives an empty
// string, because the unopened buffer yields no characters.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates first, so an empty data string leaves an empty file; the "empty run file" case relies
// on that. Binary mode writes CR LF without any translation.
void WriteFile(const fs::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

CSearchHit MakeHit(const std::string& id, int64_t date, const std::string& subject = "subject",
                   const std::string& group = "comp.lang.c", const std::string& from = "author",
                   int flags = kHitUnread)
{
    CSearchHit h;
    h.messageId = id;
    h.date = date;
    h.subject = subject;
    h.newsgroup = group;
    h.from = from;
    h.flags = flags;
    h.url = "news://server/" + id;
    return h;
}

// EXPECT_TRUE records a failure but does not stop. For a hit FormatHitLine refuses, the empty line
// is returned and the test goes on.
std::string Line(const CSearchHit& h)
{
    std::string line;
    EXPECT_TRUE(FormatHitLine(h, line));
    return line;
}

// List entries are held through pointers. The ids come out in list order, which is what the sort
// checks compare.
std::vector<std::string> Ids(const CSearchHitList& list)
{
    std::vector<std::string> ids;
    for (const auto& h : list)
        ids.push_back(h->messageId);
    return ids;
}

// Each case gets its own directory, services and lock. A history that one case changes therefore
// never leaks into another.
class HistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/qs-history-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        // Both kind folders exist so that CreateHistoryFiles can place a base of either kind. One
        // case removes Cache to get the "does not exist" failure.
        fs::create_directories(root / "Cache/AVNews");
        fs::create_directories(root / "Cache/NNTPNews");
        // The trailing '/' is there because the stored bases are relative paths below this
        // directory, such as Cache/AVNews/HST1.
        services.appDirectory = root.string() + "/";
        // Functions that log events or find the application directory through the core services
        // reach this fake. TearDown uninstalls it before the fixture's services object is
        // destroyed.
        SetCoreServices(&services);
        // The last field is the source name that a logged event carries, checked in the
        // failed-merge case. fileLock is the mutex the history functions take around file access.
        ref = {services.appDirectory, "Cache/AVNews/HST1", &fileLock, "AltaVista News: test"};
    }
    void TearDown() override
    {
        SetCoreServices(nullptr);
        fs::remove_all(root);
    }
    fs::path File(const char* ext) const { return ref.PathOf(ext); }
    // Splits the history on CR LF only. A trailing piece without CR LF fails the check and is
    // dropped, so the count is that of whole lines, and an empty or missing file gives none.
    std::vector<std::string> HstLines() const
    {
        std::vector<std::string> lines;
        std::string all = ReadFile(File(".hst"));
        for (size_t pos = 0; pos < all.size();) {
            size_t end = all.find("\r\n", pos);
            EXPECT_NE(end, std::string::npos) << "line without CR LF";
            if (end == std::string::npos)
                break;
            lines.push_back(all.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }
    // Writes the half-open range [from, to) as ids "id<i>" with date i and the same flags on each
    // line. For example (".tmp", 0, 3, ...) writes id0, id1 and id2.
    void WriteHistory(const char* ext, int from, int to, int flags)
    {
        std::string data;
        for (int i = from; i < to; ++i)
            data += Line(MakeHit("id" + std::to_string(i), i, "s", "g", "f", flags));
        WriteFile(File(ext), data);
    }

    fs::path root;
    FakeCoreServices services;
    // Shared by ref and by the direct ReadHitList calls. MergeWaitsForTheFileLock holds it to show
    // that a merge waits.
    std::mutex fileLock;
    HistoryRef ref;
};

} // namespace

TEST(HitLine, ExactBytesAndRoundTrips)
{
    CSearchHit h = MakeHit("abc@host", 884959509, "", "comp.os", "joe", kHitRead | kHitNew);
    h.url = "http://x/msg@1";
    std::string line;
    ASSERT_TRUE(FormatHitLine(h, line));
    // Six mark bytes come first: the first is 'X' for read, the second 'X' for new. Then come
    // TAB-separated id, date, subject, newsgroup, sender and URL, ending in CR LF. The empty
    // subject is written as a single space.
    EXPECT_EQ(line, "XX    \tabc@host\t884959509\t \tcomp.os\tjoe\thttp://x/msg@1\r\n");

    // The *Back fields are what parsing returns. An empty subject or sender comes back as one
    // space. Dates below zero and above the 32-bit range (2147483648) survive the round trip
    // unchanged.
    struct Case
    {
        int flags;
        int64_t date;
        const char* subject;
        const char* from;
        const char* marks;
        int flagsBack;
        const char* subjectBack;
        const char* fromBack;
    } cases[] = {
        {kHitRead | kHitNew, 5, "", "joe", "XX    ", 6, " ", "joe"},
        {kHitUnread | kHitNew, -86400, "Re: hi", "", " X    ", 5, "Re: hi", " "},
        {kHitUnread, 0, "x", "y", "      ", 1, "x", "y"},
        {kHitRead, 2147483648LL, "s", "f", "X     ", 2, "s", "f"},
    };
    for (const Case& c : cases) {
        CSearchHit in = MakeHit("m@x", c.date, c.subject, "g", c.from, c.flags);
        ASSERT_TRUE(FormatHitLine(in, line));
        EXPECT_EQ(line.substr(0, 6), c.marks);
        // Each line is parsed both with and without the URL field. Without it the URL stays empty
        // while every other field still matches.
        for (bool withUrl : {false, true}) {
            CSearchHit out;
            ASSERT_TRUE(ParseHitLine(line, out, withUrl)) << line;
            EXPECT_EQ(out.flags, c.flagsBack);
            EXPECT_EQ(out.date, c.date);
            EXPECT_EQ(out.subject, c.subjectBack);
            EXPECT_EQ(out.from, c.fromBack);
            EXPECT_EQ(out.messageId, "m@x");
            EXPECT_EQ(out.newsgroup, "g");
            EXPECT_EQ(out.url, withUrl ? in.url : "");
        }
    }
}

TEST(HitLine, MissingFieldsAndForeignBytes)
{
    CSearchHit out;
    // With withUrl set, a line lacking the URL field is refused; without it the line is accepted.
    // A line missing the sender field fails either way, as does an empty line.
    EXPECT_TRUE(ParseHitLine("      \tid\t1\ts\tg\tf\r\n", out, false));
    EXPECT_FALSE(ParseHitLine("      \tid\t1\ts\tg\tf\r\n", out, true));
    EXPECT_FALSE(ParseHitLine("      \tid\t1\ts\tg", out, false));
    EXPECT_FALSE(ParseHitLine("", out, false));
    // Runs of TABs are one separator.
    ASSERT_TRUE(ParseHitLine("      \tid\t\t7x\ts\tg\t\tf\tu", out, true));
    EXPECT_EQ(out.date, 7);
    EXPECT_EQ(out.from, "f");
    EXPECT_EQ(out.url, "u");

    // Outside text cannot split a line or a field.
    CSearchHit h = MakeHit("id\t1", 3, "a\tb\r\nc", "g\n", std::string("x\0y", 3));
    h.url = "u\r\n";
    std::string line;
    ASSERT_TRUE(FormatHitLine(h, line));
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2);
    EXPECT_EQ(line.find('\0'), std::string::npos);
    ASSERT_TRUE(ParseHitLine(line, out, true));
    EXPECT_EQ(out.messageId, "id 1");
    EXPECT_EQ(out.subject, "a b  c");
    EXPECT_EQ(out.newsgroup, "g ");
    EXPECT_EQ(out.from, "x y");
    EXPECT_EQ(out.url, "u  ");

    // A hit without message-id, newsgroup or URL is not kept.
    for (int missing = 0; missing < 3; ++missing) {
        CSearchHit bad = MakeHit("id", 1);
        (missing == 0 ? bad.messageId : missing == 1 ? bad.newsgroup : bad.url).clear();
        EXPECT_FALSE(FormatHitLine(bad, line));
        EXPECT_TRUE(line.empty());
    }
}

TEST_F(HistoryTest, EightSortOrdersWithTheirTieRules)
{
    std::string data = Line(MakeHit("h1", 200, "Re: beta", "comp.b", "Zed")) +
                       Line(MakeHit("h2", 100, "alpha", "Comp.A", "amy")) +
                       Line(MakeHit("h3", 200, "RE: beta", "comp.c", "bob")) +
                       Line(MakeHit("h4", 300, "Beta", "comp.a", "Amy")) +
                       Line(MakeHit("h5", 100, "Re:alpha", "comp.b", "carl")) + "not a hit line\r\n" +
                       Line(MakeHit("read", 50, "a", "a", "a", kHitRead));
    WriteFile(File(".hst"), data);
    using V = std::vector<std::string>;
    // Orders pair up as ascending and descending on date (0, 1), subject (2, 3), newsgroup (4, 5)
    // and sender (6, 7). Text compares case-insensitively, dropping only an exact "Re: " prefix:
    // "RE: beta" and "Re:alpha" keep theirs, and ' ' sorts before 'a'. Equal dates keep file order
    // in both directions. Equal text puts the later line first in both directions, as h4 before h1
    // for "beta".
    const std::pair<int, V> expected[] = {
        {0, {"h2", "h5", "h1", "h3", "h4"}}, {1, {"h4", "h1", "h3", "h2", "h5"}},
        {2, {"h2", "h4", "h1", "h3", "h5"}}, {3, {"h5", "h3", "h4", "h1", "h2"}},
        {4, {"h4", "h2", "h5", "h1", "h3"}}, {5, {"h3", "h5", "h1", "h4", "h2"}},
        {6, {"h4", "h2", "h3", "h5", "h1"}}, {7, {"h1", "h5", "h3", "h4", "h2"}},
    };
    for (const auto& [order, ids] : expected) {
        // With the last two arguments false, the read hit is left out of the list. A null lock is
        // accepted too, as the later calls show.
        HitListResult r = ReadHitList(File(".hst"), &fileLock, order, false, false);
        EXPECT_EQ(Ids(*r.list), ids) << "order " << order;
        // lineCount counts every line of the file, including the one that does not parse and the
        // read hit left out.
        EXPECT_EQ(r.lineCount, 7) << "every line counts, read or unparsable";
    }
    HitListResult withRead = ReadHitList(File(".hst"), nullptr, 0, true, true);
    // With both flags true the read hit is listed with its URL and read flag. It comes first
    // because date 50 is the oldest.
    EXPECT_EQ(Ids(*withRead.list), (V{"read", "h2", "h5", "h1", "h3", "h4"}));
    EXPECT_EQ((*withRead.list)[0]->url, "news://server/read");
    EXPECT_EQ((*withRead.list)[0]->flags, kHitRead);

    // An order outside 0 to 7 is refused before the file is opened: empty list and lineCount -1,
    // the same result as a missing file.
    for (int bad : {8, -1, 99}) {
        HitListResult r = ReadHitList(File(".hst"), &fileLock, bad, false, true);
        EXPECT_TRUE(r.list->empty());
        EXPECT_EQ(r.lineCount, -1) << "refused before reading";
    }
    HitListResult missing = ReadHitList(File(".bak"), &fileLock, 0, false, true);
    EXPECT_TRUE(missing.list->empty());
    EXPECT_EQ(missing.lineCount, -1);
}

TEST_F(HistoryTest, UnknownDatesSortAsTheOldest)
{
    // 0 is a date that could not be read: older than any real one, 1969 and before included.
    const int64_t y1950 = -631152000, y1998 = 884995200;
    // Two hits have date 0 and two have real dates, one of them before 1970, so the oldest-first
    // order shows where 0 lands against a negative date.
    WriteFile(File(".hst"), Line(MakeHit("u1", 0)) + Line(MakeHit("d1998", y1998)) +
                                Line(MakeHit("d1950", y1950)) + Line(MakeHit("u2", 0)));
    using V = std::vector<std::string>;
    // Oldest first puts both unknown dates before the 1950 hit; newest first puts them after it.
    // In both directions u1 stays ahead of u2, in file order.
    EXPECT_EQ(Ids(*ReadHitList(File(".hst"), nullptr, kSortDateOldest, false, true).list),
              (V{"u1", "u2", "d1950", "d1998"}));
    EXPECT_EQ(Ids(*ReadHitList(File(".hst"), nullptr, kSortDateNewest, false, true).list),
              (V{"d1998", "d1950", "u1", "u2"}));
    // CSearchHitList::Sort applies the same date rule to a list built in memory, and returns true
    // for a valid order.
    CSearchHitList list;
    for (auto [id, date] : {std::pair{"u1", int64_t(0)}, {"d1950", y1950}, {"u2", int64_t(0)}})
        list.Add(MakeHit(id, date));
    ASSERT_TRUE(list.Sort(kSortDateOldest));
    EXPECT_EQ(Ids(list), (V{"u1", "u2", "d1950"}));
}

TEST_F(HistoryTest, EncodedWordsAreSortedAsTheyAreShown)
{
    // The file keeps the words encoded; the list shows them decoded and sorts them so.
    std::string data = Line(MakeHit("zed", 1, "lemon", "g", "Zed")) +
                       Line(MakeHit("juergen", 2, "=?UTF-8?Q?Re=3A_K=C3=B6ln?=", "g",
                                    "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <j@example.test>")) +
                       Line(MakeHit("anna", 3, "jam", "g", "anna")) +
                       Line(MakeHit("karl", 4, "=?ISO-8859-1?Q?=C4pfel?=", "g", "karl"));
    WriteFile(File(".hst"), data);
    using V = std::vector<std::string>;
    // The encoded sender sorts by its decoded text, between anna and karl. If its raw text were
    // compared, the leading '=' would put it before anna.
    EXPECT_EQ(Ids(*ReadHitList(File(".hst"), nullptr, kSortFromAZ, false, true).list),
              (V{"anna", "juergen", "karl", "zed"}));
    EXPECT_EQ(Ids(*ReadHitList(File(".hst"), nullptr, kSortSubjectAZ, false, true).list),
              (V{"anna", "juergen", "zed", "karl"})); // "jam", "Köln", "lemon", "Äpfel" (a byte above ASCII)
    // Each hit's id is its sender text, so the resulting order shows that Sort on an in-memory
    // list also compares decoded senders.
    CSearchHitList list;
    for (const char* from : {"Zed", "=?UTF-8?B?SsO8cmdlbg==?=", "anna"})
        list.Add(MakeHit(from, 1, "s", "g", from));
    ASSERT_TRUE(list.Sort(kSortFromZA));
    EXPECT_EQ(Ids(list), (V{"Zed", "=?UTF-8?B?SsO8cmdlbg==?=", "anna"}));
}

TEST_F(HistoryTest, TieRulesHoldOnLongListsWithManyEqualKeys)
{
    const char* subjects[] = {"Re: apple", "APPLE", "Re:apple", "banana", "Re: Banana", "re: cherry"};
    const char* groups[] = {"comp.a", "Comp.A", "comp.b"};
    const char* froms[] = {"Zed", "amy", "AMY", "bob"};
    std::string data;
    // Ids are the line numbers. Dates (i*7)%5 take only the values 0 to 4, and the keys cycle with
    // short periods, so most neighbours tie and the tie rule is checked thousands of times.
    for (int i = 0; i < 3000; ++i)
        data += Line(MakeHit(std::to_string(i), (i * 7) % 5, subjects[(i * 5) % 6], groups[(i * 11) % 3],
                             froms[(i * 3) % 4]));
    WriteFile(File(".hst"), data);
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Rebuilds the expected key: the lowercased subject with an exact "Re: " prefix dropped for
    // orders 0 to 3, then the lowercased newsgroup for 4 and 5 and the sender for 6 and 7. Orders
    // 0 and 1 never reach this, since they compare dates.
    auto textKey = [&](const CSearchHit& h, int order) {
        if (order <= 3)
            return lower(h.subject.rfind("Re: ", 0) == 0 ? h.subject.substr(4) : h.subject);
        return lower(order <= 5 ? h.newsgroup : h.from);
    };
    for (int order = 0; order < 8; ++order) {
        HitListResult r = ReadHitList(File(".hst"), nullptr, order, false, true);
        ASSERT_EQ(r.list->size(), 3000u);
        bool descending = order % 2 == 1;
        for (size_t i = 1; i < r.list->size(); ++i) {
            const CSearchHit& a = *(*r.list)[i - 1];
            const CSearchHit& b = *(*r.list)[i];
            long pa = std::stol(a.messageId), pb = std::stol(b.messageId);
            // Between neighbours, a differing key must run in the order's direction. On ties, date
            // orders keep ascending line numbers and text orders keep descending ones.
            if (order <= 1) {
                ASSERT_TRUE(a.date != b.date ? (a.date < b.date) != descending : pa < pb)
                    << order << " at " << i;
            } else {
                std::string ka = textKey(a, order), kb = textKey(b, order);
                ASSERT_TRUE(ka != kb ? (ka < kb) != descending : pa > pb) << order << " at " << i;
            }
        }
    }
}

TEST_F(HistoryTest, LongLinesAndTabsInTextsReadWhole)
{
    // A 5000-byte subject must be read as one field of one line, so the line count stays 3 and the
    // lines after it keep their positions.
    std::string longSubject(5000, 's');
    std::string data = Line(MakeHit("first", 1)) + Line(MakeHit("long", 2, longSubject)) +
                       Line(MakeHit("last", 3, "a\tb\r\nc"));
    WriteFile(File(".hst"), data);
    HitListResult r = ReadHitList(File(".hst"), &fileLock, 0, true, true);
    ASSERT_EQ(Ids(*r.list), (std::vector<std::string>{"first", "long", "last"}));
    EXPECT_EQ((*r.list)[1]->subject, longSubject);
    EXPECT_EQ((*r.list)[2]->subject, "a b  c");
    EXPECT_EQ(r.lineCount, 3);

    // Marking the line after the long one changes exactly its mark byte.
    ASSERT_TRUE(MarkHit(ref, "last", kHitRead));
    std::string after = ReadFile(File(".hst"));
    ASSERT_EQ(after.size(), data.size());
    // The last line starts at the total size minus its own length, because it ends the file.
    size_t lastStart = data.size() - Line(MakeHit("last", 3, "a\tb\r\nc")).size();
    EXPECT_EQ(after[lastStart], 'X');
    after[lastStart] = ' ';
    EXPECT_EQ(after, data) << "no other byte changed";
    std::string url;
    EXPECT_TRUE(FindHitUrl(ref, "last", url));
    EXPECT_EQ(url, "news://server/last");
    // All three lines give ids, the long one included.
    EXPECT_EQ(LoadKnownMessageIds(ref).size(), 3u);
}

TEST_F(HistoryTest, MarksChangeOnlyValidMarkBlocks)
{
    // The line begins with "junk\tj" where six mark bytes belong, so it has no valid mark block;
    // its second field is the id j1.
    std::string junk = "junk\tj1\t1\ts\tg\tf\tu\r\n";
    std::string data = Line(MakeHit("a", 1, "s", "g", "f", kHitUnread | kHitNew)) + junk +
                       Line(MakeHit("dup", 2)) + Line(MakeHit("dup", 3));
    WriteFile(File(".hst"), data);
    auto marks = [&] {
        std::string m;
        for (const auto& l : HstLines())
            m += l.substr(0, 2) + "|";
        return m;
    };
    // Flags of 0 change nothing: the file bytes stay exactly as written.
    EXPECT_TRUE(MarkAllHits(ref, 0));
    EXPECT_EQ(ReadFile(File(".hst")), data);
    // Read sets the first mark byte and leaves the second, so "a" keeps its new mark ("XX"). The
    // junk line is not touched.
    EXPECT_TRUE(MarkAllHits(ref, kHitRead));
    EXPECT_EQ(marks(), "XX|ju|X |X |");
    // With both read and unread given, the first byte is cleared. The new mark of "a" still stays.
    EXPECT_TRUE(MarkAllHits(ref, kHitRead | kHitUnread)); // unread wins
    EXPECT_EQ(marks(), " X|ju|  |  |");

    // Only the first line with the id is marked; the second "dup" keeps its spaces.
    EXPECT_TRUE(MarkHit(ref, "dup", kHitRead));
    EXPECT_EQ(marks(), " X|ju|X |  |");
    EXPECT_FALSE(MarkHit(ref, "nope", kHitRead));
    EXPECT_FALSE(MarkHit(ref, "j1", kHitRead));  // its mark block is not valid
    EXPECT_FALSE(MarkHit(ref, "DUP", kHitRead)); // ids compare exactly
    EXPECT_TRUE(MarkHit(ref, "dup", kHitUnread));
    EXPECT_EQ(marks(), " X|ju|  |  |");

    // Without a history file both marking calls return false.
    fs::remove(File(".hst"));
    EXPECT_FALSE(MarkAllHits(ref, kHitRead));
    EXPECT_FALSE(MarkHit(ref, "a", kHitRead));
}

TEST_F(HistoryTest, MergeKeepsNewHitsFirstAndCapsTheOldOnes)
{
    // keptOld follows from the cap counting new and old lines together, while new hits are never
    // cut. 10 new under a cap of 500 keep 490 old; 600 new keep 0 old and are all still written. A
    // cap of 0xFFFFFFFF keeps everything.
    struct Case
    {
        int newHits, oldHits;
        uint32_t maxHits;
        int keptOld;
    } cases[] = {
        {600, 700, 500, 0}, {10, 700, 500, 490},
        {10, 20, 500, 20},  {0, 20, 0xFFFFFFFFu, 20}, // a stored -1 is a very large unsigned cap
        {10, 0, 500, 0},
    };
    for (const Case& c : cases) {
        WriteHistory(".hst", 10000, 10000 + c.oldHits, kHitUnread | kHitNew);
        WriteHistory(".tmp", 0, c.newHits, kHitUnread | kHitNew);
        ASSERT_TRUE(MergeHistory(ref, c.maxHits));
        std::vector<std::string> lines = HstLines();
        ASSERT_EQ(lines.size(), size_t(c.newHits + c.keptOld)) << c.newHits << "/" << c.oldHits;
        // The run's hits come first, in run-file order, still marked unread and new.
        for (int i = 0; i < c.newHits; ++i)
            EXPECT_EQ(lines[i].rfind(" X    \tid" + std::to_string(i) + "\t", 0), 0u) << lines[i];
        // The old lines follow in their own order, with the new mark that was written on them
        // cleared.
        for (int i = 0; i < c.keptOld; ++i) {
            CSearchHit h;
            ASSERT_TRUE(ParseHitLine(lines[c.newHits + i], h, true));
            EXPECT_EQ(h.messageId, "id" + std::to_string(10000 + i));
            EXPECT_EQ(h.flags, kHitUnread) << "new mark cleared";
        }
        // The run file is emptied but not removed, and no other file is left in the folder.
        EXPECT_EQ(fs::file_size(File(".tmp")), 0u);
    }
    // Nothing is left beside the history but its own files.
    for (const auto& e : fs::directory_iterator(root / "Cache/AVNews"))
        EXPECT_TRUE(e.path().filename() == "HST1.hst" || e.path().filename() == "HST1.tmp") << e.path();
    EXPECT_TRUE(services.Events().empty());
}

TEST_F(HistoryTest, FailedMergeKeepsBothFilesAndLogsAnError)
{
    WriteHistory(".tmp", 0, 3, kHitUnread | kHitNew);
    std::string runHits = ReadFile(File(".tmp"));
    // A directory at the history's path makes the final replacement fail after the merged lines
    // have been written elsewhere.
    fs::create_directory(File(".hst")); // the rename over it must fail
    EXPECT_FALSE(MergeHistory(ref, 500));
    EXPECT_EQ(ReadFile(File(".tmp")), runHits);
    EXPECT_TRUE(fs::is_directory(File(".hst")));
    // One event is logged, of type 1, with the source name taken from ref. The run file keeps its
    // bytes and only the two entries remain in the folder.
    ASSERT_EQ(services.Events().size(), 1u);
    EXPECT_EQ(services.Events()[0].type, 1);
    EXPECT_EQ(services.Events()[0].source, "AltaVista News: test");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "Cache/AVNews"))
        ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary file left behind";
}

namespace {

// The ids the child switches to when running as root. The files are given to it first, so their
// owner mode bits decide what the child may do.
constexpr uid_t kNobody = 65534;

// Runs op in a child process that the files' modes bind (root takes the user nobody, who owns
// the files then). op's result, or -1 when the child could not give up root.
int RunBoundByFileModes(const fs::path& root, const std::function<bool()>& op)
{
    // Only as root are ownerships changed; otherwise the current user already owns everything the
    // fixture created. A failed chown returns -1, which the caller turns into a skip.
    if (::geteuid() == 0) {
        if (::chown(root.c_str(), kNobody, kNobody) != 0)
            return -1;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (::chown(e.path().c_str(), kNobody, kNobody) != 0)
                return -1;
    }
    const pid_t pid = ::fork();
    // The group is dropped before the user, because once setuid succeeds the process may no longer
    // change its group. _exit ends the child without running the parent's exit handlers or
    // flushing its copies of buffers.
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(2);
        ::_exit(op() ? 1 : 0);
    }
    int status = 0;
    // A failed fork or wait, an abnormal end, or status 2 (root not given up) all give -1.
    // Otherwise the exit status carries op's result, 1 for true and 0 for false.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST_F(HistoryTest, AFileThatCannotBeReadIsNeitherEmptiedNorReplaced)
{
    // hst and tmp are the modes set on each file before the call. Each case makes one of the two
    // files write-only, and op must then fail without changing anything.
    struct Case
    {
        const char* what;
        fs::perms hst, tmp;
        std::function<bool()> op;
    } cases[] = {
        {"a merge into a history that cannot be read", fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_write, [this] { return MergeHistory(ref, 500); }},
        {"a merge of a run file that cannot be read", fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_write, [this] { return MergeHistory(ref, 500); }},
        {"new files for a stored base whose history cannot be read", fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_write,
         [this] {
             // base is in and out: an empty one asks for a new name, and a stored one asks for
             // that base's files. It is copied so that ref.base stays as it was.
             std::string base = ref.base;
             return CreateHistoryFiles(services.appDirectory, HistoryKind::AltaVista, base);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHistory(".hst", 0, 20, kHitRead);
        WriteHistory(".tmp", 20, 23, kHitUnread | kHitNew);
        const std::string history = ReadFile(File(".hst")), runHits = ReadFile(File(".tmp"));
        fs::permissions(File(".hst"), c.hst);
        fs::permissions(File(".tmp"), c.tmp);
        const int result = RunBoundByFileModes(root, c.op);
        // GTEST_SKIP returns from the test body, so the remaining cases are not run either.
        if (result < 0)
            GTEST_SKIP() << "cannot run a process that file modes bind";
        EXPECT_EQ(result, 0);
        // The modes are restored before the files are read back, so the reads below succeed.
        fs::permissions(File(".hst"), fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(File(".tmp"), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(ReadFile(File(".hst")), history);
        EXPECT_EQ(ReadFile(File(".tmp")), runHits);
        for (const auto& e : fs::directory_iterator(root / "Cache/AVNews"))
            EXPECT_TRUE(e.path().filename() == "HST1.hst" || e.path().filename() == "HST1.tmp") << e.path();
    }
}

TEST_F(HistoryTest, ARunFileThatCannotBeEmptiedIsNoFailureOnceItsHitsAreInTheHistory)
{
    // B.tmp can be read but not emptied. Its hits are in the history either way (held already,
    // or none at all), so the recovery succeeds with a warning, and a missing history is made.
    // Beside a B.bak (an older version's merge: B.tmp is its merged history, reported), B.bak
    // stays until B.tmp is emptied: alone beside the history, B.tmp would read as a run's
    // unreported hits.
    const fs::perms readOnly = fs::perms::owner_read;
    // Succeeds only if the files are made and the stored base comes back unchanged, with no new
    // name chosen.
    const auto newFiles = [this] {
        std::string base = ref.base, error;
        return CreateHistoryFiles(services.appDirectory, HistoryKind::AltaVista, base, &error) &&
               base == ref.base;
    };
    struct Case
    {
        const char* what;
        int hstFrom; // B.hst's lines from hstFrom to 3; none (missing) when 3
        bool bak;    // B.bak holds the lines 0 to 3
        std::function<bool()> op;
        int hstLines;
    } cases[] = {
        {"a recovery of hits the history holds already", 0, false,
         [this] { return RecoverRunFile(ref, 500) == 0; }, 3},
        {"new files for a stored base whose history is missing", 3, false, newFiles, 0},
        {"new files for a stored base whose history was moved aside", 3, true, newFiles, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(File(".hst"));
        if (c.hstFrom < 3)
            WriteHistory(".hst", c.hstFrom, 3, kHitRead);
        if (c.bak)
            WriteHistory(".bak", 0, 3, kHitRead);
        WriteHistory(".tmp", c.bak ? 0 : c.hstFrom, 3, kHitUnread | kHitNew);
        const std::string history = c.bak ? ReadFile(File(".bak")) : ReadFile(File(".hst"));
        const std::string runHits = ReadFile(File(".tmp"));
        fs::permissions(File(".tmp"), readOnly);
        const int result = RunBoundByFileModes(root, c.op);
        if (result < 0)
            GTEST_SKIP() << "cannot run a process that file modes bind";
        // op returned true even though the run file could not be written.
        EXPECT_EQ(result, 1);
        fs::permissions(File(".tmp"), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(fs::exists(File(".hst")));
        EXPECT_EQ(HstLines().size(), static_cast<size_t>(c.hstLines));
        EXPECT_EQ(ReadFile(File(".tmp")), runHits);
        EXPECT_EQ(fs::exists(File(".bak")), c.bak);
        if (c.bak) {
            // The next load empties B.tmp, then B.bak goes.
            EXPECT_EQ(RecoverRunFile(ref, 500), 0);
            EXPECT_EQ(fs::file_size(File(".tmp")), 0u);
            EXPECT_FALSE(fs::exists(File(".bak")));
            EXPECT_EQ(HstLines().size(), 3u);
        } else {
            EXPECT_EQ(ReadFile(File(".hst")), history);
        }
    }
}

TEST_F(HistoryTest, MergeWaitsForTheFileLock)
{
    WriteHistory(".hst", 100, 105, kHitUnread);
    WriteHistory(".tmp", 0, 2, kHitUnread | kHitNew);
    // The test holds the lock, so the merger thread must stop at it before touching any file.
    std::unique_lock held(fileLock);
    std::atomic<bool> done{false};
    std::atomic<pid_t> tid{0};
    std::thread merger([&] {
        // The kernel thread id is published so that WaitUntilBlockedIn can inspect that thread.
        // The loop spins until it is set.
        tid = ::gettid();
        EXPECT_TRUE(MergeHistory(ref, 500));
        done = true;
    });
    while (tid == 0)
        std::this_thread::yield();
    // Waits until the thread sleeps in a futex call, which is where a contended mutex blocks.
    // While it waits the history still has its 5 lines.
    EXPECT_TRUE(qs_test::WaitUntilBlockedIn(tid, {SYS_futex})); // at the lock
    EXPECT_FALSE(done);
    EXPECT_EQ(HstLines().size(), 5u);
    held.unlock();
    merger.join();
    // After the lock is released, 5 old and 2 new lines make 7.
    EXPECT_EQ(HstLines().size(), 7u);
}

TEST_F(HistoryTest, MissingHistoryIsRecoveredBeforeAnythingIsEmptied)
{
    // An older version's merge stopped after it moved the history aside: B.bak holds the
    // history, B.tmp the merged one, whose copy of the old lines the cap cut short.
    WriteHistory(".bak", 2, 8, kHitRead | kHitNew);
    WriteFile(File(".tmp"), Line(MakeHit("id0", 0, "s", "g", "f", kHitUnread | kHitNew)) +
                                Line(MakeHit("id1", 1, "s", "g", "f", kHitUnread | kHitNew)) +
                                Line(MakeHit("id2", 2, "s", "g", "f", kHitRead)));
    std::string base = ref.base;
    ASSERT_TRUE(CreateHistoryFiles(services.appDirectory, HistoryKind::AltaVista, base));
    EXPECT_EQ(base, ref.base);
    std::vector<std::string> ids;
    // The result is id0 to id7. id0 and id1 are new from the run file, id2 appears once, and every
    // line from the .bak comes back read with its new mark cleared. The .bak is removed, the run
    // file emptied, and one type 2 event logged.
    for (const auto& l : HstLines()) {
        CSearchHit h;
        ASSERT_TRUE(ParseHitLine(l, h, true));
        ids.push_back(h.messageId);
        EXPECT_EQ(h.flags, ids.size() <= 2 ? kHitUnread | kHitNew : kHitRead) << l;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"id0", "id1", "id2", "id3", "id4", "id5", "id6", "id7"}));
    EXPECT_FALSE(fs::exists(File(".bak")));
    EXPECT_EQ(fs::file_size(File(".tmp")), 0u);
    ASSERT_EQ(services.Events().size(), 1u);
    EXPECT_EQ(services.Events()[0].type, 2);

    // Only B.tmp left: it becomes the history, and its hits stay there for the next run to report.
    fs::remove(File(".hst"));
    WriteHistory(".tmp", 0, 2, kHitUnread);
    const std::string runHits = ReadFile(File(".tmp"));
    // The base stays the same, and the run file's bytes are kept after they become the history.
    ASSERT_TRUE(CreateHistoryFiles(services.appDirectory, HistoryKind::AltaVista, base));
    EXPECT_EQ(HstLines().size(), 2u);
    EXPECT_EQ(ReadFile(File(".tmp")), runHits);

    // Nothing to recover from: empty files under the same base.
    fs::remove(File(".hst"));
    fs::remove(File(".tmp"));
    ASSERT_TRUE(CreateHistoryFiles(services.appDirectory, HistoryKind::AltaVista, base));
    EXPECT_EQ(fs::file_size(File(".hst")), 0u);
}

TEST_F(HistoryTest, NewBaseNamesAndFreshFiles)
{
    const std::pair<HistoryKind, const char*> kinds[] = {{HistoryKind::AltaVista, "AVNews"},
                                                         {HistoryKind::NewsServer, "NNTPNews"}};
    for (auto [kind, folder] : kinds) {
        std::string base;
        ASSERT_TRUE(CreateHistoryFiles(services.appDirectory, kind, base));
        // A new base is the kind's folder plus "HST" and one to four uppercase hex digits. Both
        // files exist and are empty, and a second call gives a different base.
        EXPECT_TRUE(std::regex_match(base, std::regex(std::string("Cache/") + folder + "/HST[0-9A-F]{1,4}")))
            << base;
        HistoryRef r{services.appDirectory, base, nullptr, {}};
        EXPECT_EQ(fs::file_size(r.PathOf(".tmp")), 0u);
        EXPECT_EQ(fs::file_size(r.PathOf(".hst")), 0u);
        std::string again;
        ASSERT_TRUE(CreateHistoryFiles(services.appDirectory, kind, again));
        EXPECT_NE(again, base);
    }
    std::string viaServices;
    // The directory comes from the installed services, and the base lands in the news-server
    // folder.
    ASSERT_TRUE(CreateNNTPHistoryFiles(viaServices));
    EXPECT_EQ(viaServices.rfind("Cache/NNTPNews/HST", 0), 0u);

    // A stored base with '\' separators names the same files.
    HistoryRef backslashed{services.appDirectory, "Cache\\AVNews\\HST1", nullptr, {}};
    EXPECT_EQ(backslashed.PathOf(".hst"), ref.PathOf(".hst"));

    // A stored base whose history is there after all (the caller could not open it a moment
    // ago): nothing is emptied.
    WriteHistory(".hst", 0, 3, kHitUnread);
    WriteHistory(".tmp", 3, 5, kHitUnread);
    const std::string history = ReadFile(File(".hst")), runHits = ReadFile(File(".tmp"));
    std::string base = ref.base;
    ASSERT_TRUE(CreateHistoryFiles(services.appDirectory, HistoryKind::AltaVista, base));
    EXPECT_EQ(ReadFile(File(".hst")), history);
    EXPECT_EQ(ReadFile(File(".tmp")), runHits);

    // With the cache folder gone the call fails, leaves the base empty, and its error message
    // contains "does not exist".
    fs::remove_all(root / "Cache");
    std::string none, error;
    EXPECT_FALSE(CreateHistoryFiles(services.appDirectory, HistoryKind::AltaVista, none, &error));
    EXPECT_TRUE(none.empty());
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

TEST_F(HistoryTest, AnAppendCutShortOnAFullDiskHidesNoLaterHit)
{
    // ResetRunFile starts an empty run file before the appends.
    ASSERT_TRUE(ResetRunFile(ref, 500));
    ASSERT_TRUE(AppendHitToRunFile(ref, MakeHit("a@x", 1)));
    const auto whole = fs::file_size(File(".tmp"));
    {
        // The limit leaves room for only 10 more bytes, fewer than the next line needs. Leaving
        // the scope lifts it again.
        FileSizeLimit full(whole + 10); // room for a part of the next line only
        EXPECT_FALSE(AppendHitToRunFile(ref, MakeHit("b@x", 2)));
    }
    // The failed append leaves the file at its earlier size with no partial line. So the next line
    // starts on a line boundary, and c@x parses alongside a@x.
    EXPECT_EQ(fs::file_size(File(".tmp")), whole);
    ASSERT_TRUE(AppendHitToRunFile(ref, MakeHit("c@x", 3)));
    HitListResult run = ReadHitList(File(".tmp"), &fileLock, 1, true, true);
    std::vector<std::string> ids = Ids(*run.list);
    // Only which hits were read back matters here, so the ids are sorted before the comparison.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a@x", "c@x"}));
}

TEST_F(HistoryTest, RunFileKnownIdsAndUrlLookup)
{
    ASSERT_TRUE(ResetRunFile(ref, 500));
    CSearchHit noUrl = MakeHit("x", 1);
    noUrl.url.clear();
    // A hit without a URL is not appended.
    EXPECT_FALSE(AppendHitToRunFile(ref, noUrl));
    EXPECT_TRUE(AppendHitToRunFile(ref, MakeHit("b@x", 2, "s", "g", "f", kHitUnread | kHitNew)));
    EXPECT_TRUE(AppendHitToRunFile(ref, MakeHit("a@x", 1, "s", "g", "f", kHitUnread | kHitNew)));
    // Order 1 is newest first, so b@x with date 2 comes before a@x.
    HitListResult report = ReadHitList(File(".tmp"), &fileLock, 1, true, true);
    EXPECT_EQ(Ids(*report.list), (std::vector<std::string>{"b@x", "a@x"}));
    ASSERT_TRUE(MergeHistory(ref, 500));

    KnownMessageIds ids = LoadKnownMessageIds(ref);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_TRUE(ids.Contains("a@x"));
    // Ids compare exactly, with no case folding. Insert returns false for an id already present.
    EXPECT_FALSE(ids.Contains("A@x"));
    EXPECT_FALSE(ids.Insert("b@x"));

    std::string url = "unchanged";
    EXPECT_TRUE(FindHitUrl(ref, "a@x", url));
    EXPECT_EQ(url, "news://server/a@x");
    EXPECT_FALSE(FindHitUrl(ref, "c@x", url));
    // A line without a second field ends the walk; one with too few fields finds nothing.
    WriteFile(File(".hst"), "      \tshort\t1\r\n      \r\n" + Line(MakeHit("a@x", 1)));
    EXPECT_FALSE(FindHitUrl(ref, "short", url));
    EXPECT_FALSE(FindHitUrl(ref, "a@x", url));
    EXPECT_EQ(url, "news://server/a@x");

    // A history moved aside (by a merge of an older version) goes with the clear: the next load
    // brings none of it back.
    WriteFile(File(".bak"), Line(MakeHit("old@x", 1)));
    ASSERT_TRUE(ClearHistoryFiles(ref));
    EXPECT_FALSE(fs::exists(File(".bak")));
    EXPECT_EQ(RecoverRunFile(ref, 500), 0);
    EXPECT_EQ(fs::file_size(File(".hst")), 0u);
    EXPECT_TRUE(LoadKnownMessageIds(ref).empty());
}

TEST_F(HistoryTest, PurgeNamesTheCachedArticles)
{
    CSearchHit a = MakeHit("a", 1), b = MakeHit("b", 2), c = MakeHit("c", 3);
    a.url = "http://av/cgi?msg@1%2Fx+y";
    b.url = "http://av/other%2F";
    c.url = "http://av/z?msg@2";
    // The line with a single field ends the walk, so c's URL is never named for either kind.
    WriteFile(File(".hst"), Line(a) + Line(b) + "      \tshort\r\n" + Line(c));
    std::vector<std::string> names;
    // For AltaVista, only a yields a name: %2F is decoded to '/' and "plain@" is put before
    // "msg@". b, which has no "msg@", yields none.
    PurgeCachedArticles(ref, HistoryKind::AltaVista, [&](const std::string& n) { names.push_back(n); });
    EXPECT_EQ(names, (std::vector<std::string>{"http://av/cgi?plain@msg@1/x+y"}));
    names.clear();
    // For a news server, each URL before the short line is passed on as stored.
    PurgeCachedArticles(ref, HistoryKind::NewsServer, [&](const std::string& n) { names.push_back(n); });
    EXPECT_EQ(names, (std::vector<std::string>{"http://av/cgi?msg@1%2Fx+y", "http://av/other%2F"}));
}

TEST(KnownMessageIdsSet, ManyIdsOneArenaAndCompactTable)
{
    KnownMessageIds ids;
    size_t idBytes = 0;
    for (int i = 0; i < 200000; ++i) {
        // i*7919 differs for each i, so all 200000 ids are distinct and each Insert must return
        // true.
        std::string id = "<" + std::to_string(i * 7919) + ".article@news.example.org>";
        idBytes += id.size();
        ASSERT_TRUE(ids.Insert(id));
    }
    EXPECT_EQ(ids.size(), 200000u);
    for (int i = 0; i < 200000; i += 997)
        EXPECT_TRUE(ids.Contains("<" + std::to_string(i * 7919) + ".article@news.example.org>"));
    EXPECT_FALSE(ids.Contains("<1.article@news.example.org>"));
    EXPECT_FALSE(ids.Insert("<0.article@news.example.org>"));
    // All ids together must take less than three times their own byte count.
    EXPECT_LT(ids.MemoryBytes(), 3 * idBytes);

    // 3<<20 bytes, that is 3 MiB. After such an id, an empty id and a further short one are still
    // stored and found. Clear removes them all.
    std::string huge(3 << 20, 'h'); // larger than a storage block
    EXPECT_TRUE(ids.Insert(huge));
    EXPECT_TRUE(ids.Insert(""));
    EXPECT_TRUE(ids.Contains(huge));
    EXPECT_TRUE(ids.Contains(""));
    EXPECT_TRUE(ids.Insert("after"));
    EXPECT_TRUE(ids.Contains("after"));
    ids.Clear();
    EXPECT_FALSE(ids.Contains("after"));
}

TEST_F(HistoryTest, HitsOfARunCutShortReachTheHistoryOnceAndStayForTheNextRun)
{
    const auto line = [](const std::string& id, int flags) {
        return Line(MakeHit(id, 1, "s", "g", "f", flags));
    };
    const int kNew = kHitUnread | kHitNew;
    // recovered is RecoverRunFile's result. rewritten defaults to recovered > 0, using the member
    // initialized before it. stayNew lists hits that must still be marked new afterwards.
    struct Case
    {
        const char* what;
        std::string hst, tmp;
        std::vector<std::string> ids; // the history afterwards
        long recovered;
        std::string bak = {};   // a moved-aside history beside it
        std::string event = {}; // the warning's start; by default the hits recovered
        bool rewritten = recovered > 0;
        std::vector<std::string> stayNew = {}; // hits the history keeps new
    } cases[] = {
        {"killed before its merge",
         line("o1", kHitRead) + line("o2", kHitUnread),
         line("n1", kNew) + line("n2", kNew),
         {"n1", "n2", "o1", "o2"},
         2},
        {"killed after the rename, before the run file was emptied",
         line("n1", kNew) + line("n2", kNew) + line("o1", kHitRead),
         line("n1", kNew) + line("n2", kNew),
         {"n1", "n2", "o1"},
         0},
        {"an id twice, one the history holds, a last line cut short",
         line("o1", kHitRead),
         line("n1", kNew) + line("o1", kNew) + line("n1", kNew) + " X    \tn3\t1\ts\tg",
         {"n1", "o1"},
         1},
        {"an empty run file", line("o1", kHitRead), "", {"o1"}, 0},
        {"killed again before the run after the load ended",
         line("n1", kNew) + line("o1", kHitRead),
         line("n1", kNew) + line("n2", kNew),
         {"n2", "n1", "o1"},
         1,
         {},
         {},
         true,
         {"n1", "n2"}},
        {"a recovery killed after the history was back, before the moved-aside one was removed",
         line("n1", kNew) + line("o1", kHitRead),
         line("n1", kNew) + line("o1", kHitRead),
         {"n1", "o1"},
         0,
         line("o1", kHitRead | kHitNew)},
        {"an older version's merge killed before it removed the moved-aside history",
         line("n1", kNew) + line("o1", kHitRead),
         "",
         {"n1", "o1", "o2"},
         0,
         line("o1", kHitRead | kHitNew) + line("o2", kHitUnread | kHitNew),
         "History recovered from " + File(".bak").string(),
         true},
    };
    // Events are cleared so each case sees only its own. A .bak is written only when the case has
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services.ClearEvents();
        WriteFile(File(".hst"), c.hst);
        WriteFile(File(".tmp"), c.tmp);
        if (!c.bak.empty())
            WriteFile(File(".bak"), c.bak);
        // In every case the .bak is gone afterwards.
        EXPECT_EQ(RecoverRunFile(ref, 500), c.recovered);
        EXPECT_FALSE(fs::exists(File(".bak")));
        std::vector<std::string> ids;
        for (const auto& l : HstLines()) {
            CSearchHit h;
            ASSERT_TRUE(ParseHitLine(l, h, true)) << l;
            ids.push_back(h.messageId);
            // Hits the history held keep their marks: the read one stays read.
            if (h.messageId == "o1") {
                EXPECT_EQ(h.flags & kHitRead, kHitRead);
            }
            if (std::find(c.stayNew.begin(), c.stayNew.end(), h.messageId) != c.stayNew.end()) {
                EXPECT_TRUE(h.IsNew()) << h.messageId;
            }
        }
        EXPECT_EQ(ids, c.ids);
        // When nothing is added, the history bytes must be exactly what was written.
        if (!c.rewritten) {
            EXPECT_EQ(ReadFile(File(".hst")), c.hst) << "nothing new: the history is not rewritten";
        }
        // Never reported, its hits stay for the next run to report; beside a moved-aside history
        // it is an older version's merged history, whose run had reported them.
        EXPECT_EQ(ReadFile(File(".tmp")), c.bak.empty() ? c.tmp : "");
        // The expected event start is the case's own text when given. Otherwise it is "<n> hits of
        // an interrupted run" when hits were recovered, and no event at all when none were.
        const std::string event = !c.event.empty() ? c.event
                                  : c.recovered > 0
                                      ? std::to_string(c.recovered) + " hits of an interrupted run"
                                      : std::string();
        ASSERT_EQ(services.Events().size(), event.empty() ? 0u : 1u);
        if (!event.empty()) {
            EXPECT_EQ(services.Events()[0].type, 2);
            EXPECT_EQ(services.Events()[0].text.rfind(event, 0), 0u) << services.Events()[0].text;
        }
    }
    fs::remove(File(".tmp"));
    EXPECT_EQ(RecoverRunFile(ref, 500), 0) << "no run file, nothing to recover";

    // The first run after the load keeps them, cut after the last whole line (a line of its own
    // would be glued to one cut short), to report them with its own.
    WriteFile(File(".hst"), line("o1", kHitRead));
    WriteFile(File(".tmp"), line("n1", kNew) + line("n2", kNew) + line("n1", kNew) + " X    \tn3\t1\ts\tg");
    // KeepRunFile returns 2, for n1 and n2. It cuts the part after the last CR LF and keeps the
    // repeated n1 line, while the history gains n1 and n2 to reach 3 lines.
    EXPECT_EQ(KeepRunFile(ref, 500), 2u);
    EXPECT_EQ(ReadFile(File(".tmp")), line("n1", kNew) + line("n2", kNew) + line("n1", kNew));
    EXPECT_EQ(HstLines().size(), 3u);

    // A run's start merges what the last run left before it empties the run file.
    WriteFile(File(".hst"), line("o1", kHitUnread));
    WriteFile(File(".tmp"), line("n1", kNew));
    // The leftover n1 is merged before the run file is emptied, so the history has 2 lines.
    ASSERT_TRUE(ResetRunFile(ref, 500));
    EXPECT_EQ(HstLines().size(), 2u);
    EXPECT_EQ(fs::file_size(File(".tmp")), 0u);
    // When they cannot be merged, they stay in the run file.
    WriteFile(File(".tmp"), line("n2", kNew));
    fs::remove(File(".hst"));
    fs::create_directory(File(".hst"));
    // With a directory in the history's place the merge fails, ResetRunFile returns false, and the
    // run file keeps n2.
    EXPECT_FALSE(ResetRunFile(ref, 500));
    EXPECT_EQ(ReadFile(File(".tmp")), line("n2", kNew));
    fs::remove(File(".hst"));

    // The end-of-run merge never repeats a hit the history holds either.
    WriteFile(File(".hst"), line("o1", kHitRead));
    WriteFile(File(".tmp"), line("n1", kNew) + line("o1", kNew));
    // o1, which the history already holds, is dropped from the run's lines. The history's own copy
    // keeps its read mark behind the new n1.
    ASSERT_TRUE(MergeHistory(ref, 500));
    EXPECT_EQ(ReadFile(File(".hst")), line("n1", kNew) + line("o1", kHitRead));
}
