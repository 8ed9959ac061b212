#pragma once

// The program's one UDP endpoint. It is always bound to local port 65000 on NetworkCardIP,
// and points either at the expected device (unicast) or at 255.255.255.255 (broadcast).
// Every datagram that arrives is delivered whole through datagramReceived().

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <span>

class QUdpSocket;

class DeviceLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceLink)

public:
    explicit DeviceLink(QObject *parent = nullptr);
    ~DeviceLink() override;

    // Unicast towards the expected device, port 4096; a new socket bound anew.
    void OpenDeviceLink();
    // True when the remote host is the dotted form of the current expected address.
    bool IsDeviceLinkOpen() const;
    // Broadcast towards 255.255.255.255, port 4096; a new socket bound anew.
    void OpenBroadcastLink();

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

    // Asked of the system for the receive buffer, and what it granted.
    static constexpr int RequestedReceiveBuffer = 8 * 1024 * 1024;
    int grantedReceiveBuffer() const;

signals:
    void datagramReceived(const QByteArray &datagram, const QHostAddress &sender);
    // The endpoint could not be bound; every send fails until a later open succeeds.
    void bindFailed(const QString &address, quint16 port, const QString &description);
    // Emitted after every open, bound or not: tests and the discovery panel follow it.
    void reopened();

private:
    void open(const QString &remoteHost);
    void drainSocket();
    void deliverQueued();
    void setError(int number, const QString &description);

    struct Pending
    {
        QByteArray data;
        QHostAddress sender;
    };

    QUdpSocket *m_socket = nullptr;
    QString m_remoteHost;
    std::uint16_t m_remotePort = 0;
    int m_errorNumber = 0;
    QString m_errorDescription;
    std::deque<Pending> m_queue;
    bool m_deliveryScheduled = false;
};
