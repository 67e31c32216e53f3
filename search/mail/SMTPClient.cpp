#include "search/mail/SMTPClient.h"

#include "platform/ProgramVersion.h"
#include "search/mail/MailText.h"
#include "search/mail/MessageHeader.h"
#include "search/core/TextCodecs.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kReplyLimit = 512;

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

bool CSMTPClient::SendLine(const std::string& line)
{
    return m_socket.SendText(line + "\r\n") >= 0;
}

// RFC 5321 section 4.2.1: a multi-line reply has '-' after the code on every line but the last.
bool CSMTPClient::ReadReply(int expected)
{
    std::string line;
    if (m_socket.ReadLineStatus(line) != qs::NetStatus::Ok) {
        m_replyLine.clear();
        m_lastReplyLength = 0;
        return false;
    }
    return TakeReply(std::move(line), expected);
}

bool CSMTPClient::TakeReply(std::string line, int expected)
{
    if (line.size() > kReplyLimit)
        line.resize(kReplyLimit);
    m_replyLine = line;
    // An empty line still came: count it as one character so that it reads as a refusal.
    m_lastReplyLength = line.empty() ? 1 : static_cast<int>(line.size());
    int code = ParseReplyCode(line);
    m_statusLog += line + "; ";
    m_replyLines.assign(1, line);
    while (line.size() > 3 && line[3] == '-') {
        if (m_socket.ReadLineStatus(line) != qs::NetStatus::Ok)
            break;
        if (line.size() > kReplyLimit)
            line.resize(kReplyLimit);
        m_statusLog += line + "; ";
        m_replyLines.push_back(line);
    }
    return code == expected;
}

int CSMTPClient::StepFailed(const char* refused, const char* closed, int refusedCode, int closedCode)
{
    if (m_lastReplyLength > 0) {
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
        m_lastReplyLength = 0;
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
    SendLine("EHLO " + qs::HeaderValue(name));
    if (ReadReply(250)) {
        for (std::size_t i = 1; i < m_replyLines.size(); ++i) {
            const std::string& line = m_replyLines[i];
            std::string keyword = line.size() > 4 ? line.substr(4, line.find(' ', 4) - 4) : std::string();
            for (char& c : keyword)
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            m_eightBitMime = m_eightBitMime || keyword == "8BITMIME";
        }
        return 0;
    }
    const int code = ParseReplyCode(m_replyLine);
    if (m_lastReplyLength <= 0 || (code != 500 && code != 501 && code != 502 && code != 550))
        return StepFailed("EHLO failed.", "EHLO terminated.", 3, 4);
    SendLine("HELO " + qs::HeaderValue(name));
    if (ReadReply(250))
        return 0;
    return StepFailed("HELO failed.", "HELO terminated.", 3, 4);
}

// RFC 6152 sections 2 and 3: text with octets beyond ASCII is announced by the BODY parameter.
std::string CSMTPClient::MailFromCommand(const std::string& address, bool eightBit)
{
    return "MAIL FROM:<" + qs::HeaderValue(address) + ">" + (eightBit ? " BODY=8BITMIME" : "");
}

void CSMTPClient::SendRecipients(const std::string& list)
{
    for (const auto& entry : qs::SplitRecipientList(list)) {
        if (!entry.valid) {
            m_statusLog += "RCPT TO skipped: not an address: " + qs::HeaderValue(entry.text) + "; ";
            m_refused.push_back(qs::HeaderValue(entry.text));
            continue;
        }
        SendLine("RCPT TO:<" + entry.address + ">");
        if (ReadReply(250)) {
            ++m_accepted;
        } else {
            // RFC 5321 section 3.3: a refused recipient does not stop the mail to the others.
            // The dispatcher names the refused addresses (RefusedRecipients).
            if (m_lastReplyLength > 0)
                m_statusLog += "RCPT TO failed; ";
            m_refused.push_back(entry.address);
        }
    }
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
    SendLine(MailFromCommand(h.fromAddress, encoding == qs::TransferEncoding::EightBit));
    if (!ReadReply(250))
        return StepFailed("MAIL FROM failed.", "MAIL FROM terminated.", 2, 3);

    SendRecipients(h.to);
    if (!h.cc.empty())
        SendRecipients(h.cc);
    if (!h.bcc.empty())
        SendRecipients(h.bcc);

    SendLine("DATA");
    if (!ReadReply(354))
        return StepFailed("DATA start failed.", "DATA start terminated.", 2, 3);

    // Body, attachment and signature form one dot-stuffed stream with CR LF line ends.
    const auto unreadable =
        qs::WriteMessage([this](std::string_view piece) { return m_socket.Send(piece) >= 0; },
                         std::move(head), body, files, encoding);
    for (const std::string& file : unreadable)
        m_statusLog += "Unable to read " + file + "; ";
    if (ReadReply(250))
        return 0;
    return StepFailed("DATA end failed.", "DATA end terminated.", 2, 3);
}

int CSMTPClient::Quit()
{
    m_socket.SendText("QUIT\r\n");
    m_socket.Close();
    return 0;
}
