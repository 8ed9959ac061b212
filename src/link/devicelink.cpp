#include "devicelink.h"

#include "commands.h"
#include "conversions.h"
#include "sharedstate.h"

#include <QNetworkDatagram>
#include <QVariant>
#include <QUdpSocket>

namespace {

QString dottedExpectedAddress()
{
    const auto &a = shared().ExpIPAddress;
    return QString::fromStdString(protocol::DottedQuad(a[0], a[1], a[2], a[3]));
}

} // namespace

DeviceLink::DeviceLink(QObject *parent)
    : QObject(parent)
{
}

DeviceLink::~DeviceLink() = default;

void DeviceLink::OpenDeviceLink() { open(dottedExpectedAddress()); }

bool DeviceLink::IsDeviceLinkOpen() const
{
    return !m_remoteHost.isEmpty() && m_remoteHost == dottedExpectedAddress();
}

void DeviceLink::OpenBroadcastLink() { open(QString::fromLatin1(protocol::BroadcastAddress)); }

void DeviceLink::open(const QString &remoteHost)
{
    // Whatever the old socket still holds is read before it goes, so a reopen in the middle
    // of a burst of replies loses none of them.
    if (m_socket) {
        drainSocket();
        m_socket->disconnect(this);
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_remoteHost = remoteHost;
    m_remotePort = protocol::DevicePort;
    m_errorNumber = 0;
    m_errorDescription.clear();

    m_socket = new QUdpSocket(this);
    const QString local = shared().NetworkCardIP;
    const QHostAddress localAddress = local.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4)
                                                      : QHostAddress(local);
    if (!local.isEmpty() && localAddress.protocol() != QAbstractSocket::IPv4Protocol) {
        setError(QAbstractSocket::UnsupportedSocketOperationError,
                 tr("%1 is no IPv4 address of this PC").arg(local));
    } else if (!m_socket->bind(localAddress, protocol::LocalPort,
                               QAbstractSocket::DontShareAddress)) {
        setError(m_socket->error(), m_socket->errorString());
    } else {
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                  RequestedReceiveBuffer);
        connect(m_socket, &QUdpSocket::readyRead, this, [this] {
            drainSocket();
            if (!m_queue.empty() && !m_deliveryScheduled) {
                m_deliveryScheduled = true;
                QMetaObject::invokeMethod(this, &DeviceLink::deliverQueued, Qt::QueuedConnection);
            }
        });
    }
    if (m_errorNumber != 0)
        emit bindFailed(local.isEmpty() ? QStringLiteral("0.0.0.0") : local, protocol::LocalPort,
                        m_errorDescription);
    emit reopened();
}

bool DeviceLink::isBound() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

QString DeviceLink::localAddressText() const
{
    if (!isBound())
        return {};
    return m_socket->localAddress().toString();
}

int DeviceLink::grantedReceiveBuffer() const
{
    if (!isBound())
        return 0;
    return m_socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

void DeviceLink::setError(int number, const QString &description)
{
    m_errorNumber = number;
    m_errorDescription = description;
}

bool DeviceLink::send(std::span<const std::uint8_t> datagram)
{
    if (!isBound()) {
        // A socket that failed to bind must not bind itself to some other port on send.
        if (m_errorNumber == 0)
            setError(QAbstractSocket::OperationError,
                     tr("The link is not bound to local port %1").arg(protocol::LocalPort));
        return false;
    }
    const QHostAddress remote(m_remoteHost);
    if (remote.protocol() != QAbstractSocket::IPv4Protocol) {
        setError(QAbstractSocket::HostNotFoundError,
                 tr("%1 is no valid IPv4 address").arg(m_remoteHost));
        return false;
    }
    const qint64 written =
        m_socket->writeDatagram(reinterpret_cast<const char *>(datagram.data()),
                                static_cast<qint64>(datagram.size()), remote, m_remotePort);
    if (written != static_cast<qint64>(datagram.size())) {
        setError(m_socket->error(), m_socket->errorString());
        return false;
    }
    return true;
}

void DeviceLink::drainSocket()
{
    if (!isBound())
        return;
    while (m_socket->hasPendingDatagrams()) {
        QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        m_queue.push_back({datagram.data(), datagram.senderAddress()});
    }
}

void DeviceLink::deliverQueued()
{
    // Delivery runs from the event loop, not inside readyRead: a handler that opens a modal
    // box lets later datagrams be read and handled meanwhile.
    m_deliveryScheduled = false;
    while (!m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        emit datagramReceived(next.data, next.sender);
    }
}
