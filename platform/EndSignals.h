#pragma once
// The signals that ask a program to end (SIGTERM from a logout or a service manager, SIGHUP when
// its session goes, SIGINT from a terminal), taken as a request instead of an instant death. The
// handler is async-signal-safe: it only writes the signal's number into a pipe; the object reads
// the pipe on its own thread (the UI thread) through a socket notifier and calls onSignal there,
// once for each signal, in order. The dispositions in place before are restored when the object
// goes. One object at a time per process.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace qs {

class CEndSignals : public QObject
{
public:
    // Takes SIGTERM, SIGHUP and SIGINT; one that was ignored (SIGHUP under nohup, SIGINT in the
    // background) stays ignored. Without a pipe (no file descriptors left) nothing changes.
    explicit CEndSignals(std::function<void(int signalNumber)> onSignal);
    ~CEndSignals() override;
    CEndSignals(const CEndSignals&) = delete;
    CEndSignals& operator=(const CEndSignals&) = delete;

    // "SIGTERM", "SIGHUP", "SIGINT"; "signal N" for another.
    static std::string Name(int signalNumber);

private:
    void OnReadable();

    std::function<void(int)> m_onSignal;
    int m_readFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qs
