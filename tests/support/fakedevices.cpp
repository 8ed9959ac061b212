/*
 * Builds fake devices from address texts and plays them on one device host of a TestLan. The
 * constructor binds the listening socket and adds a broadcast route; if either step fails, the
 * socket is dropped and isReady() is false. Each incoming request is recorded, then answered for
 * every listed device through a socket bound to that device's source address. Re-addressing and
 * factory requests change the matching device's fields in place, so later replies carry the new
 * settings.
 */
#include "fakedevices.h"

#include "addresses.h"
#include "commands.h"
#include "frame.h"
#include "payloads.h"
#include "requestframe.h"
#include "testlan.h"
#include "wirebytes.h"

#include <QUdpSocket>

#include <bit>

namespace {

// A fixture's own address text; a typing mistake in a test shows as 0.0.0.0.
protocol::Octets octets(const QString &dotted)
{
    return protocol::parseAddress(dotted.toStdString()).value_or(protocol::Octets{});
}

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

// The factory settings start equal to the given ones, and the device answers from its own IP text.
// A MAC that fails to parse leaves the value-initialised Mac.
FakeDevice FakeDevice::make(const QString &mac, const QString &ip, const QString &mask,
                            const QString &gateway)
{
    FakeDevice d;
    d.mac = protocol::parseMac(mac.toStdString()).value_or(protocol::Mac{});
    d.ip = d.factoryIp = octets(ip);
    d.mask = d.factoryMask = octets(mask);
    d.gateway = d.factoryGateway = octets(gateway);
    d.source = QHostAddress(ip);
    return d;
}

QStringList FakeDevice::row() const
{
    return {text(protocol::macText(mac)), text(protocol::addressText(ip)),
            text(protocol::addressText(mask)), text(protocol::addressText(gateway))};
}

QByteArray FakeDevice::discoveryPayload() const
{
    return asByteArray(protocol::encodeDiscoveryReply(mac, {ip, mask, gateway}));
}

// The readyRead connection is made only when both the bind and the route command succeed.
FakeDeviceHost::FakeDeviceHost(TestLan &lan, const QString &host, QList<FakeDevice> list)
    : devices(std::move(list)), m_lan(lan), m_host(host),
      m_socket(lan.bindIn(host, QHostAddress::AnyIPv4, protocol::DevicePort))
{
    // Qt passes the sender as ipi_addr, which Linux ignores when sending, so a device host
    // without a default route needs a route for the limited broadcast to answer with one.
    if (m_socket && TestLan::run(QStringLiteral("ip"),
                                 {QStringLiteral("-n"), host, QStringLiteral("route"),
                                  QStringLiteral("replace"), QStringLiteral("255.255.255.255/32"),
                                  QStringLiteral("dev"), QStringLiteral("eth0")}))
        connect(m_socket.get(), &QUdpSocket::readyRead, this, &FakeDeviceHost::onReadyRead);
    else
        m_socket.reset();
}

FakeDeviceHost::~FakeDeviceHost() = default;

// Drains every pending datagram per signal and records each one even while silent, so a test can
// see requests that got no answer.
void FakeDeviceHost::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram();
        received << d;
        if (!silent)
            answer(d);
    }
}

// A send counts as failed when no socket exists for the source or when fewer bytes were written
// than the frame holds.
bool FakeDeviceHost::sendReply(const FakeDevice &device, std::uint8_t code,
                               const QByteArray &payload, const QHostAddress &to, quint16 port)
{
    QNetworkDatagram reply(replyFrame(code, payload), to, port);
    QUdpSocket *socket = senderFor(device.source);
    const bool sent = socket && socket->writeDatagram(reply) == reply.data().size();
    if (!sent)
        ++failedSends;
    return sent;
}

// A null source falls back to the listening socket on the device port. Any other address gets one
// socket bound on port 0, made on first use and reused after that. A failed bind leaves a null
// entry that the next call tries again, and sendReply counts that as a failed send.
QUdpSocket *FakeDeviceHost::senderFor(const QHostAddress &source)
{
    if (source.isNull())
        return m_socket.get();
    auto &socket = m_senders[source.toIPv4Address()];
    if (!socket)
        socket = m_lan.bindIn(m_host, source, 0);
    return socket.get();
}

void FakeDeviceHost::answer(const QNetworkDatagram &request)
{
    const QByteArray data = request.data();
    const auto frame = protocol::parseRequestFrame(
        {reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())});
    // Frames that do not parse as requests get no reply at all.
    if (!frame)
        return;
    // The destination is chosen in this order: answerTo, then limited broadcast, then the
    // requester. The port is always the requester's.
    QHostAddress to = request.senderAddress();
    if (!answerTo.isNull())
        to = answerTo;
    else if (answerByBroadcast)
        to = QHostAddress(QHostAddress::Broadcast);
    const quint16 port = static_cast<quint16>(request.senderPort());
    const QByteArray accepted = asByteArray(protocol::encodeStatus(true));

    for (FakeDevice &device : devices) {
        switch (frame->code) {
        // Every device on the host answers a discovery, each with its own payload and from its own
        // address.
        case 107:
            sendReply(device, frame->code, device.discoveryPayload(), to, port);
            break;
        case 108:
            if (const auto readdress = protocol::decodeReaddress(frame->payload);
                readdress && readdress->target == device.mac) {
                device.mac = readdress->mac;
                device.ip = readdress->settings.ip;
                device.mask = readdress->settings.mask;
                device.gateway = readdress->settings.gateway;
                // The device answers from its new address from now on.
                TestLan::run(
                    QStringLiteral("ip"),
                    {QStringLiteral("-n"), m_host, QStringLiteral("addr"),
                     QStringLiteral("replace"),
                     text(protocol::addressText(device.ip)) + QLatin1Char('/') +
                         QString::number(std::popcount(protocol::addressNumber(device.mask))),
                     QStringLiteral("dev"), QStringLiteral("eth0")});
                // The acceptance goes out before source moves, so it still comes from the old
                // address.
                sendReply(device, frame->code, accepted, to, port);
                device.source = QHostAddress(text(protocol::addressText(device.ip)));
            }
            break;
        case 109:
            // Restores the factory settings only on the device whose MAC the payload names. As
            // with re-addressing, the reply leaves from the old source.
            if (protocol::decodeFactory(frame->payload) == device.mac) {
                device.ip = device.factoryIp;
                device.mask = device.factoryMask;
                device.gateway = device.factoryGateway;
                sendReply(device, frame->code, accepted, to, port);
                device.source = QHostAddress(text(protocol::addressText(device.ip)));
            }
            break;
        default:
            break;
        }
    }
}
