#include "search/mail/SMTPClient.h"

#include "platform/ProgramVersion.h"
#include "search/core/MimeText.h"
#include "search/mail/MailText.h"
#include "search/mail/MessageHeader.h"
#include "search/core/TextCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kLineLimit = 512;       // the part of a reply line that is kept
constexpr std::size_t kLoggedReplyLines = 32; // the lines of one reply that the status log shows

std::string Cut(std::string line)
{
    if (line.size() > kLineLimit)
        line.resize(kLineLimit);
    return line;
}

// RFC 5321 section 4.2: a reply line is a code of three digits, then '-' on every line of a
// reply but the last, a blank or nothing on the last. The code; -1 for a line that is no reply
// line.
int ReplyLineCode(const std::string& line)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (line.size() < 3 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]))
        return -1;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return -1;
    return CSMTPClient::ParseReplyCode(line);
}

} // namespace

CSMTPClient::~CSMTPClient()
{
    m_socket.Close();
}

int CSMTPClient::SmtpPort()
{
    return qs::PortFromEnvironment("QUILLSWEEP_SMTP_PORT", 25);
}

int CSMTPClient::ParseReplyCode(const std::string& line)
{
    char code[4] = {0, 0, 0, 0};
    std::strncpy(code, line.c_str(), 3);
    return std::atoi(code);
}

int CSMTPClient::LastReplyLength() const
{
    // An empty line still came: it counts as one character, so that it reads as a refusal.
    return m_replyState == ReplyState::None ? 0 : std::max<int>(1, static_cast<int>(m_replyLine.size()));
}

bool CSMTPClient::SendLine(const std::string& line)
{
    return m_socket.SendText(line + "\r\n") >= 0;
}

bool CSMTPClient::OutOfStep(const std::string& reason)
{
    m_statusLog += reason + "; ";
    m_replyState = ReplyState::Broken;
    m_replyCode = 0;
    m_socket.Close();
    return false;
}

bool CSMTPClient::NothingWaiting(const std::string& where)
{
    // RFC 5321 section 4.3.1 (no PIPELINING asked for): the exchange alternates, one reply to each
    // command, so whatever has arrived beyond the reply just read answers no command.
    return !m_socket.IsDataWaiting() || OutOfStep("Unexpected reply " + where);
}

bool CSMTPClient::SendCommand(const std::string& line, const char* name)
{
    m_replyState = ReplyState::None;
    return NothingWaiting(std::string("before ") + name) && SendLine(line);
}

bool CSMTPClient::ReadReply(int expected, int alsoExpected)
{
    std::string line;
    const qs::NetStatus status = m_socket.ReadLineStatus(line, false, kReplyMaxBytes);
    if (status != qs::NetStatus::Ok) {
        m_replyLine.clear();
        m_replyLines.clear();
        m_replyCode = 0;
        m_replyState = ReplyState::None;
        if (status == qs::NetStatus::TooLong)
            return OutOfStep("Reply over " + std::to_string(kReplyMaxBytes) + " bytes");
        return false;
    }
    return TakeReply(std::move(line), expected, alsoExpected);
}

