#include "search/mail/MailDispatcher.h"

#include "platform/ProgramLauncher.h"
#include "search/articles/ArticleHeaders.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/core/DialogRunner.h"
#include "search/core/TextCodecs.h"
#include "search/core/Utf8Text.h"
#include "search/mail/MailText.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "search/mail/ReplyExchange.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kMailComposer = "xdg-email";
constexpr const char* kDesktopOpener = "xdg-open";

// The addresses of a list for the composer: "SMTP:" prefixes (the old mail interface's way of
// marking an address) dropped, and nothing that the composer could take for an option.
std::vector<std::string> ComposerAddresses(const std::string& list)
{
    std::vector<std::string> out;
    for (auto& entry : qs::SplitRecipientList(list)) {
        std::string address = entry.address;
        if (address.rfind("SMTP:", 0) == 0)
            address.erase(0, 5);
        if (!entry.valid || address.empty() || address[0] == '-')
            continue;
        out.push_back(address);
    }
    return out;
}

const char* const kNoAddress =
    "Unable to send mail: please configure your email address in Options->Mail and News Setup.";
const char* const kNoServer =
    "Unable to send mail: please configure your SMTP mail server in Options->Mail and News Setup.";

// A URL the browser may be started with: http, https, news, nntp or mailto, whose text can never
// be taken for an option.
bool IsBrowserUrl(const std::string& url)
{
    if (url.empty() || url[0] == '-')
        return false;
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const char* allowed : {"http", "https", "news", "nntp", "mailto"})
        if (scheme == allowed)
            return true;
    return false;
}

// The quote prefix of the line that starts at `at`: its '>' marks, each run of them with the one
// blank after it (">", ">> ", "> > ").
std::size_t QuotePrefixLength(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && text[end] == '>') {
        while (end < text.size() && text[end] == '>')
            ++end;
        if (end < text.size() && text[end] == ' ')
            ++end;
    }
    return end - at;
}

} // namespace

bool IsMapiAvailable()
{
    return !qs::FindExecutable(kMailComposer).empty();
}

void WrapText(const std::string& source, std::string& destination, int width)
{
    destination.clear();
    if (width < 1) {
        destination = source;
        return;
    }
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // Columns are characters (a combining mark goes with its character); `pendingColumns` are
    // those of `pending`: while they are all of the line's columns, the line has no break point.
    std::string pending;
    std::size_t column = 0, pendingColumns = 0;
    const std::size_t limit = static_cast<std::size_t>(width);
    // The quote prefix of the line being wrapped: it begins each line the line is broken into,
    // and a line never breaks inside it or right after it.
    std::string prefix;
    bool lineStart = true;
    for (std::size_t i = 0; i < source.size();) {
        if (lineStart) {
            prefix = source.substr(i, QuotePrefixLength(source, i));
            pending = prefix;
            column = pendingColumns = prefix.size();
            i += prefix.size();
            lineStart = false;
            if (i == source.size())
                break;
        }
        const char c = source[i];
        const std::size_t length = c == '\n' ? 1 : Utf8ColumnLength(source, i);
        const std::string_view unit(source.data() + i, length);
        i += length;
        if (c == '\n') {
            pending += unit;
            destination += pending;
            pending.clear();
            column = pendingColumns = 0;
            lineStart = true;
        } else if (column < limit) {
            pending += unit;
            ++column;
            ++pendingColumns;
            if (isBlank(c)) {
                destination += pending;
                pending.clear();
                pendingColumns = 0;
            }
        } else if (pendingColumns >= column) {
            // The line has no break point yet: the long word stays whole; a blank ends it.
            if (isBlank(c)) {
                destination += pending;
                pending.clear();
                pendingColumns = 0;
                if (!prefix.empty())
                    continue; // the break comes with the next word, after the prefix
                destination += "\r\n";
                column = 0;
            }
            pending += unit;
            ++column;
            ++pendingColumns;
        } else if (isBlank(c)) {
            destination += pending;
            pending.clear();
            pendingColumns = 0;
        } else {
            // Only the carriage return of a line end stays on its line; any other character
            // breaks the line, so a short last word is never glued to the word before.
            const bool lineEnd = c == '\r' && (i == source.size() || source[i] == '\n');
            if (!lineEnd) {
                // Break at the last blank: trim the blanks that end this line's text, never
                // reaching back past its start or into its prefix (earlier lines and empty lines
                // stay as they are, and no line holds its prefix alone).
                std::size_t start = destination.rfind('\n');
                start = (start == std::string::npos ? 0 : start + 1) + prefix.size();
                std::size_t end = destination.size();
                while (end > start && isBlank(destination[end - 1]))
                    --end;
                if (end > start) {
                    destination.resize(end);
                    destination += "\r\n";
                    pending.insert(0, prefix);
                    pendingColumns += prefix.size();
                    column = pendingColumns;
                }
            }
            pending += unit;
            ++column;
            ++pendingColumns;
        }
    }
    if (!pending.empty())
        destination += pending + "\r\n";
}

