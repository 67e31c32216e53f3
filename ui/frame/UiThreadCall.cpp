#include "ui/frame/UiThreadCall.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> g_closing{false};

// The stop flag of the calling thread's calls (CCallStopScope); null for none.
thread_local std::shared_ptr<const std::atomic<bool>> t_stop;

// A worker's call on its way to the UI thread; shared, so a late run finds it alive.
struct PendingCall
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

} // namespace

CCallStopScope::CCallStopScope(std::shared_ptr<const std::atomic<bool>> stop) : m_previous(std::move(t_stop))
{
    t_stop = std::move(stop);
}

CCallStopScope::~CCallStopScope()
{
    t_stop = std::move(m_previous);
}

void SetUiClosing(bool closing)
{
    g_closing.store(closing);
}

bool IsUiClosing()
{
    return g_closing.load();
}

bool CallOnUiThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    auto pending = std::make_shared<PendingCall>();
    std::shared_ptr<const std::atomic<bool>> stop = t_stop;
    auto stopped = [stop] { return g_closing.load() || (stop && stop->load()); };
    QMetaObject::invokeMethod(
        app,
        [pending, stopped, fn = std::move(fn)] {
            if (stopped())
                return; // the worker has stopped waiting or is about to
            fn();
            std::lock_guard lock(pending->mutex);
            pending->finished = true;
            pending->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->mutex);
    while (!pending->finished) {
        if (stopped())
            return false;
        pending->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}
