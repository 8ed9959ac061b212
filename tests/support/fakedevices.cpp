#include "fakedevices.h"

#include "frame.h"
#include "testlan.h"

#include <QUdpSocket>

#include <bit>

namespace {

std::array<std::uint8_t, 4> octets(const QString &dotted)
{
    const quint32 v = QHostAddress(dotted).toIPv4Address();
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

QString dotted(const std::array<std::uint8_t, 4> &o)
{
    return QStringLiteral("%1.%2.%3.%4").arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3]);
}

QByteArray toBytes(const protocol::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

protocol::Bytes fromBytes(const QByteArray &bytes)
{
    return protocol::Bytes(bytes.begin(), bytes.end());
}

template <std::size_t N> void take(std::array<std::uint8_t, N> &to, const QByteArray &from, int at)
{
    for (std::size_t i = 0; i < N; ++i)
        to[i] = static_cast<std::uint8_t>(from[at + static_cast<int>(i)]);
}

} // namespace

QByteArray replyFrame(std::uint8_t code, const QByteArray &payload)
{
    return toBytes(protocol::BuildReplyFrame(code, fromBytes(payload)));
}

QByteArray requestFrame(std::uint8_t code, const QByteArray &payload)
{
    return toBytes(protocol::BuildRequestFrame(code, fromBytes(payload)));
}

FakeDevice FakeDevice::make(const QString &mac, const QString &ip, const QString &mask,
                            const QString &gateway)
{
    FakeDevice d;
    const QStringList pairs = mac.split(QLatin1Char('-'));
    for (int i = 0; i < 6 && i < pairs.size(); ++i)
        d.mac[i] = static_cast<std::uint8_t>(pairs[i].toUInt(nullptr, 16));
    d.ip = d.factoryIp = octets(ip);
    d.mask = d.factoryMask = octets(mask);
    d.gateway = d.factoryGateway = octets(gateway);
    d.source = QHostAddress(ip);
    return d;
}

QStringList FakeDevice::row() const
{
    QStringList pairs;
    for (std::uint8_t b : mac)
        pairs << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return {pairs.join(QLatin1Char('-')), dotted(ip), dotted(mask), dotted(gateway)};
}

QByteArray FakeDevice::discoveryPayload() const
{
    QByteArray p(reinterpret_cast<const char *>(mac.data()), 6);
    for (const auto &o : {ip, mask, gateway})
        p.append(reinterpret_cast<const char *>(o.data()), 4);
    return p;
}

FakeDeviceHost::FakeDeviceHost(TestLan &lan, const QString &host, QList<FakeDevice> list)
    : devices(std::move(list)), m_lan(lan), m_host(host),
      m_socket(lan.bindIn(host, QHostAddress::AnyIPv4, 4096))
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
    QUdpSocket *socket = senderFor(device.source);
    const bool sent = socket && socket->writeDatagram(reply) == reply.data().size();
    if (!sent)
        ++failedSends;
    return sent;
}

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
    if (data.size() < 6 || data[0] != '<' || data[1] != '#')
        return;
    const auto code = static_cast<std::uint8_t>(data[2]);
    const int n = static_cast<std::uint8_t>(data[3]);
    if (data.size() < n + 6 || data[5 + n] != '>')
        return;
    const QByteArray payload = data.mid(4, n);
    QHostAddress to = request.senderAddress();
    if (!answerTo.isNull())
        to = answerTo;
    else if (answerByBroadcast)
        to = QHostAddress(QHostAddress::Broadcast);
    const quint16 port = static_cast<quint16>(request.senderPort());

    const auto addressedTo = [&payload](const FakeDevice &device) {
        return payload.size() >= 6 &&
               payload.left(6) == QByteArray(reinterpret_cast<const char *>(device.mac.data()), 6);
    };
    for (FakeDevice &device : devices) {
        switch (code) {
        case 107:
            sendReply(device, code, device.discoveryPayload(), to, port);
            break;
        case 108:
            if (addressedTo(device) && payload.size() >= 24) {
                take(device.mac, payload, 6);
                take(device.ip, payload, 12);
                take(device.mask, payload, 16);
                take(device.gateway, payload, 20);
                // The device answers from its new address from now on.
                const quint32 mask = QHostAddress(dotted(device.mask)).toIPv4Address();
                TestLan::run(
                    QStringLiteral("ip"),
                    {QStringLiteral("-n"), m_host, QStringLiteral("addr"),
                     QStringLiteral("replace"),
                     dotted(device.ip) + QLatin1Char('/') + QString::number(std::popcount(mask)),
                     QStringLiteral("dev"), QStringLiteral("eth0")});
                sendReply(device, code, QByteArray("\xFF\xFF", 2), to, port);
                device.source = QHostAddress(dotted(device.ip));
            }
            break;
        case 109:
            if (addressedTo(device)) {
                device.ip = device.factoryIp;
                device.mask = device.factoryMask;
                device.gateway = device.factoryGateway;
                sendReply(device, code, QByteArray("\xFF\xFF", 2), to, port);
                device.source = QHostAddress(dotted(device.ip));
            }
            break;
        default:
            break;
        }
    }
}
