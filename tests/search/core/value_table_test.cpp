// Value tables: one row per stored value drives load, clamp and save for members of every type.
#include "search/core/ValueTable.h"

#include "platform/SettingsStore.h"
#include "tests/search/TempHome.h"

#include <gtest/gtest.h>

namespace {

struct Record
{
    std::string text = "default text";
    std::string secret;
    uint32_t count = 7;
    int signedNumber = -1;
    uint32_t ranged = 5;
    int rangedSigned = 4;
    uint32_t flag = 0;
    int intFlag = 1;
    bool boolFlag = false;
};

const qs::ValueField<Record> kValues[] = {
    qs::TextValue("Text", &Record::text),
    qs::ProtectedValue("Secret", &Record::secret),
    qs::NumberValue("Count", &Record::count),
    qs::NumberValue("Signed", &Record::signedNumber),
    qs::NumberValue("Ranged", &Record::ranged, 1, 3650),
    qs::NumberValue("RangedSigned", &Record::rangedSigned, 1, 64),
    qs::FlagValue("Flag", &Record::flag),
    qs::FlagValue("IntFlag", &Record::intFlag),
    qs::FlagValue("BoolFlag", &Record::boolFlag),
};
const qs::ValueTable<Record> kTable(kValues);

class ValueTableTest : public ::testing::Test
{
protected:
    TempHome home;
    qs::SettingsStore store{home.dir + "settings.db"};
    qs::RegKey key = *qs::OpenRegKey(store, "Things\\One", true);
};

TEST_F(ValueTableTest, RoundTripOfEveryMemberType)
{
    Record r;
    r.text = "hello";
    r.secret = "pass:word";
    r.count = 0xFFFFFFF0u;
    r.signedNumber = -5;
    r.ranged = 12;
    r.rangedSigned = 9;
    r.flag = 5; // held as stored; saved as 1
    r.intFlag = 0;
    r.boolFlag = true;
    ASSERT_TRUE(qs::WriteValues(key, kTable, r));
    EXPECT_FALSE(qs::WriteValues(qs::RegKey{}, kTable, r)); // a refused write is reported

    EXPECT_EQ(store.EnumValues(key.path).size(), std::size(kValues));
    EXPECT_EQ(qs::ReadRegDword(key, "Flag", 9), 1u);
    EXPECT_EQ(store.QueryType(key.path, "Secret"), qs::RegType::Binary);
    EXPECT_EQ(store.GetValue(key.path, "Secret")->data.find("pass:word"), std::string::npos);

    Record loaded;
    qs::ValueNotes notes;
    qs::ReadValues(key, kTable, loaded, &notes);
    EXPECT_TRUE(notes.warnings.empty());
    EXPECT_EQ(loaded.text, "hello");
    EXPECT_EQ(loaded.secret, "pass:word");
    EXPECT_EQ(loaded.count, 0xFFFFFFF0u);
    EXPECT_EQ(loaded.signedNumber, -5);
    EXPECT_EQ(loaded.ranged, 12u);
    EXPECT_EQ(loaded.rangedSigned, 9);
    EXPECT_EQ(loaded.flag, 1u);
    EXPECT_EQ(loaded.intFlag, 0);
    EXPECT_TRUE(loaded.boolFlag);
}

TEST_F(ValueTableTest, MissingValuesKeepTheDefaultsAndFlagsReadAsStored)
{
    qs::WriteRegDword(key, "Flag", 5);
    qs::WriteRegDword(key, "BoolFlag", 5);
    Record r;
    qs::ReadValues(key, kTable, r);
    EXPECT_EQ(r.text, "default text");
    EXPECT_EQ(r.count, 7u);
    EXPECT_EQ(r.signedNumber, -1);
    EXPECT_EQ(r.flag, 5u);
    EXPECT_TRUE(r.boolFlag);
    qs::NormaliseFlags(kTable, r);
    EXPECT_EQ(r.flag, 1u);
    EXPECT_EQ(r.intFlag, 1);
}

TEST_F(ValueTableTest, ClampsUseTheTableRangesAndLeaveTheOthers)
{
    struct Case
    {
        uint32_t stored;
        uint32_t ranged;
        int rangedSigned;
    };
    const Case cases[] = {
        {0, 1, 1},
        {5000, 3650, 64},
        {0xFFFFFFFFu, 3650, 1}, // -1 as stored: unsigned past the top, signed below the bottom
        {30, 30, 30},
    };
    for (const Case& c : cases) {
        qs::WriteRegDword(key, "Ranged", c.stored);
        qs::WriteRegDword(key, "RangedSigned", c.stored);
        qs::WriteRegDword(key, "Count", c.stored);
        Record r;
        qs::ReadValues(key, kTable, r);
        qs::ClampValues(kTable, r);
        EXPECT_EQ(r.ranged, c.ranged) << c.stored;
        EXPECT_EQ(r.rangedSigned, c.rangedSigned) << c.stored;
        EXPECT_EQ(r.count, c.stored) << c.stored; // no range of its own
    }
    const auto* ranged = qs::FindValue(kTable, "Ranged");
    ASSERT_NE(ranged, nullptr);
    EXPECT_EQ(qs::RangeOf(*ranged), std::make_pair(int64_t{1}, int64_t{3650}));
    EXPECT_EQ(qs::RangeOf(*qs::FindValue(kTable, "Count")), std::make_pair(int64_t{0}, int64_t{0xFFFFFFFF}));
    EXPECT_EQ(qs::RangeOf(*qs::FindValue(kTable, "Signed")).first, int64_t{INT32_MIN});
    EXPECT_EQ(qs::FindValue(kTable, "Nothing"), nullptr);
}

TEST_F(ValueTableTest, ProtectedTextsOldPlainAndUnreadable)
{
    // Written in the clear by an older version: read as it is, sealed at the next save.
    qs::WriteRegString(key, "Secret", "old plain");
    Record r;
    qs::ReadValues(key, kTable, r);
    EXPECT_EQ(r.secret, "old plain");
    qs::WriteValues(key, kTable, r);
    EXPECT_EQ(store.QueryType(key.path, "Secret"), qs::RegType::Binary);

    // A sealed form that does not open reads as empty, with a warning, and an empty save keeps it.
    const std::string damaged = "not a sealed value at all";
    qs::WriteRegBinary(key, "Secret", damaged);
    qs::ValueNotes notes;
    Record unreadable;
    unreadable.secret = "default";
    qs::ReadValues(key, kTable, unreadable, &notes);
    EXPECT_EQ(unreadable.secret, "");
    ASSERT_EQ(notes.warnings.size(), 1u);
    EXPECT_NE(notes.warnings[0].find("The stored Secret could not be decrypted"), std::string::npos);
    qs::WriteValues(key, kTable, unreadable, &notes);
    EXPECT_EQ(store.GetValue(key.path, "Secret")->data, damaged);
    // A value typed in replaces it.
    unreadable.secret = "new";
    qs::WriteValues(key, kTable, unreadable, &notes);
    Record again;
    qs::ReadValues(key, kTable, again);
    EXPECT_EQ(again.secret, "new");
}

} // namespace
