#pragma once
// SMTP client (RFC 5321) for the new-hit reports, feedback mail and the reply dialog: one mail per
// connection with EHLO (HELO when the server refuses it), MAIL FROM, RCPT TO, DATA and QUIT. Every
// call blocks until its exchange is over; the reply lines read (the first few of each reply), and
// the text of each failed step, are appended to a status log that the caller logs or shows.
//
// Replies are read for what they are (RFC 5321 section 4.2): a reply is bounded in lines, bytes
// and time (its lines share one read time-out), every line carries the same code, and a reply is
// taken as the answer to the command it follows only when nothing else came with it. A reply
// past a bound, malformed, with a code that answers no such command, or one that waits before
// the next command leaves the stream out of step: the step fails and the connection closes.
// Closing the socket from another thread (CExchangeAbort) ends a blocked call at once.

#include "search/net/SocketClient.h"

#include <string>
#include <vector>

class CMessageHeader;

class CSMTPClient
{
public:
    CSMTPClient() = default;
    ~CSMTPClient();
    CSMTPClient(const CSMTPClient&) = delete;
    CSMTPClient& operator=(const CSMTPClient&) = delete;

    // The server port: 25, or QUILLSWEEP_SMTP_PORT when that names a valid port.
    static int SmtpPort();

    // 0 connected and greeted (EHLO, or HELO after a refused EHLO); 1 bad server address or name;
    // 2 TCP connect failed; 3 the server answered with another code; 4 the connection closed
    // before an answer. The server may be a mail address: the part after its last '@' is the host.
    // A failed connect closes its socket.
    int Connect(const std::string& server, const std::string& heloName);
    // 0 the server accepted the mail (see RefusedRecipients); 2 the server refused a step or
    // answered out of step, or the header cannot be sent (a word too long for a header line:
    // nothing is sent); 3 the connection closed before an answer; 4 the server accepted no
    // recipient (or none was an address): nothing was sent, RefusedRecipients names them.
    // Signature and attachment may be empty for none. Text beyond ASCII goes as 8bit to a server
    // that announced 8BITMIME, else quoted-printable.
    int SendMail(const CMessageHeader* header, const std::string& body, const std::string& signatureFile,
                 const std::string& attachmentFile);
    // Sends QUIT without waiting for the answer and closes. 0.
    int Quit();

    // Reads one reply (all lines of a multi-line one); true when it is whole and its code is the
    // expected one (or alsoExpected, when that is not 0).
    bool ReadReply(int expected, int alsoExpected = 0);
    // The same for a reply whose first line has been read already (the greeting): its further
    // lines share that line's read time-out.
    bool TakeReply(std::string line, int expected, int alsoExpected = 0);
    // Sends a command line, unless a reply is waiting before it (out of step: the connection
    // closes). False when it was not sent; `name` names the command in the status log.
    bool SendCommand(const std::string& line, const char* name);
    // Sends RCPT TO for every entry of the list; refused or malformed ones are remembered. False
    // when the exchange cannot go on (closed, or out of step).
    bool SendRecipients(const std::string& list);

    const std::string& StatusLog() const { return m_statusLog; }
    // The first line of the last reply, and its length (0 or less: no whole reply came).
    const std::string& ReplyLine() const { return m_replyLine; }
    int LastReplyLength() const;
    // The lines of the last reply (at most kReplyMaxLines, each cut to 512 bytes), and its code
    // (0 when no whole reply came).
    const std::vector<std::string>& ReplyLines() const { return m_replyLines; }
    int ReplyCode() const { return m_replyCode; }
    // The recipients that the server refused (or that were not addresses) in the last SendMail.
    const std::vector<std::string>& RefusedRecipients() const { return m_refused; }
    // The number of RCPT TO commands the server accepted in the last SendMail.
    int AcceptedRecipients() const { return m_accepted; }

    CSocketClient& Socket() { return m_socket; }

    // The decimal value of the first three characters ("250-..." gives 250); 0 without digits.
    static int ParseReplyCode(const std::string& line);

    // The bounds of one reply: far beyond a real server's longest, the EHLO list of a few dozen
    // short lines.
    static constexpr std::size_t kReplyMaxLines = 300;
    static constexpr std::size_t kReplyMaxBytes = 64 * 1024;

private:
    enum class ReplyState
    {
        None,   // no whole reply: closed, timed out or aborted before its last line
        Whole,  // a reply as RFC 5321 shapes it
        Broken, // out of step or past a bound: the connection is closed
    };
    // Ends a failed step: the text goes to the log, and the code depends on whether a reply came.
    int StepFailed(const char* refused, const char* closed, int refusedCode, int closedCode);
    // The exchange is out of step: the reason goes to the log and the connection closes. False.
    bool OutOfStep(const std::string& reason);
    // True when nothing waits to be read; otherwise out of step, with `where` in the reason.
    bool NothingWaiting(const std::string& where);
    bool SendLine(const std::string& line);
    // The greeting step after the 220: 0, or Connect's failure code.
    int Hello(const std::string& name);
    // The MAIL FROM command, saying BODY=8BITMIME when the text goes with octets beyond ASCII.
    static std::string MailFromCommand(const std::string& address, bool eightBit);

    CSocketClient m_socket;
    std::string m_statusLog;
    std::string m_replyLine;
    std::vector<std::string> m_replyLines;
    int m_replyCode = 0;
    ReplyState m_replyState = ReplyState::None;
    std::vector<std::string> m_refused;
    int m_accepted = 0;
    bool m_eightBitMime = false; // the server announced 8BITMIME
};