bool CSMTPClient::TakeReply(std::string line, int expected, int alsoExpected)
{
    m_replyLine = Cut(line);
    m_replyLines.clear();
    m_replyCode = 0;
    std::size_t bytes = 0, unlogged = 0;
    int code = -1;
    // A reply's lines past the first few are counted in the log, not written into it.
    auto noteUnlogged = [&] {
        if (unlogged > 0)
            m_statusLog += "(" + std::to_string(unlogged) + " more lines); ";
    };
    auto fail = [&](const std::string& reason) {
        noteUnlogged();
        return OutOfStep(reason);
    };
    const std::string overBytes = "Reply over " + std::to_string(kReplyMaxBytes) + " bytes";
    for (;;) {
        bytes += line.size() + 2;
        if (m_replyLines.size() == kReplyMaxLines)
            return fail("Reply over " + std::to_string(kReplyMaxLines) + " lines");
        if (bytes > kReplyMaxBytes)
            return fail(overBytes);
        m_replyLines.push_back(Cut(line));
        if (m_replyLines.size() <= kLoggedReplyLines)
            m_statusLog += m_replyLines.back() + "; ";
        else
            ++unlogged;
        const int lineCode = ReplyLineCode(line);
        if (lineCode < 0)
            return fail("Malformed reply");
        // RFC 5321 section 4.2: every line of a multi-line reply carries the reply's code.
        if (code >= 0 && lineCode != code)
            return fail("Reply lines with different codes");
        code = lineCode;
        if (line.size() <= 3 || line[3] != '-')
            break;
        const qs::NetStatus status = m_socket.ReadNextLineOfReply(line, kReplyMaxBytes - bytes);
        if (status == qs::NetStatus::TooLong)
            return fail(overBytes);
        if (status != qs::NetStatus::Ok) {
            // A reply cut short is no answer: the step ends as if nothing had come.
            noteUnlogged();
            m_statusLog +=
                "Reply cut short: " +
                (status == qs::NetStatus::Aborted ? std::string("aborted") : m_socket.LastError()) + "; ";
            m_socket.Close();
            m_replyState = ReplyState::None;
            return false;
        }
    }
    noteUnlogged();
    m_replyState = ReplyState::Whole;
    m_replyCode = code;
    if (code == expected || (alsoExpected != 0 && code == alsoExpected))
        return true;
    // RFC 5321 section 4.2.1: a 4yz or 5yz reply refuses the command; any other code than the
    // ones this command is answered with belongs to another step.
    if (code / 100 != 4 && code / 100 != 5)
        return OutOfStep("Unexpected reply code");
    return false;
}

int CSMTPClient::StepFailed(const char* refused, const char* closed, int refusedCode, int closedCode)
{
    if (m_replyState != ReplyState::None) {
        m_statusLog += refused;
        return refusedCode;
    }
    m_statusLog += closed;
    return closedCode;
}

int CSMTPClient::Connect(const std::string& server, const std::string& heloName)
{
    m_statusLog = "SMTP Connect: ";
    m_refused.clear();
    m_accepted = 0;
    std::string greeting, failure;
    const auto greeted = m_socket.ConnectAndGreet(server, SmtpPort(), "SMTP", greeting, failure);
    if (greeted != CSocketClient::Greeting::Ok) {
        m_replyState = ReplyState::None;
        m_statusLog += failure;
        return static_cast<int>(greeted);
    }
    // RFC 5321 section 4.2: the greeting may run over several lines.
    if (!TakeReply(std::move(greeting), 220)) {
        int rc = StepFailed("; Connect failed", "Connect terminated", 3, 4);
        m_socket.Close();
        return rc;
    }
    m_statusLog += "SMTP server ready; ";
    const int rc = Hello(heloName);
    if (rc != 0)
        m_socket.Close();
    return rc;
}

// RFC 5321 section 4.1.1.1: EHLO, whose reply lists the server's extensions after its name, one
// keyword a line (any case, section 2.4). A server without extensions refuses EHLO with one of the
// replies section 4.1.4 names and stays as it was: HELO then, once.
int CSMTPClient::Hello(const std::string& name)
{
    m_eightBitMime = false;
    if (SendCommand("EHLO " + qs::HeaderValue(name), "EHLO") && ReadReply(250)) {
        for (std::size_t i = 1; i < m_replyLines.size(); ++i) {
            const std::string& line = m_replyLines[i];
            const std::string keyword = line.size() > 4 ? line.substr(4, line.find(' ', 4) - 4) : std::string();
            m_eightBitMime = m_eightBitMime || NamesEqualNoCase(keyword, "8BITMIME");
        }
        return 0;
    }
    const int code = m_replyCode;
    if (m_replyState != ReplyState::Whole || (code != 500 && code != 501 && code != 502 && code != 550))
        return StepFailed("EHLO failed.", "EHLO terminated.", 3, 4);
    if (SendCommand("HELO " + qs::HeaderValue(name), "HELO") && ReadReply(250))
        return 0;
    return StepFailed("HELO failed.", "HELO terminated.", 3, 4);
}

