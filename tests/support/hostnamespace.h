#pragma once

// Runs a piece of work with the calling thread inside a device host's network namespace
// (/run/netns/HOST), then returns the thread to the PC's. A socket made meanwhile stays in
// the host's namespace for good: that is how the test LAN and the benchmarks put an
// endpoint into a device host without a process of its own.

#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

// False, with `work` not run, when the namespace cannot be entered.
template <typename Work> bool inHostNamespace(const QString &host, Work &&work)
{
    const int here = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(("/run/netns/" + host.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
    const bool entered = here >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
    if (entered) {
        work();
        ::setns(here, CLONE_NEWNET);
    }
    for (const int each : {here, there}) {
        if (each >= 0)
            ::close(each);
    }
    return entered;
}
