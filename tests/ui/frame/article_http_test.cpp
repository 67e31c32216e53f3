// Web articles end to end: the message page rewritten to the plain page of the fixture HTTP
// server, shown, marked read and cached; error pages and offline mode.

#include "ui/ArticleFrame.h"

#include "search/FakeLineServer.h"
#include "search/articles/ArticleDisplay.h"
#include "tests/PeerPorts.h"

namespace {

const std::string kBase = qs_test::FixtureUrl("/page/");
const std::string kEcho = qs_test::FixtureUrl("/echo?");

TEST_F(ArticleFrameTest, WebArticleShownReadAndCachedErrorPageNeither)
{
    // The echo page shows the request line: the plain page's address, its escapes made again.
    av->AddHit("Web", "w1", "Echo", 100, "quill.test", "writer", kHitUnread, kEcho + "msg@1&q=a%20b");
    av->AddHit("Web", "w2", "Gone", 50, "quill.test", "writer", kHitUnread, kBase + "msg@missing.txt");
    List(kTreeAVSearch, "Web");

    ViewAndWait(0);
    EXPECT_TRUE(Pane().startsWith("GET /echo?plain@msg@1&q=a%20b HTTP/1.0")) << Pane().toStdString();
    EXPECT_TRUE(frame->ArticleView()->IsArticleShown());
    EXPECT_EQ(list->RowImage(0), kImageRead);
    EXPECT_EQ(av->calls.back(), "mark Web w1 2");
    EXPECT_TRUE(Cached(kEcho + "plain@msg@1&q=a%20b"));

    ViewAndWait(1);
    EXPECT_TRUE(Pane().startsWith("Unable to read news article")) << Pane().toStdString();
    EXPECT_TRUE(Pane().contains("404"));
    EXPECT_FALSE(frame->ArticleView()->IsArticleShown());
    EXPECT_EQ(list->RowImage(1), kImageUnread);
    EXPECT_FALSE(Cached(kBase + "plain@msg@missing.txt"));

    // Offline: the cached article is shown again, the other one cannot be got.
    frame->ChangeSettings([](GeneralSettings& s) { s.OffLine = 1; });
    list->SelectRow(0);
    EXPECT_TRUE(Pane().startsWith("GET /echo?plain@msg@1"));
    ViewAndWait(1);
    EXPECT_TRUE(Pane().contains("OffLine Cache")) << Pane().toStdString();
}

} // namespace

namespace {

TEST_F(ArticleFrameTest, ClosingDuringAFetchDropsItsReport)
{
    av->AddHit("Web", "w1", "Slow", 100, "quill.test", "writer", kHitUnread,
               qs_test::FixtureUrl("/hang?delay=5&msg@1"));
    List(kTreeAVSearch, "Web");
    list->SelectRow(0);
    list->ViewArticleAt(0);
    ASSERT_TRUE(frame->IsGettingArticle());
    frame->close(); // stops and joins the fetch; its report may already be queued
    QTest::qWait(100);
    SUCCEED();
}

} // namespace

namespace {

TEST_F(ArticleFrameTest, WebArticleWithDifferingLengthsIsNotShown)
{
    // The page says it is 200 and 12 bytes long at once: which part is the article is unknown.
    FakeLineServer fake("fake_http.py");
    ASSERT_TRUE(fake.Start({"HTTP/1.0 200 OK\\r\\nContent-Length: 200\\r\\nContent-Length: 12\\r\\n\\r\\n" +
                            std::string(200, 'x')}));
    const std::string url = "http://127.0.0.1:" + std::to_string(fake.Port()) + "/msg@1";
    av->AddHit("Web", "w1", "Framed", 100, "quill.test", "writer", kHitUnread, url);
    List(kTreeAVSearch, "Web");
    ViewAndWait(0);
    EXPECT_TRUE(Pane().startsWith("Unable to read news article")) << Pane().toStdString();
    EXPECT_TRUE(Pane().contains("HTTP Invalid Server Response")) << Pane().toStdString();
    EXPECT_EQ(list->RowImage(0), kImageUnread);
    EXPECT_FALSE(Cached("http://127.0.0.1:" + std::to_string(fake.Port()) + "/plain@msg@1"));
    EXPECT_EQ(fake.Finish(), "");
}

} // namespace
