#pragma once
// How an outgoing mail or news follow-up leaves the program: the built-in SMTP client, the
// desktop's mail composer (xdg-email, standing in for the system mail interface), or the web
// browser; news through the posting dialog or the browser. The main frame owns one dispatcher
// and answers its host interface (settings, message boxes); the reply and posting dialogs are
// opened through the dialog runner (search/core/DialogRunner.h).

#include <string>

class COutgoingArticle;
class COutgoingMessage;
class ICoreServices;

// The mail and news settings the dispatcher reads, as one snapshot.
struct CMailSettings
{
    std::string mailAddress, userName, replyToAddress, organization, sigFile, bccAddress;
    int replyMailClient = 1;  // 0 mail composer, 1 built-in SMTP client, 2 browser
    int notifyMailClient = 1; // 0 mail composer, any other value the built-in SMTP client
    int replyNewsClient = 0;  // 1 browser, any other value the built-in posting dialog
    bool xNoArchive = false, ccReply = false, wrapReply = false, useAssociations = false;
    int wrapReplyWidth = 72;
    std::string smtpServer, browser;
};

class IMailDispatchHost
{
public:
    virtual ~IMailDispatchHost() = default;
    // A copy taken under the owner's lock: called from worker threads too.
    virtual CMailSettings MailSettings() = 0;
    // A message box with an OK button (through the prompt service). May come from a worker.
    virtual void ShowMessage(const std::string& text) = 0;
};

// True when the desktop's mail composer (xdg-email) is on the PATH.
bool IsMapiAvailable();

// Re-wraps reply text at width columns: breaks at the last blank before the width, keeps a word
// longer than the width whole, ends the last line with CR LF. Empty lines are always kept. A
// column is a character of the UTF-8 text (a combining mark takes none). A line that begins with
// '>' begins each line it is broken into with the same quote prefix (the '>' marks and the blank
// after them), and is never broken inside or right after that prefix.
void WrapText(const std::string& source, std::string& destination, int width);

// "mailto:" + the recipients, and "news://" + server + "/" + message-id, with their variable
// parts percent-encoded (RFC 6068, RFC 5538) so that the URL is one argument with one meaning.
std::string MailtoUrl(const std::string& recipients);
// The same with subject and body as header fields (RFC 6068 section 2), every byte outside the
// unreserved set percent-encoded, line breaks as "%0D%0A"; an empty field is left out.
std::string MailtoUrl(const std::string& recipients, const std::string& subject, const std::string& body);
std::string NewsUrl(const std::string& server, const std::string& messageId);

class CMailDispatcher
{
public:
    explicit CMailDispatcher(IMailDispatchHost& host, ICoreServices* services = nullptr)
        : m_host(host), m_services(services)
    {
    }

    bool IsMailConfigured();
    // True when mail the user composes can leave on the road ReplyMailClient chooses: the composer
    // is there, a browser can be started, or the built-in client has an address and a server.
    bool IsUserMailReady();
    // A report (notification) or mail the user composed, by the mail client settings.
    void SendMail(COutgoingMessage* message);
    // Hands the mail to the desktop's composer.
    void SendMailMapi(COutgoingMessage* message);
    void PostNews(COutgoingArticle* article);
    // The configured browser, or the desktop's opener, with the URL as its one argument. False
    // when nothing was started (the reason is shown and, for a failed start, logged).
    bool OpenUrl(const std::string& url, const char* source);

private:
    void Log(int type, const char* source, const std::string& text);
    void SendMailSmtp(COutgoingMessage& message, const CMailSettings& s);
    // True when a mail address and an SMTP server are set; otherwise says which is missing.
    bool HasSmtpSetup(const CMailSettings& s);

    IMailDispatchHost& m_host;
    ICoreServices* m_services;
};
