#pragma once
// Posting work from a worker thread to an object on the UI thread, and one-shot timers armed on
// the UI thread. QtCore only.
//
// A worker never holds a raw pointer to its receiver: it holds a CPostTarget, which forgets the
// receiver the moment the receiver starts to be destroyed. A call posted before that moment is
// discarded with the receiver's other pending events; a call posted after it is dropped at once.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class QTimer;

namespace qs {

class CPostTarget
{
public:
    // Call on the receiver's thread (normally the UI thread).
    static std::shared_ptr<CPostTarget> For(QObject* receiver);

    // Queues fn to run on the receiver's thread. False (fn dropped) when the receiver is gone.
    // Safe from any thread.
    bool Post(std::function<void()> fn);
    bool Alive() const;

    CPostTarget(const CPostTarget&) = delete;
    CPostTarget& operator=(const CPostTarget&) = delete;
    ~CPostTarget();

private:
    CPostTarget() = default;
    void Forget();
    mutable std::mutex m_mutex;
    QObject* m_receiver = nullptr; // guarded by m_mutex; null once the receiver is being destroyed
    QMetaObject::Connection m_connection;
};

// A one-shot timer owned by an object on the UI thread. Arm and Kill belong to the owner's
// thread; ArmFromAnyThread posts the arming there. Delays are 64-bit milliseconds, clamped to what
// a timer can hold (0 .. about 24 days) so that a huge or negative delay never wraps.
class COneShotTimer
{
public:
    explicit COneShotTimer(QObject* owner, std::function<void()> onFire);
    ~COneShotTimer();
    COneShotTimer(const COneShotTimer&) = delete;
    COneShotTimer& operator=(const COneShotTimer&) = delete;

    void Arm(int64_t delayMs); // replaces a pending shot
    void ArmFromAnyThread(int64_t delayMs);
    void Kill();
    bool IsArmed() const;

    static int ClampDelay(int64_t delayMs);

private:
    QPointer<QTimer> m_timer; // owner's thread only
    QTimer* m_rawTimer;       // used only inside calls posted to the timer itself
    QThread* m_ownerThread;
    std::shared_ptr<CPostTarget> m_target;
};

} // namespace qs
