/*
 * Checks the general settings store against a settings database in a temporary home: the defaults
 * an empty store gives, how Load pulls stored numbers into range, what Save writes for flags and
 * window placement, and how the proxy credential is kept as a sealed binary value. Each test
 * builds a GeneralSettingsStore over the fixture's store and checks the raw values through Key()
 * and Dword(). gtest builds a new fixture for each test, so each test starts with its own home and
 * an empty store.
 */
#include "tests/search/TempHome.h"

#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "search/settings/GeneralSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// home is declared before store because members are built in declaration order, and store's path
// comes from home.dir.
class SettingsTest : public ::testing::Test
{
protected:
    TempHome home;
    qs::SettingsStore store{home.dir + "settings.db"};
    qs::RegKey Key() { return *qs::OpenRegKey(store, kSettingsSection, true); }
    // The fallback of 12345 makes a value that was never written stand out from one written as 0.
    uint32_t Dword(const char* name) { return qs::ReadRegDword(Key(), name, 12345); }
};

TEST_F(SettingsTest, EmptyStoreGivesEveryDefault)
{
    GeneralSettingsStore io(store);
    GeneralSettings s = io.Load();
    EXPECT_EQ(s.Browser, "x-www-browser");
    EXPECT_EQ(s.ProxyPort, 80);
    EXPECT_EQ(s.ProxyAuthType, 407);
    EXPECT_EQ(s.MaxConnections, 4);
    EXPECT_EQ(s.EventLevel, 3);
    EXPECT_EQ(s.MaxEvents, 500);
    EXPECT_EQ(s.ListSort, 1);
    EXPECT_EQ(s.WrapReplyWidth, 72);
    EXPECT_EQ(s.UseAssociations, 1);
    EXPECT_EQ(s.QuoteReply, 1);
    EXPECT_EQ(s.WindowWidth, -1);
    EXPECT_EQ(s.WindowRowHeight, -1);
    EXPECT_EQ(s.WindowColWidth, -1);
    EXPECT_TRUE(s.ProxyAuth.empty());
    // An empty store has no sealed credential to open, so Load leaves no warning.
    EXPECT_TRUE(io.TakeWarnings().empty());
}

TEST_F(SettingsTest, LoadBringsValuesIntoRange)
{
    struct Case
    {
        const char* name;
        uint32_t stored;
        // A pointer to member lets one loop check whichever int field a row names.
        int GeneralSettings::*member;
        int expected;
    } cases[] = {
        {"MaxConnections", 0, &GeneralSettings::MaxConnections, 1},
        {"MaxConnections", 500, &GeneralSettings::MaxConnections, 64},
        {"ListSort", 9, &GeneralSettings::ListSort, 7},
        {"ListSort", 0xFFFFFFFF, &GeneralSettings::ListSort, 0},
        {"EventLevel", 0, &GeneralSettings::EventLevel, 0}, // "None": nothing is logged
        {"EventLevel", 0xFFFFFFFF, &GeneralSettings::EventLevel, 0},
        {"EventLevel", 7, &GeneralSettings::EventLevel, 3},
        {"MaxEvents", 1, &GeneralSettings::MaxEvents, 10},
        {"MaxEvents", 0xFFFFFFFF, &GeneralSettings::MaxEvents, 10},
        {"MaxEvents", 5000000, &GeneralSettings::MaxEvents, 100000},
        {"AutoSearchRetryPeriod", 5, &GeneralSettings::AutoSearchRetryPeriod, 6},
        {"AutoSearchRetryPeriod", 100000, &GeneralSettings::AutoSearchRetryPeriod, 1440},
        {"ProxyPort", 0, &GeneralSettings::ProxyPort, 1},
        {"ProxyPort", 70000, &GeneralSettings::ProxyPort, 65535},
        {"WindowWidth", 0xFFFFFFFF, &GeneralSettings::WindowWidth, -1},
        {"WindowHeight", 0xFFFFFFF0, &GeneralSettings::WindowHeight, -1},
        {"WindowColWidth", 1000000, &GeneralSettings::WindowColWidth, 32767},
        {"StartAllAuto", 5, &GeneralSettings::StartAllAuto, 1},
        {"FixedFont", 0xFFFFFFFF, &GeneralSettings::FixedFont, 1},
    };
    // Rows that are negative as signed 32-bit numbers show how each field treats them: ListSort
    // 0xFFFFFFFF is raised to its floor of 0, while the window sizes 0xFFFFFFFF and 0xFFFFFFF0
    // both end up as -1.
    for (const Case& c : cases) {
        qs::WriteRegDword(Key(), c.name, c.stored);
        // A fresh GeneralSettingsStore for each row, so nothing read for an earlier row can carry
        // over.
        GeneralSettings s = GeneralSettingsStore(store).Load();
        EXPECT_EQ(s.*c.member, c.expected) << c.name << " stored as " << c.stored;
        // Writing 1 back leaves that name at a plain value, so each later row differs from the
        // store only by its own value.
        qs::WriteRegDword(Key(), c.name, 1);
    }
}

