/*
 * Runs the blocking network exchanges of the reply and posting dialogs and reports their results
 * as outcome records. SendBySmtp cuts the header to one line, connects and sends through the SMTP
 * client, and turns the result into one event-log entry. PostFollowUp posts through the news
 * client, then sends the mail copy by SMTP or hands it on for the desktop composer. A
 * CExchangeAbort is shared with another thread under a mutex. The worker registers its socket with
 * Use before connecting and clears it with Use(nullptr) afterwards, and Abort closes whichever
 * socket is registered.
 */
#include "search/mail/ReplyExchange.h"

#include "search/core/CoreServices.h"
#include "search/mail/MailDispatcher.h"
#include "search/mail/NNTPPostClient.h"
#include "search/mail/Replies.h"
#include "search/mail/SMTPClient.h"
#include "search/net/SocketClient.h"

namespace {

const char* const kSmtpSource = "SmtpMail";
const char* const kNewsSource = "NntpNews";

// Logging is skipped when no core services exist.
void Log(int type, const char* source, const std::string& text)
{
    if (ICoreServices* services = CoreServices())
        services->LogEvent(type, source, text.c_str());
}

// The domain part: "x@y" gives "y", and text without '@' is used whole.
std::string HeloName(const std::string& mailAddress)
{
    const size_t at = mailAddress.find('@');
    return at == std::string::npos ? mailAddress : mailAddress.substr(at + 1);
}

} // namespace

void CExchangeAbort::Abort()
{
    // The flag and the socket pointer are touched only under the mutex, so Abort and Use never
    // interleave.
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    if (m_socket)
        m_socket->Close(); // wakes a blocked connect or read at once
}

bool CExchangeAbort::Aborted() const
{
    std::lock_guard lock(m_mutex);
    return m_aborted;
}

bool CExchangeAbort::Use(CSocketClient* socket)
{
    std::lock_guard lock(m_mutex);
    // Once aborted, Use registers no socket and returns false, so a worker that checks it before
    // connecting never starts after Abort. Use(nullptr) after the exchange keeps Abort away from a
    // socket that is about to be destroyed.
    m_socket = m_aborted ? nullptr : socket;
    return !m_aborted;
}

SmtpOutcome SendBySmtp(const COutgoingMessage& message, const std::string& smtpServer,
                       const std::string& mailAddress, CExchangeAbort* abort)
{
    SmtpOutcome out;
    // Works on a copy so the caller's message keeps its header while the sent one has CR and LF
    // removed.
    COutgoingMessage m = message;
    MakeHeaderSingleLine(m.header);
    CSMTPClient client;
    // An abort before connecting returns the default outcome: not sent, entry type 0, nothing
    // logged.
    if (abort && !abort->Use(&client.Socket()))
        return out;
    const int connected = client.Connect(smtpServer, HeloName(mailAddress));
    if (connected != 0) {
        // Unregisters the socket before the client is destroyed on return.
        if (abort)
            abort->Use(nullptr);
        out.entryType = 1;
        out.entryText = "Unable to connect to mail server: " + client.StatusLog();
        return out;
    }
    const int rc = client.SendMail(&m.header, m.body, m.signatureFile, m.attachmentFile);
    // QUIT goes out whatever SendMail returned.
    client.Quit();
    if (abort)
        abort->Use(nullptr);
    std::string refused;
    for (const auto& r : client.RefusedRecipients())
        refused += (refused.empty() ? "" : ", ") + r;
    if (rc != 0) {
        // No recipient accepted: the mail went nowhere, and the refused ones say why.
        const bool noneTookIt = rc == 4 && !refused.empty();
        out.entryType = 1;
        out.entryText =
            (noneTookIt ? "Mail not sent to: " + refused + "; " : std::string("Unable to send mail: ")) +
            client.StatusLog();
        return out;
    }
    out.sent = true;
    // Sent but with some recipients refused: a type 2 entry naming them.
    if (!refused.empty()) {
        out.entryType = 2;
        out.entryText = "Mail not sent to: " + refused + "; " + client.StatusLog();
    } else if (!client.StatusLog().empty()) {
        out.entryType = 3;
        out.entryText = client.StatusLog();
    }
    return out;
}

