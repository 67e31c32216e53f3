// What the reply commands compose from the shown article (subject, address, References, quote,
// server), the mail copy of a follow-up, the URL Read NewsGroup opens, the body as sent, and
// which settings need the SMTP server.
#include "search/mail/Replies.h"

#include "search/articles/ArticleHeaders.h"
#include "search/mail/MessageHeader.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "search/settings/GeneralSettings.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs an article's subject with its reply subject. An existing "Re:" in any letter
// case, with or without a blank after it, is kept unchanged. Anything else gets "Re: " in front,
// the empty subject included. A leading blank (" Re:") or a missing colon ("Re table") is not
// recognised as a prefix.
TEST(ReplyRules, Subject)
{
    const std::pair<std::string, std::string> rows[] = {
        {"Table manners", "Re: Table manners"},
        {"", "Re: "},
        {"Re: Table", "Re: Table"},
        {"re:table", "re:table"},
        {"RE: shouting", "RE: shouting"},
        {"rE: mixed", "rE: mixed"},
        {"Re table", "Re: Re table"},
        {"Reply hazy", "Re: Reply hazy"},
        {" Re: indented", "Re:  Re: indented"},
    };
    for (const auto& [subject, reply] : rows)
        EXPECT_EQ(ReplySubject(subject), reply) << subject;
}

// The same rule serves From and Reply-To. An address in angle brackets wins over the text around
// it. A bare address loses its blanks and any trailing parenthesised comment. A comment alone, an
// unclosed '<', or a '>' that comes before the '<' all give the empty string.
TEST(ReplyRules, AddressOfFromOrReplyTo)
{
    const std::pair<std::string, std::string> rows[] = {
        {"Alice Example <alice@example.test>", "alice@example.test"},
        {"<bob@example.test>", "bob@example.test"},
        {"carol@example.test (Carol)", "carol@example.test"},
        // The comment right after the address: the address keeps its last character.
        {"user@example.com(John)", "user@example.com"},
        {"  dave@example.test   (Dave)", "dave@example.test"},
        {"(only a comment)", ""},
        {"erin@example.test", "erin@example.test"},
        {"Broken <frank@example.test", ""},
        {"odd > order <g@example.test>", ""},
        {"Name (comment) <h@example.test>", "h@example.test"},
    };
    for (const auto& [from, to] : rows)
        EXPECT_EQ(ReplyAddress(from), to) << from;
}

// The article's own Message-ID is appended to its References with one blank between them. When
// References is empty the result is the Message-ID alone.
TEST(ReplyRules, ReferencesOfAFollowUp)
{
    CArticleHeaders a;
    a.messageId = "<m3@x.test>";
    EXPECT_EQ(FollowUpReferences(a), "<m3@x.test>");
    a.references = "<m1@x.test> <m2@x.test>";
    EXPECT_EQ(FollowUpReferences(a), "<m1@x.test> <m2@x.test> <m3@x.test>");
}

// Every expected value is the attribution intro plus the quoted lines, so the intro appears even
// when nothing is quoted.
TEST(ReplyRules, QuoteStartsAfterTheHeaderBlock)
{
    CArticleHeaders a;
    a.from = "Alice <alice@example.test>";
    a.messageId = "<q@x.test>";
    // The intro is built from the article's From and Message-ID, with two CR LF pairs before it
    // and two after it.
    const std::string intro = "\r\n\r\nAlice <alice@example.test> wrote in message <q@x.test>:\r\n\r\n";
    struct Row
    {
        std::string pane;
        std::string quoted;
    } rows[] = {
        // Header block of five lines: quoting begins with line 6 (after the empty one).
        {"From: a\nSubject: s\nDate: d\nNewsgroups: g\nMessage-ID: <q@x.test>\n\nline one\n\nline three",
         ">line one\r\n>\r\n>line three\r\n"},
        // The pane's text ends with a line end: its last, empty line is quoted too.
        {"H: v\r\n\r\nbody\r\n", ">body\r\n>\r\n"},
        {"H: v\nno empty line", ""},
        {"H: v\n", ""}, // the first empty line is the last one
        {"", ""},
        {"\nstarts at once\n  indented", ">starts at once\r\n>  indented\r\n"},
    };
    // Quoting starts after the first empty line of the pane and stops at its end. Each line gets a
    // '>' prefix and a CR LF, whether the pane used LF or CR LF. A pane with no empty line, or
    // whose only empty line is its last, quotes nothing. A pane that opens with an empty line
    // quotes everything after it.
    for (const auto& r : rows)
        EXPECT_EQ(QuoteArticle(a, r.pane), intro + r.quoted) << r.pane;
}

