#pragma once

// KORVEX devices played inside the test process: one socket on 0.0.0.0:4096 in a device
// host of a TestLan hears unicasts and broadcasts, and answers the discovery, re-addressing
// and factory requests for every device of that host, each from its own address.

#include "wirebytes.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

class QUdpSocket;
class TestLan;

struct FakeDevice
{
    std::array<std::uint8_t, 6> mac{};
    std::array<std::uint8_t, 4> ip{};
    std::array<std::uint8_t, 4> mask{};
    std::array<std::uint8_t, 4> gateway{};
    // What a factory reset brings back.
    std::array<std::uint8_t, 4> factoryIp{};
    std::array<std::uint8_t, 4> factoryMask{};
    std::array<std::uint8_t, 4> factoryGateway{};
    // The address the device answers from; its host must carry it. A re-addressing moves
    // it (and puts the new address on the host), as a real device answers from its own.
    QHostAddress source;

    // "00-1A-2B-3C-4D-5E", "192.168.0.1", "255.255.255.0", "192.168.0.254"; the factory
    // settings are these.
    static FakeDevice make(const QString &mac, const QString &ip, const QString &mask,
                           const QString &gateway);
    // The grid row this device should give: MAC, IP address, mask, gateway as texts.
    QStringList row() const;
    // The 18 bytes of its discovery reply payload.
    QByteArray discoveryPayload() const;
};

class FakeDeviceHost final : public QObject
{
    Q_OBJECT

public:
    FakeDeviceHost(TestLan &lan, const QString &host, QList<FakeDevice> devices);
    ~FakeDeviceHost() override;

    bool isReady() const { return m_socket != nullptr; }

    QList<FakeDevice> devices;
    // Every datagram that reached port 4096, in arrival order.
    QList<QNetworkDatagram> received;
    // Answers go to 255.255.255.255 instead of the requester, as from a foreign subnet.
    bool answerByBroadcast = false;
    // Answers to this address instead (e.g. the PC card's subnet broadcast).
    QHostAddress answerTo;
    bool silent = false;
    // Replies the socket refused to send.
    int failedSends = 0;

    // Sends one reply frame from `device` as if it had been asked.
    bool sendReply(const FakeDevice &device, std::uint8_t code, const QByteArray &payload,
                   const QHostAddress &to, quint16 port);

private:
    void onReadyRead();
    void answer(const QNetworkDatagram &request);

    QUdpSocket *senderFor(const QHostAddress &source);

    TestLan &m_lan;
    QString m_host;
    std::unique_ptr<QUdpSocket> m_socket;
    // One socket per answering address: the system picks the source of a datagram by its
    // socket's address, not by what the datagram asks for.
    std::map<quint32, std::unique_ptr<QUdpSocket>> m_senders;
};
