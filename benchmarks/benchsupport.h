#pragma once

// What the benchmarks share: the test LAN of a whole segment of simulated devices, the
// resident memory of the process, medians, and the result lines run.sh turns into a table.

#include "addresses.h"
#include "commands.h"
#include "devicelink.h"
#include "frame.h"
#include "hostnamespace.h"
#include "payloads.h"
#include "testlan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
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
inline constexpr quint32 FirstDevice = protocol::addressNumber({172, 16, 1, 1});

inline QString deviceAddress(int index)
{
    return QHostAddress(FirstDevice + quint32(index)).toString();
}

// The 18 payload bytes of device `index`'s discovery reply: MAC 02-4B-56-00-nn-nn (nn-nn
// its number), address, mask 255.255.0.0, gateway 0.0.0.0.
inline QByteArray discoveryPayload(int index)
{
    const int number = index + 1;
    const protocol::Mac mac{
        0x02, 0x4B, 0x56, 0x00, std::uint8_t(number >> 8), std::uint8_t(number)};
    const protocol::Bytes payload = protocol::encodeDiscoveryReply(
        mac, {protocol::addressOctets(FirstDevice + quint32(index)), {255, 255, 0, 0}, {}});
    return QByteArray(reinterpret_cast<const char *>(payload.data()), qsizetype(payload.size()));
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
    int fd = -1;
    inHostNamespace(host, [&] { fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
    return fd;
}

// A burst of replies as the bare loop sees it: until the last datagram, and how many came.
struct Burst
{
    double ns = 0;
    int received = 0;
};

// The bare loop: the same request from a plain socket on the card, then a blocking recv()
// until the burst is in. A second kind spins on a non-blocking recv() instead: the sender
// then never spends time waking a sleeping receiver, and the burst comes as fast as the
// device host can send it, at the price of a processor kept busy.
inline Burst bareBurst(int fd, int devices, bool spin, int quietMs)
{
    const protocol::Bytes request =
        protocol::BuildRequestFrame(protocol::code(protocol::Command::Discovery), protocol::NoData);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(protocol::DevicePort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    char buffer[2048];
    Burst round;
    QElapsedTimer clock;
    clock.start();
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    qint64 last = 0;
    while (round.received < devices) {
        if (::recv(fd, buffer, sizeof buffer, spin ? MSG_DONTWAIT : 0) >= 0) {
            ++round.received;
            last = clock.nsecsElapsed();
        } else if (!spin || clock.nsecsElapsed() - last > quietMs * 1'000'000LL) {
            break; // a blocking recv() gives up after quietMs
        }
    }
    round.ns = double(last);
    return round;
}

inline int bareSocket(quint16 port, int quietMs)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = DeviceLink::RequestedReceiveBuffer;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const timeval quiet{quietMs / 1000, (quietMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, qPrintable(PcCard), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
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
