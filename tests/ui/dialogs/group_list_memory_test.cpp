// The memory a server's newsgroup list takes on its way to the newsgroup selection: fetched (LIST
// from a scripted server, the list file written, the names sorted), read back from the list file,
// and shown in the dialog. Each step stays within three times the bytes of the LIST reply, for a
// list of one-letter names that are nearly all duplicates and for one of distinct short names.
// Each test runs in a process of its own, so that no step reuses memory another one freed.
#include "tests/ui/dialogs/GroupSelectFixture.h"

#include "bench/ProcessMemory.h"
#include "tests/search/FakeNntpServer.h"
#include "tests/search/GroupListShape.h"

#include "search/news/NNTPFetcher.h"

namespace {

struct Shape
{
    const char* label;
    GroupListShape list;
};

void PrintTo(const Shape& shape, std::ostream* os)
{
    *os << shape.label << " (" << shape.list.count << " names)";
}

const Shape kShapes[] = {
    {"Letters", {true, GroupListShape::kLetters * 40000}},
    {"DistinctNames", {false, 1000000}},
};

class GroupListMemory : public GroupSelectFixture, public ::testing::WithParamInterface<Shape>
{
protected:
    const GroupListShape& List() const { return GetParam().list; }
    void ExpectWithinBound(double peak) const
    {
        const double bytes = List().Bytes();
        EXPECT_LE(peak, 3 * bytes) << "peak " << peak / 1e6 << " MB for a list of " << bytes / 1e6 << " MB ("
                                   << peak / bytes << " times)";
    }
};

TEST_P(GroupListMemory, Fetched)
{
    FakeNntpServer fake;
    ASSERT_TRUE(fake.Start({"> 200 fake", "< MODE READER", "> 200 reader", "< LIST", "> 215 list",
                            List().ServerStep(), "> .", "< QUIT"}));
    CNNTPFetcher fetcher;
    QObject target;
    int done = -1;
    fetcher.SetNotifyWindow(&target, [&done](int, int lParam) { done = lParam; });
    size_t kept = 0;
    const double peak = PeakGrowth([&] {
        ASSERT_TRUE(fetcher.StartGroupListFetch(server));
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done >= 0; }, 60000));
        kept = fetcher.TakeGroupIndex().Count();
    });
    EXPECT_EQ(done, 0) << fetcher.GetErrorText();
    EXPECT_EQ(fake.Finish(), "");
    EXPECT_EQ(kept, List().Unique());
    // The file holds each name once.
    EXPECT_EQ(std::filesystem::file_size(ListFile()), List().letters ? GroupListShape::kLetters * 3 : size_t(List().Bytes()));
    ExpectWithinBound(peak);
}

TEST_P(GroupListMemory, ReadFromTheListFile)
{
    List().WriteFile(ListFile());
    size_t kept = 0;
    const double peak = PeakGrowth([&] { kept = set.LoadServerGroupIndex(server).Count(); });
    EXPECT_EQ(kept, List().Unique());
    ExpectWithinBound(peak);
}

TEST_P(GroupListMemory, ShownInTheDialog)
{
    // What the first dialog of a process costs whatever its list (style, fonts, images) is no
    // part of the list's.
    WriteList({"warm.up"});
    Show();
    Close();
    List().WriteFile(ListFile());
    const double peak = PeakGrowth([&] {
        Show();
        page->AvailableView()->viewport()->repaint();
    });
    EXPECT_EQ(size_t(page->AvailableView()->model()->rowCount()), List().Unique());
    ExpectWithinBound(peak);
}

INSTANTIATE_TEST_SUITE_P(Lists, GroupListMemory, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.label); });

} // namespace
