#pragma once
// SMTP client (RFC 5321) for the new-hit reports, feedback mail and the reply dialog: one mail per
// connection with EHLO (HELO when the server refuses it), MAIL FROM, RCPT TO, DATA and QUIT. Every
// call blocks until its exchange is over; each reply line read, and the text of each failed step,
// is appended to a status log that the caller logs or shows.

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
    // 0 the server accepted the mail (see RefusedRecipients); 2 the server refused a step, or the
    // header cannot be sent (a word too long for a header line: nothing is sent); 3 the
    // connection closed before an answer. Signature and attachment may be empty for none. Text
    // beyond ASCII goes as 8bit to a server that announced 8BITMIME, else quoted-printable.
    int SendMail(const CMessageHeader* header, const std::string& body, const std::string& signatureFile,
                 const std::string& attachmentFile);
    // Sends QUIT without waiting for the answer and closes. 0.
    int Quit();

    // Reads one reply (all lines of a multi-line one); true when its code is the expected one.
    bool ReadReply(int expected);
    // The same for a reply whose first line has been read already.
    bool TakeReply(std::string line, int expected);
    // Sends RCPT TO for every entry of the list; refused or malformed ones are remembered.
    void SendRecipients(const std::string& list);

    const std::string& StatusLog() const { return m_statusLog; }
    // The first line of the last reply, and its length (0 or less: no line came).
    const std::string& ReplyLine() const { return m_replyLine; }
    int LastReplyLength() const { return m_lastReplyLength; }
    // The recipients that the server refused (or that were not addresses) in the last SendMail.
    const std::vector<std::string>& RefusedRecipients() const { return m_refused; }
    // The number of RCPT TO commands the server accepted in the last SendMail.
    int AcceptedRecipients() const { return m_accepted; }

    CSocketClient& Socket() { return m_socket; }

    // The decimal value of the first three characters ("250-..." gives 250); 0 without digits.
    static int ParseReplyCode(const std::string& line);

private:
    // Ends a failed step: the text goes to the log, and the code depends on whether a line came.
    int StepFailed(const char* refused, const char* closed, int refusedCode, int closedCode);
    bool SendLine(const std::string& line);
    // The greeting step after the 220: 0, or Connect's failure code.
    int Hello(const std::string& name);
    // The MAIL FROM command, saying BODY=8BITMIME when the text goes with octets beyond ASCII.
    static std::string MailFromCommand(const std::string& address, bool eightBit);

    CSocketClient m_socket;
    std::string m_statusLog;
    std::string m_replyLine;
    int m_lastReplyLength = 0;
    std::vector<std::string> m_refused;
    int m_accepted = 0;
    std::vector<std::string> m_replyLines; // of the last reply
    bool m_eightBitMime = false;           // the server announced 8BITMIME
};
