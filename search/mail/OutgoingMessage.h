#pragma once
// One outgoing mail, built on the composer's stack and handed by pointer to the mail sender,
// which uses it only during the call.

#include "search/mail/MessageHeader.h"

#include <string>

class CExchangeAbort;

class COutgoingMessage
{
public:
    // true for mail the program sends on its own (new-hit reports); false for mail the user
    // composes. Chooses the mail client setting and whether the sender may show dialogs.
    bool notification = false;
    CMessageHeader header;
    std::string body;           // lines end CR LF
    std::string signatureFile;  // sent after the body behind "\r\n--\r\n"; empty for none
    std::string attachmentFile; // sent before the signature; empty for none
    std::string attachmentName; // the name a mail program shows for the attachment
    // Ends the built-in client's exchange from another thread (a report's run stopped, the
    // program quitting); null for none.
    CExchangeAbort* abort = nullptr;
};
