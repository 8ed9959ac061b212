/*
 * Plays a set of simulated devices on the host's own addresses. Two UDP sockets, one for requests
 * and one for reboots, are both bound to every IPv4 address, and drain hands each datagram to the
 * devices whose settings match its destination address. A device's answer is sent back from that
 * device's own address through IP_PKTINFO on the request socket. When a request or reboot changes
 * a device's IP, actOn notices and followAddress may add the new address to the host, but only
 * inside a private network namespace and within the subnets recorded by start. Requests on their
 * way to each device and replies on their way back are dropped by a draw from one generator seeded
 * from the options.
 */
#include "simulator.h"

#include "addresses.h"
#include "commands.h"
#include "conversions.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QVariant>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// QHostAddress::toIPv4Address yields 0 for an address that is not IPv4, so such an address becomes
// 0.0.0.0.
Octets octetsOf(const QHostAddress &address)
{
    return protocol::addressOctets(address.toIPv4Address());
}

QHostAddress addressOf(const Octets &o)
{
    return QHostAddress(protocol::addressNumber(o));
}

QString peerText(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

// Code and length only: payloads are never printed, because logins carry passwords.
QString describe(const QByteArray &datagram)
{
    // Below three bytes there is no code byte at offset 2, so only the length is printed.
    if (datagram.size() < 3)
        return QStringLiteral("%1 bytes").arg(datagram.size());
    const auto code = static_cast<std::uint8_t>(datagram[2]);
    const auto name = protocol::commandName(code);
    return QStringLiteral("code %1%2, %3 bytes")
        .arg(code)
        .arg(name.empty()
                 ? QString()
                 : QStringLiteral(" (%1)").arg(QLatin1String(name.data(), qsizetype(name.size()))))
        .arg(datagram.size());
}

void warn(const QString &text)
{
    std::fprintf(stderr, "korvex-sim: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// The interface list is queried afresh on each call, so an address that followAddress has just
// added counts at once.
bool hostCarries(const QHostAddress &address)
{
    return QNetworkInterface::allAddresses().contains(address);
}

QString interfaceCarrying(const QHostAddress &address)
{
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip() == address)
                return i.name();
        }
    }
    return {};
}

int prefixLength(const Octets &mask)
{
    const quint32 m = protocol::addressNumber(mask);
    int ones = 0;
    // The bound keeps the shift below 32, which would be undefined for a 32-bit value.
    while (ones < 32 && (m & (0x80000000u >> ones)))
        ++ones;
    // A mask with gaps has no prefix form; the address alone is still reachable.
    const quint32 contiguous = ones == 0 ? 0 : ~quint32(0) << (32 - ones);
    return m == contiguous ? ones : 32;
}

// Adding addresses changes the host's interfaces. That is only acceptable in a namespace
// made for the simulator, never in the one the machine itself runs in. Where process 1's
// namespace can be read, ours must differ from it; where it cannot (no CAP_SYS_PTRACE),
// the private namespace must carry the mark the test network puts on it: a tmpfs named
// kvx-netns on /run/netns. Anything else changes nothing.

// Adds `address`/`prefix` to the interface, as `ip addr add` does, by one route netlink
// request: starting ip(8) for each device that moves costs milliseconds, and a batch of a
// thousand devices moves at once. Returns 0 or the errno of the failure.
int addAddress(const QString &interface, const QHostAddress &address, int prefix)
{
    // if_nametoindex returns 0 and sets errno for an unknown interface name.
    const unsigned index = ::if_nametoindex(interface.toLocal8Bit().constData());
    if (index == 0)
        return errno;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return errno;
    // One zero-initialised buffer holds the header, the ifaddrmsg and room for exactly two 4-byte
    // attributes.
    struct
    {
        nlmsghdr header;
        ifaddrmsg message;
        alignas(NLMSG_ALIGNTO) char attributes[2 * RTA_SPACE(4)];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_NEWADDR;
    // NLM_F_EXCL makes an address that is already present fail with EEXIST. NLM_F_ACK makes the
    // kernel answer with an NLMSG_ERROR even on success, which the recv below waits for.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    request.message.ifa_prefixlen = static_cast<unsigned char>(prefix);
    request.message.ifa_index = index;
    const in_addr_t value = htonl(address.toIPv4Address());
    // The address itself, and the local address it stands for on a broadcast link.
    for (const unsigned short type : {IFA_LOCAL, IFA_ADDRESS}) {
        // Each attribute is placed at the aligned end of the message so far, so the second lands
        // after the first.
        auto *attribute = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&request) +
                                                     NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = RTA_LENGTH(sizeof value);
        std::memcpy(RTA_DATA(attribute), &value, sizeof value);
        // The length must grow before the next pass, or IFA_ADDRESS would overwrite IFA_LOCAL.
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_SPACE(sizeof value);
    }
    // A zeroed sockaddr_nl, with nl_pid 0, addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int failure = 0;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel) < 0) {
        failure = errno;
    } else {
        alignas(nlmsghdr) char answer[1024];
        const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
        const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
        if (got < 0)
            failure = errno;
        else if (got < ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr))) || header->nlmsg_type != NLMSG_ERROR)
            failure = EPROTO;
        else
            failure = -static_cast<const nlmsgerr *>(NLMSG_DATA(header))->error;
    }
    ::close(fd);
    return failure;
}

