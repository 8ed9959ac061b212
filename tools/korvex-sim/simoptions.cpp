#include "simoptions.h"

#include "conversions.h"

#include <QFile>
#include <QRegularExpression>

#include <set>

namespace sim {

namespace {

std::optional<Mac> parseMac(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^([0-9A-Fa-f]{2})[-:]([0-9A-Fa-f]{2})[-:]([0-9A-Fa-f]{2})[-:]"
                       "([0-9A-Fa-f]{2})[-:]([0-9A-Fa-f]{2})[-:]([0-9A-Fa-f]{2})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    Mac mac{};
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<std::uint8_t>(match.captured(i + 1).toUInt(nullptr, 16));
    return mac;
}

std::optional<long> parseNumber(const QString &text, long low, long high)
{
    bool ok = false;
    const long value = text.toLong(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

bool isPassword(const QString &text)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9]{6,12}$"));
    return allowed.match(text).hasMatch();
}

// The first line of the file, without its line break.
std::optional<QString> readPasswordFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("--password-file: cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString line = QString::fromLatin1(file.readLine(64));
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (!isPassword(line)) {
        error = QStringLiteral("--password-file: the first line of %1 must be 6 to 12 letters "
                               "and digits")
                    .arg(path);
        return std::nullopt;
    }
    return line;
}

quint32 toNumber(const Octets &o)
{
    return (quint32(o[0]) << 24) | (quint32(o[1]) << 16) | (quint32(o[2]) << 8) | o[3];
}

Octets fromNumber(quint32 v)
{
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// Walks the arguments; each option takes its value from "--name=value" or the next word.
class Reader
{
public:
    explicit Reader(const QStringList &arguments) : m_args(arguments) {}

    bool next()
    {
        if (m_index >= m_args.size())
            return false;
        const QString word = m_args[m_index++];
        const auto eq = word.indexOf(QLatin1Char('='));
        m_name = eq > 0 ? word.left(eq) : word;
        m_inline = eq > 0 ? std::optional<QString>(word.mid(eq + 1)) : std::nullopt;
        return true;
    }
    const QString &name() const { return m_name; }
    bool hasInlineValue() const { return m_inline.has_value(); }
    std::optional<QString> value()
    {
        if (m_inline)
            return m_inline;
        if (m_index >= m_args.size())
            return std::nullopt;
        return m_args[m_index++];
    }

private:
    const QStringList &m_args;
    qsizetype m_index = 0;
    QString m_name;
    std::optional<QString> m_inline;
};

} // namespace

std::optional<Octets> parseQuad(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    Octets out{};
    for (int i = 0; i < 4; ++i) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        if (!digits.match(parts[i]).hasMatch())
            return std::nullopt;
        const auto v = parseNumber(parts[i], 0, 255);
        if (!v)
            return std::nullopt;
        out[i] = static_cast<std::uint8_t>(*v);
    }
    return out;
}

QString quadText(const Octets &o)
{
    return QString::fromStdString(protocol::DottedQuad(o[0], o[1], o[2], o[3]));
}

QString macText(const Mac &mac)
{
    QStringList parts;
    for (std::uint8_t b : mac)
        parts << QString::fromStdString(protocol::TwoHexDigits(b));
    return parts.join(QLatin1Char('-'));
}

std::optional<SimOptions> parseSimOptions(const QStringList &arguments, QString &error,
                                          const QString &passwordVariable)
{
    SimOptions options;
    std::optional<QString> passwordFile;
    // Where the --count devices go among the --device ones, and their shared settings.
    std::optional<std::size_t> countAt;
    std::optional<long> count;
    std::optional<Octets> firstIp, groupMask, groupGateway;

    Reader in(arguments);
    auto fail = [&](const QString &why) {
        error = why;
        return std::nullopt;
    };
    while (in.next()) {
        const QString name = in.name();
        auto needValue = [&]() -> std::optional<QString> {
            auto v = in.value();
            if (!v)
                error = QStringLiteral("%1 needs a value").arg(name);
            return v;
        };
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            options.help = true;
        } else if (name == QLatin1String("--verbose")) {
            options.verbose = true;
        } else if (name == QLatin1String("--silent")) {
            options.faults.silent = true;
        } else if (name == QLatin1String("--bad-checksum")) {
            options.faults.badChecksum = true;
        } else if (name == QLatin1String("--answer-by-broadcast")) {
            options.answerByBroadcast = true;
        } else if (name == QLatin1String("--same-ip")) {
            options.sameIp = true;
        } else if (name == QLatin1String("--device")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            const QStringList f = v->split(QLatin1Char(','));
            const auto mac = f.size() == 4 ? parseMac(f[0]) : std::nullopt;
            const auto ip = f.size() == 4 ? parseQuad(f[1]) : std::nullopt;
            const auto mask = f.size() == 4 ? parseQuad(f[2]) : std::nullopt;
            const auto gw = f.size() == 4 ? parseQuad(f[3]) : std::nullopt;
            if (!mac || !ip || !mask || !gw)
                return fail(QStringLiteral("--device wants MAC,IP,MASK,GATEWAY, for example "
                                           "00-1A-2B-3C-4D-5E,192.168.0.1,255.255.255.0,"
                                           "192.168.0.254; got \"%1\"")
                                .arg(*v));
            options.devices.push_back({*mac, {*ip, *mask, *gw}});
        } else if (name == QLatin1String("--count")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            if (count)
                return fail(QStringLiteral("--count may be given only once"));
            count = parseNumber(*v, 1, 65535);
            if (!count)
                return fail(QStringLiteral("--count wants a number from 1 to 65535"));
            countAt = options.devices.size();
        } else if (name == QLatin1String("--first-ip") || name == QLatin1String("--mask") ||
                   name == QLatin1String("--gateway")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            const auto quad = parseQuad(*v);
            if (!quad)
                return fail(QStringLiteral("%1 wants an address like 192.168.0.1; got \"%2\"")
                                .arg(name, *v));
            (name == QLatin1String("--first-ip") ? firstIp
             : name == QLatin1String("--mask")   ? groupMask
                                                 : groupGateway) = quad;
        } else if (name == QLatin1String("--firmware")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            const QStringList f = v->split(QLatin1Char('.'));
            const auto major = f.size() == 2 ? parseNumber(f[0], 0, 255) : std::nullopt;
            const auto minor = f.size() == 2 ? parseNumber(f[1], 0, 255) : std::nullopt;
            if (!major || !minor)
                return fail(QStringLiteral("--firmware wants MAJOR.MINOR, each 0 to 255"));
            options.firmware = {std::uint8_t(*major), std::uint8_t(*minor)};
        } else if (name == QLatin1String("--password")) {
            return fail(QStringLiteral("the password is not taken on the command line, which "
                                       "every user can read: use --password-file FILE or %1")
                            .arg(QLatin1String(PasswordVariable)));
        } else if (name == QLatin1String("--password-file")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            passwordFile = *v;
        } else if (name == QLatin1String("--silent-after")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            const auto n = parseNumber(*v, 0, 1000000000);
            if (!n)
                return fail(QStringLiteral("--silent-after wants a number of requests"));
            options.faults.silentAfter = int(*n);
        } else if (name == QLatin1String("--loss")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            bool ok = false;
            const double percent = v->toDouble(&ok);
            if (!ok || percent < 0 || percent > 100)
                return fail(QStringLiteral("--loss wants a percentage from 0 to 100"));
            options.lossPercent = percent;
        } else if (name == QLatin1String("--seed")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            const auto n = parseNumber(*v, 0, 4294967295L);
            if (!n)
                return fail(QStringLiteral("--seed wants a number from 0 to 4294967295"));
            options.seed = unsigned(*n);
        } else if (name == QLatin1String("--wrong-code") || name == QLatin1String("--drop")) {
            const auto v = needValue();
            if (!v)
                return std::nullopt;
            const auto code = parseNumber(*v, 0, 255);
            if (!code)
                return fail(QStringLiteral("%1 wants a command code from 0 to 255").arg(name));
            if (name == QLatin1String("--drop"))
                options.faults.dropped.insert(std::uint8_t(*code));
            else
                options.faults.wrongCode = std::uint8_t(*code);
        } else {
            return fail(QStringLiteral("unknown option \"%1\" (see --help)").arg(in.name()));
        }
    }

