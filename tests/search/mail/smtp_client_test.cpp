// CSMTPClient against a real SMTP server (aiosmtpd) and against a scripted fake for the replies a
// real server will not give on demand; the text helpers it shares with the news poster.
#include "search/mail/MailText.h"
#include "search/mail/MessageHeader.h"
#include "search/mail/SMTPClient.h"
#include "tests/search/FakeLineServer.h"
#include "tests/search/SmtpSink.h"

#include <QTemporaryDir>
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
        EXPECT_EQ(fake.Finish(), "") << c.name;
    }
}
