// CSMTPClient against a real SMTP server (aiosmtpd) and against a scripted fake for the replies a
// real server will not give on demand; the text helpers it shares with the news poster.
#include "search/mail/MailText.h"
#include "search/mail/MessageHeader.h"
#include "search/mail/SMTPClient.h"
#include "tests/search/FakeLineServer.h"
#include "tests/search/MailDecode.h"
#include "tests/search/SmtpSink.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUtf8StringView>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using Steps = std::vector<std::string>;

void UsePort(int port)
{
    qputenv("QUILLSWEEP_SMTP_PORT", QByteArray::number(port));
}

std::string WriteFile(const QTemporaryDir& dir, const char* name, const std::string& bytes)
{
    std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The header block and the body of received data.
std::pair<std::string, std::string> SplitData(const std::string& data)
{
    std::size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos)
        return {data, ""};
    return {data.substr(0, end + 2), data.substr(end + 4)};
}

bool HasLine(const std::string& head, const std::string& line)
{
    return ("\r\n" + head).find("\r\n" + line + "\r\n") != std::string::npos;
}

// The data block a fake server received, as a server reads it: the lines after the DATA command up
// to the end line, dot-unstuffed, each ended by CR LF.
std::string SentData(const std::vector<std::string>& seen)
{
    auto line = std::find(seen.begin(), seen.end(), "DATA");
    std::string data;
    if (line == seen.end())
        return data;
    for (++line; line != seen.end() && *line != "."; ++line)
        data += (line->starts_with(".") ? line->substr(1) : *line) + "\r\n";
    return data;
}

CMessageHeader Header(const std::string& subject, const std::string& to)
{
    CMessageHeader h;
    h.fromAddress = "quill@example.test";
    h.fromName = "Quill Tester";
    h.subject = subject;
    h.to = to;
    return h;
}

} // namespace

TEST(MailText, RecipientLists)
{
    struct Case
    {
        std::string list;
        std::vector<std::string> addresses;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" , ;", {}},
        {"a@x.test", {"a@x.test"}},
        {"a@x.test, b@y.test", {"a@x.test", "b@y.test"}},
        {"a@x.test;", {"a@x.test"}},
        {"a@x.test;;b@y.test", {"a@x.test", "b@y.test"}},
        {"Bob Example <bob@x.test>", {"bob@x.test"}},
        {"\"Doe, Jane\" <jane@x.test>; c@y.test", {"jane@x.test", "c@y.test"}},
        {"<odd,one@x.test>", {"odd,one@x.test"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& e : qs::SplitRecipientList(c.list)) {
            EXPECT_TRUE(e.valid) << c.list;
            got.push_back(e.address);
        }
        EXPECT_EQ(got, c.addresses) << c.list;
    }
    for (const char* bad : {"two words@x.test", "<>", "a@x.test>\r\nRCPT TO:<b@y.test"}) {
        auto entries = qs::SplitRecipientList(bad);
        ASSERT_FALSE(entries.empty()) << bad;
        EXPECT_FALSE(entries.front().valid) << bad;
    }
}

TEST(MailText, MailboxAndHeaderValues)
{
    EXPECT_EQ(qs::FormatMailbox("", "a@x.test"), "<a@x.test>");
    EXPECT_EQ(qs::FormatMailbox("Quill Tester", "a@x.test"), "Quill Tester <a@x.test>");
    EXPECT_EQ(qs::FormatMailbox("Doe, Jane", "a@x.test"), "\"Doe, Jane\" <a@x.test>");
    EXPECT_EQ(qs::FormatMailbox("J. \"Q\" Public", "a@x.test"), "\"J. \\\"Q\\\" Public\" <a@x.test>");
    EXPECT_EQ(qs::FormatMailbox("Evil\r\nBcc: x@y", "a@x.test\r\n"), "\"Evil  Bcc: x@y\" <a@x.test  >");
    EXPECT_EQ(qs::HeaderValue(std::string("a\rb\nc\0d", 7)), "a b c d");
}

TEST(MailText, DataWriterStuffsAndEndsLines)
{
    struct Case
    {
        std::vector<std::string> pieces; // added one after another
        std::string wire;
    };
    const std::vector<Case> cases = {
        {{".lead"}, "..lead"},          {{"a\r\n.\r\nb"}, "a\r\n..\r\nb"},
        {{"in.side .x"}, "in.side .x"}, {{"bare\nlf\n."}, "bare\r\nlf\r\n.."},
        {{"bare\rcr"}, "bare\r\ncr"},   {{"split\r", "\n.dot"}, "split\r\n..dot"},
        {{"end\r"}, "end\r\n"},         {{"body", "\r\n--\r\n", ".sig"}, "body\r\n--\r\n..sig"},
    };
    for (const auto& c : cases) {
        std::string wire;
        qs::CDataWriter w([&wire](std::string_view p) {
            wire += p;
            return true;
        });
        for (const auto& p : c.pieces)
            w.Add(p);
        w.Flush();
        EXPECT_EQ(wire, c.wire) << c.pieces.front();
    }
    // Sends go out in pieces of at most 512 bytes, also when every line starts with a dot.
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += ".x\n";
    std::vector<std::size_t> sizes;
    std::string wire;
    qs::CDataWriter w([&](std::string_view p) {
        sizes.push_back(p.size());
        wire += p;
        return true;
    });
    w.Add(body);
    w.Flush();
    EXPECT_GT(sizes.size(), 1u);
    for (auto s : sizes)
        EXPECT_LE(s, 512u);
    EXPECT_EQ(wire.size(), 200u * 5);
}