    if (passwordFile) {
        const auto password = readPasswordFile(*passwordFile, error);
        if (!password)
            return std::nullopt;
        options.password = *password;
    } else if (!passwordVariable.isEmpty()) {
        if (!isPassword(passwordVariable))
            return fail(QStringLiteral("%1 wants 6 to 12 letters and digits")
                            .arg(QLatin1String(PasswordVariable)));
        options.password = passwordVariable;
    }
    if (count && !firstIp)
        return fail(QStringLiteral("--count needs --first-ip"));
    if (!count && (firstIp || groupMask || groupGateway || options.sameIp))
        return fail(
            QStringLiteral("--first-ip, --mask, --gateway and --same-ip belong to --count"));
    if (count) {
        const quint32 first = toNumber(*firstIp);
        if (quint64(first) + quint64(*count) - 1 > 0xFFFFFFFFull)
            return fail(QStringLiteral("--count runs past 255.255.255.255"));
        std::vector<DeviceSpec> group;
        for (long i = 0; i < *count; ++i) {
            const Octets mask = groupMask.value_or(Octets{255, 255, 255, 0});
            const quint32 ip = options.sameIp ? first : first + quint32(i);
            group.push_back(
                {Mac{}, {fromNumber(ip), mask, groupGateway.value_or(Octets{0, 0, 0, 0})}});
        }
        options.devices.insert(options.devices.begin() + std::ptrdiff_t(*countAt), group.begin(),
                               group.end());
        // The numbered MACs follow the devices' order on the command line.
        for (std::size_t i = *countAt; i < *countAt + group.size(); ++i) {
            const auto number = static_cast<std::uint16_t>(i + 1);
            options.devices[i].mac = {
                0x02, 0x4B, 0x56, 0x00, std::uint8_t(number >> 8), std::uint8_t(number)};
        }
    }
    if (options.devices.empty())
        options.devices.push_back({{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
                                   {{192, 168, 0, 1}, {255, 255, 255, 0}, {192, 168, 0, 254}}});
    if (options.devices.size() > 65535)
        return fail(QStringLiteral("at most 65535 devices"));

    // Two devices on one address would both answer a unicast; two with one MAC would both
    // act on a re-addressing meant for one of them. --same-ip asks for the first on purpose:
    // its devices share their address with each other, and with no other device.
    std::set<Octets> ips;
    std::set<Mac> macs;
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        const DeviceSpec &d = options.devices[i];
        const bool shared =
            options.sameIp && countAt && i > *countAt && i < *countAt + std::size_t(*count);
        if (!ips.insert(d.settings.ip).second && !shared)
            return fail(
                QStringLiteral("two devices have the address %1").arg(quadText(d.settings.ip)));
        if (!macs.insert(d.mac).second)
            return fail(QStringLiteral("two devices have the MAC %1").arg(macText(d.mac)));
    }
    return options;
}

