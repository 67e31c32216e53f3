#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using qs::RegType;
using qs::RegValue;
using qs::SettingsStore;

class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qs-settings-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        m_path = tmpl;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

class SettingsStoreTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::string db = dir.File("settings.db");
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Dword(uint32_t v)
{
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}

TEST_F(SettingsStoreTest, TypedValuesRoundTripAcrossReopen)
{
    const std::string binaryWithNuls("\x00\x01\xff\x00z", 5);
    {
        SettingsStore store(db);
        ASSERT_TRUE(store.IsOpen()) << store.LastError();
        auto key = qs::OpenRegKey(store, "AVNews\\Search One", true);
        ASSERT_TRUE(key);
        qs::WriteRegString(*key, "Text", "caf\xc3\xa9 \xe2\x82\xac");
        qs::WriteRegString(*key, "Empty", "");
        qs::WriteRegDword(*key, "Zero", 0);
        qs::WriteRegDword(*key, "MinusOne", static_cast<uint32_t>(-1));
        qs::WriteRegDword(*key, "Big", 0x80000001u);
        qs::WriteRegBinary(*key, "Blob", binaryWithNuls);
        qs::WriteRegBinary(*key, "EmptyBlob", "");
    }
    SettingsStore store(db);
    auto key = qs::OpenRegKey(store, "AVNews\\Search One", false);
    ASSERT_TRUE(key);

    std::string s;
    qs::ReadRegString(*key, "Text", "dflt", s);
    EXPECT_EQ(s, "caf\xc3\xa9 \xe2\x82\xac");
    qs::ReadRegString(*key, "Empty", "dflt", s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(qs::ReadRegDword(*key, "Zero", 7), 0u);
    EXPECT_EQ(qs::ReadRegDword(*key, "MinusOne", 7), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<int>(qs::ReadRegDword(*key, "MinusOne", 7)), -1);
    EXPECT_EQ(qs::ReadRegDword(*key, "Big", 7), 0x80000001u);
    std::string blob = "untouched";
    ASSERT_TRUE(qs::ReadRegBinary(*key, "Blob", blob));
    EXPECT_EQ(blob, binaryWithNuls);
    ASSERT_TRUE(qs::ReadRegBinary(*key, "EmptyBlob", blob));
    EXPECT_EQ(blob, "");

    struct Expect
    {
        const char* name;
        RegType type;
        std::string data;
    } expected[] = {
        {"Text", RegType::String, "caf\xc3\xa9 \xe2\x82\xac"},
        {"Empty", RegType::String, ""},
        {"MinusOne", RegType::Dword, Dword(0xFFFFFFFFu)},
        {"Blob", RegType::Binary, binaryWithNuls},
        {"Missing", RegType::None, ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(store.QueryType(key->path, e.name), e.type);
        EXPECT_EQ(qs::QueryRegType(*key, e.name), e.type);
        auto v = store.GetValue(key->path, e.name);
        ASSERT_EQ(v.has_value(), e.type != RegType::None);
        if (v) {
            EXPECT_EQ(v->data, e.data);
        }
    }
}

TEST_F(SettingsStoreTest, ReadsOfMissingOrOtherTypedValuesGiveTheDefault)
{
    SettingsStore store(db);
    auto key = qs::OpenRegKey(store, "Settings", true);
    ASSERT_TRUE(key);
    qs::WriteRegString(*key, "NumberAsText", "12");
    qs::WriteRegString(*key, "FourChars", "abcd"); // exactly four bytes: must not pass as a number
    qs::WriteRegBinary(*key, "FourBytes", Dword(5));
    qs::WriteRegBinary(*key, "TextWithNul", std::string("ab\0cd", 5));
    qs::WriteRegDword(*key, "Number", 9);
    qs::WriteRegString(*key, "CutAtNul", std::string("left\0right", 10));

    struct DwordCase
    {
        const char* name;
        uint32_t expected;
    } dwordCases[] = {
        {"Missing", 42}, {"NumberAsText", 42}, {"FourChars", 42}, {"FourBytes", 42}, {"Number", 9}};
    for (const auto& c : dwordCases)
        EXPECT_EQ(qs::ReadRegDword(*key, c.name, 42), c.expected) << c.name;

    struct StringCase
    {
        const char* name;
        const char* expected;
    } stringCases[] = {{"Missing", "dflt"},
                       {"Number", "dflt"},
                       {"TextWithNul", "ab"},
                       {"CutAtNul", "left"},
                       {"NumberAsText", "12"}};
    for (const auto& c : stringCases) {
        std::string out = "stale";
        qs::ReadRegString(*key, c.name, "dflt", out);
        EXPECT_EQ(out, c.expected) << c.name;
    }

    std::string out = "untouched";
    EXPECT_FALSE(qs::ReadRegBinary(*key, "NumberAsText", out));
    EXPECT_FALSE(qs::ReadRegBinary(*key, "Missing", out));
    EXPECT_EQ(out, "untouched");

    // A key that is not there reads as defaults and is not created by reading.
    EXPECT_FALSE(qs::OpenRegKey(store, "NoSuchKey", false));
    EXPECT_FALSE(store.KeyExists("NoSuchKey"));
}

TEST_F(SettingsStoreTest, SubkeysAndValuesEnumerateInByteOrderWithExactNames)
{
    SettingsStore store(db);
    const std::vector<std::string> names = {"b", "B", "a b", "a", "\xc3\xa4", "A", "10", "9"};
    for (const auto& n : names) {
        ASSERT_TRUE(store.CreateKey("NNTPNews\\Searches\\" + n)) << store.LastError();
        ASSERT_TRUE(store.SetValue("NNTPNews\\Servers", n, RegValue{RegType::String, n}));
    }
    const std::vector<std::string> sorted = {"10", "9", "A", "B", "a", "a b", "b", "\xc3\xa4"};
    EXPECT_EQ(store.EnumSubkeys("NNTPNews\\Searches"), sorted);
    EXPECT_EQ(store.EnumValues("NNTPNews\\Servers"), sorted);
    EXPECT_EQ(store.EnumSubkeys("NNTPNews"), (std::vector<std::string>{"Searches", "Servers"}));
    EXPECT_EQ(store.EnumSubkeys(""), (std::vector<std::string>{"NNTPNews"}));
    EXPECT_TRUE(store.EnumSubkeys("Nowhere").empty());

    // Names differing only in case are distinct; a leading or trailing '\' names the same key.
    EXPECT_FALSE(store.KeyExists("nntpnews"));
    EXPECT_TRUE(store.KeyExists("\\NNTPNews\\Searches\\"));
    EXPECT_EQ(store.GetValue("NNTPNews\\Servers", "B")->data, "B");
    EXPECT_EQ(store.GetValue("NNTPNews\\Servers", "b")->data, "b");
}

TEST_F(SettingsStoreTest, MalformedKeyPathsAreRefused)
{
    SettingsStore store(db);
    for (const char* bad : {"a\\\\b", "\\\\\\", "line\nbreak", "tab\there", "\x7f"}) {
        EXPECT_FALSE(store.CreateKey(bad)) << bad;
        EXPECT_FALSE(store.SetValue(bad, "v", RegValue{RegType::String, "x"})) << bad;
    }
    EXPECT_TRUE(store.EnumSubkeys("").empty());
}

TEST_F(SettingsStoreTest, DeletingRemovesAWholeSubtreeAndNothingElse)
{
    SettingsStore store(db);
    ASSERT_TRUE(store.SetValue("AVNews\\One", "Query", RegValue{RegType::String, "q1"}));
    ASSERT_TRUE(store.SetValue("AVNews\\One\\Deep\\Deeper", "X", RegValue{RegType::Dword, Dword(1)}));
    ASSERT_TRUE(store.SetValue("AVNews\\Two", "Query", RegValue{RegType::String, "q2"}));
    ASSERT_TRUE(store.SetValue("AVNews\\One2", "Query", RegValue{RegType::String, "q3"}));

    EXPECT_TRUE(store.DeleteKey("AVNews\\One"));
    EXPECT_FALSE(store.KeyExists("AVNews\\One"));
    EXPECT_FALSE(store.KeyExists("AVNews\\One\\Deep\\Deeper"));
    EXPECT_EQ(store.EnumSubkeys("AVNews"), (std::vector<std::string>{"One2", "Two"}));
    EXPECT_EQ(store.GetValue("AVNews\\One2", "Query")->data, "q3");

    // A key made again under the old name starts empty.
    ASSERT_TRUE(store.CreateKey("AVNews\\One\\Deep"));
    EXPECT_TRUE(store.EnumValues("AVNews\\One").empty());
    EXPECT_TRUE(store.EnumSubkeys("AVNews\\One\\Deep").empty());

    EXPECT_TRUE(store.DeleteValue("AVNews\\Two", "Query"));
    EXPECT_FALSE(store.DeleteValue("AVNews\\Two", "Query"));
    EXPECT_EQ(store.QueryType("AVNews\\Two", "Query"), RegType::None);
    EXPECT_TRUE(store.KeyExists("AVNews\\Two"));

    EXPECT_FALSE(store.DeleteKey("AVNews\\Missing"));
    EXPECT_FALSE(store.DeleteKey(""));
    EXPECT_TRUE(store.KeyExists("AVNews"));
}

TEST_F(SettingsStoreTest, TransactionsCommitOrRollBackAsAWhole)
{
    SettingsStore store(db);
    ASSERT_TRUE(store.SetValue("K", "a", RegValue{RegType::String, "old"}));
    {
        SettingsStore::Transaction tx(store);
        store.SetValue("K", "a", RegValue{RegType::String, "new"});
        store.SetValue("K\\Sub", "b", RegValue{RegType::String, "new"});
        // no Commit: both writes go
    }
    EXPECT_EQ(store.GetValue("K", "a")->data, "old");
    EXPECT_FALSE(store.KeyExists("K\\Sub"));

    {
        SettingsStore::Transaction outer(store);
        store.SetValue("K", "a", RegValue{RegType::String, "outer"});
        {
            SettingsStore::Transaction inner(store);
            store.SetValue("K", "inner", RegValue{RegType::String, "dropped"});
        }
        {
            SettingsStore::Transaction inner(store);
            store.SetValue("K", "kept", RegValue{RegType::String, "yes"});
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_TRUE(outer.Commit());
        EXPECT_FALSE(outer.Commit()); // only once
    }
    SettingsStore reopened(db);
    EXPECT_EQ(reopened.GetValue("K", "a")->data, "outer");
    EXPECT_EQ(reopened.GetValue("K", "kept")->data, "yes");
    EXPECT_FALSE(reopened.GetValue("K", "inner"));
}

// When another process keeps the database locked past the wait, the batch must give up soon (the
// UI thread may be the one waiting) and fail whole: none of its writes may slip through one by one.
TEST_F(SettingsStoreTest, ABatchThatCannotBeginWritesNothing)
{
    SettingsStore store(db);
    ASSERT_TRUE(store.SetValue("K", "a", RegValue{RegType::String, "old"}));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        // The lock is held for as long as the batch waits. Its wait is half a second; the bound
        // leaves room for a loaded machine and still fails a wait of seconds.
        const auto began = std::chrono::steady_clock::now();
        SettingsStore::Transaction tx(store);
        const auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_LT(waited, std::chrono::seconds(3))
            << "gave up after " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
            << " ms";
        // The lock goes away before the batch's writes: they must still not be made.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_FALSE(store.SetValue("K", "a", RegValue{RegType::String, "new"}));
        EXPECT_FALSE(store.SetValue("K", "b", RegValue{RegType::String, "new"}));
        // Every failure of the batch gives the reason it was lost, not a later consequence.
        EXPECT_NE(store.LastError().find("database is locked"), std::string::npos) << store.LastError();
        EXPECT_FALSE(tx.Commit());
        EXPECT_NE(store.LastError().find("database is locked"), std::string::npos) << store.LastError();
    }
    EXPECT_EQ(store.GetValue("K", "a")->data, "old");
    EXPECT_FALSE(store.GetValue("K", "b"));
    EXPECT_TRUE(store.SetValue("K", "b", RegValue{RegType::String, "later"})) << store.LastError();
}

// Read-modify-write increments from many threads, on two connections to the same file, must
// neither lose an update nor see another thread's half-done batch. The lock wait is short, so a
// connection the other one kept out that long has its batch refused as a whole ("database is
// locked") and makes it again, as a caller does with a change it kept.
TEST_F(SettingsStoreTest, WritersOnSeveralThreadsAndConnectionsLoseNothing)
{
    SettingsStore first(db), second(db);
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    constexpr int kThreads = 6, kRounds = 60;
    std::atomic<int> torn{0};
    for (int t = 0; t < kThreads; ++t)
        ASSERT_TRUE(first.CreateKey("Thread" + std::to_string(t)) && first.CreateKey("Counter"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SettingsStore& store = (t % 2) ? second : first;
            const qs::RegKey key{&store, "Counter"}, own{&store, "Thread" + std::to_string(t)};
            for (int i = 0; i < kRounds; ++i) {
                for (;;) {
                    SettingsStore::Transaction tx(store);
                    uint32_t a = qs::ReadRegDword(key, "a", 0);
                    uint32_t b = qs::ReadRegDword(key, "b", 0);
                    qs::WriteRegDword(key, "a", a + 1);
                    qs::WriteRegDword(own, ("v" + std::to_string(i)).c_str(), i);
                    qs::WriteRegDword(key, "b", b + 1);
                    if (tx.Commit()) {
                        if (a != b)
                            ++torn;
                        break;
                    }
                    ASSERT_EQ(store.LastError(), "database is locked");
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(torn.load(), 0);
    SettingsStore check(db);
    auto key = *qs::OpenRegKey(check, "Counter", false);
    EXPECT_EQ(qs::ReadRegDword(key, "a", 0), uint32_t(kThreads * kRounds));
    EXPECT_EQ(qs::ReadRegDword(key, "b", 0), uint32_t(kThreads * kRounds));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(check.EnumValues("Thread" + std::to_string(t)).size(), size_t(kRounds));
}

TEST_F(SettingsStoreTest, ProgramStoreLivesInTheHomeFolder)
{
    // The only test that opens the process-wide store, so it is opened here first.
    const std::string home = dir.File("home/sub");
    const char* old = std::getenv("QUILLSWEEP_HOME");
    const std::string saved = old ? old : "";
    setenv("QUILLSWEEP_HOME", home.c_str(), 1);
    SettingsStore& store = SettingsStore::Instance();
    if (old)
        setenv("QUILLSWEEP_HOME", saved.c_str(), 1);
    else
        unsetenv("QUILLSWEEP_HOME");
    ASSERT_TRUE(store.IsOpen()) << store.LastError();
    EXPECT_EQ(&SettingsStore::Instance(), &store);
    EXPECT_TRUE(store.SetValue("Settings", "Version", RegValue{RegType::String, "1.4.5"}));
    EXPECT_TRUE(std::filesystem::exists(home + "/settings.db"));
}

// A writer killed in the middle of a large batch (big enough that SQLite spills uncommitted
// pages to the log) must leave the values as they were before the batch.
TEST_F(SettingsStoreTest, WriterKilledMidTransactionLeavesOldValues)
{
    {
        SettingsStore store(db);
        auto key = *qs::OpenRegKey(store, "AVNews\\Keep", true);
        qs::WriteRegString(key, "Query", "before");
        qs::WriteRegDword(key, "Count", 3);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        SettingsStore store(db);
        SettingsStore::Transaction tx(store);
        auto key = *qs::OpenRegKey(store, "AVNews\\Keep", true);
        qs::WriteRegString(key, "Query", "after");
        qs::WriteRegDword(key, "Count", 4);
        const std::string filler(4096, 'x');
        for (int i = 0; i < 3000; ++i)
            store.SetValue("AVNews\\Filler", "v" + std::to_string(i), RegValue{RegType::Binary, filler});
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    struct stat wal
    {
    };
    ASSERT_EQ(stat((db + "-wal").c_str(), &wal), 0);
    EXPECT_GT(wal.st_size, 1 << 20) << "the batch never reached the log: the test shows nothing";
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    SettingsStore store(db);
    ASSERT_TRUE(store.IsOpen()) << store.LastError();
    auto key = *qs::OpenRegKey(store, "AVNews\\Keep", false);
    std::string query;
    qs::ReadRegString(key, "Query", "", query);
    EXPECT_EQ(query, "before");
    EXPECT_EQ(qs::ReadRegDword(key, "Count", 0), 3u);
    EXPECT_FALSE(store.KeyExists("AVNews\\Filler"));
    // And the store takes writes again.
    qs::WriteRegString(key, "Query", "later");
    qs::ReadRegString(key, "Query", "", query);
    EXPECT_EQ(query, "later");
}

TEST_F(SettingsStoreTest, DatabaseAndJournalFilesArePrivateWhateverTheUmask)
{
    const mode_t oldMask = ::umask(022);
    {
        SettingsStore store(db);
        ASSERT_TRUE(store.IsOpen()) << store.LastError();
        ASSERT_TRUE(store.SetValue("Settings", "A", RegValue{RegType::String, "x"}));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat st;
            ASSERT_EQ(::stat((db + suffix).c_str(), &st), 0) << suffix;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        }
    }
    // A database an older version made readable by others is narrowed when it is opened.
    ::chmod(db.c_str(), 0644);
    {
        SettingsStore store(db);
        ASSERT_TRUE(store.SetValue("Settings", "B", RegValue{RegType::String, "y"}));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat st;
            ASSERT_EQ(::stat((db + suffix).c_str(), &st), 0) << suffix;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        }
    }
    ::umask(oldMask);
}

// A value an older version stored in the clear is in no file of the store once a protected value
// replaced it, both when the clear bytes were already in the database file and when they were
// only in the journal, by one write or inside a batch.
TEST_F(SettingsStoreTest, AClearValueReplacedByAProtectedOneIsInNoFile)
{
    const std::string inDatabase = "clear-in-database-4711", inJournal = "clear-in-journal-0815";
    auto filesHold = [&](const std::string& text) {
        for (const char* suffix : {"", "-wal", "-shm"})
            if (ReadAll(db + suffix).find(text) != std::string::npos)
                return true;
        return false;
    };
    SettingsStore store(db);
    ASSERT_TRUE(store.SetValue("Settings", "ProxyAuth", RegValue{RegType::String, inDatabase}));
    ASSERT_TRUE(store.CheckpointJournal());
    ASSERT_TRUE(
        store.SetValue("NNTPNews\\Servers\\s", "ServerPassword", RegValue{RegType::String, inJournal}));
    ASSERT_TRUE(filesHold(inDatabase) && filesHold(inJournal)) << "the test would show nothing";

    ASSERT_TRUE(store.SetProtectedValue("Settings", "ProxyAuth", std::string(40, '\x01')));
    EXPECT_FALSE(filesHold(inDatabase));
    {
        SettingsStore::Transaction tx(store);
        auto key = *qs::OpenRegKey(store, "NNTPNews\\Servers\\s", true);
        qs::WriteRegString(key, "ServerUsername", "me");
        qs::WriteRegProtected(key, "ServerPassword", std::string(40, '\x02'));
        ASSERT_TRUE(tx.Commit());
    }
    EXPECT_FALSE(filesHold(inJournal));
    EXPECT_EQ(store.QueryType("Settings", "ProxyAuth"), RegType::Binary);
    EXPECT_EQ(store.GetValue("NNTPNews\\Servers\\s", "ServerPassword")->data, std::string(40, '\x02'));
}

// A store that cannot be used is set aside under a name of its own each time, never over a copy
// kept before (also within the same second), with its journal beside it, and a new store opens
// in its place. A store that opened is never set aside.
TEST_F(SettingsStoreTest, SetAsideKeepsEveryUnusableStoreUnderANameOfItsOwn)
{
    std::vector<std::string> kept;
    for (int round = 0; round < 3; ++round) {
        std::ofstream(db, std::ios::binary | std::ios::trunc) << "not a database " << round;
        if (round == 0)
            std::ofstream(db + "-wal", std::ios::binary) << "its journal";
        SettingsStore store(db);
        ASSERT_EQ(store.GetState(), SettingsStore::State::Unusable);
        EXPECT_EQ(store.LastError(), "file is not a database");
        std::string keptAs;
        ASSERT_TRUE(store.SetAsideAndStartNew(&keptAs)) << store.LastError();
        EXPECT_EQ(store.GetState(), SettingsStore::State::Open);
        EXPECT_TRUE(store.SetValue("Settings", "Version", RegValue{RegType::String, "1.4.5"}));
        EXPECT_FALSE(store.SetAsideAndStartNew(nullptr));
        kept.push_back(keptAs);
    }
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(ReadAll(kept[round]), "not a database " + std::to_string(round)) << kept[round];
        EXPECT_EQ(kept[round].rfind(db + ".damaged-", 0), 0u) << kept[round];
    }
    EXPECT_EQ(ReadAll(kept[0] + "-wal"), "its journal");
    SettingsStore store(db);
    EXPECT_TRUE(store.IsOpen()) << store.LastError();
}

} // namespace