TEST(MailText, HeaderFieldsFoldAtBlanks)
{
    const std::string a60(60, 'a'), w200(200, 'w');
    struct Case
    {
        std::string value;
        std::string text; // the folded field
    };
    const std::vector<Case> cases = {
        {"short one", "Subject: short one\r\n"},
        {"a\r\nb", "Subject: a  b\r\n"},
        // 79 octets: the last blank within 78 takes the fold.
        {a60 + " bbbbbbbbb", "Subject: " + a60 + "\r\n bbbbbbbbb\r\n"},
        // A word longer than 78 gets a line of its own, as short as its blanks allow.
        {"x " + w200 + " y", "Subject: x\r\n " + w200 + "\r\n y\r\n"},
        // Never before the blank after the colon, nor into a line of blanks only.
        {std::string(75, 'a') + "    ", "Subject: " + std::string(75, 'a') + "    \r\n"},
        {"  " + a60 + "  " + a60, "Subject:   " + a60 + "\r\n  " + a60 + "\r\n"},
    };
    for (const auto& c : cases) {
        qs::CHeaderBlock head;
        head.Add("Subject", c.value);
        EXPECT_EQ(head.Text(), c.text) << c.value;
        EXPECT_EQ(head.TooLong(), "") << c.value;
    }

    // Many words: every line within 78 octets, and unfolding gives the field back.
    std::string words = qs_test::WordsText("Re: words", 5000);
    for (std::size_t at; (at = words.find("caf\xc3\xa9")) != std::string::npos;)
        words.replace(at, 5, "cafe"); // words beyond ASCII are encoded: see below
    qs::CHeaderBlock head;
    head.Add("Subject", words);
    head.Add("X-Mailer", "Quillsweep");
    EXPECT_LE(qs_test::LongestLine(head.Text()), 78u);
    EXPECT_EQ(qs_test::UnfoldHeaders(qs_test::SplitLines(head.Text())),
              (std::vector<std::string>{"Subject: " + words, "X-Mailer: Quillsweep"}));
    EXPECT_TRUE(head.Text().ends_with("\r\n"));

    // The limit: 998 octets on a line, after the last fold a blank allows.
    struct Limit
    {
        std::string value;
        bool fits;
    };
    const std::vector<Limit> limits = {
        {std::string(989, 'w'), true},
        {std::string(990, 'w'), false},
        {"Re: " + std::string(997, 'w'), true},
        {"Re: " + std::string(998, 'w'), false},
        {std::string(1200, 'w') + " end", false},
    };
    for (const auto& l : limits) {
        qs::CHeaderBlock block;
        block.Add("Subject", l.value);
        block.Add("Organization", "short");
        EXPECT_EQ(block.TooLong(),
                  l.fits ? "" : "Subject has a word too long for a header line (over 998 bytes)")
            << l.value.size();
    }
}

