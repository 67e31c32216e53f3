// News articles end to end against the private INN of tests/peers/start-inn.sh: shown, marked
// read and cached; a missing article; a second request that supersedes the first.

#include "ui/ArticleFrame.h"

#include "search/articles/ArticleDisplay.h"

namespace {

TEST_F(ArticleFrameTest, NewsArticleFetchedSupersededAndMissing)
{
    qputenv("QUILLSWEEP_NNTP_PORT", "11119");
    news->AddHit("OnA", "plain.1@example.test", "Table manners", 300, "quill.test", "alice",
                 kHitUnread | kHitNew, "news://127.0.0.1/plain.1@example.test");
    news->AddHit("OnA", "missing.1@example.test", "Missing", 200, "quill.test", "bob", kHitUnread,
                 "news://127.0.0.1/missing.1@example.test");
    news->AddHit("OnA", "refs.1@example.test", "Refs", 100, "quill.test", "carol", kHitUnread,
                 "news://127.0.0.1/refs.1@example.test");
    List(kTreeNNTPSearch, "OnA");

    ViewAndWait(0);
    EXPECT_TRUE(Pane().contains("Knife on the right, fork on the left.")) << Pane().toStdString();
    EXPECT_EQ(list->RowImage(0), kImageReadNew);
    EXPECT_TRUE(Cached("news://127.0.0.1/plain.1@example.test"));
    EXPECT_EQ(frame->ArticleDisplay()->Headers().from, "Alice Example <alice@example.test>");

    ViewAndWait(1);
    EXPECT_TRUE(Pane().startsWith("Unable to read news article")) << Pane().toStdString();
    EXPECT_EQ(list->RowImage(1), kImageUnread);

    // Asked for the missing one, then at once for the third: only the third is shown.
    list->SelectRow(1);
    list->ViewArticleAt(1);
    list->SelectRow(2);
    list->ViewArticleAt(2);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !frame->IsGettingArticle(); }, 20000));
    EXPECT_FALSE(Pane().contains("Unable to read")) << Pane().toStdString();
    EXPECT_TRUE(frame->ArticleView()->IsArticleShown());
    EXPECT_EQ(list->RowImage(2), kImageRead);
}

} // namespace
