#pragma once

// The devices on the wire: one socket on port 4096 for requests, one on port 5600 for the
// reboot datagram. The destination of each datagram tells which devices it is for, and
// each reply leaves from the answering device's own address.

#include "simdevice.h"
#include "simoptions.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <functional>
#include <random>
#include <span>
#include <vector>

namespace sim {

class Simulator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Simulator)

public:
    explicit Simulator(const SimOptions &options, QObject *parent = nullptr);

    // Binds both ports; on failure says why in `error`.
    bool start(QString &error);

private:
    using Handler = std::function<void(const QNetworkDatagram &, std::span<const std::uint8_t>,
                                       const std::vector<std::size_t> &devices)>;
    // Every datagram waiting on `socket`, with the devices it is addressed to.
    void drain(QUdpSocket &socket, const Handler &handle);
    // Runs `act` on a device and, if that moved it, makes the host follow.
    void actOn(std::size_t index, const std::function<void(SimDevice &)> &act);
    void readRequests();
    void readReboots();
    void reply(std::size_t index, const protocol::Bytes &frame, const QHostAddress &peer,
               quint16 peerPort);
    // After a device took a new address, the host must carry it before the device can
    // send from it.
    void followAddress(std::size_t index, const Octets &oldIp);
    void log(const QString &line) const;
    // Whether the next datagram is lost (--loss).
    bool lose();
    // Whether `ip` with `mask` may be added to `interface`: inside a subnet the interface
    // carried at the start, and no mask shorter than /8. Says why not in `why`.
    bool mayCarry(const QString &interface, const Octets &ip, const Octets &mask,
                  QString &why) const;

    std::vector<SimDevice> m_devices;
    bool m_answerByBroadcast = false;
    bool m_verbose = false;
    std::mt19937 m_random;
    std::bernoulli_distribution m_loss;
    // The subnets each interface carried at the start (interface name, network, mask).
    struct Subnet
    {
        QString interface;
        quint32 network = 0;
        quint32 mask = 0;
    };
    std::vector<Subnet> m_served;
    QUdpSocket m_requests;
    QUdpSocket m_reboots;
};

} // namespace sim
