#pragma once
// Runs a dialog's network exchange (a mail reply, a follow-up) on a worker thread, so that the
// window stays alive while it runs. The result comes back to the dialog's thread through a guarded
// post: when the dialog is gone by then, it is dropped (the exchange has logged its outcome
// itself). Destroying the worker aborts a running exchange (its socket is closed) and joins the
// thread; calls the exchange makes to the UI thread meanwhile (a login dialog, a message box) are
// let through, so the join cannot wait on them.
//
// UI thread only, apart from what the exchange itself does on the worker.

#include "search/mail/ReplyExchange.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace qs {
class CPostTarget;
}

class CExchangeWorker : public QObject
{
    Q_OBJECT
public:
    explicit CExchangeWorker(QObject* parent = nullptr);
    ~CExchangeWorker() override;

    bool IsBusy() const { return m_busy; }

    // Starts `work` on a worker; `done` then runs here with its outcome. One exchange at a time:
    // false (nothing started) while one runs.
    bool Start(std::function<ExchangeOutcome(CExchangeAbort&)> work,
               std::function<void(ExchangeOutcome)> done);

private:
    void Join();

    std::thread m_thread;
    std::shared_ptr<CExchangeAbort> m_abort;
    std::shared_ptr<std::atomic<bool>> m_finished; // the worker is past its last step
    std::shared_ptr<std::atomic<bool>> m_stop;     // its waits on the UI thread end
    std::shared_ptr<qs::CPostTarget> m_target;
    bool m_busy = false;
    bool m_dropping = false; // being destroyed: a report that still arrives is not delivered
};
