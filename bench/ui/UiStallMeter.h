#pragma once
// The longest time the UI thread's event loop went without a turn while the meter ran: a timer of
// interval 0 notes every turn. Timed apart from the figures it watches, since it keeps the event
// loop busy itself.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class UiStallMeter
{
public:
    UiStallMeter()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void Start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // Seconds.
    double Stop()
    {
        m_timer.stop();
        return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e9;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