namespace {

// An SMTP send of a dialog: logged with its source word; a failure, and a partial refusal, is
// also a message box.
void SendAndReport(const COutgoingMessage& message, const std::string& smtpServer,
                   const std::string& mailAddress, CExchangeAbort& abort, ExchangeOutcome& out,
                   bool forTheDialog)
{
    const SmtpOutcome smtp = SendBySmtp(message, smtpServer, mailAddress, &abort);
    if (smtp.entryType != 0)
        Log(smtp.entryType, kSmtpSource, smtp.entryText);
    // For the dialog, done and the failure text drive it directly; for a mail copy, a failure
    // becomes one more message box.
    if (forTheDialog) {
        out.done = smtp.sent;
        if (!smtp.sent)
            out.failure = smtp.entryText;
    } else if (!smtp.sent && !smtp.entryText.empty()) {
        out.messages.push_back(smtp.entryText);
    }
    // A partial refusal is shown in both cases, because the mail did go out.
    if (smtp.sent && smtp.entryType == 2)
        out.messages.push_back(smtp.entryText);
}

} // namespace

ExchangeOutcome SendMailReply(const COutgoingMessage& message, const std::string& smtpServer,
                              const std::string& mailAddress, CExchangeAbort& abort)
{
    ExchangeOutcome out;
    SendAndReport(message, smtpServer, mailAddress, abort, out, true);
    return out;
}

ExchangeOutcome PostFollowUp(const FollowUpJob& job, CExchangeAbort& abort)
{
    ExchangeOutcome out;
    // Copies the job's article so Post can write the Date into it and the dialog gets the article
    // as posted.
    out.posted = job.article;
    COutgoingArticle& article = out.posted;
    MakeHeaderSingleLine(article.header);

    CNNTPPostClient client;
    client.SetCredentials(job.user, job.password);
    // Aborted before connecting: neither done, failed nor cancelled.
    if (!abort.Use(&client.Socket()))
        return out;
    if (client.Connect(job.newsServer) != 0) {
        abort.Use(nullptr);
        out.failure = "Unable to connect to news server: " + client.Status();
        Log(1, kNewsSource, out.failure);
        return out;
    }
    const int rc = client.Post(&article.header, article.body, article.signatureFile, "");
    client.Quit();
    abort.Use(nullptr);
    if (rc != 0) {
        // A cancelled credentials prompt is reported as cancelled rather than as a failure, and is
        // not logged.
        if (client.LoginCancelled()) {
            // The user chose not to log in: the post did not fail, it was not made.
            out.cancelled = true;
            return out;
        }
        out.failure = "Unable to post news article: " + client.Status();
        Log(1, kNewsSource, out.failure);
        return out;
    }
    out.done = true;
    if (!client.Status().empty())
        Log(3, kNewsSource, client.Status());

    // The mail copy; once the article is posted the dialog closes, whatever happens to it.
    const std::optional<CMessageHeader> copyHeader = MailCopyHeader(article.header);
    // Without Cc or Bcc, or after an abort, no copy is made; the post still counts as done.
    if (!copyHeader || abort.Aborted())
        return out;
    COutgoingMessage copy;
    copy.header = *copyHeader;
    copy.body = article.body;
    copy.signatureFile = article.signatureFile;
    // A nonzero replyMailClient sends through built-in SMTP, which needs both the sender's address
    // and the server; 0 hands the copy to the composer when MAPI is available.
    if (job.replyMailClient != 0) {
        if (job.mailAddress.empty()) {
            out.messages.push_back(
                "Unable to send mail: please configure your email address in Options->Mail and News Setup.");
        } else if (job.smtpServer.empty()) {
            out.messages.push_back("Unable to send mail: please configure your SMTP mail server in "
                                   "Options->Mail and News Setup.");
        } else {
            SendAndReport(copy, job.smtpServer, job.mailAddress, abort, out, false);
        }
    } else if (IsMapiAvailable()) {
        // Marked as a notification, which chooses the mail client setting and whether the sender
        // may show dialogs.
        copy.notification = true;
        out.composerCopy = std::move(copy);
    } else {
        Log(1, kNewsSource, "MAPI mail client unavailable");
        out.messages.push_back("MAPI mail client is unavailable");
    }
    return out;
}