std::string MailtoUrl(const std::string& recipients)
{
    std::string url = "mailto:";
    bool first = true;
    for (const auto& entry : qs::SplitRecipientList(recipients)) {
        if (!entry.valid)
            continue;
        if (!first)
            url += ',';
        first = false;
        url += PercentEncode(entry.address, "!$'()*+;:@");
    }
    return url;
}

std::string MailtoUrl(const std::string& recipients, const std::string& subject, const std::string& body)
{
    std::string url = MailtoUrl(recipients);
    char separator = '?';
    for (const auto& [name, value] :
         {std::pair{"subject=", qs::HeaderValue(subject)}, std::pair{"body=", body}}) {
        if (value.empty())
            continue;
        url += separator;
        url += name;
        url += PercentEncode(value, "");
        separator = '&';
    }
    return url;
}

std::string NewsUrl(const std::string& server, const std::string& messageId)
{
    std::string id = messageId;
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
        id = id.substr(1, id.size() - 2);
    return "news://" + PercentEncode(server, "!$&'()*+,;=:[]") + "/" + PercentEncode(id, "!$&'()*+,;=:@");
}

void CMailDispatcher::Log(int type, const char* source, const std::string& text)
{
    ICoreServices* services = m_services != nullptr ? m_services : CoreServices();
    if (services != nullptr)
        services->LogEvent(type, source, text.c_str());
}

bool CMailDispatcher::IsMailConfigured()
{
    const CMailSettings s = m_host.MailSettings();
    // Each road counts only when SendMail would take it and could go through with it.
    const bool smtpRoad = s.notifyMailClient != 0 || (s.replyMailClient != 0 && s.replyMailClient != 2);
    const bool composerRoad = s.notifyMailClient == 0 || s.replyMailClient == 0;
    const bool browserRoad = s.replyMailClient == 2;
    if (smtpRoad && !s.smtpServer.empty() && !s.mailAddress.empty())
        return true;
    if (composerRoad && IsMapiAvailable())
        return true;
    return browserRoad && (s.useAssociations || !s.browser.empty());
}

bool CMailDispatcher::IsUserMailReady()
{
    const CMailSettings s = m_host.MailSettings();
    switch (s.replyMailClient) {
    case 0:
        return IsMapiAvailable();
    case 2:
        return s.useAssociations || !s.browser.empty();
    default:
        return !s.smtpServer.empty() && !s.mailAddress.empty();
    }
}

void CMailDispatcher::SendMail(COutgoingMessage* message)
{
    if (message == nullptr)
        return;
    const CMailSettings s = m_host.MailSettings();
    if (message->notification) {
        if (s.notifyMailClient == 0) {
            if (IsMapiAvailable())
                SendMailMapi(message);
            else
                Log(CEventLog::Error, "SendMail", "MAPI mail client unavailable");
            return;
        }
        SendMailSmtp(*message, s);
        return;
    }
    switch (s.replyMailClient) {
    case 0:
        if (IsMapiAvailable()) {
            SendMailMapi(message);
        } else {
            Log(CEventLog::Error, "SendMail", "MAPI mail client unavailable");
            m_host.ShowMessage("MAPI mail client is unavailable");
        }
        return;
    case 2:
        // Only the recipients travel in the URL; subject and body are not passed.
        OpenUrl(MailtoUrl(message->header.to), "SendMail");
        return;
    default:
        break;
    }
    if (!HasSmtpSetup(s))
        return;
    message->header.fromAddress = s.mailAddress;
    message->header.fromName = s.userName;
    message->header.replyTo = s.replyToAddress;
    message->header.organization = s.organization;
    MailReplyRequest request;
    request.wrap = s.wrapReply;
    request.wrapWidth = s.wrapReplyWidth;
    request.smtpServer = s.smtpServer;
    request.mailAddress = s.mailAddress;
    request.message = message;
    RunDialog(request);
}

