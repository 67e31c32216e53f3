// News articles end to end against the private INN of tests/peers/start-inn.sh: shown, marked
// read and cached; a missing article; a second request that supersedes the first; an author in
// encoded words, read as a person reads it in the list, the pane and the replies.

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

TEST_F(ArticleFrameTest, EncodedAuthorReadDecodedInListPaneAndReplies)
{
    qputenv("QUILLSWEEP_NNTP_PORT", "11119");
    // The author as the server's overview and the history hold it.
    const std::string raw = "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>";
    const QString decoded = QString::fromUtf8("J\xC3\xBCrgen M\xC3\xBCller <juergen@example.test>");
    news->AddHit("OnA", "utf8.1@example.test", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", 300, "quill.test", raw,
                 kHitUnread, "news://127.0.0.1/utf8.1@example.test");
    List(kTreeNNTPSearch, "OnA");
    EXPECT_EQ(list->CellText(0, 4), decoded);
    EXPECT_EQ(list->CellText(0, 2), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                      "e"));

    ViewAndWait(0);
    EXPECT_TRUE(Pane().contains(QStringLiteral("From: ") + decoded + QStringLiteral("\n")))
        << Pane().toStdString();
    EXPECT_TRUE(Pane().contains(QString::fromUtf8("Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                                                  "e.")))
        << Pane().toStdString();
    EXPECT_EQ(frame->ArticleDisplay()->Headers().from, raw); // kept as it came

    const CaughtReplies replies = CatchReplies();
    const std::string intro =
        "\r\n\r\n" + decoded.toStdString() + " wrote in message <utf8.1@example.test>:\r\n\r\n";
    for (const std::string* body : {&replies.mailBody, &replies.newsBody}) {
        EXPECT_EQ(body->substr(0, intro.size()), intro);
        EXPECT_NE(body->find(">Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                             "e.\r\n"),
                  std::string::npos)
            << *body;
    }
    // The article's own subject is raw UTF-8, which stays as it is.
    EXPECT_EQ(replies.mailSubject, "Re: Gr\xC3\xBC\xC3\x9F"
                                   "e aus K\xC3\xB6ln: caf\xC3\xA9 table");
    EXPECT_EQ(replies.newsSubject, replies.mailSubject);
}

} // namespace