TEST(ReplyRules, ServerAndNewsgroupUrl)
{
    EXPECT_EQ(FollowUpServer("news://news.example.test/abc@x.test", "nntp.mine.test"), "news.example.test");
    EXPECT_EQ(FollowUpServer("http://search.example.test/msg@123", "nntp.mine.test"), "nntp.mine.test");

    // A message-id holding '/' does not become part of the server.
    EXPECT_EQ(NewsgroupUrl("news://127.0.0.1/a/b@x.test", "quill.test"), "news://127.0.0.1/quill.test");
    EXPECT_EQ(NewsgroupUrl("news://127.0.0.1/plain.1@example.test", "quill.test"),
              "news://127.0.0.1/quill.test");
    EXPECT_EQ(NewsgroupUrl("http://search.example.test/a/msg@1", "comp.lang.c"), "news:comp.lang.c");
    EXPECT_EQ(NewsgroupUrl("", "comp.lang.c"), "news:comp.lang.c");
}

// Reply-To is preferred over From, so the To address comes from the Reply-To comment form. With
// CcReply set to 1, BccAddress lands in bcc, and the SigFile path is carried over.
TEST(ReplyRules, ComposedRecords)
{
    CArticleHeaders a;
    a.subject = "Knives";
    a.from = "Alice <alice@example.test>";
    a.replyTo = "replies@example.test (Replies)";
    a.newsgroups = "quill.test,quill.other";
    a.messageId = "<k@x.test>";
    GeneralSettings s;
    s.QuoteReply = 0;
    s.CcReply = 1;
    s.BccAddress = "me@example.test";
    s.SigFile = "/home/q/.sig";
    s.NntpServer = "nntp.mine.test";

    COutgoingMessage mail;
    ComposeMailReply(a, "H: v\n\nbody", s, mail);
    EXPECT_FALSE(mail.notification);
    EXPECT_EQ(mail.header.subject, "Re: Knives");
    EXPECT_EQ(mail.header.to, "replies@example.test");
    EXPECT_EQ(mail.header.bcc, "me@example.test");
    EXPECT_EQ(mail.signatureFile, "/home/q/.sig");
    EXPECT_EQ(mail.body, ""); // quoting off

    COutgoingArticle news;
    s.QuoteReply = 1;
    // The news record keeps a pointer to the article rather than a copy, so the article must
    // outlive it.
    ComposeNewsReply(a, "H: v\n\nbody", "news://news.example.test/k@x.test", s, news);
    EXPECT_EQ(news.answeredArticle, &a);
    EXPECT_EQ(news.header.newsgroups, "quill.test,quill.other");
    EXPECT_EQ(news.header.references, "<k@x.test>");
    EXPECT_EQ(news.newsServer, "news.example.test");
    EXPECT_NE(news.body.find(">body\r\n"), std::string::npos);
    a.followupTo = "quill.post";
    // The same COutgoingArticle is composed again. Followup-To now overrides Newsgroups, and an
    // http URL sends the post to the configured server.
    ComposeNewsReply(a, "", "http://search.example.test/msg@1", s, news);
    EXPECT_EQ(news.header.newsgroups, "quill.post");
    EXPECT_EQ(news.newsServer, "nntp.mine.test");
}