// Header words beyond ASCII go as RFC 2047 encoded words, "Q" or "B" whichever is shorter: in
// unstructured fields each run of such words, in address fields the display name alone (unquoted),
// never in Newsgroups or References; ASCII words and entries stay as they are.
TEST(MailText, HeaderWordsBeyondAsciiGoAsEncodedWords)
{
    struct Case
    {
        std::string name;
        std::string value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Subject", "Re: Grüße aus Köln",
         "Subject: Re: =?UTF-8?B?R3LDvMOfZQ==?= aus =?UTF-8?B?S8O2bG4=?=\r\n"},
        {"Subject", "Die Überraschungsparty war", "Subject: Die =?UTF-8?Q?=C3=9Cberraschungsparty?= war\r\n"},
        {"Subject", "Grüße  Köln ", "Subject: =?UTF-8?B?R3LDvMOfZSAgS8O2bG4=?= \r\n"},
        {"Organization", "Müller & Söhne",
         "Organization: =?UTF-8?Q?M=C3=BCller?= & =?UTF-8?B?U8O2aG5l?=\r\n"},
        {"From", qs::FormatMailbox("Jürgen Müller", "j@x.test"),
         "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j@x.test>\r\n"},
        {"From", qs::FormatMailbox("Müller, Jürgen", "j@x.test"),
         "From: =?UTF-8?B?TcO8bGxlciwgSsO8cmdlbg==?= <j@x.test>\r\n"},
        {"To", "Jörg <a@x.test>, b@y.test; \"Doe, Jane\" <d@x.test>",
         "To: =?UTF-8?B?SsO2cmc=?= <a@x.test>, b@y.test; \"Doe, Jane\" <d@x.test>\r\n"},
        // An address is never encoded, nor are newsgroup names and message-ids.
        {"cc", "jörg@x.test", "cc: jörg@x.test\r\n"},
        {"Newsgroups", "de.talk.grüße", "Newsgroups: de.talk.grüße\r\n"},
        {"References", "<grüße@x.test>", "References: <grüße@x.test>\r\n"},
    };
    for (const auto& c : cases) {
        qs::CHeaderBlock head;
        head.Add(c.name, c.value);
        EXPECT_EQ(head.Text(), c.text) << c.value;
        EXPECT_TRUE(head.NonAscii()) << c.value;
    }

    // Long values: every line with an encoded word within 76 octets, the first one too; every
    // encoded word within 75 characters and holding whole UTF-8 sequences; a reader gets each value
    // back. An ASCII word longer than a line keeps a line of its own.
    const std::string cyrillic = "Привет из Москвы, дорогие друзья и коллеги";
    const std::string mixed =
        "Wörter 🦆 und 語 " + std::string(100, 'x') + " ü" + std::string(70, 'y') + "é";
    const std::string subject = cyrillic + " / " + mixed + " / " + cyrillic;
    const std::string name =
        "Ähnlich " + cyrillic + " 🦆🦆🦆🦆🦆🦆🦆🦆🦆🦆🦆🦆🦆🦆🦆🦆";
    qs::CHeaderBlock head;
    head.Add("From", qs::FormatMailbox(name, "j@x.test"));
    head.Add("Subject", subject);
    head.Add("Organization", cyrillic + cyrillic);
    EXPECT_EQ(head.TooLong(), "");
    const QRegularExpression encodedWord(QStringLiteral(R"(=\?UTF-8\?([QB])\?([^?]*)\?=)"));
    int words = 0;
    for (const auto& line : qs_test::SplitLines(head.Text())) {
        EXPECT_LE(line.size(), line.find("=?") == std::string::npos ? 101u : 76u) << line;
        for (auto m = encodedWord.globalMatch(QString::fromStdString(line)); m.hasNext(); ++words) {
            const auto word = m.next();
            EXPECT_LE(word.capturedLength(), 75) << line;
            const QByteArray text = word.captured(2).toLatin1();
            const QByteArray octets =
                word.captured(1) == QLatin1String("B")
                    ? QByteArray::fromBase64(text)
                    : QByteArray::fromPercentEncoding(QByteArray(text).replace('_', ' '), '=');
            EXPECT_TRUE(QUtf8StringView(octets).isValidUtf8()) << line;
        }
    }
    EXPECT_GT(words, 10);
    const auto read = qs_test::DecodeWithPython(head.Text() + "\r\nbody\r\n");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.subject, subject);
    EXPECT_EQ(read.fromName, name);
}

TEST(MailText, AMessageIsDeclaredAndEncodedOnlyWhenItsTextNeedsIt)
{
    std::vector<std::string> unreadable;
    auto write = [&unreadable](const std::string& body, const std::vector<std::string>& files = {},
                               bool eightBitTaken = true, const std::string& subject = "s") {
        std::string wire;
        qs::CHeaderBlock head;
        head.Add("Subject", subject);
        unreadable = qs::WriteMessage(
            [&wire](std::string_view p) {
                wire += p;
                return true;
            },
            head, body, files, qs::ChooseTransferEncoding(body, files, eightBitTaken));
        return wire;
    };
    // Up to 998 octets a line the text goes as it always did.
    EXPECT_EQ(write("a\r\n.b"), "Subject: s\r\n\r\na\r\n..b\r\n.\r\n");
    const std::string longest(998, 'x');
    EXPECT_EQ(write(longest + "\n"), "Subject: s\r\n\r\n" + longest + "\r\n\r\n.\r\n");

    // One octet more: encoded lines of at most 76 octets, '=' and other octets escaped, a blank at a
    // line end escaped, dots still doubled, and a soft line break before the end line.
    std::string expected = "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (int i = 0; i < 13; ++i)
        expected += std::string(75, 'x') + "=\r\n";
    expected += std::string(24, 'x') + "\r\n..dot=20\r\n=3D caf=C3=A9 x=09=\r\n.\r\n";
    EXPECT_EQ(write(std::string(999, 'x') + "\r\n.dot \r\n= caf\xc3\xa9 x\t"), expected);

    // A dot that an encoded line break brings to a line start is doubled too; the missing file is
    // named and the text around it still goes.
    const std::string wire = write(std::string(75, 'x') + "." + std::string(1000, 'y'), {"/nonexistent/sig"});
    EXPECT_NE(wire.find(std::string(75, 'x') + "=\r\n..y"), std::string::npos);
    EXPECT_NE(wire.find("\r\n--\r\n\r\n=\r\n.\r\n"), std::string::npos) << wire.substr(wire.size() - 40);
    EXPECT_EQ(unreadable, std::vector<std::string>{"/nonexistent/sig"});

    // Text beyond ASCII, in the body or in a file sent after it, goes declared: 8bit where the peer
    // takes it, else quoted-printable; a Subject beyond ASCII over ASCII text declares 7bit.
    QTemporaryDir dir;
    const std::string signature = WriteFile(dir, "sig", "Jürgen");
    const std::string mime = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                             "Content-Transfer-Encoding: ";
    struct Form
    {
        std::string subject;
        std::string body;
        std::vector<std::string> files;
        bool eightBitTaken;
        std::string wire;
    };
    const std::vector<Form> forms = {
        {"s", "Grüße", {}, true, "Subject: s\r\n" + mime + "8bit\r\n\r\nGrüße\r\n.\r\n"},
        {"s",
         "Grüße",
         {},
         false,
         "Subject: s\r\n" + mime + "quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe=\r\n.\r\n"},
        {"s", "a", {signature}, true, "Subject: s\r\n" + mime + "8bit\r\n\r\na\r\n--\r\nJürgen\r\n\r\n.\r\n"},
        {"Grüße", "a", {}, false, "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n" + mime + "7bit\r\n\r\na\r\n.\r\n"},
        {"s", "a", {}, false, "Subject: s\r\n\r\na\r\n.\r\n"},
    };
    for (const auto& f : forms)
        EXPECT_EQ(write(f.body, f.files, f.eightBitTaken, f.subject), f.wire) << f.subject << " " << f.body;
}