bool CMailDispatcher::HasSmtpSetup(const CMailSettings& s)
{
    if (s.mailAddress.empty()) {
        m_host.ShowMessage(kNoAddress);
        return false;
    }
    if (s.smtpServer.empty()) {
        m_host.ShowMessage(kNoServer);
        return false;
    }
    return true;
}

void CMailDispatcher::SendMailSmtp(COutgoingMessage& message, const CMailSettings& s)
{
    if (!HasSmtpSetup(s))
        return;
    message.header.fromAddress = s.mailAddress;
    message.header.fromName = s.userName;
    message.header.replyTo = s.replyToAddress;
    message.header.organization = s.organization;
    const SmtpOutcome sent = SendBySmtp(message, s.smtpServer, s.mailAddress, message.abort);
    if (sent.entryType != 0)
        Log(sent.entryType, "SendMail", sent.entryText);
}

void CMailDispatcher::SendMailMapi(COutgoingMessage* message)
{
    if (message == nullptr)
        return;
    const bool userMail = !message->notification;
    if (!IsMapiAvailable()) {
        Log(CEventLog::Error, "SendMailMapi", "Failed to load MAPI DLL");
        m_host.ShowMessage("Unable to load mail system support.");
        return;
    }
    std::vector<std::string> args = {"--utf8"};
    for (const auto& a : ComposerAddresses(message->header.cc)) {
        args.push_back("--cc");
        args.push_back(a);
    }
    for (const auto& a : ComposerAddresses(message->header.bcc)) {
        args.push_back("--bcc");
        args.push_back(a);
    }
    if (!message->header.subject.empty()) {
        args.push_back("--subject");
        args.push_back(qs::HeaderValue(message->header.subject));
    }
    if (!message->body.empty()) {
        args.push_back("--body");
        args.push_back(message->body);
    }
    if (!message->attachmentFile.empty()) {
        args.push_back("--attach");
        args.push_back(message->attachmentFile);
    }
    for (const auto& a : ComposerAddresses(message->header.to))
        args.push_back(a);
    int rc = qs::LaunchDetached(kMailComposer, args);
    if (rc != 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "Unable to send mail message (MAPI error %d).", rc);
        Log(CEventLog::Error, "SendMailMapi", text);
        if (userMail)
            m_host.ShowMessage(text);
    }
}

void CMailDispatcher::PostNews(COutgoingArticle* article)
{
    if (article == nullptr)
        return;
    const CMailSettings s = m_host.MailSettings();
    if (s.replyNewsClient == 1) {
        const std::string id = article->answeredArticle != nullptr ? article->answeredArticle->messageId : "";
        OpenUrl(NewsUrl(article->newsServer, id), "PostNews");
        return;
    }
    if (article->newsServer.empty()) {
        m_host.ShowMessage(
            "Unable to post news: please configure your NNTP news server in Options->Mail and News Setup.");
        return;
    }
    CMessageHeader& h = article->header;
    h.fromAddress = s.mailAddress;
    h.fromName = s.userName;
    h.replyTo = s.replyToAddress;
    h.organization = s.organization;
    h.xNoArchive = s.xNoArchive;
    if (s.ccReply)
        h.bcc = s.bccAddress;
    article->signatureFile = s.sigFile;
    NewsPostRequest request;
    request.wrap = s.wrapReply;
    request.wrapWidth = s.wrapReplyWidth;
    request.replyMailClient = s.replyMailClient;
    request.newsServer = article->newsServer;
    request.smtpServer = s.smtpServer;
    request.mailAddress = s.mailAddress;
    request.article = article;
    RunDialog(request);
}

bool CMailDispatcher::OpenUrl(const std::string& url, const char* source)
{
    const CMailSettings s = m_host.MailSettings();
    std::string program;
    if (s.useAssociations)
        program = kDesktopOpener;
    else if (!s.browser.empty())
        program = s.browser;
    if (program.empty()) {
        m_host.ShowMessage("Please configure a web browser in Options->Browser Setup.");
        return false;
    }
    if (!IsBrowserUrl(url)) {
        // A page, hit or header from outside names the URL: only what a browser shows is started.
        const std::string text = "Unable to launch browser: not a web, news or mail address";
        Log(1, source, text);
        m_host.ShowMessage(text);
        return false;
    }
    int rc = qs::LaunchDetached(program, {url});
    if (rc == 0)
        return true;
    const std::string text = qs::BrowserLaunchFailureText(rc);
    Log(CEventLog::Error, source, text);
    m_host.ShowMessage(text);
    return false;
}