// Namespaces are compared by the inode and device of their /proc links.
bool inPrivateNetworkNamespace()
{
    struct stat self = {};
    struct stat init = {};
    if (::stat("/proc/self/ns/net", &self) != 0)
        return false;
    // When process 1's link can be read, that comparison alone decides, and the mount mark is not
    // consulted.
    if (::stat("/proc/1/ns/net", &init) == 0)
        return self.st_ino != init.st_ino || self.st_dev != init.st_dev;
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    // The trailing space in the search text makes /run/netns match only as the whole mount point,
    // not as the prefix of a longer path.
    return mounts.open(QIODevice::ReadOnly) && mounts.readAll().contains("kvx-netns /run/netns ");
}

// Sends from a chosen local address of the one socket bound to 0.0.0.0:4096. IP_PKTINFO's
// ipi_spec_dst is what picks the source address on Linux; Qt's datagram sender field
// does not reach it, and a socket bound per device would take the unicasts from the
// wildcard socket. Returns 0 or the errno of the failure.
int sendFrom(qintptr socket, const QByteArray &data, const QHostAddress &from,
             const QHostAddress &to, quint16 port)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    destination.sin_addr.s_addr = htonl(to.toIPv4Address());
    iovec iov{const_cast<char *>(data.constData()), std::size_t(data.size())};
    // The buffer holds exactly one control message, the in_pktinfo.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_ifindex stays 0, so routing picks the outgoing interface and only the source address is
    // forced.
    info.ipi_spec_dst.s_addr = htonl(from.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    const ssize_t sent = ::sendmsg(int(socket), &message, 0);
    // A short send is reported as EMSGSIZE, because sendmsg sets no errno then.
    if (sent == data.size())
        return 0;
    return sent < 0 ? errno : EMSGSIZE;
}

} // namespace

// Every device shares the same firmware, padded password and faults. The loss probability is a
// fraction, so --loss 5 gives 0.05.
Simulator::Simulator(const SimOptions &options, QObject *parent)
    : QObject(parent), m_answerByBroadcast(options.answerByBroadcast), m_verbose(options.verbose),
      m_random(options.seed), m_loss(options.lossPercent / 100.0)
{
    const Password password = padPassword(options.password.toStdString());
    for (const DeviceSpec &d : options.devices)
        m_devices.emplace_back(d.mac, d.settings, options.firmware, password, options.faults);
    connect(&m_requests, &QUdpSocket::readyRead, this, &Simulator::readRequests);
    connect(&m_reboots, &QUdpSocket::readyRead, this, &Simulator::readReboots);
}

