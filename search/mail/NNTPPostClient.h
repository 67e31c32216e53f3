#pragma once
// News posting client (RFC 3977 section 6.3.1 POST, RFC 4643 AUTHINFO USER/PASS) for the posting
// dialog: one follow-up per connection. Blocking, on the thread that calls it.
//
// When the server asks for a login and none is known, the client asks the user through the
// dialog runner (a NewsLoginRequest, from the thread that posts). Credentials the user types are
// remembered for the rest of the run, per server (names compared ignoring case), in memory only;
// a later post to the same server without stored credentials reuses them, and no other server
// ever sees them.

#include "search/net/SocketClient.h"

#include <string>

class CMessageHeader;

class CNNTPPostClient
{
public:
    CNNTPPostClient() = default;
    ~CNNTPPostClient();
    CNNTPPostClient(const CNNTPPostClient&) = delete;
    CNNTPPostClient& operator=(const CNNTPPostClient&) = delete;

    void SetCredentials(const std::string& user, const std::string& password)
    {
        m_user = user;
        m_password = password;
    }

    // 0 connected (greeting 200 or 201); 1 bad server address or name; 2 TCP connect failed;
    // 3 another greeting (or MODE READER refused); 4 no greeting. A failed connect closes.
    int Connect(const std::string& server);
    // 0 posted; 2 refused or unknown answer, or the header cannot be sent (a word too long for a
    // header line: nothing is sent); 3 connection closed, or the user cancelled the credentials
    // prompt; 4 posting not allowed, or authentication rejected. The header's date field receives
    // the Date the article was posted with.
    int Post(CMessageHeader* header, const std::string& body, const std::string& signatureFile,
             const std::string& attachmentFile);
    // Sends QUIT without waiting for the answer and closes. 0.
    int Quit();

    const std::string& Status() const { return m_status; }
    const std::string& UserName() const { return m_user; }
    // True when the last Post ended because the user cancelled the credentials prompt.
    bool LoginCancelled() const { return m_loginCancelled; }

    CSocketClient& Socket() { return m_socket; }

    // The credentials remembered for a server in this run (false when there are none), and
    // forgetting them all (for tests).
    static bool RememberedCredentials(const std::string& server, std::string& user, std::string& password);
    static void ForgetRememberedCredentials();

private:
    bool SendLine(const std::string& line);
    bool AskCredentials();

    CSocketClient m_socket;
    std::string m_status;
    std::string m_server;
    std::string m_user;
    std::string m_password;
    bool m_loginCancelled = false;
};
