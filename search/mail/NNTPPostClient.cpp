#include "search/mail/NNTPPostClient.h"
#include "platform/ProgramVersion.h"
#include "search/core/DialogRunner.h"
#include "search/core/TextCodecs.h"

#include "search/mail/MailText.h"
#include "search/mail/MessageHeader.h"
#include "search/news/NNTPClient.h"
#include "search/mail/SMTPClient.h"

#include <QString>

#include <map>
#include <mutex>

namespace {

constexpr std::size_t kLineLimit = 512;

struct Remembered
{
    std::string user;
    std::string password;
};

std::mutex g_rememberedMutex;
std::map<std::string, Remembered> g_remembered; // key: server name folded to lower case

std::string ServerKey(const std::string& server)
{
    return QString::fromUtf8(server).toCaseFolded().toStdString();
}

void Remember(const std::string& server, const std::string& user, const std::string& password)
{
    std::lock_guard lock(g_rememberedMutex);
    g_remembered[ServerKey(server)] = {user, password};
}

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// RFC 5536 section 3: the article's header block. An empty References line is left out: a header
// field without content is malformed there.
qs::CHeaderBlock ArticleHeader(const CMessageHeader& h)
{
    qs::CHeaderBlock head;
    head.Add("From", qs::FormatMailbox(h.fromName, h.fromAddress));
    head.Add("Subject", h.subject);
    head.Add("Newsgroups", h.newsgroups);
    head.Add("Date", h.date);
    if (!h.replyTo.empty())
        head.Add("Reply-To", h.replyTo);
    if (!h.organization.empty())
        head.Add("Organization", h.organization);
    if (!h.references.empty())
        head.Add("References", h.references);
    head.Add("X-Newsreader", std::string("Quillsweep ") + qs::kProgramVersion);
    if (h.xNoArchive)
        head.Add("X-No-Archive", "Yes");
    return head;
}

} // namespace

CNNTPPostClient::~CNNTPPostClient()
{
    m_socket.Close();
}

bool CNNTPPostClient::RememberedCredentials(const std::string& server, std::string& user,
                                            std::string& password)
{
    std::lock_guard lock(g_rememberedMutex);
    auto it = g_remembered.find(ServerKey(server));
    if (it == g_remembered.end())
        return false;
    user = it->second.user;
    password = it->second.password;
    return true;
}

void CNNTPPostClient::ForgetRememberedCredentials()
{
    std::lock_guard lock(g_rememberedMutex);
    g_remembered.clear();
}

bool CNNTPPostClient::SendLine(const std::string& line)
{
    return m_socket.SendText(line + "\r\n") >= 0;
}

int CNNTPPostClient::Connect(const std::string& server)
{
    m_status.clear();
    m_server = server;
    // MODE READER: a mode-switching server (INN) takes POST only from a reader. A 480 answer
    // (credentials first) is left to the POST exchange, which provides them.
    return OpenNntpSession(
        m_socket, server,
        [this](std::string& reply) {
            SendLine("MODE READER");
            return m_socket.ReadLineStatus(reply) == qs::NetStatus::Ok ? CSMTPClient::ParseReplyCode(reply)
                                                                       : -1;
        },
        m_status);
}

bool CNNTPPostClient::AskCredentials()
{
    NewsLoginRequest login;
    login.server = m_server;
    login.user = m_user;
    login.password = m_password;
    if (RunDialog(login) != DialogResult::Ok) {
        m_loginCancelled = true;
        return false;
    }
    m_user = login.user;
    m_password = login.password;
    Remember(m_server, login.user, login.password);
    return true;
}