// Subject and From are decoded before use, so the expected values are written as UTF-8 escapes.
// Message-ID and References pass through byte for byte, even though they look like encoded words.
TEST(ReplyRules, EncodedWordsAreRepliedToDecodedAndIdentifiersGoOnAsTheyCame)
{
    CArticleHeaders a;
    a.subject = "=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=";
    a.from = "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>";
    a.newsgroups = "quill.test";
    a.messageId = "<g=?x?@x.test>";
    a.references = "<=?UTF-8?Q?r?=@x.test>";
    GeneralSettings s;
    s.QuoteReply = 1;
    const std::string intro =
        "\r\n\r\nJ\xC3\xBCrgen M\xC3\xBCller <juergen@example.test> wrote in message <g=?x?@x.test>:\r\n\r\n";

    COutgoingMessage mail;
    // The literal is split before "e" because a \x escape would otherwise swallow the following
    // hex digit 'e'.
    ComposeMailReply(a,
                     "H: v\n\nSch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                     "e",
                     s, mail);
    EXPECT_EQ(mail.header.subject, "Re: Gr\xC3\xBC\xC3\x9F"
                                   "e aus K\xC3\xB6ln");
    EXPECT_EQ(mail.header.to, "juergen@example.test");
    EXPECT_EQ(mail.body, intro + ">Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                                 "e\r\n");

    COutgoingArticle news;
    ComposeNewsReply(a, "H: v\n\nbody", "news://news.example.test/g@x.test", s, news);
    EXPECT_EQ(news.header.subject, "Re: Gr\xC3\xBC\xC3\x9F"
                                   "e aus K\xC3\xB6ln");
    EXPECT_EQ(news.header.references, "<=?UTF-8?Q?r?=@x.test> <g=?x?@x.test>");
    EXPECT_EQ(news.body.substr(0, intro.size()), intro);

    // An encoded "Re:" is one already.
    a.subject = "=?UTF-8?Q?Re=3A_K=C3=B6ln?=";
    ComposeMailReply(a, "", s, mail);
    EXPECT_EQ(mail.header.subject, "Re: K\xC3\xB6ln");
}

// The copy header is built from the follow-up's Cc and Bcc; the original To ("ignored") is never
// carried over. With neither Cc nor Bcc there is no copy at all. Cc becomes To and Bcc stays
// blind. When there is only a Bcc, it becomes the To.
TEST(ReplyRules, MailCopyOfAFollowUp)
{
    struct Row
    {
        std::string cc, bcc;
        bool copy;
        std::string to, cc2, bcc2;
    } rows[] = {
        {"", "", false, "", "", ""},
        {"c@x.test, d@x.test", "", true, "c@x.test, d@x.test", "", ""},
        {"c@x.test", "me@x.test", true, "c@x.test", "", "me@x.test"}, // Bcc stays blind
        {"", "me@x.test", true, "me@x.test", "", ""},                 // no blind copy remains
    };
    for (const auto& r : rows) {
        CMessageHeader h;
        h.to = "ignored";
        h.cc = r.cc;
        h.bcc = r.bcc;
        h.subject = "Re: s";
        const auto copy = MailCopyHeader(h);
        ASSERT_EQ(copy.has_value(), r.copy) << r.cc << "|" << r.bcc;
        if (!copy)
            continue;
        EXPECT_EQ(copy->to, r.to);
        EXPECT_EQ(copy->cc, r.cc2);
        EXPECT_EQ(copy->bcc, r.bcc2);
        EXPECT_EQ(copy->subject, "Re: s");
    }
}

// The three arguments are the notification, reply and news settings. Any non-zero notification
// needs SMTP. A reply setting of 1 needs SMTP. A reply setting of 2 with a news setting of 0 also
// needs it, because of the follow-up's mail copy.
TEST(ReplyRules, WhichSettingsNeedTheSmtpServer)
{
    struct Row
    {
        int notify, reply, news;
        bool needed;
    } rows[] = {
        {1, 0, 1, true},  // reports through the built-in client
        {0, 1, 1, true},  // the reply dialog
        {0, 0, 1, false}, // the composer for both, news by the browser
        {0, 2, 1, false}, // composer reports, browser replies and news
        {0, 2, 0, true},  // ... but a follow-up's mail copy goes through the built-in client
        {0, 0, 0, false}, // the copy goes to the composer
        {5, 0, 1, true},  // any notification value but 0 is the built-in client
    };
    for (const auto& r : rows)
        EXPECT_EQ(NeedsSmtpServer(r.notify, r.reply, r.news), r.needed) << r.notify << r.reply << r.news;
}

TEST(ReplyRules, BodyAsSentAndSingleLineTexts)
{
    // Without wrapping, only bare LFs turn into CR LF, and no final line end is added. With
    // wrapping at width 10, the text breaks at the last blank that fits and ends with CR LF.
    EXPECT_EQ(ReplyBodyText("one\ntwo\r\nthree", false, 72), "one\r\ntwo\r\nthree");
    EXPECT_EQ(ReplyBodyText("aaaa bbbb cccc", true, 10), "aaaa bbbb\r\ncccc\r\n");
    EXPECT_EQ(ReplyBodyText("", true, 72), "");

    // CR and LF are removed, not replaced by blanks. The blank after "\r\n" survives, but
    // "two\rthree" runs together.
    EXPECT_EQ(SingleLineText("Re: one\r\n two\rthree\nfour"), "Re: one twothreefour");
    CMessageHeader h;
    h.to = "a@x.test\r\nBcc: victim@x.test";
    h.subject = "s\r\n";
    h.newsgroups = "quill.post\nControl: cancel";
    // Each of To, Subject and Newsgroups loses its line ends, so no text can start a header field
    // of its own. The injected text stays inside the value.
    MakeHeaderSingleLine(h);
    EXPECT_EQ(h.to, "a@x.testBcc: victim@x.test");
    EXPECT_EQ(h.subject, "s");
    EXPECT_EQ(h.newsgroups, "quill.postControl: cancel");
}

} // namespace
