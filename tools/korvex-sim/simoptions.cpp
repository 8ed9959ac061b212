/*
 * Turns the simulator's command-line words into a SimOptions, or into a reason for refusing them.
 * Each word is looked up in the Options table, its value is taken from "--name=value" or from the
 * next word, and the entry's handler either fills a shared Parsed record or returns a message.
 * Only after every word has been read does parseSimOptions weigh the options together. It reads
 * the password, expands --count into a group of devices placed where --count appeared, numbers
 * their MACs, adds a default device when none was given, and refuses repeated addresses and MACs.
 * helpText describes these rules to the user.
 */
#include "simoptions.h"

#include "addresses.h"
#include "password.h"

#include <QFile>

#include <set>

namespace sim {

namespace {

// Base 10, so "010" is ten and "0x10" is refused. Both bounds are inclusive: with 0 to 255, "255"
// passes and "256" gives nothing.
std::optional<long> parseNumber(const QString &text, long low, long high)
{
    bool ok = false;
    const long value = text.toLong(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// The password file and the password variable go through this one check, so they accept the same
// passwords.
bool isPassword(const QString &text)
{
    return protocol::isPassword(text.toStdString());
}

// The first line of the file, without its line break.
std::optional<QString> readPasswordFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("--password-file: cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Reads only a bounded first line, so a large file is never loaded whole. A longer line comes
    // back cut short and is still weighed by the check below.
    QString line = QString::fromLatin1(file.readLine(64));
    // Strips both kinds of line break, so a file saved with CRLF works: "admin1\r\n" becomes
    // "admin1".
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

// What the options say while they are read, before the checks that weigh them together.
struct Parsed
{
    SimOptions options;
    // Only the path is kept here; the file is read after every word has been parsed, and the last
    // --password-file given wins.
    std::optional<QString> passwordFile;
    // Where the --count devices go among the --device ones, and their shared settings.
    std::optional<std::size_t> countAt;
    std::optional<long> count;
    std::optional<Octets> firstIp, groupMask, groupGateway;
};

// One option: its names, whether it takes a value ("--name=value" or the next word), and
// what it does with it. A handler returns why the value is refused, or nothing.
struct Option
{
    QLatin1String name;
    QLatin1String alias;
    bool takesValue;
    // The handlers in the table capture nothing, so each one converts to this plain function
    // pointer.
    QString (*apply)(Parsed &, const QString &name, const QString &value);
};

QString addressOption(std::optional<Octets> &into, const QString &name, const QString &value)
{
    // The result is stored even when the text is refused; the caller stops at the returned
    // message, so the empty value is never used.
    into = parseQuad(value);
    if (!into)
        return QStringLiteral("%1 wants an address like 192.168.0.1; got \"%2\"").arg(name, value);
    return {};
}

// One handler serves both --drop and --wrong-code, which it tells apart by the name as typed
// (neither has an alias). A repeated --drop adds codes to a set, where duplicates merge. A
// repeated --wrong-code keeps the last code.
QString codeOption(Parsed &p, const QString &name, const QString &value)
{
    const auto code = parseNumber(value, 0, 255);
    if (!code)
        return QStringLiteral("%1 wants a command code from 0 to 255").arg(name);
    if (name == QLatin1String("--drop"))
        p.options.faults.dropped.insert(std::uint8_t(*code));
    else
        p.options.faults.wrongCode = std::uint8_t(*code);
    return {};
}

// findOption returns the first entry that matches, so each name and alias appears only once in
// this table.
const Option Options[] = {
    {QLatin1String("--help"), QLatin1String("-h"), false,
     [](Parsed &p, const QString &, const QString &) {
         p.options.help = true;
         return QString();
     }},
    {QLatin1String("--verbose"),
     {},
     false,
     [](Parsed &p, const QString &, const QString &) {
         p.options.verbose = true;
         return QString();
     }},
    {QLatin1String("--silent"),
     {},
     false,
     [](Parsed &p, const QString &, const QString &) {
         p.options.faults.silent = true;
         return QString();
     }},
    {QLatin1String("--bad-checksum"),
     {},
     false,
     [](Parsed &p, const QString &, const QString &) {
         p.options.faults.badChecksum = true;
         return QString();
     }},
    {QLatin1String("--answer-by-broadcast"),
     {},
     false,
     [](Parsed &p, const QString &, const QString &) {
         p.options.answerByBroadcast = true;
         return QString();
     }},
    {QLatin1String("--same-ip"),
     {},
     false,
     [](Parsed &p, const QString &, const QString &) {
         p.options.sameIp = true;
         return QString();
     }},
    {QLatin1String("--device"),
     {},
     true,
     [](Parsed &p, const QString &, const QString &v) {
         // Exactly four comma-separated fields are required. A three-field value such as
         // "MAC,IP,MASK" leaves all four parts empty, and the message quotes the whole value.
         const QStringList f = v.split(QLatin1Char(','));
         const auto mac = f.size() == 4 ? protocol::parseMac(f[0].toStdString()) : std::nullopt;
         const auto ip = f.size() == 4 ? parseQuad(f[1]) : std::nullopt;
         const auto mask = f.size() == 4 ? parseQuad(f[2]) : std::nullopt;
         const auto gw = f.size() == 4 ? parseQuad(f[3]) : std::nullopt;
         if (!mac || !ip || !mask || !gw)
             return QStringLiteral("--device wants MAC,IP,MASK,GATEWAY, for example "
                                   "00-1A-2B-3C-4D-5E,192.168.0.1,255.255.255.0,"
                                   "192.168.0.254; got \"%1\"")
                 .arg(v);
         // Devices are appended in command-line order; --count records its position relative to
         // these entries.
         p.options.devices.push_back({*mac, {*ip, *mask, *gw}});
         return QString();
     }},
    {QLatin1String("--count"),
     {},
     true,
     [](Parsed &p, const QString &, const QString &v) {
         // A second --count would leave it unclear where the group belongs, so it is refused.
         if (p.count)
             return QStringLiteral("--count may be given only once");
         p.count = parseNumber(v, 1, 65535);
         if (!p.count)
             return QStringLiteral("--count wants a number from 1 to 65535");
         // For example, "--device A --count 3 --device B" gives 1 here, and the group later lands
         // between A and B.
         p.countAt = p.options.devices.size();
         return QString();
     }},
    {QLatin1String("--first-ip"),
     {},
     true,
     [](Parsed &p, const QString &name, const QString &v) {
         return addressOption(p.firstIp, name, v);
     }},
    {QLatin1String("--mask"),
     {},
     true,
     [](Parsed &p, const QString &name, const QString &v) {
         return addressOption(p.groupMask, name, v);
     }},
    {QLatin1String("--gateway"),
     {},
     true,
     [](Parsed &p, const QString &name, const QString &v) {
         return addressOption(p.groupGateway, name, v);
     }},
    {QLatin1String("--firmware"),
     {},
     true,
     [](Parsed &p, const QString &, const QString &v) {
         // "3.6" splits into two fields; "3" or "3.6.1" do not, and are refused.
         const QStringList f = v.split(QLatin1Char('.'));
         const auto major = f.size() == 2 ? parseNumber(f[0], 0, 255) : std::nullopt;
         const auto minor = f.size() == 2 ? parseNumber(f[1], 0, 255) : std::nullopt;
         if (!major || !minor)
             return QStringLiteral("--firmware wants MAJOR.MINOR, each 0 to 255");
         p.options.firmware = {std::uint8_t(*major), std::uint8_t(*minor)};
         return QString();
     }},
    {QLatin1String("--password"),
     {},
     false,
     [](Parsed &, const QString &, const QString &) {
         // Because this entry takes no value, both "--password secret" and "--password=secret"
         // stop here. The message never repeats what followed, so the password is not echoed.
         return QStringLiteral("the password is not taken on the command line, which "
                               "every user can read: use --password-file FILE or %1")
             .arg(QLatin1String(PasswordVariable));
     }},
    {QLatin1String("--password-file"),
     {},
     true,
     [](Parsed &p, const QString &, const QString &v) {
         p.passwordFile = v;
         return QString();
     }},
    {QLatin1String("--silent-after"),
     {},
     true,
     [](Parsed &p, const QString &, const QString &v) {
         // The upper bound keeps the value within int for the cast below.
         const auto n = parseNumber(v, 0, 1000000000);
         if (!n)
             return QStringLiteral("--silent-after wants a number of requests");
         p.options.faults.silentAfter = int(*n);
         return QString();
     }},
    {QLatin1String("--loss"),
     {},
     true,
     [](Parsed &p, const QString &, const QString &v) {
         bool ok = false;
         // Decimals are accepted, for example "12.5"; anything outside 0 to 100 is refused.
         const double percent = v.toDouble(&ok);
         if (!ok || percent < 0 || percent > 100)
             return QStringLiteral("--loss wants a percentage from 0 to 100");
         p.options.lossPercent = percent;
         return QString();
     }},
    {QLatin1String("--seed"),
     {},
     true,
     [](Parsed &p, const QString &, const QString &v) {
         // The upper bound is the largest unsigned 32-bit value.
         const auto n = parseNumber(v, 0, 4294967295L);
         if (!n)
             return QStringLiteral("--seed wants a number from 0 to 4294967295");
         p.options.seed = unsigned(*n);
         return QString();
     }},
    {QLatin1String("--wrong-code"), QLatin1String(), true, codeOption},
    {QLatin1String("--drop"), QLatin1String(), true, codeOption},
};

const Option *findOption(const QString &name)
{
    // The alias is compared only when it is set. Without that test, an empty argument would match
    // the first entry that has no alias, --verbose.
    for (const Option &option : Options)
        if (name == option.name || (!option.alias.isEmpty() && name == option.alias))
            return &option;
    return nullptr;
}

} // namespace

// These three helpers only convert between Qt strings and the protocol library's std::string
// forms.
std::optional<Octets> parseQuad(const QString &text)
{
    return protocol::parseAddress(text.toStdString());
}

QString quadText(const Octets &o)
{
    return QString::fromStdString(protocol::addressText(o));
}

QString macText(const Mac &mac)
{
    return QString::fromStdString(protocol::macText(mac));
}

std::optional<SimOptions> parseSimOptions(const QStringList &arguments, QString &error,
                                          const QString &passwordVariable)
{
    Parsed parsed;
    SimOptions &options = parsed.options;
    // The lambda's return type is std::nullopt_t, which converts to the empty optional at each
    // `return fail(...)`.
    auto fail = [&](const QString &why) {
        error = why;
        return std::nullopt;
    };
    // Each option takes its value from "--name=value" or the next word.
    for (qsizetype at = 0; at < arguments.size();) {
        const QString &word = arguments[at++];
        const auto eq = word.indexOf(QLatin1Char('='));
        const QString name = eq > 0 ? word.left(eq) : word;
        const Option *option = findOption(name);
        if (!option)
            return fail(QStringLiteral("unknown option \"%1\" (see --help)").arg(name));
        QString value;
        if (option->takesValue) {
            // For an option that takes no value, any "=value" is ignored, so "--verbose=no" acts
            // like --verbose.
            if (eq > 0)
                value = word.mid(eq + 1);
            else if (at < arguments.size())
                value = arguments[at++];
            else
                return fail(QStringLiteral("%1 needs a value").arg(name));
        }
        const QString why = option->apply(parsed, name, value);
        if (!why.isEmpty())
            return fail(why);
    }

    const auto &count = parsed.count;
    const auto &countAt = parsed.countAt;
    const auto &firstIp = parsed.firstIp;
    // The file takes precedence over the variable. readPasswordFile fills `error` itself, so a
    // failure here returns without calling fail.
    if (parsed.passwordFile) {
        const auto password = readPasswordFile(*parsed.passwordFile, error);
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
    // The group options without --count are refused rather than silently ignored.
    if (!count && (firstIp || parsed.groupMask || parsed.groupGateway || options.sameIp))
        return fail(
            QStringLiteral("--first-ip, --mask, --gateway and --same-ip belong to --count"));
    if (count) {
        const quint32 first = protocol::addressNumber(*firstIp);
        if (quint64(first) + quint64(*count) - 1 > 0xFFFFFFFFull)
            return fail(QStringLiteral("--count runs past 255.255.255.255"));
        std::vector<DeviceSpec> group;
        for (long i = 0; i < *count; ++i) {
            const Octets mask = parsed.groupMask.value_or(Octets{255, 255, 255, 0});
            // With --same-ip every device in the group gets the first address; otherwise device i
            // gets first + i.
            const quint32 ip = options.sameIp ? first : first + quint32(i);
            group.push_back({Mac{},
                             {protocol::addressOctets(ip), mask,
                              parsed.groupGateway.value_or(Octets{0, 0, 0, 0})}});
        }
        // Because --device entries given after --count were appended later, inserting at countAt
        // puts the group between the devices written before and after it.
        options.devices.insert(options.devices.begin() + std::ptrdiff_t(*countAt), group.begin(),
                               group.end());
        // The numbered MACs follow the devices' order on the command line.
        for (std::size_t i = *countAt; i < *countAt + group.size(); ++i) {
            // The number is the device's position in the whole list, from 1. With one --device
            // before the group, the group's MACs start at 02-4B-56-00-00-02. The 65535 limit below
            // keeps every position of an accepted list within 16 bits.
            const auto number = static_cast<std::uint16_t>(i + 1);
            options.devices[i].mac = {
                0x02, 0x4B, 0x56, 0x00, std::uint8_t(number >> 8), std::uint8_t(number)};
        }
    }
    // The default device is added only when neither --device nor --count supplied one.
    if (options.devices.empty())
        options.devices.push_back({{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
                                   {{192, 168, 0, 1}, {255, 255, 255, 0}, {192, 168, 0, 254}}});
    // No more than 65535 devices in total are accepted.
    if (options.devices.size() > 65535)
        return fail(QStringLiteral("at most 65535 devices"));

    // Two devices on one address would both answer a unicast; two with one MAC would both
    // act on a re-addressing meant for one of them. --same-ip asks for the first on purpose:
    // its devices share their address with each other, and with no other device.
    std::set<Octets> ips;
    std::set<Mac> macs;
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        const DeviceSpec &d = options.devices[i];
        // Only the second and later devices of a --same-ip group may repeat an address. For
        // example, a --device on the group's address makes whichever of the two comes second fail
        // its insert with `shared` false, so it is refused.
        const bool shared =
            options.sameIp && countAt && i > *countAt && i < *countAt + std::size_t(*count);
        if (!ips.insert(d.settings.ip).second && !shared)
            return fail(
                QStringLiteral("two devices have the address %1").arg(quadText(d.settings.ip)));
        // This also catches a --device whose MAC equals one of the numbered group MACs.
        if (!macs.insert(d.mac).second)
            return fail(QStringLiteral("two devices have the MAC %1").arg(macText(d.mac)));
    }
    return options;
}

QString helpText()
{
    // main prints this text as is for --help. Its ranges match the checks above: --count 1 to
    // 65535, --firmware parts 0 to 255, --loss 0 to 100.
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
