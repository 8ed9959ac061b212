#include "devicelink.h"

#include "commands.h"
#include "conversions.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace {

// A burst of replies from a whole segment must fit while the event loop is busy elsewhere.
// SO_RCVBUFFORCE passes the system's limit where the program may; otherwise SO_RCVBUF gets
// what the limit allows.
void sizeReceiveBuffer(QUdpSocket &socket)
{
    const auto fd = static_cast<int>(socket.socketDescriptor());
    int size = DeviceLink::RequestedReceiveBuffer;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, size);
}

int grantedSize(QUdpSocket &socket)
{
    return socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

} // namespace

DeviceLink::DeviceLink(QObject *parent) : QObject(parent) {}

DeviceLink::~DeviceLink() = default;

void DeviceLink::open(const QString &local, const QString &remoteHost)
{
    closeSockets();
    m_localAddress = local;
    m_remoteHost = remoteHost;
    m_remotePort = protocol::DevicePort;
    m_errorNumber = 0;
    m_errorDescription.clear();

    m_socket = new QUdpSocket(this);
    const QHostAddress localAddress =
        local.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(local);
    if (!local.isEmpty() && localAddress.protocol() != QAbstractSocket::IPv4Protocol) {
        setError(QAbstractSocket::UnsupportedSocketOperationError,
                 tr("%1 is no IPv4 address of this PC").arg(local));
    } else if (localAddress != QHostAddress(QHostAddress::AnyIPv4) &&
               !QNetworkInterface::allAddresses().contains(localAddress)) {
        // The system also binds to a broadcast or multicast address, but then sends from
        // the card's own address: the device would act on requests whose replies never
        // reach this socket.
        setError(QAbstractSocket::SocketAddressNotAvailableError,
                 tr("%1 is no address of a network card of this PC").arg(local));
    } else if (!m_socket->bind(localAddress, protocol::LocalPort,
                               QAbstractSocket::DontShareAddress)) {
        setError(m_socket->error(), m_socket->errorString());
    } else {
        sizeReceiveBuffer(*m_socket);
        connectReadyRead(m_socket, false);
        if (!local.isEmpty())
            openBroadcastReceivers(localAddress);
    }
    if (m_errorNumber != 0)
        emit bindFailed(local.isEmpty() ? QStringLiteral("0.0.0.0") : local, protocol::LocalPort,
                        m_errorDescription);
    emit reopened();
}

void DeviceLink::connectReadyRead(QUdpSocket *socket, bool cardOnly)
{
    // Each socket is read from its own readyRead only: Qt stops notifying a socket whose
    // readyRead found nothing to read because another handler had emptied it already.
    // Delivery is queued, so every socket that is ready is read before any handler runs.
    connect(socket, &QUdpSocket::readyRead, this,
            [this, socket, cardOnly] { drainSocket(socket, cardOnly); });
}

void DeviceLink::closeSockets()
{
    // Whatever the old sockets still hold is read before they go, so a reopen in the middle
    // of a burst of replies loses none of them; a flood still ends the reading.
    if (m_socket)
        readDatagrams(m_socket, false, MaxQueued);
    for (QUdpSocket *socket : m_broadcastSockets)
        readDatagrams(socket, true, MaxQueued);
    scheduleDelivery();
    std::vector<QUdpSocket *> sockets = std::move(m_broadcastSockets);
    m_broadcastSockets.clear();
    if (m_socket)
        sockets.push_back(m_socket);
    m_socket = nullptr;
    for (QUdpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    m_cardIndex = 0;
    m_cardName.clear();
    m_receiverFailures.clear();
}

void DeviceLink::openBroadcastReceivers(const QHostAddress &local)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &card : interfaces) {
        for (const QNetworkAddressEntry &entry : card.addressEntries()) {
            if (entry.ip() != local)
                continue;
            m_cardIndex = card.index();
            m_cardName = card.name();
            QList<QHostAddress> targets{QHostAddress(QHostAddress::Broadcast)};
            if (!entry.broadcast().isNull() && entry.broadcast() != targets.front())
                targets << entry.broadcast();
            for (const QHostAddress &target : std::as_const(targets)) {
                auto *socket = new QUdpSocket(this);
                // Without these the endpoint still hears every unicast reply; only answers
                // by broadcast would be missed, so a failed bind does not fail the open: it
                // is kept for the users to tell.
                if (!socket->bind(target, protocol::LocalPort, QAbstractSocket::DontShareAddress)) {
                    m_receiverFailures.append({target, socket->error(), socket->errorString()});
                    delete socket;
                    continue;
                }
                sizeReceiveBuffer(*socket);
                connectReadyRead(socket, true);
                m_broadcastSockets.push_back(socket);
            }
            return;
        }
    }
}

