#pragma once

// A timer with the two settings the windows use: an enabled flag and an interval in
// milliseconds. It fires only while it is enabled and its interval is above 0, and keeps
// firing every interval until it is disabled.

#include <QObject>
#include <QTimer>

class IntervalTimer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IntervalTimer)

public:
    IntervalTimer(bool enabled, int interval, QObject *parent = nullptr)
        : QObject(parent), m_enabled(enabled), m_interval(interval)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &IntervalTimer::timeout);
        update();
    }

    bool isEnabled() const { return m_enabled; }
    int interval() const { return m_interval; }
    // True while a countdown runs: enabled with an interval above 0.
    bool isRunning() const { return m_timer.isActive(); }
    int remainingTime() const { return m_timer.remainingTime(); }

    // Enabling a timer that is already enabled leaves its countdown alone.
    void setEnabled(bool enabled)
    {
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        update();
    }
    // A new interval starts the countdown afresh.
    void setInterval(int interval)
    {
        m_interval = interval;
        m_timer.stop();
        update();
    }

signals:
    void timeout();

private:
    void update()
    {
        if (m_enabled && m_interval > 0) {
            if (!m_timer.isActive())
                m_timer.start(m_interval);
        } else {
            m_timer.stop();
        }
    }

    QTimer m_timer;
    bool m_enabled;
    int m_interval;
};
