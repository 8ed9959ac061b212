#pragma once

// The program's one UDP endpoint. It is always bound to local port 65000 on the card
// address it is given, and points either at one device (unicast) or at 255.255.255.255
// (broadcast).
// Every datagram that arrives is delivered whole through datagramReceived().
//
// A socket bound to one unicast address never sees broadcasts on Linux, yet a device on a
// foreign subnet can only answer by broadcast to port 65000. So while the endpoint is bound
// to a card's address, two more sockets take 255.255.255.255:65000 and the card's subnet
// broadcast:65000, and keep only what arrived on that card: the other cards' LANs never
// count. Broadcasts leave through the card too, because the kernel sends a limited
// broadcast out of the interface that owns the socket's source address.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

class QUdpSocket;

class DeviceLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceLink)

public:
    explicit DeviceLink(QObject *parent = nullptr);
    ~DeviceLink() override;

    // Closes, points at `remoteHost` port 4096 and binds a new socket to local port 65000
    // on `localAddress` (empty: any local address).
    void open(const QString &localAddress, const QString &remoteHost);

    // Sends one datagram to the current remote host and port. On false, errorNumber() and
    // errorDescription() tell why.
    bool send(std::span<const std::uint8_t> datagram);

    void setRemotePort(std::uint16_t port) { m_remotePort = port; }
    QString remoteHost() const { return m_remoteHost; }
    std::uint16_t remotePort() const { return m_remotePort; }
    bool isBound() const;
    QString localAddressText() const;
    int errorNumber() const { return m_errorNumber; }
    QString errorDescription() const { return m_errorDescription; }

    // Asked of the system for each receive buffer, so that a burst of replies from a whole
    // segment of devices fits; grantedReceiveBuffer() is the smallest the system granted
    // over the endpoint's sockets (0 while unbound).
    static constexpr int RequestedReceiveBuffer = 8 * 1024 * 1024;
    int grantedReceiveBuffer() const;
    // The card the endpoint is bound to, and the broadcast addresses taken on it; empty when
    // bound to any address or to an address no interface carries.
    QString cardInterfaceName() const { return m_cardName; }
    QList<QHostAddress> broadcastAddresses() const;
    // A broadcast receiver the last open could not bind (another program holds the
    // address and port): answers sent by broadcast, as devices on foreign subnets send
    // them, are not heard on it.
    struct ReceiverFailure
    {
        QHostAddress address;
        int number = 0;
        QString description;
    };
    const QList<ReceiverFailure> &receiverFailures() const { return m_receiverFailures; }

signals:
    void datagramReceived(const QByteArray &datagram, const QHostAddress &sender);
    // The endpoint could not be bound; every send fails until a later open succeeds.
    void bindFailed(const QString &address, quint16 port, const QString &description);
    // Emitted after every open, bound or not: tests and the discovery panel follow it.
    void reopened();

private:
    void closeSockets();
    void openBroadcastReceivers(const QHostAddress &local);
    void connectReadyRead(QUdpSocket *socket, bool cardOnly);
    void drainSocket(QUdpSocket *socket, bool cardOnly);
    void readDatagrams(QUdpSocket *socket, bool cardOnly, std::size_t limit);
    void scheduleDelivery();
    void deliverQueued();
    void setError(int number, const QString &description);

    // Under a flood, one read pass takes at most ReadSlice datagrams, and reading pauses
    // while MaxQueued wait to be handled: the kernel's receive buffer keeps the rest. One
    // delivery pass lasts about DeliverySliceMs.
    static constexpr std::size_t ReadSlice = 1024;
    static constexpr std::size_t MaxQueued = 2048;
    static constexpr qint64 DeliverySliceMs = 10;

    struct Pending
    {
        QByteArray data;
        QHostAddress sender;
    };

    QUdpSocket *m_socket = nullptr;
    std::vector<QUdpSocket *> m_broadcastSockets;
    QList<ReceiverFailure> m_receiverFailures;
    int m_cardIndex = 0;
    QString m_cardName;
    QString m_localAddress;
    QString m_remoteHost;
    std::uint16_t m_remotePort = 0;
    int m_errorNumber = 0;
    QString m_errorDescription;
    std::deque<Pending> m_queue;
    bool m_deliveryScheduled = false;
};
