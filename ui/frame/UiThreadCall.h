#pragma once
// Running a piece of the user interface (a message box, a dialog) for a worker thread: the call
// is posted to the UI thread and the worker waits for it, holding no lock. Once the program is
// closing, a waiting worker stops waiting and a call that has not started yet never runs, so
// joining that worker cannot hang.

#include <atomic>
#include <functional>
#include <memory>

// Runs fn on the UI thread (at once when called there) and waits for it. True when fn ran to its
// end; false when it did not run or the caller stopped waiting (no application, or closing). A
// caller that got false must not touch what fn writes: share that state with fn by value.
bool CallOnUiThread(std::function<void()> fn);

// Shows something that edits `request` (a dialog) for a caller on any thread. A worker's request is
// copied to the UI thread and copied back only when `show` ran to its end, so a late dialog never
// writes into a request whose caller has stopped waiting. Returns show's result, else `fallback`.
template <class Request, class Result, class Show>
Result ShowOnUiThread(Request& request, Result fallback, Show show)
{
    struct Call
    {
        Request request;
        Result result;
    };
    auto call = std::make_shared<Call>(Call{request, fallback});
    if (!CallOnUiThread([call, show] { call->result = show(call->request); }))
        return fallback;
    request = call->request;
    return call->result;
}

// Lets the calling thread's calls be given up: while it lives, once `stop` is set the thread's
// calls stop waiting and a call that has not started yet never runs, as after shut-down began.
// For a worker whose dialog may close while the worker waits on the UI thread.
class CCallStopScope
{
public:
    explicit CCallStopScope(std::shared_ptr<const std::atomic<bool>> stop);
    ~CCallStopScope();
    CCallStopScope(const CCallStopScope&) = delete;
    CCallStopScope& operator=(const CCallStopScope&) = delete;

private:
    std::shared_ptr<const std::atomic<bool>> m_previous;
};

// Set by the main frame when it starts to shut down.
void SetUiClosing(bool closing);
bool IsUiClosing();
