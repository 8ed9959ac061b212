#pragma once

// The Wireshark dissector (tools/wireshark/korvex.lua) as the tests drive it: datagrams
// written into a capture file, and tshark's decode of a capture read back per packet.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace dissector {

// KORVEX_DISSECTOR names the script under test; tshark is found on the PATH.
inline QString script()
{
    return qEnvironmentVariable("KORVEX_DISSECTOR");
}

inline QString tshark()
{
    return QStandardPaths::findExecutable(QStringLiteral("tshark"));
}

// Every expert info the dissector can raise: a packet's experts are the ones of these
// that tshark reports present.
inline const QStringList &expertNames()
{
    static const QStringList names = {
        "korvex.truncated",      "korvex.length.beyond",  "korvex.end_marker.missing",
        "korvex.checksum.bad",   "korvex.code.unknown",   "korvex.length.unexpected",
        "korvex.payload.short",  "korvex.reply.window",   "korvex.trailing.ignored",
        "korvex.status.neither", "korvex.reboot.crc.bad", "korvex.reboot.malformed",
    };
    return names;
}

// The fields the tests read; a name tshark does not know makes the whole decode fail.
inline const QStringList &fieldNames()
{
    static const QStringList names = {
        "_ws.col.Protocol",
        "_ws.col.Info",
        "korvex.kind",
        "korvex.code",
        "korvex.length",
        "korvex.checksum",
        "korvex.checksum.status",
        "korvex.end_marker",
        "korvex.payload",
        "korvex.data",
        "korvex.trailing",
        "korvex.mac",
        "korvex.ip",
        "korvex.mask",
        "korvex.gateway",
        "korvex.firmware",
        "korvex.status",
        "korvex.login_time",
        "korvex.target_mac",
        "korvex.password",
        "korvex.reboot.command",
        "korvex.reboot.crc",
        "korvex.reboot.crc.status",
        "_ws.lua.error",
        "_ws.expert.message",
    };
    return names;
}

struct Datagram
{
    QHostAddress from;
    quint16 fromPort = 0;
    QHostAddress to;
    quint16 toPort = 0;
    QByteArray data;
    // The capture keeps only this many bytes of the datagram (its snapshot length cut the
    // packet); all of them when negative.
    qsizetype captured = -1;
    // The capture holds no datagram but the ICMP "port unreachable" that `to` sent back,
    // quoting the headers and this many bytes of it; when negative, the datagram itself.
    qsizetype quoted = -1;
};

// The Internet checksum of `bytes`.
inline quint16 internetChecksum(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        sum += (quint8(bytes[i]) << 8) | (i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// An IPv4 header with `protocol` in front of `payload`.
inline QByteArray ipv4(const QHostAddress &from, const QHostAddress &to, quint8 protocol,
                       const QByteArray &payload)
{
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << quint8(0x45) << quint8(0) << quint16(20 + payload.size()) << quint16(0)
        << quint16(0x4000) << quint8(64) << protocol << quint16(0) << from.toIPv4Address()
        << to.toIPv4Address();
    const quint16 sum = internetChecksum(packet);
    packet[10] = char(sum >> 8);
    packet[11] = char(sum);
    return packet + payload;
}

// One IPv4 packet per datagram; the UDP checksum is left out (0), as the protocol allows.
inline QByteArray ipv4Packet(const Datagram &d)
{
    QByteArray udp;
    QDataStream out(&udp, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << d.fromPort << d.toPort << quint16(8 + d.data.size()) << quint16(0);
    out.writeRawData(d.data.constData(), int(d.data.size()));
    const QByteArray packet = ipv4(d.from, d.to, 17, udp);
    if (d.quoted < 0)
        return packet;
    // Type 3 code 3, its checksum, four unused bytes, then the start of the packet.
    QByteArray icmp = QByteArray::fromHex("0303000000000000") + packet.left(28 + d.quoted);
    const quint16 sum = internetChecksum(icmp);
    icmp[2] = char(sum >> 8);
    icmp[3] = char(sum);
    return ipv4(d.to, d.from, 1, icmp);
}

// A pcap file of raw IPv4 packets (link type 228), one per datagram, a microsecond apart.
inline bool writeCapture(const QString &path, const QList<Datagram> &datagrams)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(0xA1B2C3D4) << quint16(2) << quint16(4) << qint32(0) << quint32(0)
        << quint32(262144) << quint32(228);
    quint32 usec = 0;
    for (const Datagram &d : datagrams) {
        const QByteArray packet = ipv4Packet(d);
        const QByteArray kept = d.captured < 0 ? packet : packet.left(28 + d.captured);
        out << quint32(1) << usec++ << quint32(kept.size()) << quint32(packet.size());
        out.writeRawData(kept.constData(), int(kept.size()));
    }
    return out.status() == QDataStream::Ok;
}

// One decoded packet: each field with its values in tree order, and the experts raised.
struct Packet
{
    QMap<QString, QStringList> fields;
    QStringList experts;

    // The values of `name` joined by ",", empty when the packet has none.
    QString operator[](const QString &name) const { return fields.value(name).join(u','); }
};

struct Decode
{
    QList<Packet> packets;
    // tshark's own complaints, the loading of the script included; "Running as user" is
    // tshark's notice about root and says nothing about the decode.
    QString errors;
    bool ok = false;
};

// Decodes `capture` with the script under test; `options` are extra tshark arguments
// such as {"-o", "korvex.show_passwords:TRUE"}.
inline Decode decode(const QString &capture, const QStringList &options = {})
{
    QStringList arguments = {"-n", "-X", "lua_script:" + script(), "-r", capture, "-T", "json"};
    arguments += options;
    for (const QString &name : fieldNames() + expertNames())
        arguments << "-e" << name;
    // A home of its own keeps the caller's Wireshark preferences and personal plugins out.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(tshark(), arguments);
    Decode result;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        result.errors = QStringLiteral("tshark did not finish");
        return result;
    }
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n');
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1String("Running as user")))
            result.errors += line + u'\n';
    if (result.errors.contains(QLatin1String("two protocols")))
        result.errors +=
            QStringLiteral("A korvex.lua in Wireshark's global plugin folder is loaded "
                           "before the one under test; remove it to run this test.\n");
    const QByteArray output = p.readAllStandardOutput();
    if (output.contains("Lua Error"))
        result.errors += QStringLiteral("a packet holds a Lua error\n");
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(output, &parseError);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !json.isArray()) {
        result.errors += QStringLiteral("tshark exited with %1: %2\n")
                             .arg(p.exitCode())
                             .arg(parseError.errorString());
        return result;
    }
    for (const QJsonValue &entry : json.array()) {
        const QJsonObject layers = entry[u"_source"][u"layers"].toObject();
        Packet packet;
        for (auto it = layers.begin(); it != layers.end(); ++it) {
            QStringList values;
            for (const QJsonValue &v : it.value().toArray())
                values << v.toString();
            if (expertNames().contains(it.key()))
                packet.experts << it.key();
            else
                packet.fields.insert(it.key(), values);
        }
        packet.experts.sort();
        result.packets << packet;
    }
    result.ok = true;
    return result;
}

} // namespace dissector