class SmtpSink : public ::testing::Test
{
protected:
    void SetUp() override { UsePort(qs_test::kSmtpSinkPort); }
};

TEST_F(SmtpSink, ReportArrivesWithHeadersAndStuffedBody)
{
    const std::string token = qs_test::UniqueToken("report");
    CMessageHeader h = Header(token + "\r\nX-Injected: yes", "alice@example.test");
    h.organization = "Quill Labs";
    std::string body = ".starts with a dot\n.\nmid.dot line\r\n";
    for (int i = 0; i < 20; ++i)
        body += "line " + std::to_string(i) + " of a body longer than one send buffer\r\n";
    body += "no final line end";

    CSMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0) << client.StatusLog();
    EXPECT_EQ(client.SendMail(&h, body, "", ""), 0) << client.StatusLog();
    client.Quit();
    EXPECT_TRUE(client.RefusedRecipients().empty());
    EXPECT_EQ(client.StatusLog().rfind("SMTP Connect: 220 ", 0), 0u) << client.StatusLog();
    EXPECT_NE(client.StatusLog().find("SMTP server ready; "), std::string::npos);

    auto m = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.helo, "example.test");
    EXPECT_EQ(m.mailFrom, "quill@example.test");
    EXPECT_EQ(m.recipients, std::vector<std::string>{"alice@example.test"});
    auto [head, received] = SplitData(m.data);
    EXPECT_EQ(head.rfind("From: Quill Tester <quill@example.test>\r\nTo: alice@example.test\r\nSubject: " +
                             token + "  X-Injected: yes\r\nDate: ",
                         0),
              0u)
        << head;
    EXPECT_TRUE(HasLine(head, "Organization: Quill Labs")) << head;
    EXPECT_TRUE(HasLine(head, "X-Mailer: Quillsweep 1.4.5")) << head;
    EXPECT_EQ(head.find("Reply-To"), std::string::npos);
    EXPECT_EQ(("\r\n" + head).find("\r\nX-Injected"), std::string::npos);
    EXPECT_EQ(head.find("MIME-Version"), std::string::npos) << "an ordinary mail goes as it is";
    std::string expected = ".starts with a dot\r\n.\r\nmid.dot line\r\n";
    for (int i = 0; i < 20; ++i)
        expected += "line " + std::to_string(i) + " of a body longer than one send buffer\r\n";
    expected += "no final line end\r\n";
    EXPECT_EQ(received, expected);
}

TEST_F(SmtpSink, ReplyWithAttachmentSignatureCopiesAndBlindCopies)
{
    QTemporaryDir dir;
    const std::string attachment = WriteFile(dir, "diag.txt", "line one\n.\nlast");
    const std::string signature = WriteFile(dir, "sig.txt", "-- \r\nJane\r\n.hidden\r\n");
    const std::string token = qs_test::UniqueToken("reply");
    CMessageHeader h = Header("Re: " + token, " Bob Example <bob@example.test>, carol@example.test;");
    h.fromName = "Doe, Jane";
    h.cc = "dave@example.test";
    h.bcc = "eve@example.test";
    h.replyTo = "replies@example.test";

    CSMTPClient client;
    ASSERT_EQ(client.Connect("someone@127.0.0.1", "example.test"), 0) << client.StatusLog();
    EXPECT_EQ(client.SendMail(&h, "Thanks.\r\n", signature, attachment), 0) << client.StatusLog();
    client.Quit();

    auto m = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.recipients, (std::vector<std::string>{"bob@example.test", "carol@example.test",
                                                      "dave@example.test", "eve@example.test"}));
    auto [head, received] = SplitData(m.data);
    EXPECT_TRUE(HasLine(head, "From: \"Doe, Jane\" <quill@example.test>")) << head;
    EXPECT_TRUE(HasLine(head, "To: " + h.to)) << head;
    EXPECT_TRUE(HasLine(head, "cc: dave@example.test")) << head;
    EXPECT_TRUE(HasLine(head, "Reply-To: replies@example.test")) << head;
    EXPECT_EQ(m.data.find("eve@"), std::string::npos) << "a blind copy shows in the text";
    EXPECT_EQ(received,
              "Thanks.\r\n\r\n--\r\nline one\r\n.\r\nlast\r\n\r\n--\r\n-- \r\nJane\r\n.hidden\r\n\r\n\r\n");
}

