#pragma once
// The header block of one outgoing mail or news article. A plain record: the composer fills it,
// a sender reads it during one call. Senders keep CR and LF out of the header lines they build.

#include <string>

class CMessageHeader
{
public:
    std::string fromAddress; // without angle brackets
    std::string fromName;    // display name; may be empty
    std::string subject;
    std::string date;         // RFC 822 date, written by the news poster when it posts
    std::string replyTo;      // a header line only when not empty
    std::string organization; // a header line only when not empty
    std::string to;           // as typed: SMTP splits at ',' and ';'
    std::string cc;
    std::string bcc;        // recipients only, never a header line
    std::string newsgroups; // comma-separated
    std::string references;
    bool xNoArchive = false; // news: "X-No-Archive: Yes"
};
