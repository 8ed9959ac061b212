#pragma once

// korvex-sim (the program KORVEX_SIM names) running in a device host of a TestLan.

#include "testlan.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <memory>

class SimRunner
{
public:
    explicit SimRunner(TestLan &lan) : m_lan(lan) {}
    ~SimRunner() { stop(); }
    SimRunner(const SimRunner &) = delete;
    SimRunner &operator=(const SimRunner &) = delete;

    static QString program() { return qEnvironmentVariable("KORVEX_SIM"); }

    // Starts the simulator in `host` and waits until its ports are open. With
    // `mergeStderr` its diagnostics come through output(), so a test can read them. Thousands
    // of devices take longer than `readyMs` the simulator gets by default.
    bool start(const QString &host, const QStringList &arguments, bool mergeStderr = false,
               int readyMs = 10000)
    {
        stop();
        m_output.clear();
        m_process =
            mergeStderr
                ? m_lan.startIn(host, QStringLiteral("/bin/sh"),
                                QStringList{QStringLiteral("-c"),
                                            QStringLiteral("exec \"$0\" \"$@\" 2>&1"), program()} +
                                    arguments)
                : m_lan.startIn(host, program(), arguments);
        QDeadlineTimer deadline(readyMs);
        while (!m_output.contains("korvex-sim: ready\n")) {
            if (m_process->state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process->waitForReadyRead(100);
            m_output += m_process->readAllStandardOutput();
        }
        return true;
    }

    // Ends it with SIGTERM; true when it was not running or ended cleanly with code 0.
    bool stop()
    {
        if (!m_process)
            return true;
        m_process->terminate();
        const bool finished = m_process->waitForFinished(5000);
        const bool clean = finished && m_process->exitStatus() == QProcess::NormalExit &&
                           m_process->exitCode() == 0;
        if (!finished)
            m_process->kill();
        m_process.reset();
        return clean;
    }

    // Everything it has written so far.
    const QByteArray &output()
    {
        if (m_process)
            m_output += m_process->readAllStandardOutput();
        return m_output;
    }

private:
    TestLan &m_lan;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};