int CNNTPPostClient::Post(CMessageHeader* header, const std::string& body, const std::string& signatureFile,
                          const std::string& attachmentFile)
{
    m_loginCancelled = false;
    if (header == nullptr)
        return 2;
    // A header that cannot be sent is refused before the server sees anything of the article.
    if (const std::string tooLong = ArticleHeader(*header).TooLong(); !tooLong.empty()) {
        m_status += "; " + tooLong;
        return 2;
    }
    if (m_user.empty())
        RememberedCredentials(m_server, m_user, m_password);

    // The command the next reply answers. Each reply is taken only as an answer to it, and one
    // login round at most: a server that keeps asking, or keeps saying 281, would otherwise have
    // the client send commands without end.
    enum class Sent
    {
        Post,
        User,
        Pass
    } sent = Sent::Post;
    bool authenticated = false;
    auto startAuth = [&]() -> int {
        if (m_user.empty() || HasLineBreak(m_user) || HasLineBreak(m_password)) {
            m_status += "; Authentication rejected: invalid user name or password";
            return 4;
        }
        authenticated = true;
        sent = Sent::User;
        SendLine("AUTHINFO USER " + m_user);
        return 0;
    };
    auto unknown = [this](const std::string& line) {
        m_status += "; Unknown server response: " + line;
        return 2;
    };

    SendLine("POST");
    for (;;) {
        std::string line;
        if (m_socket.ReadLineStatus(line) != qs::NetStatus::Ok) {
            m_status += "; POST terminated";
            return 3;
        }
        if (line.size() > kLineLimit)
            line.resize(kLineLimit);
        const int code = CSMTPClient::ParseReplyCode(line);
        if (code == 340) {
            if (sent != Sent::Post)
                return unknown(line);
            break;
        }
        switch (code) {
        case 480: // RFC 4643 section 2.3.2: authentication required
            if (authenticated) {
                m_status += "; Authentication rejected: " + line;
                return 4;
            }
            if (m_user.empty() && !AskCredentials())
                return 3;
            if (int rc = startAuth())
                return rc;
            break;
        case 381:
            if (sent != Sent::User)
                return unknown(line);
            sent = Sent::Pass;
            SendLine("AUTHINFO PASS " + m_password);
            break;
        case 281:
            // RFC 4643 section 2.3.2: the login succeeded (after USER when the server needs no
            // password); POST goes once more. A 281 to anything else is no answer at all.
            if (sent == Sent::Post)
                return unknown(line);
            sent = Sent::Post;
            SendLine("POST");
            break;
        case 502:
            m_status += "; No permission: " + line;
            if (authenticated)
                return 4;
            // The stored credentials may be the wrong ones: ask even when a user name is known,
            // then authenticate with the answer before posting again.
            if (!AskCredentials())
                return 3;
            if (int rc = startAuth())
                return rc;
            break;
        case 440:
            m_status += "; Posting not allowed: " + line;
            return 4;
        case 441:
            m_status += "; Posting failed: " + line;
            return 2;
        case 481:
        case 482:
            m_status += "; Authentication rejected: " + line;
            return 4;
        default:
            return unknown(line);
        }
    }

    // The Date is the moment the article goes.
    FormatRfc822Date(header->date);
    // News takes 8-bit text: a data block may hold any octet but NUL and lone CR or LF (RFC 3977
    // section 3.1.1).
    const std::vector<std::string> files = {attachmentFile, signatureFile};
    qs::WriteMessage([this](std::string_view piece) { return m_socket.Send(piece) >= 0; },
                     ArticleHeader(*header), body, files, qs::ChooseTransferEncoding(body, files, true));

    std::string line;
    if (m_socket.ReadLineStatus(line) != qs::NetStatus::Ok) {
        m_status += "; POST terminated (2)";
        return 3;
    }
    if (line.size() > kLineLimit)
        line.resize(kLineLimit);
    switch (CSMTPClient::ParseReplyCode(line)) {
    case 240:
        return 0;
    case 441:
        m_status += "; Posting failed (2): " + line;
        return 2;
    default:
        m_status += "; Unknown server response (2): " + line;
        return 2;
    }
}

int CNNTPPostClient::Quit()
{
    m_socket.SendText("QUIT\r\n");
    m_socket.Close();
    return 0;
}