// A reply whose Subject is 100 KB long and whose body quotes a line of 5,000 octets: the server
// takes it, the Subject's lines keep to 78 octets, and a reader gets Subject and body back
// exactly. A long line in an attachment sends the whole text so, the attachment in its place.
TEST_F(SmtpSink, OverlongSubjectAndBodyLinesArriveWhole)
{
    const std::string token = qs_test::UniqueToken("long");
    const std::string subject = "Re: " + qs_test::WordsText(token, 100000);
    const std::string body = qs_test::LongLinesBody();
    CMessageHeader h = Header(subject, "alice@example.test");
    CSMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0) << client.StatusLog();
    EXPECT_EQ(client.SendMail(&h, body, "", ""), 0) << client.StatusLog();
    client.Quit();
    auto m = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(m.found);
    ASSERT_NO_FATAL_FAILURE(qs_test::ExpectReadsBackWhole(m.data, subject, body));

    QTemporaryDir dir;
    const std::string setting = "Setting: " + std::string(3000, 'k');
    const std::string attachment = WriteFile(dir, "diag.txt", setting + "\n.last");
    const std::string token2 = qs_test::UniqueToken("long-attachment");
    h = Header(token2, "alice@example.test");
    ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0) << client.StatusLog();
    EXPECT_EQ(client.SendMail(&h, "See the diagnostics.\r\n", "", attachment), 0) << client.StatusLog();
    client.Quit();
    m = qs_test::FindSinkMessage(token2);
    ASSERT_TRUE(m.found);
    EXPECT_LE(qs_test::LongestLine(m.data), 998u);
    const auto read = qs_test::DecodeWithPython(m.data);
    EXPECT_EQ(read.transferEncoding, "quoted-printable");
    EXPECT_EQ(read.body, "See the diagnostics.\r\n\r\n--\r\n" + setting + "\r\n.last\r\n");
}

// A reply in German through a server that announces 8BITMIME (aiosmtpd does): 8bit text declared
// UTF-8, the display names in From and To as encoded words beside their addresses, an all-ASCII
// entry of the list as typed.
TEST_F(SmtpSink, TextBeyondAsciiArrivesDeclared)
{
    const std::string token = qs_test::UniqueToken("umlaut");
    const std::string subject = "Re: Grüße aus Köln " + token;
    const std::string body = "Schöne Grüße\r\naus Köln";
    CMessageHeader h =
        Header(subject, "Jörg Ähnlich <alice@example.test>, \"Doe, Jane\" <jane@example.test>");
    h.fromName = "Jürgen Müller";
    CSMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0) << client.StatusLog();
    EXPECT_EQ(client.SendMail(&h, body, "", ""), 0) << client.StatusLog();
    client.Quit();

    auto m = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.recipients, (std::vector<std::string>{"alice@example.test", "jane@example.test"}));
    // The body's last line end is the one before the end line.
    qs_test::ExpectReadsBackDeclared(m.data, subject, "Jürgen Müller", body + "\r\n", "8bit");
    EXPECT_EQ(qs_test::DecodeWithPython(m.data).to,
              "Jörg Ähnlich <alice@example.test>, Doe, Jane <jane@example.test>");
    const auto lines = qs_test::UnfoldHeaders(qs_test::SplitLines(m.data));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("To: ") && l.ends_with(", \"Doe, Jane\" <jane@example.test>");
    })) << m.data;
}

TEST_F(SmtpSink, RefusedRecipientIsNamedAndOthersStillReceive)
{
    const std::string token = qs_test::UniqueToken("refused");
    CMessageHeader h = Header(token, "ok@example.test, no@refused.test, not an address");
    CSMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0) << client.StatusLog();
    EXPECT_EQ(client.SendMail(&h, "hello", "", ""), 0) << client.StatusLog();
    client.Quit();
    EXPECT_EQ(client.RefusedRecipients(), (std::vector<std::string>{"no@refused.test", "not an address"}));
    EXPECT_EQ(client.AcceptedRecipients(), 1);
    // The fixed text; the dispatcher names the refused addresses (RefusedRecipients).
    EXPECT_NE(client.StatusLog().find("RCPT TO failed; "), std::string::npos) << client.StatusLog();
    auto m = qs_test::FindSinkMessage(token);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.recipients, std::vector<std::string>{"ok@example.test"});
}