bool Simulator::start(QString &error)
{
    // A failure on the request port returns before the reboot port is bound.
    for (QUdpSocket *socket : {&m_requests, &m_reboots}) {
        const quint16 port = socket == &m_requests ? protocol::DevicePort : protocol::RebootPort;
        if (!socket->bind(QHostAddress::AnyIPv4, port)) {
            error =
                QStringLiteral("cannot open UDP port %1: %2").arg(port).arg(socket->errorString());
            return false;
        }
    }
    // A burst of discovery requests must not be lost while replies are being sent.
    m_requests.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
    // Where devices may move to: the subnets the interfaces carry now, before any device
    // has moved and had an address of its own added.
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            // The /8 floor matches the one in mayCarry, so subnets too wide to add to are never
            // recorded.
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol || e.prefixLength() < 8)
                continue;
            // For example, prefix 24 gives ~(0xFFFFFFFF >> 24) = 0xFFFFFF00. A prefix of 32 is
            // handled apart to avoid a shift by 32.
            const quint32 mask = e.prefixLength() >= 32 ? ~0u : ~(~0u >> e.prefixLength());
            m_served.push_back({i.name(), e.ip().toIPv4Address() & mask, mask});
        }
    }
    // An address with no interface is only warned about, and start still succeeds.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const QHostAddress ip = addressOf(m_devices[i].settings().ip);
        if (!hostCarries(ip))
            warn(QStringLiteral("device %1: no interface carries %2, so it cannot answer")
                     .arg(i + 1)
                     .arg(ip.toString()));
    }
    return true;
}

void Simulator::drain(QUdpSocket &socket, const Handler &handle)
{
    // The loop empties the queue on each readyRead. An invalid datagram ends the loop, and what
    // remains waits for the next signal.
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram in = socket.receiveDatagram();
        if (!in.isValid())
            break;
        const QByteArray data = in.data();
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                     std::size_t(data.size()));
        // Without the destination there is no telling which device a datagram is for.
        bool known = false;
        // known stays false when the destination is not IPv4, and then the handler gets an empty
        // device list.
        in.destinationAddress().toIPv4Address(&known);
        std::vector<std::size_t> devices;
        // All matching indexes are collected, so one datagram can reach several devices, for
        // instance a --same-ip batch.
        for (std::size_t i = 0; known && i < m_devices.size(); ++i) {
            if (addressedTo(m_devices[i].settings(), octetsOf(in.destinationAddress())))
                devices.push_back(i);
        }
        handle(in, bytes, devices);
    }
}

// Comparing the IP before and after the action sends any address change, from a request or a
// reboot, through followAddress.
void Simulator::actOn(std::size_t index, const std::function<void(SimDevice &)> &act)
{
    const Octets oldIp = m_devices[index].settings().ip;
    act(m_devices[index]);
    if (m_devices[index].settings().ip != oldIp)
        followAddress(index, oldIp);
}

void Simulator::readRequests()
{
    drain(m_requests, [this](const QNetworkDatagram &in, std::span<const std::uint8_t> bytes,
                             const std::vector<std::size_t> &devices) {
        log(QStringLiteral("<- %1 to %2: %3")
                .arg(peerText(in.senderAddress(), quint16(in.senderPort())),
                     in.destinationAddress().toString(), describe(in.data())));
        // All devices answering the same datagram see one timestamp.
        const auto now = SimDevice::Clock::now();
        for (std::size_t i : devices) {
            // Each device has its own way there: one may miss what another hears.
            if (lose()) {
                log(QStringLiteral("   lost on the way to device %1").arg(i + 1));
                continue;
            }
            std::optional<protocol::Bytes> frame;
            // An empty frame means the device gives no answer.
            actOn(i, [&](SimDevice &device) { frame = device.answer(bytes, now); });
            // Sent after the host took a new address, so that it can leave from there.
            if (frame)
                reply(i, *frame, in.senderAddress(), quint16(in.senderPort()));
        }
    });
}

void Simulator::readReboots()
{
    drain(m_reboots, [this](const QNetworkDatagram &in, std::span<const std::uint8_t> bytes,
                            const std::vector<std::size_t> &devices) {
        for (std::size_t i : devices) {
            bool restarted = false;
            // reboot reports whether the device restarted. The log reads the settings after actOn,
            // so it shows the address the device restarted at.
            actOn(i, [&](SimDevice &device) { restarted = device.reboot(bytes); });
            log(QStringLiteral("<- %1 to %2: reboot datagram, %3 bytes: device %4 %5")
                    .arg(peerText(in.senderAddress(), quint16(in.senderPort())),
                         in.destinationAddress().toString())
                    .arg(bytes.size())
                    .arg(i + 1)
                    .arg(restarted ? QStringLiteral("restarted at %1")
                                         .arg(quadText(m_devices[i].settings().ip))
                                   : QStringLiteral("ignored it")));
        }
    });
}

