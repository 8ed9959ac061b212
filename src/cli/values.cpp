#include "values.h"

#include "conversions.h"
#include "replies.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <map>

namespace cli {

namespace {

template <typename T> Parsed<T> failure(const QString &error)
{
    return Parsed<T>{std::nullopt, error};
}

quint32 number(const Octets &o)
{
    return (quint32(o[0]) << 24) | (quint32(o[1]) << 16) | (quint32(o[2]) << 8) | o[3];
}

} // namespace

Parsed<Octets> parseAddress(const QString &text, const QString &what)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return failure<Octets>(
            QStringLiteral("%1 \"%2\" is no IPv4 address (four numbers like 192.168.0.1)")
                .arg(what, text));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    Octets octets{};
    for (int i = 0; i < 4; ++i) {
        if (!digits.match(parts[i]).hasMatch())
            return failure<Octets>(
                QStringLiteral("%1 \"%2\": octet %3 \"%4\" is not a number from 0 to 255")
                    .arg(what, text)
                    .arg(i + 1)
                    .arg(parts[i]));
        const int value = parts[i].toInt();
        if (value > 255)
            return failure<Octets>(QStringLiteral("%1 \"%2\": octet %3 is %4, over 255")
                                       .arg(what, text)
                                       .arg(i + 1)
                                       .arg(value));
        octets[i] = static_cast<std::uint8_t>(value);
    }
    return {octets, {}};
}

Parsed<Octets> parseMask(const QString &text, const QString &what)
{
    Parsed<Octets> mask = parseAddress(text, what);
    if (!mask)
        return mask;
    const quint32 m = number(*mask);
    // Ones first, then zeros: the zeros alone, plus one, are a single bit (or nothing).
    const quint32 zeros = ~m;
    if ((zeros & (zeros + 1)) != 0)
        return failure<Octets>(
            QStringLiteral("%1 \"%2\" is no subnet mask (its ones must come first)")
                .arg(what, text));
    return mask;
}

Parsed<Octets> parseDeviceAddress(const QString &text, const QString &what)
{
    Parsed<Octets> ip = parseAddress(text, what);
    if (!ip)
        return ip;
    if (!protocol::IsDeviceAddress(*ip))
        return failure<Octets>(
            QStringLiteral("%1 \"%2\" is no address a device can take").arg(what, text));
    return ip;
}

Parsed<Mac> parseMac(const QString &text, const QString &what)
{
    // The device list writes "-"; ":" is taken too, as long as the text keeps to one of them.
    QString dashed = text;
    if (!text.contains(QLatin1Char('-')))
        dashed.replace(QLatin1Char(':'), QLatin1Char('-'));
    if (const auto mac = session::parseMac(dashed))
        return {*mac, {}};
    return failure<Mac>(
        QStringLiteral("%1 \"%2\" is no MAC address (six hex pairs like 00-1A-2B-3C-4D-5E)")
            .arg(what, text));
}

QString addressText(const Octets &o)
{
    return QString::fromStdString(protocol::DottedQuad(o[0], o[1], o[2], o[3]));
}

QString macText(const Mac &mac)
{
    return session::macText(mac);
}

Parsed<std::vector<Target>> parsePlan(const QByteArray &content, const QString &fileName)
{
    using Result = std::vector<Target>;
    const QList<QByteArray> lines = content.split('\n');
    Result plan;
    bool header = false;
    std::map<Mac, int> macLines;
    std::map<Octets, int> ipLines;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const int line = int(n) + 1;
        const QString text = QString::fromUtf8(lines[n]).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        auto where = [&](const QString &why) {
            return failure<Result>(QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(why));
        };
        QStringList fields = text.split(QLatin1Char(','));
        for (QString &field : fields)
            field = field.trimmed();
        if (!header) {
            if (fields.join(QLatin1Char(',')).toLower() != QLatin1String("mac,ip,mask,gateway"))
                return where(QStringLiteral("the first line must be the header "
                                            "\"mac,ip,mask,gateway\""));
            header = true;
            continue;
        }
        if (fields.size() != 4)
            return where(
                QStringLiteral("%1 fields where mac,ip,mask,gateway are four").arg(fields.size()));
        const Parsed<Mac> mac = parseMac(fields[0], QStringLiteral("MAC"));
        if (!mac)
            return where(mac.error);
        const Parsed<Octets> ip = parseDeviceAddress(fields[1], QStringLiteral("ip"));
        if (!ip)
            return where(ip.error);
        const Parsed<Octets> mask = parseMask(fields[2], QStringLiteral("mask"));
        if (!mask)
            return where(mask.error);
        const Parsed<Octets> gateway = parseAddress(fields[3], QStringLiteral("gateway"));
        if (!gateway)
            return where(gateway.error);
        if (const auto seen = macLines.find(*mac); seen != macLines.end())
            return where(QStringLiteral("MAC %1 is already on line %2")
                             .arg(macText(*mac))
                             .arg(seen->second));
        if (const auto seen = ipLines.find(*ip); seen != ipLines.end())
            return where(QStringLiteral("address %1 is already the target of line %2")
                             .arg(addressText(*ip))
                             .arg(seen->second));
        macLines[*mac] = line;
        ipLines[*ip] = line;
        plan.push_back({*mac, *ip, *mask, *gateway, line});
    }
    if (!header)
        return failure<Result>(
            QStringLiteral("%1: empty plan: no header \"mac,ip,mask,gateway\"").arg(fileName));
    if (plan.empty())
        return failure<Result>(QStringLiteral("%1: the plan names no device").arg(fileName));
    return {plan, {}};
}

Parsed<std::vector<Target>> readPlan(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return failure<std::vector<Target>>(
            QStringLiteral("cannot read the plan %1: %2").arg(fileName, file.errorString()));
    return parsePlan(file.readAll(), fileName);
}

} // namespace cli
