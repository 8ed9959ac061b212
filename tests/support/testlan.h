#pragma once

// A private test LAN, built inside the namespace that run-isolated.sh gave the test. The
// test process itself is the PC host; each device host is a network namespace of its own,
// linked to one of the PC's cards (a bridge) by a veth pair. Nothing here can reach the
// machine's own network.

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QUdpSocket;

class TestLan
{
public:
    TestLan();
    ~TestLan();
    TestLan(const TestLan &) = delete;
    TestLan &operator=(const TestLan &) = delete;

    // True when the process runs in a private namespace where links can be made.
    static bool available();

    // A PC network card: a bridge in the PC host carrying `cidr` ("192.168.0.10/24").
    // Returns the card's interface name.
    QString addPcCard(const QString &cidr);
    // A device host on `card`, with one or more addresses ("192.168.0.1/24"). Returns the
    // host's namespace name.
    QString addDeviceHost(const QString &card, const QStringList &cidrs);
    // Removes a card and every link on it, as if the network card had gone away.
    void removePcCard(const QString &card);

    // A UDP socket created inside `host`, bound to address:port there.
    std::unique_ptr<QUdpSocket> bindIn(const QString &host, const QHostAddress &address,
                                       quint16 port);
    // Starts `program` inside `host`.
    std::unique_ptr<QProcess> startIn(const QString &host, const QString &program,
                                      const QStringList &arguments);

    // Runs a command and fails the test's setup loudly if it fails.
    static bool run(const QString &program, const QStringList &arguments,
                    QString *output = nullptr);

private:
    int m_next = 0;
    QStringList m_hosts;
    QStringList m_cards;
};
