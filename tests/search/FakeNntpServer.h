#pragma once
// Starts tests/peers/fake_nntp.py with a script and reports whether the client followed it. The
// NNTP port override points the clients at it.

#include "search/FakeLineServer.h"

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