void Simulator::reply(std::size_t index, const protocol::Bytes &frame, const QHostAddress &peer,
                      quint16 peerPort)
{
    const NetworkSettings &s = m_devices[index].settings();
    // The reply goes to the broadcast address when that is forced or when the peer lies outside
    // the device's subnet, and otherwise to the peer itself.
    const bool broadcast = m_answerByBroadcast || outsideSubnet(s, octetsOf(peer));
    const QHostAddress to = broadcast ? QHostAddress(QHostAddress::Broadcast) : peer;
    const QByteArray data(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
    const QString line = QStringLiteral("-> %1 from %2: %3")
                             .arg(peerText(to, peerPort), quadText(s.ip), describe(data));
    // Loss is drawn after the line is built, so a lost reply is still logged with its destination
    // and source.
    if (lose()) {
        log(line + QStringLiteral(": lost on the way"));
        return;
    }
    // Sent through the request socket's descriptor, so the reply leaves from the device port with
    // the device's address as its source.
    const int failure =
        sendFrom(m_requests.socketDescriptor(), data, addressOf(s.ip), to, peerPort);
    if (failure != 0) {
        warn(QStringLiteral("device %1 could not answer %2: %3")
                 .arg(index + 1)
                 .arg(line, QString::fromLocal8Bit(std::strerror(failure))));
        return;
    }
    log(line);
}

void Simulator::followAddress(std::size_t index, const Octets &oldIp)
{
    const NetworkSettings &s = m_devices[index].settings();
    const QHostAddress now = addressOf(s.ip);
    // Nothing is done when the host already carries the new address, for example because another
    // device sits at that IP.
    if (hostCarries(now))
        return;
    // An address that IsDeviceAddress rejects is never added, and the device is only reported as
    // silent.
    if (!protocol::IsDeviceAddress(s.ip)) {
        warn(QStringLiteral("device %1 took %2, which no interface can carry; it stays silent")
                 .arg(index + 1)
                 .arg(now.toString()));
        return;
    }
    // The new address goes on the interface that carried the device's old address.
    const QString interface = interfaceCarrying(addressOf(oldIp));
    if (interface.isEmpty()) {
        warn(QStringLiteral("device %1 took %2, but no interface carries its old address %3")
                 .arg(index + 1)
                 .arg(now.toString(), quadText(oldIp)));
        return;
    }
    QString why;
    if (!mayCarry(interface, s.ip, s.mask, why)) {
        warn(QStringLiteral("device %1 took %2 mask %3, but %4; it stays silent")
                 .arg(index + 1)
                 .arg(now.toString(), quadText(s.mask), why));
        return;
    }
    // The namespace check comes last, so the earlier, more specific reasons are reported first.
    if (!inPrivateNetworkNamespace()) {
        warn(QStringLiteral("device %1 took %2, but this may be the machine's own network "
                            "namespace, so no address is added (see --help)")
                 .arg(index + 1)
                 .arg(now.toString()));
        return;
    }
    // A mask with gaps gives 32 here, so the address is added alone.
    const QString cidr = QStringLiteral("%1/%2").arg(now.toString()).arg(prefixLength(s.mask));
    const int failure = addAddress(interface, now, prefixLength(s.mask));
    if (failure != 0)
        warn(QStringLiteral("could not add %1 to %2: %3")
                 .arg(cidr, interface, QString::fromLocal8Bit(std::strerror(failure))));
    else
        log(QStringLiteral("device %1 now at %2 on %3").arg(index + 1).arg(cidr, interface));
}

bool Simulator::lose()
{
    // When p() is 0, no draw is taken, so a lossless run consumes nothing from the generator.
    return m_loss.p() > 0 && m_loss(m_random);
}

bool Simulator::mayCarry(const QString &interface, const Octets &ip, const Octets &mask,
                         QString &why) const
{
    // A mask with gaps reads as /32 and passes this check.
    if (prefixLength(mask) < 8) {
        why = QStringLiteral("a mask shorter than /8 is not added to the host");
        return false;
    }
    const quint32 address = protocol::addressNumber(ip);
    for (const Subnet &subnet : m_served) {
        if (subnet.interface == interface && (address & subnet.mask) == subnet.network)
            return true;
    }
    why = QStringLiteral("%1 is outside every subnet %2 carried at the start")
              .arg(addressOf(ip).toString(), interface);
    return false;
}

void Simulator::log(const QString &line) const
{
    // Log lines appear only with --verbose and go to stderr through warn.
    if (m_verbose)
        warn(line);
}

} // namespace sim