TEST(SmtpFake, ConnectRoads)
{
    struct Case
    {
        const char* name;
        Steps steps;
        int result;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"multi-line replies",
         {"> 220-fake.test ESMTP", "> 220 ready", "< EHLO example.test", "> 250-fake.test", "> 250 SIZE 1000",
          "< QUIT"},
         0,
         "SMTP Connect: 220-fake.test ESMTP; 220 ready; SMTP server ready; 250-fake.test; 250 SIZE 1000; "},
        {"greeting not 220",
         {"> 554 no service here"},
         3,
         "SMTP Connect: 554 no service here; ; Connect failed"},
        {"multi-line refusal",
         {"> 421-busy", "> 421 try later"},
         3,
         "SMTP Connect: 421-busy; 421 try later; ; Connect failed"},
        {"closed before greeting", {"close"}, 4, "SMTP Connect: Connect terminated"},
        {"EHLO refused, HELO taken",
         {"> 220 hi", "< EHLO example.test", "> 500 what?", "< HELO example.test", "> 250 ok", "< QUIT"},
         0,
         "SMTP Connect: 220 hi; SMTP server ready; 500 what?; 250 ok; "},
        {"EHLO and HELO refused",
         {"> 220 hi", "< EHLO example.test", "> 501 bad name", "< HELO example.test", "> 501 bad name"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 501 bad name; 501 bad name; HELO failed."},
        {"EHLO answered otherwise: no HELO",
         {"> 220 hi", "< EHLO example.test", "> 421 closing"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 421 closing; EHLO failed."},
        {"closed after EHLO",
         {"> 220 hi", "< EHLO example.test", "close"},
         4,
         "SMTP Connect: 220 hi; SMTP server ready; EHLO terminated."},
        {"closed after HELO",
         {"> 220 hi", "< EHLO example.test", "> 502 no", "< HELO example.test", "close"},
         4,
         "SMTP Connect: 220 hi; SMTP server ready; 502 no; HELO terminated."},
        {"a reply cut short",
         {"> 220 hi", "< EHLO example.test", "> 250-first", "close"},
         4,
         "SMTP Connect: 220 hi; SMTP server ready; 250-first; "
         "Reply cut short: connection closed by the server; EHLO terminated."},
        // Each reply is the answer to the command it follows: nothing may wait before the next one.
        {"a reply before EHLO",
         {"flood 1 220 hi\\r\\n250 stray"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; Unexpected reply before EHLO; EHLO failed."},
        {"a continuation line with another code",
         {"> 220 hi", "< EHLO example.test", "> 250-fake.test", "> 554 go away"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 250-fake.test; 554 go away; "
         "Reply lines with different codes; EHLO failed."},
        {"a line that is no reply",
         {"> 220 hi", "< EHLO example.test", "> 2500 ok"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 2500 ok; Malformed reply; EHLO failed."},
        {"EHLO answered with the code of DATA",
         {"> 220 hi", "< EHLO example.test", "> 354 go on"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 354 go on; Unexpected reply code; EHLO failed."},
    };
    for (const auto& c : cases) {
        FakeLineServer fake;
        ASSERT_TRUE(fake.Start(c.steps)) << c.name;
        UsePort(fake.Port());
        CSMTPClient client;
        EXPECT_EQ(client.Connect("127.0.0.1", "example.test"), c.result) << c.name;
        EXPECT_EQ(client.StatusLog(), c.log) << c.name;
        if (c.result == 0)
            client.Quit();
        // A failed connect must close its socket, else the fake waits for the client in vain.
        EXPECT_EQ(fake.Finish(), "") << c.name;
    }
}

TEST(SmtpFake, SendRoads)
{
    const Steps hello = {"> 220 hi", "< EHLO example.test", "> 250 ok", "< MAIL FROM:<quill@example.test>"};
    struct Case
    {
        const char* name;
        Steps steps;
        int result;
        std::string logEnd;
        std::vector<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"MAIL FROM refused",
         {"> 553 sender refused", "< QUIT"},
         2,
         "553 sender refused; MAIL FROM failed.",
         {}},
        {"closed at MAIL FROM", {"close"}, 3, "MAIL FROM terminated.", {}},
        {"one recipient refused, data refused",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "> 250 ok", "< RCPT TO:<b@x.test>", "> 550 no such user",
          "< DATA", "> 354 go", "<~ From: <quill@example.test>", "< To: a@x.test; b@x.test", "<... .",
          "> 554 5.7.1 rejected", "< QUIT"},
         2,
         "554 5.7.1 rejected; DATA end failed.",
         {"b@x.test"}},
        {"DATA refused",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "> 250 ok", "< RCPT TO:<b@x.test>", "> 250 ok", "< DATA",
          "> 503 no", "< QUIT"},
         2,
         "503 no; DATA start failed.",
         {}},
        {"closed at DATA",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "> 250 ok", "< RCPT TO:<b@x.test>", "> 250 ok", "< DATA",
          "close"},
         3,
         "DATA start terminated.",
         {}},
        {"closed at RCPT: no further step",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "close"},
         3,
         "RCPT TO terminated.",
         {}},
        // RFC 5321 section 3.3: DATA only once a recipient was accepted.
        {"every recipient refused: no DATA",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "> 451 try later", "< RCPT TO:<b@x.test>", "> 550 no such user",
          "< QUIT"},
         4,
         "550 no such user; RCPT TO failed; No recipient accepted.",
         {"a@x.test", "b@x.test"}},
        {"251 accepts a recipient",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "> 251 will forward", "< RCPT TO:<b@x.test>", "> 250 ok",
          "< DATA", "> 354 go", "<... .", "> 250 sent", "< QUIT"},
         0,
         "250 sent; ",
         {}},
        // Each reply is the answer to the command it follows.
        {"MAIL FROM answered twice",
         {"flood 1 250 ok\\r\\n553 sender refused"},
         2,
         "250 ok; Unexpected reply before RCPT TO; RCPT TO failed.",
         {}},
        {"RCPT answered with the code of DATA",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "> 354 go on"},
         2,
         "354 go on; Unexpected reply code; RCPT TO failed.",
         {}},
        {"a reply before the message",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "> 250 ok", "< RCPT TO:<b@x.test>", "> 250 ok", "< DATA",
          "flood 1 354 go\\r\\n250 early"},
         2,
         "354 go; Unexpected reply before the message; DATA start failed.",
         {}},
        {"a reply after the last answer",
         {"> 250 ok", "< RCPT TO:<a@x.test>", "> 250 ok", "< RCPT TO:<b@x.test>", "> 250 ok", "< DATA",
          "> 354 go", "<... .", "flood 1 250 sent\\r\\n554 rejected after all"},
         2,
         "250 sent; Unexpected reply after the message; DATA end failed.",
         {}},
        {"a MAIL FROM reply without end",
         {"flood 3000000 250-more"},
         2,
         "(268 more lines); Reply over 300 lines; MAIL FROM failed.",
         {}},
    };
    for (const auto& c : cases) {
        Steps steps = hello;
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        FakeLineServer fake;
        ASSERT_TRUE(fake.Start(steps)) << c.name;
        UsePort(fake.Port());
        CSMTPClient client;
        ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0) << c.name;
        CMessageHeader h;
        h.fromAddress = "quill@example.test";
        h.to = "a@x.test; b@x.test";
        EXPECT_EQ(client.SendMail(&h, "text", "", ""), c.result) << c.name;
        client.Quit();
        const std::string& log = client.StatusLog();
        EXPECT_TRUE(log.size() >= c.logEnd.size() &&
                    log.compare(log.size() - c.logEnd.size(), c.logEnd.size(), c.logEnd) == 0)
            << c.name << ": " << log;
        EXPECT_EQ(client.RefusedRecipients(), c.refused) << c.name;
        EXPECT_LT(log.size(), 24u * 1024) << c.name;
        EXPECT_EQ(fake.Finish(), "") << c.name;
    }
}

