#include "search/core/EventLog.h"

#include "tests/HandleLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class EventLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qs-eventlog-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_home = tmpl;
        fs::create_directories(m_home / "Cache");
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { fs::remove_all(m_home); }

    std::string Home() const { return m_home.string() + "/"; }
    fs::path LogPath() const { return m_home / "Cache" / "eventlog"; }

    std::string ReadFile() const
    {
        std::ifstream in(LogPath(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> FileLines() const
    {
        std::vector<std::string> lines;
        std::string data = ReadFile(), line;
        std::istringstream in(data);
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
    void WriteFile(const std::string& data) const
    {
        std::ofstream out(LogPath(), std::ios::binary | std::ios::trunc);
        out << data;
    }
    static std::vector<CEventRecord> ReadAll(CEventLog& log)
    {
        std::vector<CEventRecord> out;
        CEventRecord r;
        log.BeginRead();
        while (log.ReadNext(&r))
            out.push_back(r);
        return out;
    }

    fs::path m_home;
};

// 98/01/16 14:05:00 UTC
constexpr std::time_t kFixedTime = 884959500;

TEST_F(EventLogTest, LevelFiltersTypesAndOutOfRangeTypesAreClamped)
{
    struct Row
    {
        int level, type;
        bool written;
        const char* name;
    };
    const Row rows[] = {
        {3, 1, true, "Error  "}, {3, 2, true, "Warning"}, {3, 3, true, "Info   "},  {1, 3, false, nullptr},
        {1, 2, false, nullptr},  {1, 1, true, "Error  "}, {0, 1, false, nullptr},   {0, 3, false, nullptr},
        {0, 0, false, nullptr},  {3, 0, true, "Error  "}, {3, -7, true, "Error  "}, {3, 9, true, "Info   "},
        {2, 9, false, nullptr},  {-1, 1, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "level " << row.level << " type " << row.type);
        fs::remove(LogPath());
        CEventLog log(row.level, 500, Home());
        log.AddEvent(row.type, "src", "text");
        auto records = ReadAll(log);
        ASSERT_EQ(records.size(), row.written ? 1u : 0u);
        if (row.written) {
            EXPECT_EQ(records[0].typeName, row.name);
        }
    }
}

TEST_F(EventLogTest, WritesTheExactLineUnderAFixedClock)
{
    struct Row
    {
        const char* source;
        const char* text;
        const char* line;
    };
    const Row rows[] = {
        {"Quillsweep", "Program started", "98/01/16 14:05\tInfo   \tQuillsweep\tProgram started\r\n"},
        {"", "", "98/01/16 14:05\tInfo   \t\t\r\n"},
        {"S", "two\r\nwords", "98/01/16 14:05\tInfo   \tS\ttwowords\r\n"},
        // Removing the inner pair forms a new one, which goes as well.
        {"S", "a\r\r\n\nb", "98/01/16 14:05\tInfo   \tS\tab\r\n"},
        {"S", "lone\nfeed and lone\rreturn", "98/01/16 14:05\tInfo   \tS\tlone feed and lone return\r\n"},
        {"a\tb\nc", "keeps\ttab", "98/01/16 14:05\tInfo   \ta b c\tkeeps\ttab\r\n"},
        {nullptr, nullptr, "98/01/16 14:05\tInfo   \t\t\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        fs::remove(LogPath());
        CEventLog log(3, 500, Home());
        log.SetClock([] { return kFixedTime; });
        log.AddEvent(3, row.source, row.text);
        EXPECT_EQ(ReadFile(), row.line);
        EXPECT_EQ(log.GetLineCount(), 1u);
    }
}

TEST_F(EventLogTest, ANulFromOutsideBecomesABlank)
{
    // A server's reply may carry a NUL; the file stays text, one record a line.
    CEventLog log(3, 500, Home());
    log.SetClock([] { return kFixedTime; });
    using namespace std::string_view_literals;
    log.AddEvent(3, "News\0Server\t1"sv, "reply\0with\r\nNUL\0"sv);
    EXPECT_EQ(ReadFile(), "98/01/16 14:05\tInfo   \tNews Server 1\treply withNUL \r\n"sv);
}

TEST_F(EventLogTest, ParsesItsOwnLinesAndTextKeepsFurtherTabs)
{
    CEventLog log(3, 500, Home());
    log.SetClock([] { return kFixedTime; });
    log.AddEvent(2, "AltaVista News: x", "one\ttwo");
    auto records = ReadAll(log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].dateTime, "98/01/16 14:05");
    EXPECT_EQ(records[0].typeName, "Warning");
    EXPECT_EQ(records[0].source, "AltaVista News: x");
    EXPECT_EQ(records[0].text, "one\ttwo");

    struct Row
    {
        const char* line;
        bool ok;
    };
    const Row rows[] = {
        {"d\tt\ts\t", true}, {"d\tt\ts\tx\ty\r\n", true}, {"d\tt\ts", false}, {"d\tt\t", false},
        {"d\t", false},      {"no tabs", false},          {"", false},
    };
    for (const Row& row : rows) {
        CEventRecord r;
        EXPECT_EQ(CEventLog::ParseRecord(row.line, &r), row.ok) << row.line;
    }
}

TEST_F(EventLogTest, TrimKeepsTheNewestMaximumLinesByOneRename)
{
    const int maximum = 5;
    CEventLog log(3, maximum, Home());
    for (int i = 1; i <= 2 * maximum; ++i)
        log.AddEvent(3, "s", std::to_string(i).c_str());
    EXPECT_EQ(log.GetLineCount(), 10u);
    EXPECT_EQ(FileLines().size(), 10u);
    fs::file_status before = fs::status(LogPath());

    log.AddEvent(3, "s", "11");
    auto lines = FileLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(log.GetLineCount(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(lines[i].find("\t" + std::to_string(7 + i) + "\r"), std::string::npos) << lines[i];
    EXPECT_EQ(fs::status(LogPath()).permissions(), before.permissions());
    // Nothing but the log is left in the folder.
    int files = 0;
    for (auto& entry : fs::directory_iterator(m_home / "Cache"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    // A count taken at start counts the existing lines.
    CEventLog again(3, maximum, Home());
    EXPECT_EQ(again.GetLineCount(), 5u);
}

TEST_F(EventLogTest, ALoweredMaximumShrinksTheFileOverSeveralAppends)
{
    CEventLog log(3, 10, Home());
    for (int i = 0; i < 20; ++i)
        log.AddEvent(3, "s", "t");
    log.SetMaximum(3);
    log.AddEvent(3, "s", "t"); // 21 lines: drop 4 -> 17
    EXPECT_EQ(FileLines().size(), 17u);
    for (int i = 0; i < 10; ++i)
        log.AddEvent(3, "s", "t");
    EXPECT_LE(FileLines().size(), 6u);
    EXPECT_EQ(log.GetLineCount(), FileLines().size());
}

TEST_F(EventLogTest, ReadingReturnsTheNewestMaximumOldestFirstAndSkipsMalformedLines)
{
    std::string data;
    for (int i = 0; i < 800; ++i) {
        data += "98/01/16 14:05\tInfo   \ts\t" + std::to_string(i) + "\r\n";
        if (i == 600)
            data += "only\ttwo\ttabs\r\n"; // malformed, in the middle of the newest records
    }
    WriteFile(data);
    CEventLog log(3, 500, Home());
    EXPECT_EQ(log.GetLineCount(), 801u);
    auto records = ReadAll(log);
    ASSERT_EQ(records.size(), 500u);
    EXPECT_EQ(records.front().text, "300");
    EXPECT_EQ(records.back().text, "799");
    // The reading is over; a second ReadNext still says so.
    CEventRecord r;
    EXPECT_FALSE(log.ReadNext(&r));

    // Lines of any length read whole; a last line without its line end still counts.
    std::string longText(5000, 'x');
    WriteFile("98/01/16 14:05\tError  \ts\t" + longText + "\r\n98/01/16 14:05\tError  \ts\tend");
    CEventLog log2(3, 500, Home());
    EXPECT_EQ(log2.GetLineCount(), 2u);
    records = ReadAll(log2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, longText);
    EXPECT_EQ(records[1].text, "end");
}

TEST_F(EventLogTest, ClearEmptiesTheFileAndAMissingFileReadsEmpty)
{
    CEventLog log(3, 500, Home());
    EXPECT_TRUE(ReadAll(log).empty());
    log.AddEvent(1, "s", "t");
    log.AddEvent(1, "s", "t");
    log.ClearLog();
    EXPECT_EQ(ReadFile(), "");
    EXPECT_EQ(log.GetLineCount(), 0u);
    EXPECT_TRUE(ReadAll(log).empty());

    // No Cache folder: the record is lost quietly.
    fs::remove_all(m_home / "Cache");
    log.AddEvent(1, "s", "t");
    EXPECT_EQ(log.GetLineCount(), 0u);
}

// Once written to, the log needs no new handle for a record: when the process has none left
// (a run fails for want of one, and ends), that is still recorded. The records go to the file at
// the path, also when it was renamed away or removed meanwhile.
TEST_F(EventLogTest, ARecordNeedsNoNewHandleAndGoesToTheFileAtThePath)
{
    CEventLog log(3, 500, Home());
    log.AddEvent(3, "s", "first");
    {
        HandleLimit none(0);
        log.AddEvent(1, "s", "no handle left");
    }
    EXPECT_NE(ReadFile().find("\tError  \ts\tno handle left\r\n"), std::string::npos) << ReadFile();
    EXPECT_EQ(log.GetLineCount(), 2u);

    fs::rename(LogPath(), m_home / "Cache" / "eventlog.old");
    log.AddEvent(3, "s", "renamed");
    fs::remove(LogPath());
    log.AddEvent(3, "s", "removed");
    auto lines = FileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\tremoved\r"), std::string::npos) << lines[0];
}

TEST_F(EventLogTest, ConcurrentAppendsGiveOnlyWellFormedLines)
{
    for (int maximum : {100000, 50}) {
        SCOPED_TRACE(maximum);
        fs::remove(LogPath());
        CEventLog log(3, maximum, Home());
        const int threads = 8, appends = 200;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&log, t, maximum] {
                std::string text(100 + t * 37, static_cast<char>('a' + t));
                for (int i = 0; i < appends; ++i) {
                    log.AddEvent(1 + i % 3, ("thread " + std::to_string(t)).c_str(), text.c_str());
                    if (i % 50 == 0)
                        log.SetMaximum(maximum); // settings written while workers append
                }
            });
        for (auto& w : workers)
            w.join();

        auto lines = FileLines();
        if (maximum == 100000)
            EXPECT_EQ(lines.size(), static_cast<size_t>(threads * appends));
        else
            EXPECT_LE(lines.size(), 2u * maximum);
        EXPECT_EQ(log.GetLineCount(), lines.size());
        for (const std::string& line : lines) {
            CEventRecord r;
            ASSERT_TRUE(CEventLog::ParseRecord(line.c_str(), &r)) << line;
            ASSERT_EQ(line.back(), '\r');
            ASSERT_EQ(r.source.substr(0, 7), "thread ");
            int t = r.source[7] - '0';
            ASSERT_EQ(r.text, std::string(100 + t * 37, static_cast<char>('a' + t)));
        }
    }
}

} // namespace
