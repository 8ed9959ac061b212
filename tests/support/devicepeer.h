#pragma once

// A device played by the test itself: a socket inside a device host of a TestLan, which
// sends reply frames to the program and reads the requests it receives.

#include "commands.h"
#include "frame.h"
#include "testlan.h"
#include "wirebytes.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

class DevicePeer
{
public:
    DevicePeer(TestLan &lan, const QString &host, const QHostAddress &address,
               quint16 port = protocol::DevicePort)
        : m_socket(lan.bindIn(host, address, port))
    {
    }

    bool isValid() const { return m_socket != nullptr; }
    QUdpSocket &socket() { return *m_socket; }

    // A reply frame of `code` around `payload`, to the program's port 65000.
    void reply(std::uint8_t code, const protocol::Bytes &payload,
               const QHostAddress &to = QHostAddress(QStringLiteral("192.168.0.10")))
    {
        send(protocol::BuildReplyFrame(code, payload), to);
    }
    void send(const protocol::Bytes &bytes,
              const QHostAddress &to = QHostAddress(QStringLiteral("192.168.0.10")),
              quint16 port = protocol::LocalPort)
    {
        m_socket->writeDatagram(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()),
                                to, port);
    }

    // Waits up to `ms` for the next request and returns it; invalid when none came.
    QNetworkDatagram next(int ms = 3000)
    {
        // Spins the event loop meanwhile, so the program's timers go on firing.
        (void)QTest::qWaitFor([this] { return m_socket->hasPendingDatagrams(); }, ms);
        if (!m_socket->hasPendingDatagrams())
            return {};
        return m_socket->receiveDatagram();
    }
    void drain()
    {
        while (m_socket->hasPendingDatagrams())
            m_socket->receiveDatagram();
    }

private:
    std::unique_ptr<QUdpSocket> m_socket;
};
