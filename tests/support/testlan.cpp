/*
 * Builds and tears down the test LAN with the `ip` tool. Each PC card is a bridge in the test's
 * own namespace, and each device host is a named namespace joined to a card by a veth pair. Cards
 * and hosts take their numbers from the one counter m_next, so no two of them share a number.
 * Whatever was created is recorded so that the destructor can delete it. bindIn and startIn put a
 * socket or a child process inside a host. Every command goes through run, which hands back its
 * merged output and warns with it when the command fails.
 */
#include "testlan.h"

#include "hostnamespace.h"

#include <QFile>
#include <QUdpSocket>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

bool TestLan::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // A command still running after 10 seconds counts as a failure, and its output is not read.
    if (!p.waitForFinished(10000))
        return false;
    const QString text = QString::fromLocal8Bit(p.readAll());
    // The output is handed back before the exit status is checked, so a caller also gets the text
    // of a failed command.
    if (output)
        *output = text;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')) << "failed:" << text;
        return false;
    }
    return true;
}

TestLan::TestLan() = default;

TestLan::~TestLan()
{
    // Teardown ignores failures: run only warns, and the remaining names are still deleted.
    for (const QString &host : std::as_const(m_hosts))
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), host});
    for (const QString &card : std::as_const(m_cards))
        run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("delete"), card});
}

bool TestLan::available()
{
    // run-isolated.sh mounts a private tmpfs here; on the machine's own /run/netns the
    // helper refuses to build anything.
    QString mounts;
    QFile f(QStringLiteral("/proc/self/mounts"));
    if (f.open(QIODevice::ReadOnly))
        mounts = QString::fromLatin1(f.readAll());
    // A plain substring test on the mount table: a mount whose source is kvx-netns and whose
    // target is /run/netns.
    return mounts.contains(QLatin1String("kvx-netns /run/netns"));
}

QString TestLan::addPcCard(const QString &cidr)
{
    // The counter is shared with addDeviceHost: a card made first is kvxcard0, and a host made
    // after it is kvxdev1 with veth ends kvxv1a and kvxv1b.
    const QString card = QStringLiteral("kvxcard%1").arg(m_next++);
    const QString ip = QStringLiteral("ip");
    if (!run(ip, {"link", "add", card, "type", "bridge"}) ||
        !run(ip, {"addr", "add", cidr, "dev", card}) || !run(ip, {"link", "set", card, "up"}))
        return {};
    m_cards << card;
    return card;
}

QString TestLan::addDeviceHost(const QString &card, const QStringList &cidrs)
{
    const int n = m_next++;
    const QString host = QStringLiteral("kvxdev%1").arg(n);
    const QString outer = QStringLiteral("kvxv%1a").arg(n);
    const QString inner = QStringLiteral("kvxv%1b").arg(n);
    const QString ip = QStringLiteral("ip");
    if (!run(ip, {"netns", "add", host}))
        return {};
    // The host is recorded as soon as its namespace exists, so the destructor deletes it even when
    // a later step fails and an empty name is returned.
    m_hosts << host;
    // The inner end is created directly in the host namespace, and the outer end joins the card's
    // bridge. The inner end is then renamed eth0, so every device host has its addresses on eth0.
    if (!run(ip, {"link", "add", outer, "type", "veth", "peer", "name", inner, "netns", host}) ||
        !run(ip, {"link", "set", outer, "master", card}) ||
        !run(ip, {"link", "set", outer, "up"}) ||
        !run(ip, {"-n", host, "link", "set", "lo", "up"}) ||
        !run(ip, {"-n", host, "link", "set", inner, "name", "eth0"}) ||
        !run(ip, {"-n", host, "link", "set", "eth0", "up"}))
        return {};
    for (const QString &cidr : cidrs) {
        if (!run(ip, {"-n", host, "addr", "add", cidr, "dev", "eth0"}))
            return {};
    }
    return host;
}

void TestLan::removePcCard(const QString &card)
{
    run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("delete"), card});
    // Dropping the name keeps the destructor from deleting the card a second time.
    m_cards.removeAll(card);
}

std::unique_ptr<QUdpSocket> TestLan::bindIn(const QString &host, const QHostAddress &address,
                                            quint16 port)
{
    auto socket = std::make_unique<QUdpSocket>();
    bool bound = false;
    // The bind runs inside the host namespace, so the socket belongs to that host. A null result
    // means either that the namespace could not be entered or that the bind failed.
    if (!inHostNamespace(
            host, [&] { bound = socket->bind(address, port, QAbstractSocket::ShareAddress); }) ||
        !bound)
        return nullptr;
    return socket;
}

std::unique_ptr<QProcess> TestLan::startIn(const QString &host, const QString &program,
                                           const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    // Only standard error goes to the test's own stream; standard output stays readable through
    // the QProcess, which SimRunner scans for its ready line.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("ip"),
                   QStringList{QStringLiteral("netns"), QStringLiteral("exec"), host, program} +
                       arguments);
    // Returned without waiting for the process to start, so a caller checks its state itself.
    return process;
}