TEST_F(SettingsTest, SaveWritesFlagsAsZeroOrOneAndKeepsMinusOne)
{
    GeneralSettingsStore io(store);
    GeneralSettings s;
    s.UseProxy = 7;
    s.FixedFont = -3;
    s.Proxy = "proxy.example";
    s.ProxyPort = 3128;
    WindowPlacementValues w;
    w.maximized = 1;
    w.haveRectangle = true;
    w.x = 10;
    w.y = 20;
    w.width = 640;
    w.height = 480;
    w.rowHeight = -1;
    w.colWidth = 150;
    w.listSort = 4;
    // Save takes the window fields from WindowPlacementValues; the check below reads them back
    // under the GeneralSettings names (maximized as WindowMaximize, x as WindowPosX).
    ASSERT_TRUE(io.Save(s, w));
    EXPECT_EQ(Dword("UseProxy"), 1u);
    EXPECT_EQ(Dword("FixedFont"), 1u);
    // A row height of -1 is written as the DWORD 0xFFFFFFFF and reads back as -1.
    EXPECT_EQ(Dword("WindowRowHeight"), 0xFFFFFFFFu);

    GeneralSettings back = io.Load();
    EXPECT_EQ(back.Proxy, "proxy.example");
    EXPECT_EQ(back.ProxyPort, 3128);
    EXPECT_EQ(back.WindowMaximize, 1);
    EXPECT_EQ(back.WindowMinimize, 0);
    EXPECT_EQ(back.WindowPosX, 10);
    EXPECT_EQ(back.WindowHeight, 480);
    EXPECT_EQ(back.WindowRowHeight, -1);
    EXPECT_EQ(back.WindowColWidth, 150);
    EXPECT_EQ(back.ListSort, 4);
}

// With haveRectangle false, Save leaves the stored size alone (777 stays) but still writes the
// minimize flag.
TEST_F(SettingsTest, UnreadablePlacementLeavesStoredRectangle)
{
    qs::WriteRegDword(Key(), "WindowWidth", 777);
    WindowPlacementValues w; // haveRectangle false
    w.minimized = 1;
    ASSERT_TRUE(GeneralSettingsStore(store).Save(GeneralSettings(), w));
    EXPECT_EQ(Dword("WindowWidth"), 777u);
    EXPECT_EQ(Dword("WindowMinimize"), 1u);
}

TEST_F(SettingsTest, ProxyAuthIsStoredSealed)
{
    GeneralSettingsStore io(store);
    GeneralSettings s;
    s.ProxyAuth = "dXNlcjpzZWNyZXQ=";
    ASSERT_TRUE(io.Save(s, WindowPlacementValues()));
    EXPECT_EQ(qs::QueryRegType(Key(), "ProxyAuth"), qs::RegType::Binary);
    std::string blob;
    ASSERT_TRUE(qs::ReadRegBinary(Key(), "ProxyAuth", blob));
    // The stored blob must not contain the clear text, yet Load must open it back to the same
    // string.
    EXPECT_EQ(blob.find("dXNlcjpzZWNyZXQ="), std::string::npos);
    EXPECT_EQ(io.Load().ProxyAuth, "dXNlcjpzZWNyZXQ=");
}

// An older plain string value is still read, and the next Save replaces it with the binary form.
TEST_F(SettingsTest, PlainProxyAuthOfOlderVersionIsReadAndSealedAtNextSave)
{
    qs::WriteRegString(Key(), "ProxyAuth", "b2xkOnZhbHVl");
    GeneralSettingsStore io(store);
    GeneralSettings s = io.Load();
    EXPECT_EQ(s.ProxyAuth, "b2xkOnZhbHVl");
    ASSERT_TRUE(io.Save(s, WindowPlacementValues()));
    EXPECT_EQ(qs::QueryRegType(Key(), "ProxyAuth"), qs::RegType::Binary);
    EXPECT_EQ(io.Load().ProxyAuth, "b2xkOnZhbHVl");
}

// A blob that does not open reads as empty with exactly one warning. Saving that empty value keeps
// the old blob instead of overwriting it.
TEST_F(SettingsTest, BlobThatDoesNotOpenReadsEmptyWithWarningAndIsKept)
{
    const std::string garbage(64, '\x5a');
    qs::WriteRegBinary(Key(), "ProxyAuth", garbage);
    GeneralSettingsStore io(store);
    GeneralSettings s = io.Load();
    EXPECT_TRUE(s.ProxyAuth.empty());
    EXPECT_EQ(io.TakeWarnings().size(), 1u);
    ASSERT_TRUE(io.Save(s, WindowPlacementValues()));
    std::string blob;
    ASSERT_TRUE(qs::ReadRegBinary(Key(), "ProxyAuth", blob));
    EXPECT_EQ(blob, garbage);

    // A value the user gives afterwards does replace it.
    s.ProxyAuth = "bmV3OnZhbHVl";
    ASSERT_TRUE(io.Save(s, WindowPlacementValues()));
    EXPECT_EQ(io.Load().ProxyAuth, "bmV3OnZhbHVl");
}

TEST_F(SettingsTest, ProxyAuthOnceInTheClearIsInNoStoreFileAfterTheSave)
{
    const std::string clear = "b2xkOmNsZWFyLTE5OTg=";
    qs::WriteRegString(Key(), "ProxyAuth", clear);
    // Scans the database file and its -wal and -shm side files, since the clear text could remain
    // in any of them.
    auto filesHold = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::ifstream in(home.dir + "settings.db" + suffix, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (bytes.find(clear) != std::string::npos)
                return true;
        }
        return false;
    };
    // Without this check the clear text might never have reached the disk, and the EXPECT_FALSE
    // after the save would prove nothing.
    ASSERT_TRUE(filesHold()) << "the test would show nothing";
    GeneralSettingsStore io(store);
    GeneralSettings s = io.Load();
    ASSERT_TRUE(io.Save(s, WindowPlacementValues()));
    EXPECT_FALSE(filesHold());
    EXPECT_EQ(io.Load().ProxyAuth, clear);
}

} // namespace
