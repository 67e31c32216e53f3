#include "platform/UiThread.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace qs {

std::shared_ptr<CPostTarget> CPostTarget::For(QObject* receiver)
{
    std::shared_ptr<CPostTarget> target(new CPostTarget());
    if (!receiver)
        return target;
    target->m_receiver = receiver;
    std::weak_ptr<CPostTarget> weak = target;
    // destroyed() is emitted by ~QObject on the receiver's thread, before the receiver's pending
    // events are discarded; from then on no new call can reach it.
    target->m_connection = QObject::connect(
        receiver, &QObject::destroyed, receiver,
        [weak] {
            if (auto t = weak.lock())
                t->Forget();
        },
        Qt::DirectConnection);
    return target;
}

CPostTarget::~CPostTarget()
{
    QObject::disconnect(m_connection);
}

void CPostTarget::Forget()
{
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

bool CPostTarget::Alive() const
{
    std::lock_guard lock(m_mutex);
    return m_receiver != nullptr;
}

bool CPostTarget::Post(std::function<void()> fn)
{
    // The lock is held across the post so that the receiver cannot be destroyed in between;
    // posting only queues an event and never waits for the receiver's thread.
    std::lock_guard lock(m_mutex);
    if (!m_receiver)
        return false;
    return QMetaObject::invokeMethod(m_receiver, std::move(fn), Qt::QueuedConnection);
}

COneShotTimer::COneShotTimer(QObject* owner, std::function<void()> onFire)
{
    auto* timer = new QTimer(owner); // owned by owner: destroyed with it at the latest
    timer->setSingleShot(true);
    timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(onFire));
    m_timer = timer;
    m_rawTimer = timer;
    m_ownerThread = timer->thread();
    m_target = CPostTarget::For(timer);
}

COneShotTimer::~COneShotTimer()
{
    if (m_timer)
        delete m_timer.data();
}

int COneShotTimer::ClampDelay(int64_t delayMs)
{
    return static_cast<int>(std::clamp<int64_t>(delayMs, 0, std::numeric_limits<int>::max()));
}

void COneShotTimer::Arm(int64_t delayMs)
{
    if (m_timer)
        m_timer->start(ClampDelay(delayMs));
}

void COneShotTimer::ArmFromAnyThread(int64_t delayMs)
{
    if (QThread::currentThread() == m_ownerThread) {
        Arm(delayMs);
        return;
    }
    // Posted to the timer itself: the call is dropped when the timer is gone.
    QTimer* timer = m_rawTimer;
    m_target->Post([timer, delayMs] { timer->start(ClampDelay(delayMs)); });
}

void COneShotTimer::Kill()
{
    if (m_timer)
        m_timer->stop();
}

bool COneShotTimer::IsArmed() const
{
    return m_timer && m_timer->isActive();
}

} // namespace qs
