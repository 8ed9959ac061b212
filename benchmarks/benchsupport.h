#pragma once

// What the benchmarks share: the test LAN of a whole segment of simulated devices, the
// resident memory of the process, medians, and the result lines run.sh turns into a table.

#include "testlan.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

// Whether the process runs where run.sh puts it: in a private namespace, and with
// KORVEX_SIM naming the simulator when `simulator` is needed. Says why not.
inline bool isolated(bool simulator = false)
{
    if (TestLan::available() && (!simulator || !qEnvironmentVariableIsEmpty("KORVEX_SIM")))
        return true;
    std::fprintf(stderr, "run through benchmarks/run.sh: a private network namespace%s\n",
                 simulator ? ", KORVEX_SIM naming korvex-sim" : "");
    return false;
}

// The PC card of every benchmark LAN, and the first of its devices (172.16.1.1 onwards,
// numbered as korvex-sim numbers them).
inline const QString PcCard = QStringLiteral("172.16.0.1");
inline constexpr quint32 FirstDevice = (172u << 24) | (16u << 16) | (1u << 8) | 1u;

inline QString deviceAddress(int index)
{
    return QHostAddress(FirstDevice + quint32(index)).toString();
}

// The 18 payload bytes of device `index`'s discovery reply: MAC 02-4B-56-00-nn-nn (nn-nn
// its number), address, mask 255.255.0.0, gateway 0.0.0.0.
inline QByteArray discoveryPayload(int index)
{
    const quint32 ip = FirstDevice + quint32(index);
    const int number = index + 1;
    QByteArray payload("\x02\x4B\x56\x00", 4);
    payload += char(number >> 8);
    payload += char(number);
    for (const int shift : {24, 16, 8, 0})
        payload += char(ip >> shift);
    payload += QByteArray("\xFF\xFF\x00\x00", 4);
    payload += QByteArray(4, '\0');
    return payload;
}

// The card 172.16.0.1/16 alone, for benchmarks that feed the windows directly.
inline bool card(TestLan &lan)
{
    return !lan.addPcCard(PcCard + QStringLiteral("/16")).isEmpty();
}

// The card 172.16.0.1/16 and a device host behind it carrying `devices` addresses. The
// host knows the PC's hardware address beforehand: otherwise it holds the first replies
// while it asks for it, in a queue of a few hundred, and the burst measures that queue.
// Returns the host's name, or an empty one when the LAN could not be built.
inline QString segment(TestLan &lan, int devices)
{
    const QString card = lan.addPcCard(PcCard + QStringLiteral("/16"));
    const QString host = card.isEmpty() ? QString() : lan.addDeviceHost(card, {});
    if (host.isEmpty())
        return {};
    QTemporaryFile batch;
    if (!batch.open())
        return {};
    for (int i = 0; i < devices; ++i)
        batch.write(QStringLiteral("addr add %1/16 dev eth0\n").arg(deviceAddress(i)).toLatin1());
    batch.close();
    const QString mac = QNetworkInterface::interfaceFromName(card).hardwareAddress();
    if (!TestLan::run(QStringLiteral("ip"), {"-n", host, "-batch", batch.fileName()}) ||
        !TestLan::run(QStringLiteral("ip"), {"-n", host, "neigh", "replace", PcCard, "lladdr", mac,
                                             "dev", "eth0", "nud", "permanent"}))
        return {};
    return host;
}

// A UDP socket made inside `host`'s namespace; it stays there. -1 on failure.
inline int socketIn(const QString &host)
{
    const int here = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(("/run/netns/" + host.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (here >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ::setns(here, CLONE_NEWNET);
    }
    for (const int each : {here, there}) {
        if (each >= 0)
            ::close(each);
    }
    return fd;
}

inline qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024 : -1;
}

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double maximum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

// One line of the result table: what was measured, the value, and how to read it.
inline void row(const QString &measurement, const QString &value, const QString &note = {})
{
    std::printf("ROW\t%s\t%s\t%s\n", qPrintable(measurement), qPrintable(value), qPrintable(note));
    std::fflush(stdout);
}

inline QString ms(double nanoseconds, int decimals = 1)
{
    return QStringLiteral("%1 ms").arg(nanoseconds / 1e6, 0, 'f', decimals);
}

inline QString us(double nanoseconds, int decimals = 1)
{
    return QStringLiteral("%1 µs").arg(nanoseconds / 1e3, 0, 'f', decimals);
}

} // namespace bench
