#pragma once
// The network side of the reply and posting dialogs, and of the reports' SMTP road: one mail
// through the built-in SMTP client, and one follow-up through the posting client with its mail
// copy. Each runs on whatever thread calls it (the dialogs use a worker, so that the window never
// waits on the network), is bounded by the socket's time-outs, writes its outcome to the event log
// itself, and returns the texts the dialog shows. A CExchangeAbort ends it early from another
// thread: the socket in use is closed and no further step starts.

#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CSocketClient;

class CExchangeAbort
{
public:
    // Any thread: closes the socket in use and keeps every later step from starting.
    void Abort();
    bool Aborted() const;
    // The worker names the socket its next steps block on (null: none). False when the exchange
    // was aborted already.
    bool Use(CSocketClient* socket);

private:
    mutable std::mutex m_mutex;
    bool m_aborted = false;
    CSocketClient* m_socket = nullptr;
};

// One mail through the built-in SMTP client: the HELO name is the mail address's part after its
// first '@' (the whole address without one). `entryType` and `entryText` are the event log entry
// the outcome calls for: 1 and "Unable to connect to mail server: " / "Unable to send mail: " +
// the client's status log, or "Mail not sent to: " + the refused recipients when the server took
// none; 2 when the server refused some recipients, 3 with the status log when all went well (0
// and nothing when there is no log).
struct SmtpOutcome
{
    bool sent = false; // the server took the mail (perhaps not for every recipient)
    int entryType = 0;
    std::string entryText;
};
SmtpOutcome SendBySmtp(const COutgoingMessage& message, const std::string& smtpServer,
                       const std::string& mailAddress, CExchangeAbort* abort = nullptr);

// What a dialog does once the exchange is over.
struct ExchangeOutcome
{
    bool done = false;                 // sent or posted: the dialog closes
    bool cancelled = false;            // the user cancelled the news login: nothing failed, the dialog stays
    std::string failure;               // not done: the message box (logged already)
    std::vector<std::string> messages; // further boxes, shown before the dialog closes
    std::optional<COutgoingMessage> composerCopy; // the follow-up's copy for the desktop's composer
    COutgoingArticle posted;                      // the follow-up as posted (its Date set)
};

// The mail reply dialog's Send: the message as the user finished it. Source word "SmtpMail".
ExchangeOutcome SendMailReply(const COutgoingMessage& message, const std::string& smtpServer,
                              const std::string& mailAddress, CExchangeAbort& abort);

// The posting dialog's Post: the follow-up with the login stored for its server (empty for none),
// then its mail copy by `replyMailClient` (0 the composer, which the caller hands it to; any other
// value the built-in SMTP client). Source words "NntpNews" and "SmtpMail".
struct FollowUpJob
{
    COutgoingArticle article; // answeredArticle is not read
    std::string newsServer, smtpServer, mailAddress;
    std::string user, password;
    int replyMailClient = 1;
};
ExchangeOutcome PostFollowUp(const FollowUpJob& job, CExchangeAbort& abort);
