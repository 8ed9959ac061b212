#include "platformcore.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QtEndian>

#include <algorithm>
#include <map>

namespace platform {

namespace {

// What one adapter record takes in the Windows listing. Sizes stay comparable between the
// two systems, and a listing that grew between the size call and the fill call shows up as
// a buffer overflow, as it would there.
constexpr std::uint32_t RecordBytes = 640;
// The general network parameters (host name, domain, first name server) as one record.
constexpr std::uint32_t NetworkParamsBytes = 584;

// Adapter kinds with the numbers the Windows IP Helper gives them, so that Type means the
// same on every system, and a word for the operator.
struct AdapterKind
{
    QNetworkInterface::InterfaceType type;
    std::uint32_t number;
    const char *text;
};
constexpr AdapterKind adapterKinds[] = {
    {QNetworkInterface::Ethernet, 6, "Ethernet"}, {QNetworkInterface::Fddi, 15, "FDDI"},
    {QNetworkInterface::Ppp, 23, "PPP"},          {QNetworkInterface::Loopback, 24, "Loopback"},
    {QNetworkInterface::Slip, 28, "SLIP"},        {QNetworkInterface::Wifi, 71, "Wi-Fi"},
    {QNetworkInterface::Virtual, 131, "Virtual"}, {QNetworkInterface::Ieee1394, 144, "FireWire"},
    {QNetworkInterface::Ieee80216, 237, "WiMAX"}, {QNetworkInterface::CanBus, 1, "CAN bus"},
};
// Any other kind is "other" and goes without a word.
constexpr AdapterKind otherKind = {QNetworkInterface::Unknown, 1, nullptr};

const AdapterKind &kindOf(QNetworkInterface::InterfaceType type)
{
    for (const AdapterKind &kind : adapterKinds) {
        if (kind.type == type)
            return kind;
    }
    return otherKind;
}

// Linux names an adapter only by its interface name; its kind is what makes the list
// readable for the operator ("eth0 (Ethernet)", "wlan0 (Wi-Fi)").
std::string describe(const QNetworkInterface &card)
{
    const AdapterKind &kind = kindOf(card.type());
    QString text = card.humanReadableName();
    if (kind.text)
        text += QStringLiteral(" (") + QLatin1String(kind.text) + QLatin1Char(')');
    return text.toStdString();
}

// "00:1A:2B:3C:4D:5E" back to its bytes; an address that is not hex pairs gives none.
std::vector<std::uint8_t> hardwareBytes(const QString &text)
{
    std::vector<std::uint8_t> bytes;
    if (text.isEmpty())
        return bytes;
    for (const QString &pair : text.split(QLatin1Char(':'))) {
        bool ok = false;
        const uint value = pair.toUInt(&ok, 16);
        if (!ok || pair.size() != 2)
            return {};
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// The first default gateway of each interface, from the kernel's IPv4 routing table of
// this process's network namespace. The table writes addresses as the hex of a 32-bit word
// holding the address bytes in network order.
std::map<QString, std::string> defaultGateways()
{
    constexpr uint RouteUp = 0x1;
    constexpr uint RouteGateway = 0x2;
    std::map<QString, std::string> gateways;
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return gateways;
    table.readLine(); // column titles
    while (!table.atEnd()) {
        const QList<QByteArray> f = table.readLine().simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool ok[5] = {};
        const QString name = QString::fromLatin1(f[0]);
        const quint32 destination = f[1].toUInt(&ok[0], 16);
        const quint32 gateway = f[2].toUInt(&ok[1], 16);
        const uint flags = f[3].toUInt(&ok[2], 16);
        const quint32 mask = f[7].toUInt(&ok[3], 16);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
            continue;
        if (destination != 0 || mask != 0 ||
            (flags & (RouteUp | RouteGateway)) != (RouteUp | RouteGateway))
            continue;
        if (gateways.count(name) == 0)
            gateways[name] = QHostAddress(qFromBigEndian(gateway)).toString().toStdString();
    }
    return gateways;
}

// Every adapter that carries an IPv4 address, in the system's order; the loopback adapter
// only when there is nothing else to bind to.
std::vector<AdapterRecord> listAdapters()
{
    const std::map<QString, std::string> gateways = defaultGateways();
    std::vector<AdapterRecord> cards;
    std::vector<AdapterRecord> loopbacks;
    for (const QNetworkInterface &card : QNetworkInterface::allInterfaces()) {
        const QList<QNetworkAddressEntry> entries = card.addressEntries();
        const auto first = std::find_if(entries.cbegin(), entries.cend(), [](const auto &e) {
            return e.ip().protocol() == QAbstractSocket::IPv4Protocol;
        });
        if (first == entries.cend())
            continue;
        AdapterRecord record;
        record.name = card.name().toStdString();
        record.description = describe(card);
        record.hardwareAddress = hardwareBytes(card.hardwareAddress());
        record.index = static_cast<std::uint32_t>(card.index());
        record.type = kindOf(card.type()).number;
        record.ipAddress = first->ip().toString().toStdString();
        record.ipMask = first->netmask().toString().toStdString();
        // Without a gateway the text reads as the Windows listing gives it.
        const auto gateway = gateways.find(card.name());
        record.gateway = gateway != gateways.end() ? gateway->second : "0.0.0.0";
        if (card.flags().testFlag(QNetworkInterface::IsLoopBack))
            loopbacks.push_back(std::move(record));
        else
            cards.push_back(std::move(record));
    }
    return cards.empty() ? loopbacks : cards;
}

class LinuxNetworkInfo final : public NetworkInfo
{
public:
    std::uint32_t networkParamsSize(std::uint32_t &size) override
    {
        size = NetworkParamsBytes;
        return status::BufferOverflow;
    }

    std::uint32_t adaptersInfoSize(std::uint32_t &size) override
    {
        const std::size_t count = listAdapters().size();
        size = static_cast<std::uint32_t>(count * RecordBytes);
        return count == 0 ? status::NoData : status::BufferOverflow;
    }

    std::uint32_t adaptersInfo(std::uint32_t size, std::vector<AdapterRecord> &records) override
    {
        std::vector<AdapterRecord> adapters = listAdapters();
        if (adapters.empty())
            return status::NoData;
        if (adapters.size() * RecordBytes > size)
            return status::BufferOverflow;
        records = std::move(adapters);
        return status::Success;
    }

    // Neither call fails with a system error number here: the interface list and the
    // routing table are read without any call that could report one.
    std::uint32_t lastError() override { return 0; }
};

} // namespace

std::unique_ptr<NetworkInfo> makeSystemNetworkInfo()
{
    return std::make_unique<LinuxNetworkInfo>();
}

} // namespace platform