// A reply is bounded in lines and bytes (far beyond the longest a real server gives, its EHLO
// list of a few dozen short lines): past a bound the step fails, the connection closes and the
// status log keeps only the first lines of the reply.
TEST(SmtpFake, RepliesAreBoundedInLinesAndBytes)
{
    const std::string longLine(70000, 'x'), line400(400, 'x');
    struct Case
    {
        const char* name;
        Steps steps;
        int result;
        std::string logEnd;
    };
    const std::vector<Case> cases = {
        {"a greeting without end",
         {"flood 3000000 220-more"},
         3,
         "(268 more lines); Reply over 300 lines; ; Connect failed"},
        {"an EHLO reply without end",
         {"> 220 hi", "< EHLO example.test", "flood 3000000 250-more"},
         3,
         "(268 more lines); Reply over 300 lines; EHLO failed."},
        {"one line over 64 KiB",
         {"> 220 hi", "< EHLO example.test", "flood 1 250 " + longLine},
         3,
         "Reply over 65536 bytes; EHLO failed."},
        {"short lines over 64 KiB",
         {"> 220 hi", "< EHLO example.test", "flood 1000 250-" + line400},
         3,
         "Reply over 65536 bytes; EHLO failed."},
    };
    for (const auto& c : cases) {
        FakeLineServer fake;
        ASSERT_TRUE(fake.Start(c.steps)) << c.name;
        UsePort(fake.Port());
        CSMTPClient client;
        EXPECT_EQ(client.Connect("127.0.0.1", "example.test"), c.result) << c.name;
        const std::string& log = client.StatusLog();
        EXPECT_TRUE(log.ends_with(c.logEnd))
            << c.name << ": " << log.substr(log.size() - std::min<size_t>(log.size(), 300));
        EXPECT_LT(log.size(), 24u * 1024) << c.name;
        EXPECT_EQ(fake.Finish(), "") << c.name;
    }
}

// The lines of one reply share the read time-out of its first: a greeting dripped line by line,
// each line within the time-out, ends when the time-out has passed, not when the server stops.
TEST(SmtpFake, AReplyDrippedPastTheReadTimeOutEndsThen)
{
    Steps steps;
    for (int i = 0; i < 24; ++i)
        steps.push_back("drip 50 220-slow");
    steps.push_back("> 220 ready");
    FakeLineServer fake;
    ASSERT_TRUE(fake.Start(steps));
    UsePort(fake.Port());
    CSMTPClient client;
    client.Socket().SetTimeouts(5000, 2000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client.Connect("127.0.0.1", "example.test"), 4);
    const qint64 ms = timer.elapsed();
    std::printf("the dripped greeting ended after %lld ms\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 8000); // the whole greeting takes the server 12 s
    EXPECT_TRUE(client.StatusLog().ends_with("; Reply cut short: no reply within 2 s; Connect terminated"))
        << client.StatusLog();
    EXPECT_EQ(fake.Finish(), "");
}

// A header that no fold can bring within 998 octets (a word longer than that) is refused before
// MAIL FROM, with the reason in the log; nothing of the mail reaches the server.
TEST(SmtpFake, AWordTooLongForAHeaderLineIsRefusedBeforeSending)
{
    FakeLineServer fake;
    ASSERT_TRUE(fake.Start({"> 220 hi", "< EHLO example.test", "> 250 ok", "< QUIT"}));
    UsePort(fake.Port());
    CSMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0);
    CMessageHeader h = Header("Re: " + std::string(998, 'w'), "a@x.test");
    EXPECT_EQ(client.SendMail(&h, "text", "", ""), 2);
    client.Quit();
    EXPECT_EQ(client.StatusLog(),
              "SMTP Connect: 220 hi; SMTP server ready; 250 ok; Subject has a word too long "
              "for a header line (over 998 bytes)");
    EXPECT_EQ(fake.Finish(), "");
}

