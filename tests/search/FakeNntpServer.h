#pragma once
// Starts tests/peers/fake_nntp.py with a script and reports whether the client followed it. The
// NNTP port override points the clients at it.

#include "search/FakeLineServer.h"

#include <string>
#include <vector>

// What a news-server run's session starts with: the greeting, MODE READER and a probe that finds
// XPAT, XHDR and XOVER, ended by the DATE of its pipeline and its reply.
inline const std::vector<std::string> kFakeNntpReadyAndProbed = {"> 200 fake ready",
                                                                 "< MODE READER",
                                                                 "> 200 reader ready",
                                                                 "< LIST ACTIVE grouppatterntest",
                                                                 "> 215 list",
                                                                 "> .",
                                                                 "< XHDR",
                                                                 "> 501 x",
                                                                 "< XPAT",
                                                                 "> 501 x",
                                                                 "< XOVER",
                                                                 "> 412 x",
                                                                 "< LIST OVERVIEW.FMT",
                                                                 "> 215 fmt",
                                                                 "> Subject:",
                                                                 "> From:",
                                                                 "> Date:",
                                                                 "> Message-ID:",
                                                                 "> References:",
                                                                 "> :bytes",
                                                                 "> :lines",
                                                                 "> .",
                                                                 "< DATE",
                                                                 "> 111 20240101000000"};

class FakeNntpServer : public FakeLineServer
{
public:
    FakeNntpServer() : FakeLineServer("fake_nntp.py") {}

    // One step per entry (see fake_nntp.py). False when the fake did not start.
    bool Start(const std::vector<std::string>& steps)
    {
        if (!FakeLineServer::Start(steps))
            return false;
        qputenv("QUILLSWEEP_NNTP_PORT", QByteArray::number(Port()));
        return true;
    }
};
