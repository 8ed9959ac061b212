#include "fakedevices.h"

#include "addresses.h"
#include "frame.h"
#include "payloads.h"
#include "requestframe.h"
#include "testlan.h"
#include "wirebytes.h"

#include <QUdpSocket>

namespace {

// A fixture's own address text; a typing mistake in a test shows as 0.0.0.0.
protocol::Octets octets(const QString &dotted)
{
    return protocol::parseAddress(dotted.toStdString()).value_or(protocol::Octets{});
}

QString dotted(const protocol::Octets &o)
{
    return QString::fromStdString(protocol::addressText(o));
}

} // namespace

QByteArray replyFrame(std::uint8_t code, const QByteArray &payload)
{
    return asByteArray(protocol::BuildReplyFrame(code, asBytes(payload)));
}

QByteArray requestFrame(std::uint8_t code, const QByteArray &payload)
{
    return asByteArray(protocol::BuildRequestFrame(code, asBytes(payload)));
}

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
    return {QString::fromStdString(protocol::macText(mac)), dotted(ip), dotted(mask),
            dotted(gateway)};
}

QByteArray FakeDevice::discoveryPayload() const
{
    return asByteArray(protocol::encodeDiscoveryReply(mac, {ip, mask, gateway}));
}

FakeDeviceHost::FakeDeviceHost(TestLan &lan, const QString &host, QList<FakeDevice> list)
    : devices(std::move(list)), m_socket(lan.bindIn(host, QHostAddress::AnyIPv4, 4096))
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

void FakeDeviceHost::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram();
        received << d;
        if (!silent)
            answer(d);
    }
}

bool FakeDeviceHost::sendReply(const FakeDevice &device, std::uint8_t code,
                               const QByteArray &payload, const QHostAddress &to, quint16 port)
{
    QNetworkDatagram reply(replyFrame(code, payload), to, port);
    reply.setSender(device.source, 4096);
    const bool sent = m_socket->writeDatagram(reply) == reply.data().size();
    if (!sent)
        ++failedSends;
    return sent;
}

void FakeDeviceHost::answer(const QNetworkDatagram &request)
{
    const QByteArray data = request.data();
    const auto frame = protocol::parseRequestFrame(
        {reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())});
    if (!frame)
        return;
    QHostAddress to = request.senderAddress();
    if (!answerTo.isNull())
        to = answerTo;
    else if (answerByBroadcast)
        to = QHostAddress(QHostAddress::Broadcast);
    const quint16 port = static_cast<quint16>(request.senderPort());
    const QByteArray accepted = asByteArray(protocol::encodeStatus(true));

    for (FakeDevice &device : devices) {
        switch (frame->code) {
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
                sendReply(device, frame->code, accepted, to, port);
            }
            break;
        case 109:
            if (protocol::decodeFactory(frame->payload) == device.mac) {
                device.ip = device.factoryIp;
                device.mask = device.factoryMask;
                device.gateway = device.factoryGateway;
                sendReply(device, frame->code, accepted, to, port);
            }
            break;
        default:
            break;
        }
    }
}