// The transfer encoding follows what the server announces after EHLO: 8bit with BODY=8BITMIME
// when it lists 8BITMIME (RFC 6152; keywords in any case), quoted-printable when it lists nothing
// or refuses EHLO and takes HELO. Either way a reader gets the text back as typed.
TEST(SmtpFake, TextBeyondAsciiGoesAsTheServerTakesIt)
{
    struct Case
    {
        const char* name;
        Steps greeting; // after "220"
        std::string mailFrom;
        std::string transferEncoding;
    };
    const std::string from = "< MAIL FROM:<quill@example.test>";
    const std::vector<Case> cases = {
        {"8BITMIME",
         {"< EHLO example.test", "> 250-fake.test", "> 250-SIZE 1000", "> 250 8bitmime"},
         from + " BODY=8BITMIME",
         "8bit"},
        {"no extensions", {"< EHLO example.test", "> 250-fake.test", "> 250 HELP"}, from, "quoted-printable"},
        {"8BITMIME in the greeting line only",
         {"< EHLO example.test", "> 250 8BITMIME"},
         from,
         "quoted-printable"},
        {"EHLO refused",
         {"< EHLO example.test", "> 502 not here", "< HELO example.test", "> 250 ok"},
         from,
         "quoted-printable"},
    };
    const std::string subject = "Re: Grüße aus Köln";
    const std::string body = "Schöne Grüße\r\naus Köln";
    for (const auto& c : cases) {
        Steps steps = {"> 220 hi"};
        steps.insert(steps.end(), c.greeting.begin(), c.greeting.end());
        for (const std::string& step :
             {c.mailFrom, std::string("> 250 ok"), std::string("< RCPT TO:<a@x.test>"),
              std::string("> 250 ok"), std::string("< DATA"), std::string("> 354 go"), std::string("<... ."),
              std::string("> 250 ok"), std::string("< QUIT")})
            steps.push_back(step);
        FakeLineServer fake;
        ASSERT_TRUE(fake.Start(steps)) << c.name;
        UsePort(fake.Port());
        CSMTPClient client;
        ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0) << c.name << ": " << client.StatusLog();
        CMessageHeader h = Header(subject, "a@x.test");
        h.fromName = "Jürgen Müller";
        EXPECT_EQ(client.SendMail(&h, body, "", ""), 0) << c.name << ": " << client.StatusLog();
        client.Quit();
        ASSERT_EQ(fake.Finish(), "") << c.name;
        const std::string data = SentData(fake.Seen());
        SCOPED_TRACE(c.name);
        // Plain text ends with the line end before the end line; quoted-printable with a soft break.
        qs_test::ExpectReadsBackDeclared(data, subject, "Jürgen Müller",
                                         c.transferEncoding == "8bit" ? body + "\r\n" : body,
                                         c.transferEncoding);
        if (c.transferEncoding != "8bit") {
            EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](char ch) { return (ch & 0x80) == 0; }))
                << data;
        }
    }

    // An all-ASCII mail goes as it always did, without BODY=8BITMIME and without MIME fields, to a
    // server that takes 8-bit text too.
    FakeLineServer fake;
    ASSERT_TRUE(fake.Start({"> 220 hi", "< EHLO example.test", "> 250-fake.test", "> 250 8BITMIME", from,
                            "> 250 ok", "< RCPT TO:<a@x.test>", "> 250 ok", "< DATA", "> 354 go", "<... .",
                            "> 250 ok", "< QUIT"}));
    UsePort(fake.Port());
    CSMTPClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", "example.test"), 0) << client.StatusLog();
    CMessageHeader h = Header("Re: greetings from Cologne", "a@x.test");
    h.organization = "Quill Labs";
    EXPECT_EQ(client.SendMail(&h, "Kind regards\r\n.from Cologne", "", ""), 0) << client.StatusLog();
    client.Quit();
    ASSERT_EQ(fake.Finish(), "");
    std::string data = SentData(fake.Seen());
    const std::size_t date = data.find("Date: ");
    ASSERT_NE(date, std::string::npos) << data;
    data.replace(date + 6, data.find("\r\n", date) - date - 6, "(date)");
    EXPECT_EQ(data, "From: Quill Tester <quill@example.test>\r\nTo: a@x.test\r\nSubject: Re: greetings from "
                    "Cologne\r\nDate: (date)\r\nOrganization: Quill Labs\r\nX-Mailer: Quillsweep "
                    "1.4.5\r\n\r\nKind regards\r\n.from Cologne\r\n");
}
