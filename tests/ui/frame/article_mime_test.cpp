// A MIME multipart article in the window: the pane shows its text part and lists the other parts,
// both replies quote that text part alone, and Save As writes the article as it came.

#include "ui/ArticleFrame.h"

#include <fstream>
#include <sstream>

namespace {

// Each row's article is stored straight into the URL cache and shown from there, so no server is
// asked; both rows use the same hit, URL and selected row, each row's bytes replacing the last
// row's.
TEST_F(ArticleFrameTest, MultipartTextPartShownQuotedAndTheArticleSavedAsItCame)
{
    // Header lines shared by both rows; the raw UTF-8 From reappears unchanged in the reply intro
    // expected below.
    const std::string head = "From: Zo\xC3\xAB <zoe@example.test>\r\n"
                             "Subject: =?UTF-8?Q?na=C3=AFve?=\r\n"
                             "Newsgroups: quill.test\r\n"
                             "Message-ID: <mime.1@example.test>\r\n"
                             "MIME-Version: 1.0\r\n";
    // In the second row the inner multipart reuses the boundary "sep", so it ends at once with 0
    // bytes and the text and html parts are read as outer parts, as its pane line shows.
    struct Row
    {
        const char* name;
        std::string article;
        const char* pane;  // UTF-8, lines of the pane after the header block
        const char* quote; // UTF-8, the quoted text
    } rows[] = {
        {"a text part and an attachment",
         head + "Content-Type: multipart/mixed; boundary=\"sep\"\r\n"
                "\r\n"
                "--sep\r\n"
                "Content-Type: text/plain; charset=UTF-8\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n"
                "\r\n"
                "na=C3=AFve caf=C3=A9\r\n"
                "--sep\r\n"
                "Content-Type: image/png\r\n"
                "Content-Disposition: attachment; filename=\"photo.png\"\r\n"
                "Content-Transfer-Encoding: base64\r\n"
                "\r\n"
                "iVBORw0KGgo=\r\n"
                "--sep--\r\n",
         "\n\nna\xC3\xAFve caf\xC3\xA9\n[Part: image/png, \"photo.png\", 8 bytes]\n",
         "na\xC3\xAFve caf\xC3\xA9"},
        {"an empty inner multipart on the outer boundary before the text",
         head + "Content-Type: multipart/mixed; boundary=\"sep\"\r\n"
                "\r\n"
                "--sep\r\n"
                "Content-Type: multipart/alternative; boundary=\"sep\"\r\n"
                "\r\n"
                "--sep\r\n"
                "Content-Type: text/plain; charset=UTF-8\r\n"
                "\r\n"
                "caf\xC3\xA9 at noon\r\n"
                "--sep\r\n"
                "Content-Type: text/html; charset=UTF-8\r\n"
                "\r\n"
                "<p>caf&eacute; at noon</p>\r\n"
                "--sep--\r\n",
         "\n\n[Part: multipart/alternative, 0 bytes]\ncaf\xC3\xA9 at noon\n[Part: text/html, 26 bytes]\n",
         "caf\xC3\xA9 at noon"},
    };
    // The same URL is both the hit's address and the cache key that ShowCachedArticle reads.
    const std::string url = "news://127.0.0.1/mime.1@example.test";
    news->AddHit("OnA", "mime.1@example.test", "na\xC3\xAFve", 300, "quill.test", "zoe", kHitUnread, url);
    List(kTreeNNTPSearch, "OnA");
    list->SelectRow(0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Stored again for each row so that the article shown and saved is that row's.
        ASSERT_TRUE(qs::CUrlCache(qs::CUrlCache::FolderFor(home.Dir()))
                        .Store(url, r.article, qs::CacheEntryType::Normal));
        ASSERT_TRUE(frame->ShowCachedArticle("mime.1@example.test", url));
        ASSERT_TRUE(frame->ArticleView()->IsArticleShown());
        // The attachment's 12 base64 characters with one '=' give 12 / 4 * 3 - 1 = 8 bytes; the
        // html body "<p>caf&eacute; at noon</p>" is 26 bytes without its CRLF.
        EXPECT_TRUE(Pane().contains(QString::fromUtf8(r.pane))) << Pane().toStdString();

        const CaughtReplies replies = CatchReplies();
        // Only the text part is quoted, each line prefixed by '>', and it is followed by a line
        // holding only '>'.
        const std::string quote =
            "\r\n\r\nZo\xC3\xAB <zoe@example.test> wrote in message <mime.1@example.test>:"
            "\r\n\r\n>" +
            std::string(r.quote) + "\r\n>\r\n";
        EXPECT_EQ(replies.mailBody, quote);
        EXPECT_EQ(replies.newsBody, quote);

        // Saved whole, byte for byte, whatever the pane shows of it.
        doc->SetFileChooser([this](SaveFileRequest& s) {
            s.path = QString::fromStdString(home.Dir() + "article.txt");
            return true;
        });
        doc->OnFileSaveAs();
        // Read in binary so the CRLF line ends are compared as they were stored.
        std::ifstream in(home.Dir() + "article.txt", std::ios::binary);
        std::stringstream saved;
        saved << in.rdbuf();
        EXPECT_EQ(saved.str(), r.article);
        EXPECT_TRUE(prompts.Texts().empty());
    }
}

} // namespace
