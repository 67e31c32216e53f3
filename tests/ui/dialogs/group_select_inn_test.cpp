// The newsgroup selection dialog against INN: Update List reads the server's real LIST into the
// list and its file, on a fetcher of the dialog's own that leaves the article pane's fetch alone.
#include "tests/ui/dialogs/GroupSelectFixture.h"

#include "search/news/NNTPClient.h"
#include "search/news/NNTPFetcher.h"

#include <algorithm>

namespace {

class GroupSelectInn : public GroupSelectFixture
{
protected:
    GroupSelectInn() { qputenv("QUILLSWEEP_NNTP_PORT", "11119"); }
};

TEST_F(GroupSelectInn, UpdateListShowsTheServersListSorted)
{
    CNNTPClient direct;
    ASSERT_EQ(direct.Connect("127.0.0.1", "", ""), 0);
    CNNTPGroupIndex index;
    ASSERT_EQ(direct.ListGroups(index), 0);
    const std::vector<std::string> listed = index.Names();
    direct.Quit();
    ASSERT_NE(std::find(listed.begin(), listed.end(), "quill.test"), listed.end());

    // No list yet: the dialog fetches it as soon as it shows.
    Show({"quill.test"});
    ASSERT_TRUE(WaitFetchBegun());
    ASSERT_TRUE(WaitFetched());
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Rows(page->AvailableView()), sorted);
    EXPECT_EQ(Header(page->AvailableView()),
              "Available Newsgroups (" + std::to_string(listed.size()) + " groups)");
    EXPECT_EQ(Marked(page->AvailableView()), std::vector<std::string>{"quill.test"});
    EXPECT_EQ(set.LoadServerGroupIndex(server).Names(), listed);
    EXPECT_EQ(prompts.Texts().size(), 1u); // the note before the fetch, nothing after
}

TEST_F(GroupSelectInn, TheArticlePanesFetchIsNeitherTakenOverNorAborted)
{
    // The pane's fetcher, with its article job under way while the dialog fetches and is
    // cancelled.
    QObject pane;
    std::vector<int> paneDone;
    CNNTPFetcher paneFetcher;
    paneFetcher.SetNotifyWindow(&pane, [&](int message, int lParam) {
        EXPECT_EQ(message, WM_NNTP_FETCH_DONE);
        paneDone.push_back(lParam);
    });
    paneFetcher.StartArticleFetch(server, "plain.1@example.test", "news://127.0.0.1/plain.1@example.test");
    Show();
    ASSERT_TRUE(WaitFetchBegun()); // INN may have answered already: then the cancel aborts nothing
    dialog->Button("cancel")->click();
    Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paneDone.empty(); }, 15000));
    EXPECT_EQ(paneDone, std::vector<int>{0}) << paneFetcher.GetErrorText();
    QTest::qWait(200);
    EXPECT_EQ(paneDone.size(), 1u);
    EXPECT_EQ(prompts.Texts().size(), 1u);
}

} // namespace