// RFC 6152 sections 2 and 3: text with octets beyond ASCII is announced by the BODY parameter.
std::string CSMTPClient::MailFromCommand(const std::string& address, bool eightBit)
{
    return "MAIL FROM:<" + qs::HeaderValue(address) + ">" + (eightBit ? " BODY=8BITMIME" : "");
}

bool CSMTPClient::SendRecipients(const std::string& list)
{
    for (const auto& entry : qs::SplitRecipientList(list)) {
        if (!entry.valid) {
            m_statusLog += "RCPT TO skipped: not an address: " + qs::HeaderValue(entry.text) + "; ";
            m_refused.push_back(qs::HeaderValue(entry.text));
            continue;
        }
        // RFC 5321 section 4.3.2: 250 and 251 accept a recipient.
        if (SendCommand("RCPT TO:<" + entry.address + ">", "RCPT TO") && ReadReply(250, 251)) {
            ++m_accepted;
        } else if (m_replyState == ReplyState::Whole) {
            // RFC 5321 section 3.3: a refused recipient does not stop the mail to the others.
            // The dispatcher names the refused addresses (RefusedRecipients).
            m_statusLog += "RCPT TO failed; ";
            m_refused.push_back(entry.address);
        } else {
            return false; // closed or out of step: no further step
        }
    }
    return true;
}

int CSMTPClient::SendMail(const CMessageHeader* header, const std::string& body,
                          const std::string& signatureFile, const std::string& attachmentFile)
{
    m_refused.clear();
    m_accepted = 0;
    if (header == nullptr)
        return 2;
    const CMessageHeader& h = *header;
    // RFC 5322 header block; no Bcc line, so blind copies stay blind.
    qs::CHeaderBlock head;
    head.Add("From", qs::FormatMailbox(h.fromName, h.fromAddress));
    head.Add("To", h.to);
    head.Add("Subject", h.subject);
    std::string date;
    FormatRfc822Date(date);
    head.Add("Date", date);
    if (!h.replyTo.empty())
        head.Add("Reply-To", h.replyTo);
    if (!h.organization.empty())
        head.Add("Organization", h.organization);
    if (!h.cc.empty())
        head.Add("cc", h.cc);
    head.Add("X-Mailer", std::string("Quillsweep ") + qs::kProgramVersion);
    // A header that cannot be sent is refused before the server sees anything of the mail.
    if (!head.TooLong().empty()) {
        m_statusLog += head.TooLong();
        return 2;
    }

    const std::vector<std::string> files = {attachmentFile, signatureFile};
    const auto encoding = qs::ChooseTransferEncoding(body, files, m_eightBitMime);
    const bool eightBit = encoding == qs::TransferEncoding::EightBit;
    if (!SendCommand(MailFromCommand(h.fromAddress, eightBit), "MAIL FROM") || !ReadReply(250))
        return StepFailed("MAIL FROM failed.", "MAIL FROM terminated.", 2, 3);

    for (const std::string* list : {&h.to, &h.cc, &h.bcc})
        if (!SendRecipients(*list))
            return StepFailed("RCPT TO failed.", "RCPT TO terminated.", 2, 3);
    // RFC 5321 section 3.3: the mail data is for the recipients the server accepted; with none,
    // DATA could only be refused, so the exchange ends before it.
    if (m_accepted == 0) {
        m_statusLog += "No recipient accepted.";
        return 4;
    }

    if (!SendCommand("DATA", "DATA") || !ReadReply(354) || !NothingWaiting("before the message"))
        return StepFailed("DATA start failed.", "DATA start terminated.", 2, 3);

    // Body, attachment and signature form one dot-stuffed stream with CR LF line ends.
    const auto unreadable =
        qs::WriteMessage([this](std::string_view piece) { return m_socket.Send(piece) >= 0; },
                         std::move(head), body, files, encoding);
    for (const std::string& file : unreadable)
        m_statusLog += "Unable to read " + file + "; ";
    // The last reply is trusted only when nothing came behind it.
    if (ReadReply(250) && NothingWaiting("after the message"))
        return 0;
    return StepFailed("DATA end failed.", "DATA end terminated.", 2, 3);
}

int CSMTPClient::Quit()
{
    m_socket.SendText("QUIT\r\n");
    m_socket.Close();
    return 0;
}
