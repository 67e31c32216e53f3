// CSMTPClient against a real SMTP server (aiosmtpd) and against a scripted fake for the replies a
// real server will not give on demand; the text helpers it shares with the news poster.
#include "search/mail/MailText.h"
#include "search/mail/MessageHeader.h"
#include "search/mail/SMTPClient.h"
#include "tests/search/FakeLineServer.h"
#include "tests/search/MailDecode.h"
#include "tests/search/SmtpSink.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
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
    const std::string words = qs_test::WordsText("Re: words", 5000);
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

TEST(MailText, AMessageGoesQuotedPrintableOnlyWithALineOverTheLimit)
{
    std::vector<std::string> unreadable;
    auto write = [&unreadable](const std::string& body, const std::vector<std::string>& files = {}) {
        std::string wire;
        qs::CHeaderBlock head;
        head.Add("Subject", "s");
        unreadable = qs::WriteMessage(
            [&wire](std::string_view p) {
                wire += p;
                return true;
            },
            head, body, files);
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
         {"> 220-fake.test ESMTP", "> 220 ready", "< HELO example.test", "> 250-fake.test", "> 250 SIZE 1000",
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
        {"HELO refused",
         {"> 220 hi", "< HELO example.test", "> 501 bad name"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 501 bad name; HELO failed."},
        {"closed after HELO",
         {"> 220 hi", "< HELO example.test", "close"},
         4,
         "SMTP Connect: 220 hi; SMTP server ready; HELO terminated."},
        {"a reply cut short",
         {"> 220 hi", "< HELO example.test", "> 250-first", "close"},
         4,
         "SMTP Connect: 220 hi; SMTP server ready; 250-first; Reply cut short: connection closed by the "
         "server; "
         "HELO terminated."},
        // Each reply is the answer to the command it follows: nothing may wait before the next one.
        {"a reply before HELO",
         {"flood 1 220 hi\\r\\n250 stray"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; Unexpected reply before HELO; HELO failed."},
        {"a continuation line with another code",
         {"> 220 hi", "< HELO example.test", "> 250-fake.test", "> 554 go away"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 250-fake.test; 554 go away; Reply lines with different "
         "codes; "
         "HELO failed."},
        {"a line that is no reply",
         {"> 220 hi", "< HELO example.test", "> 2500 ok"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 2500 ok; Malformed reply; HELO failed."},
        {"HELO answered with the code of DATA",
         {"> 220 hi", "< HELO example.test", "> 354 go on"},
         3,
         "SMTP Connect: 220 hi; SMTP server ready; 354 go on; Unexpected reply code; HELO failed."},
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
    const Steps hello = {"> 220 hi", "< HELO example.test", "> 250 ok", "< MAIL FROM:<quill@example.test>"};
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
        {"a HELO reply without end",
         {"> 220 hi", "< HELO example.test", "flood 3000000 250-more"},
         3,
         "(268 more lines); Reply over 300 lines; HELO failed."},
        {"one line over 64 KiB",
         {"> 220 hi", "< HELO example.test", "flood 1 250 " + longLine},
         3,
         "Reply over 65536 bytes; HELO failed."},
        {"short lines over 64 KiB",
         {"> 220 hi", "< HELO example.test", "flood 1000 250-" + line400},
         3,
         "Reply over 65536 bytes; HELO failed."},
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
    for (int i = 0; i < 12; ++i)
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
    EXPECT_LT(ms, 5000); // the whole greeting takes the server 6 s
    EXPECT_TRUE(client.StatusLog().ends_with("; Reply cut short: no reply within 2 s; Connect terminated"))
        << client.StatusLog();
    EXPECT_EQ(fake.Finish(), "");
}

// A header that no fold can bring within 998 octets (a word longer than that) is refused before
// MAIL FROM, with the reason in the log; nothing of the mail reaches the server.
TEST(SmtpFake, AWordTooLongForAHeaderLineIsRefusedBeforeSending)
{
    FakeLineServer fake;
    ASSERT_TRUE(fake.Start({"> 220 hi", "< HELO example.test", "> 250 ok", "< QUIT"}));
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
