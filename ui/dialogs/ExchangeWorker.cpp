#include "ui/dialogs/ExchangeWorker.h"

#include "platform/UiThread.h"
#include "ui/frame/UiThreadCall.h"

#include <chrono>

CExchangeWorker::CExchangeWorker(QObject* parent) : QObject(parent), m_target(qs::CPostTarget::For(this)) {}

CExchangeWorker::~CExchangeWorker()
{
    m_dropping = true;
    if (!m_thread.joinable())
        return;
    // The worker's waits on the UI thread end, and its socket is closed until it is done: a close
    // that came before the socket opened would otherwise leave a connect running.
    m_stop->store(true);
    while (!m_finished->load()) {
        m_abort->Abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_thread.join();
}

void CExchangeWorker::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CExchangeWorker::Start(std::function<ExchangeOutcome(CExchangeAbort&)> work,
                            std::function<void(ExchangeOutcome)> done)
{
    if (m_busy)
        return false;
    Join(); // the last exchange's thread, which ended with its report
    m_busy = true;
    m_abort = std::make_shared<CExchangeAbort>();
    m_finished = std::make_shared<std::atomic<bool>>(false);
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, work = std::move(work), done = std::move(done), abort = m_abort,
                            finished = m_finished, stop = m_stop, target = m_target]() mutable {
        ExchangeOutcome outcome;
        {
            CCallStopScope stopScope(stop);
            outcome = work(*abort);
        }
        // Runs here only while this object lives and is not being destroyed (the post is
        // dropped for a receiver that is gone).
        target->Post([this, outcome = std::move(outcome), done = std::move(done)]() mutable {
            if (m_dropping)
                return;
            Join();
            m_busy = false;
            done(std::move(outcome));
        });
        finished->store(true);
    });
    return true;
}