QList<QHostAddress> DeviceLink::broadcastAddresses() const
{
    QList<QHostAddress> addresses;
    for (const QUdpSocket *socket : m_broadcastSockets)
        addresses << socket->localAddress();
    return addresses;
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
    int smallest = grantedSize(*m_socket);
    for (QUdpSocket *socket : m_broadcastSockets)
        smallest = std::min(smallest, grantedSize(*socket));
    return smallest;
}

void DeviceLink::setError(int number, const QString &description)
{
    m_errorNumber = number;
    m_errorDescription = description;
}

bool DeviceLink::send(std::span<const std::uint8_t> datagram)
{
    // A card that was gone when the link was opened may be back: the link binds again by
    // itself rather than waiting for the operator to reopen it.
    if (!isBound() && !m_remoteHost.isEmpty()) {
        const std::uint16_t port = m_remotePort;
        open(m_localAddress, m_remoteHost);
        m_remotePort = port;
    }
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
    errno = 0;
    const qint64 written =
        m_socket->writeDatagram(reinterpret_cast<const char *>(datagram.data()),
                                static_cast<qint64>(datagram.size()), remote, m_remotePort);
    if (written != static_cast<qint64>(datagram.size())) {
        // The socket layer says only "Unable to send a message"; the system's own reason
        // ("Network is unreachable", "No route to host") tells the operator what to check.
        // The number stays the socket layer's.
        const int reason = errno;
        setError(m_socket->error(), reason != 0 ? QString::fromLocal8Bit(std::strerror(reason))
                                                : m_socket->errorString());
        // Nor does the system's text say why the address is unusable: a card that has gone
        // away (unplugged, its driver unloaded) takes the bound address with it.
        const QHostAddress local = m_socket->localAddress();
        if (local != QHostAddress(QHostAddress::AnyIPv4) &&
            !QNetworkInterface::allAddresses().contains(local))
            m_errorDescription += tr(": %1 is no longer an address of a network card of this PC")
                                      .arg(local.toString());
        return false;
    }
    return true;
}

void DeviceLink::drainSocket(QUdpSocket *socket, bool cardOnly)
{
    // A flood must not hold the event loop: one pass reads a slice, and less while the
    // datagrams already read wait to be handled; the kernel keeps the rest. At least one is
    // always read, because Qt notifies a socket again only after a read from it.
    const std::size_t room = m_queue.size() < MaxQueued ? MaxQueued - m_queue.size() : 0;
    readDatagrams(socket, cardOnly, std::clamp<std::size_t>(room, 1, ReadSlice));
    scheduleDelivery();
}

void DeviceLink::readDatagrams(QUdpSocket *socket, bool cardOnly, std::size_t limit)
{
    if (socket->state() != QAbstractSocket::BoundState)
        return;
    // No hasPendingDatagrams() first: receiveDatagram() finds out by itself, and under a
    // flood every system call a datagram costs counts.
    for (std::size_t n = 0; n < limit; ++n) {
        QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        // A broadcast that reached us through another card belongs to another LAN.
        if (cardOnly && static_cast<int>(datagram.interfaceIndex()) != m_cardIndex)
            continue;
        m_queue.push_back({datagram.data(), datagram.senderAddress()});
    }
}

void DeviceLink::scheduleDelivery()
{
    if (!m_queue.empty() && !m_deliveryScheduled) {
        m_deliveryScheduled = true;
        QMetaObject::invokeMethod(this, &DeviceLink::deliverQueued, Qt::QueuedConnection);
    }
}

void DeviceLink::deliverQueued()
{
    // Delivery runs from the event loop, not inside readyRead: a handler that opens a modal
    // box lets later datagrams be read and handled meanwhile. Each pass ends after a slice
    // of time, so that timers, painting and reading go on between passes.
    m_deliveryScheduled = false;
    QElapsedTimer slice;
    slice.start();
    while (!m_queue.empty() && slice.elapsed() < DeliverySliceMs) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        emit datagramReceived(next.data, next.sender);
    }
    scheduleDelivery();
}