QString helpText()
{
    return QStringLiteral(R"(Usage: korvex-sim [options]

Plays one or more KORVEX devices on UDP port 4096, so that korvex-config can be tried
and tested without hardware. Run it only inside a network namespace made for the
purpose: it answers broadcasts and, when a device is re-addressed, adds the new
address to the interface that carried the old one.

Devices (at least one; the options may be combined, devices are numbered in order):
  --device MAC,IP,MASK,GATEWAY   one device, e.g.
                   --device 00-1A-2B-3C-4D-5E,192.168.0.1,255.255.255.0,192.168.0.254
                   May be repeated.
  --count N --first-ip A.B.C.D [--mask M] [--gateway G]
                   N devices on consecutive addresses from A.B.C.D, with the MACs
                   02-4B-56-00-xx-xx (xx-xx = the device's number, from 1). Mask
                   255.255.255.0 and gateway 0.0.0.0 unless given.
  Without a device option: one device 00-1A-2B-3C-4D-5E, 192.168.0.1,
  255.255.255.0, 192.168.0.254.
  --same-ip        with --count: every one of the N devices on A.B.C.D, as a batch
                   fresh from the factory (they differ by MAC only)
  --firmware MAJOR.MINOR   firmware version of every device (default 3.6)
  --password-file FILE     the first line of FILE is the login password of every
                           device, 6 to 12 letters and digits; without it the
                           variable KORVEX_SIM_PASSWORD gives it, and without that
                           it is admin1. Never on the command line: every user
                           can read that in the process list.

What the devices do:
  The host must carry every device's address on an interface. A request reaches the
  device whose address it was sent to; a broadcast reaches every device. Each device
  answers from its own address to the requester's address and port, or to
  255.255.255.255 at the requester's port when the requester is outside its subnet.
  Codes: 97 settings, 98 upload (taken at the next reboot), 99 factory settings (taken
  at the next reboot), 100 login, 101 change password, 102 login state and time,
  103 logout, 107 discovery, 108 re-addressing by MAC (taken at once, answered from
  the new address), 109 factory settings by MAC (taken at once).
  A device's new address is added to the host only inside a subnet that its interface
  carried when the simulator started, and never with a mask shorter than /8 (that
  would route half the address space to the segment): elsewhere the device takes the
  settings and stays silent. The 13-byte reboot
  datagram on port 5600 restarts the device it was sent to: an upload takes effect
  and the login ends. A request of the wrong length is not answered.

Faults for tests (the devices still act on every request; only replies suffer):
  --silent           answer nothing
  --silent-after N   each device answers N requests, then nothing
  --bad-checksum     replies carry their checksum plus one
  --wrong-code CODE  replies carry CODE instead of the request's code
  --drop CODE        never answer CODE (may be repeated)
  --answer-by-broadcast   every reply goes to 255.255.255.255
  --loss PERCENT     lose this share of the requests on port 4096, for each device on
                     its own (the device never sees them), and of the replies (the
                     device acted, its answer never arrives); 0 to 100, decimals allowed
  --seed N           the loss is drawn at random from this seed (default 1): the same
                     seed and the same traffic lose the same datagrams

Output:
  --verbose   one line per datagram on stderr: direction, peer, code, length. Payload
              bytes are never printed, so no password is ever written anywhere.
  "korvex-sim: ready" is printed on stdout once the ports are open. SIGTERM or SIGINT
  ends the program.

Addresses are only added where the simulator can tell that it runs in a private
network namespace: one other than process 1's, or, where that cannot be read, one
marked by a tmpfs named kvx-netns on /run/netns, as the test network does.

Example, as root, in a throw-away namespace that cannot reach the machine's network:
  mkdir -p /run/netns
  unshare --net --mount --propagation private -- sh -c '
      mount -t tmpfs kvx-netns /run/netns
      ip link set lo up
      ip link add kvx0 type bridge; ip link set kvx0 up
      ip addr add 192.168.0.1/24 dev kvx0
      exec korvex-sim --verbose'
)");
}

} // namespace sim
