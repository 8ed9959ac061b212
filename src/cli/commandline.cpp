#include "commandline.h"
#include "version.h"

#include <QCommandLineParser>

#include <map>

namespace cli {

namespace {

const char *const exitCodes = R"(
Exit status:
  0  done
  2  bad input: a malformed value, an unknown card, a bad plan; nothing was sent
  3  not done: a request was not answered, no device answered a search, a reply
     was too short for what it should carry, or a plan row did not end changed
     or unchanged
  4  a UDP port that korvex needs cannot be used: port 65000 on the card's
     address is taken by another program (--wait-port waits for it), or the
     receiver of broadcast answers cannot be opened
  5  the device refused the login or the old password (a wrong password):
     asking again will not help
130  interrupted by Ctrl-C before anything was sent
)";

const char *const commonHelp = R"(
  --card ADDR       also a card's interface name (eth0) or its number in
                    `korvex cards`; KORVEX_CARD gives the card when --card is
                    not given
  --wait-port S     wait up to S seconds for UDP port 65000 to be free,
                    instead of ending at once with exit status 4
  -q, --quiet       print only errors, and none of the lines that only say
                    that a command went well
With --json, an error is one JSON object on stderr: {"error": "...", "exit": N},
with "line" for an error in a plan; notes are {"note": "..."}.
)";

const char *const passwordHelp = R"(
The password (6 to 12 letters and digits) comes from --password-file FILE (its
first line; - reads it from standard input), else from the environment variable
KORVEX_PASSWORD, else it is asked for on the terminal without echo. It is never
taken from the command line.
)";

struct CommandInfo
{
    const char *synopsis;
    const char *text;
};

const std::map<QString, CommandInfo> &commands()
{
    static const std::map<QString, CommandInfo> table = {
        {QStringLiteral("cards"),
         {"korvex cards [--json | --csv] [-q]",
          R"(Lists the PC's network cards with an IPv4 address: number, interface name,
description, address, subnet mask, gateway and MAC address, in the order
korvex-config lists them. The number, the interface name or the address goes to
--card.

  --json            a JSON array of objects with the keys index (a number),
                    name, description, ip, mask, gateway, mac
  --csv             CSV with the header index,name,description,ip,mask,gateway,mac
)"}},
        {QStringLiteral("discover"),
         {"korvex discover --card ADDR [--timeout MS] [--settle MS] [--json | --csv]\n"
          "                [--wait-port S] [-q]",
          R"(Searches for every device on the card's segment by broadcast and prints each
device that answered, sorted by MAC address and then IP address: MAC address, IP
address, subnet mask, gateway, whether another device answered from the same
address (shared), and whether its MAC answered with other settings too (conflict:
two devices, or a stranger, claim it). An answer that comes from another address
than the one it reports is not listed, and is said on stderr. Exits 3 when no
device answered (with --json after printing [], with --csv after printing the
header).

  --card ADDR       the PC card to search from
  --timeout MS      listen at most this long (default and most 5000)
  --settle MS       end the search this long after the last answer (default
                    1000; 0 listens for the whole timeout)
  --json            a JSON array of objects with the keys mac, ip, mask,
                    gateway, shared, conflict (true or false)
  --csv             CSV with the header mac,ip,mask,gateway,shared,conflict
)"}},
        {QStringLiteral("get"),
         {"korvex get --card ADDR DEVICE-IP [--timeout MS] [--no-search] [--json]\n"
          "           [--wait-port S] [-q]",
          R"(Reads the settings of the device at DEVICE-IP: MAC address, IP address,
subnet mask, gateway and firmware version. A reply too short to hold them all is
no answer.

  --card ADDR       the PC card to talk from
  --timeout MS      keep asking this long while no answer comes (default 2000:
                    one request; each unanswered one is asked again after 2 s)
  --no-search       skip the search that makes sure one device holds DEVICE-IP
  --json            a JSON object with the keys mac, ip, mask, gateway, firmware
)"}},
        {QStringLiteral("set"),
         {"korvex set --card ADDR DEVICE-IP --ip A --mask M --gateway G\n"
          "           [--reboot [--follow [--follow-timeout MS]]] [--timeout MS]\n"
          "           [--no-search] [--password-file FILE] [--wait-port S] [-q]",
          R"(Logs in to the device at DEVICE-IP and uploads a new IP address, subnet mask
and gateway. The device takes them when it restarts.

  --card ADDR       the PC card to talk from
  --ip A --mask M --gateway G
                    the new settings
  --reboot          restart the device afterwards, so that it takes them now
  --follow          with --reboot: wait until the device answers at its new
                    address (at most --follow-timeout MS, default 30000)
  --timeout MS      keep asking for the login this long while no answer comes
                    (default 2000: one request)
  --no-search       skip the search that makes sure one device holds DEVICE-IP
  --password-file FILE
                    read the password from the first line of FILE
)"}},
        {QStringLiteral("readdress"),
         {"korvex readdress --card ADDR MAC --ip A --mask M --gateway G [--check]\n"
          "                 [--rounds N] [--pace MS] [--timeout MS] [--settle MS]\n"
          "                 [--json | --csv] [--progress] [--wait-port S] [-q]\n"
          "       korvex readdress --card ADDR --plan FILE [--check] [--rounds N]\n"
          "                 [--pace MS] [--timeout MS] [--settle MS] [--json | --csv]\n"
          "                 [--progress] [--wait-port S] [-q]",
          R"(Gives devices new settings by their MAC address, over broadcast, so that a
device is reached whatever address it has now. First searches the segment, then
re-addresses each device of the plan that is not at its settings yet, then
searches again and reports for each row:
  changed         the device now answers with the plan's settings
  unchanged       it had them already; nothing was sent to it
  no_answer       it was sent its settings but does not answer with them
  not_found       no device with that MAC answered the first search
  address_taken   another device, not in the plan, holds the row's address;
                  nothing was sent
  not_sent        never sent (Ctrl-C)
Running the same plan again sends nothing and says so. Exits 0 only when every
row is changed or unchanged, else 3.

  --card ADDR       the PC card to work from
  --plan FILE       CSV, as spreadsheets and other programs write it (- reads
                    standard input): with a header line naming the columns mac,
                    ip, mask, gateway in any order (other columns are skipped),
                    so that the output of discover --csv or of an earlier
                    readdress --csv is a plan; or without a header, the four
                    columns in that order. Fields may be quoted; ; may stand
                    for , throughout; blank lines and lines starting with # are
                    skipped
  --check           search, and tell per row what would be done; send nothing
                    else
  --rounds N        send and search again at most N times (default 3)
  --pace MS         the time between two requests of a round
  --timeout MS, --settle MS
                    for every search, as for discover
  --json            a JSON array of objects with the keys mac, result, changed
                    (true or false), before ({"ip", "mask", "gateway"}, or null
                    when not found), after (the plan's settings), detail
  --csv             CSV with the header mac,ip,mask,gateway,result,detail, which
                    reads back as a plan
  --progress        progress as JSON lines on stderr; without it, progress is
                    shown only when stderr is a terminal
)"}},
        {QStringLiteral("factory"),
         {"korvex factory --card ADDR MAC [--yes] [--wait-port S] [-q]",
          R"(Resets the device with this MAC address to its factory settings, over
broadcast. Asks for confirmation on a terminal; elsewhere --yes is needed.

  --card ADDR       the PC card to work from
  --yes             do not ask
)"}},
        {QStringLiteral("passwd"),
         {"korvex passwd --card ADDR DEVICE-IP [--password-file FILE]\n"
          "              [--new-password-file FILE] [--wait-port S] [-q]",
          R"(Changes the password of the device at DEVICE-IP. The new password comes
from --new-password-file FILE, else from KORVEX_NEW_PASSWORD, else it is asked for
twice on the terminal. With --password-file -, standard input holds the old
password on its first line and the new one on its second.

  --card ADDR       the PC card to talk from
)"}},
        {QStringLiteral("watch"),
         {"korvex watch --card ADDR DEVICE-IP [--password-file FILE] [--timeout MS]\n"
          "             [--json] [--wait-port S] [-q]",
          R"(Logs in to the device at DEVICE-IP and asks it once a second for its login
state, printing the login time it reports. Each poll that goes unanswered is
said on stderr. Ctrl-C logs out and ends. Exits 3 when the device ends the login
or no poll was answered for --timeout MS (default 10000); exits 5 when the
login is refused.

  --card ADDR       the PC card to talk from
  --json            one JSON object a line: time (ISO 8601, UTC), login_time
                    ("MM:SS" as the device counts it, null while it does not
                    answer), status (logged_in, no_answer or logged_out)
)"}},
    };
    return table;
}

bool needsPassword(const QString &command)
{
    return command == QLatin1String("set") || command == QLatin1String("passwd") ||
           command == QLatin1String("watch");
}

ParseResult bad(const QString &command, const QString &why, int line = 0)
{
    ParseResult r;
    r.invocation.command = command;
    r.error = why;
    r.line = line;
    r.exitCode = ExitBadInput;
    return r;
}

ParseResult show(const QString &text)
{
    ParseResult r;
    r.text = text;
    return r;
}

int millisecondsOf(const QString &text, bool &ok)
{
    const int value = text.toInt(&ok);
    ok = ok && value >= 0 && value <= 3600000;
    return value;
}

} // namespace

const QStringList &commandNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const auto &entry : commands())
            list << entry.first;
        return list;
    }();
    return names;
}

QString usageText()
{
    QString text = QStringLiteral(
        "Usage: korvex COMMAND [OPTIONS]\n\n"
        "Finds KORVEX Ethernet devices and sets their network addresses from a shell.\n\n"
        "Commands:\n"
        "  cards       list the PC's network cards\n"
        "  discover    search the segment and list every device that answers\n"
        "  get         read one device's settings and firmware version\n"
        "  set         log in and upload new settings, optionally reboot and follow\n"
        "  readdress   give devices new settings by MAC, one or a whole plan\n"
        "  factory     reset a device to its factory settings by MAC\n"
        "  passwd      change a device's password\n"
        "  watch       log in and show the login time each second\n\n"
        "`korvex COMMAND --help` tells more about each.\n");
    return text + QLatin1String(exitCodes);
}

QString commandHelp(const QString &command)
{
    const auto found = commands().find(command);
    if (found == commands().end())
        return usageText();
    QString text =
        QStringLiteral("Usage: %1\n\n%2")
            .arg(QLatin1String(found->second.synopsis), QLatin1String(found->second.text));
    if (command != QLatin1String("cards"))
        text += QLatin1String(commonHelp);
    if (needsPassword(command))
        text += QLatin1String(passwordHelp);
    return text + QLatin1String(exitCodes);
}

ParseResult parseCommandLine(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return bad(QString(), QStringLiteral("no command given (see korvex --help)"));
    const QString command = arguments.front();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        return show(arguments.size() > 1 ? commandHelp(arguments[1]) : usageText());
    }
    if (command == QLatin1String("--version"))
        return show(QStringLiteral("korvex %1\n").arg(QLatin1String(KORVEX_VERSION)));
    if (!commands().count(command))
        return bad(QString(),
                   QStringLiteral("unknown command \"%1\" (see korvex --help)").arg(command));

    const QStringList words = arguments.mid(1);
    for (const QString &word : words) {
        if (word == QLatin1String("--password") || word.startsWith(QLatin1String("--password=")))
            return bad(command, QStringLiteral("a password is never taken from the command "
                                               "line; use --password-file, KORVEX_PASSWORD "
                                               "or the prompt"));
    }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"help", "h"});
    const QCommandLineOption card(QStringLiteral("card"), {}, QStringLiteral("ADDR"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), {}, QStringLiteral("MS"));
    const QCommandLineOption settle(QStringLiteral("settle"), {}, QStringLiteral("MS"));
    const QCommandLineOption ip(QStringLiteral("ip"), {}, QStringLiteral("A"));
    const QCommandLineOption mask(QStringLiteral("mask"), {}, QStringLiteral("M"));
    const QCommandLineOption gateway(QStringLiteral("gateway"), {}, QStringLiteral("G"));
    const QCommandLineOption reboot(QStringLiteral("reboot"));
    const QCommandLineOption follow(QStringLiteral("follow"));
    const QCommandLineOption followTimeout(QStringLiteral("follow-timeout"), {},
                                           QStringLiteral("MS"));
    const QCommandLineOption plan(QStringLiteral("plan"), {}, QStringLiteral("FILE"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), {}, QStringLiteral("N"));
    const QCommandLineOption noSearch(QStringLiteral("no-search"));
    const QCommandLineOption pace(QStringLiteral("pace"), {}, QStringLiteral("MS"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), {},
                                          QStringLiteral("FILE"));
    const QCommandLineOption newPasswordFile(QStringLiteral("new-password-file"), {},
                                             QStringLiteral("FILE"));
    const QCommandLineOption quiet(QStringList{"q", "quiet"});
    const QCommandLineOption progress(QStringLiteral("progress"));
    const QCommandLineOption waitPort(QStringLiteral("wait-port"), {}, QStringLiteral("S"));

    // The options each command takes; any other is an error.
    parser.addOption(help);
    parser.addOption(quiet);
    const bool isCards = command == QLatin1String("cards");
    const bool isDiscover = command == QLatin1String("discover");
    const bool isGet = command == QLatin1String("get");
    const bool isSet = command == QLatin1String("set");
    const bool isReaddress = command == QLatin1String("readdress");
    const bool isFactory = command == QLatin1String("factory");
    const bool isPasswd = command == QLatin1String("passwd");
    const bool isWatch = command == QLatin1String("watch");
    if (!isCards) {
        parser.addOption(card);
        parser.addOption(waitPort);
    }
    if (isCards || isDiscover || isGet || isReaddress || isWatch)
        parser.addOption(json);
    if (isCards || isDiscover || isReaddress)
        parser.addOption(csv);
    if (!isCards && !isFactory && !isPasswd)
        parser.addOption(timeout);
    if (isDiscover || isReaddress)
        parser.addOption(settle);
    if (isReaddress)
        parser.addOption(progress);
    if (isSet || isReaddress) {
        parser.addOption(ip);
        parser.addOption(mask);
        parser.addOption(gateway);
    }
    if (isSet) {
        parser.addOption(reboot);
        parser.addOption(follow);
        parser.addOption(followTimeout);
    }
    if (isReaddress) {
        parser.addOption(plan);
        parser.addOption(check);
        parser.addOption(rounds);
        parser.addOption(pace);
    }
    if (isGet || isSet)
        parser.addOption(noSearch);
    if (isFactory)
        parser.addOption(yes);
    if (needsPassword(command))
        parser.addOption(passwordFile);
    if (isPasswd)
        parser.addOption(newPasswordFile);

    if (!parser.parse(QStringList{QStringLiteral("korvex")} + words))
        return bad(command, parser.errorText());
    if (parser.isSet(help))
        return show(commandHelp(command));

    ParseResult result;
    Invocation &in = result.invocation;
    in.command = command;
    const QStringList positional = parser.positionalArguments();

    in.quiet = parser.isSet(quiet);
    if (!isCards) {
        in.card = parser.isSet(card) ? parser.value(card) : qEnvironmentVariable("KORVEX_CARD");
        if (in.card.isEmpty())
            return bad(command, QStringLiteral("--card ADDR is needed (see korvex cards), or "
                                               "KORVEX_CARD"));
        if (parser.isSet(waitPort)) {
            bool ok = false;
            const int seconds = parser.value(waitPort).toInt(&ok);
            if (!ok || seconds < 0 || seconds > 3600)
                return bad(command, QStringLiteral("--wait-port \"%1\" is no number of seconds "
                                                   "from 0 to 3600")
                                        .arg(parser.value(waitPort)));
            in.waitPortMs = seconds * 1000;
        }
    }
    if (isReaddress)
        in.progress = parser.isSet(progress);
    if (parser.optionNames().contains(QLatin1String("json")) && parser.isSet(json))
        in.format = Format::Json;
    if (parser.optionNames().contains(QLatin1String("csv")) && parser.isSet(csv)) {
        if (in.format == Format::Json)
            return bad(command, QStringLiteral("--json and --csv exclude each other"));
        in.format = Format::Csv;
    }
    if (isDiscover || isReaddress) {
        bool ok = true;
        if (parser.isSet(timeout)) {
            // A search counts answers for as long as the program's search window, no longer.
            in.timeoutMs = millisecondsOf(parser.value(timeout), ok);
            if (!ok || in.timeoutMs == 0 || in.timeoutMs > 5000)
                return bad(command, QStringLiteral("--timeout \"%1\" is no number of "
                                                   "milliseconds from 1 to 5000")
                                        .arg(parser.value(timeout)));
        }
        if (parser.isSet(settle)) {
            in.settleMs = millisecondsOf(parser.value(settle), ok);
            if (!ok)
                return bad(command, QStringLiteral("--settle \"%1\" is no number of "
                                                   "milliseconds from 0 to 3600000")
                                        .arg(parser.value(settle)));
        }
    } else if (isWatch) {
        in.replyTimeoutMs = 10000;
    }
    if (!isDiscover && !isReaddress && parser.optionNames().contains(QLatin1String("timeout")) &&
        parser.isSet(timeout)) {
        bool ok = true;
        in.replyTimeoutMs = millisecondsOf(parser.value(timeout), ok);
        if (!ok || in.replyTimeoutMs == 0)
            return bad(command, QStringLiteral("--timeout \"%1\" is no number of milliseconds "
                                               "from 1 to 3600000")
                                    .arg(parser.value(timeout)));
    }

    // How many words stand beside the options.
    const qsizetype wanted = isCards || isDiscover || (isReaddress && parser.isSet(plan)) ? 0 : 1;
    if (positional.size() != wanted) {
        if (positional.size() > wanted)
            return bad(command, QStringLiteral("unexpected \"%1\"").arg(positional[wanted]));
        const char *what =
            isFactory || isReaddress ? "the device's MAC address" : "the device's IP address";
        return bad(command, QStringLiteral("%1 is missing").arg(QLatin1String(what)));
    }

    if (isGet || isSet || isPasswd || command == QLatin1String("watch")) {
        const Parsed<Octets> device =
            parseAddress(positional.front(), QStringLiteral("device address"));
        if (!device)
            return bad(command, device.error);
        in.device = *device;
    }
    if (isFactory) {
        const Parsed<Mac> mac = parseMac(positional.front(), QStringLiteral("MAC"));
        if (!mac)
            return bad(command, mac.error);
        in.mac = *mac;
    }

    const bool namedSettings = isSet || (isReaddress && !parser.isSet(plan));
    if (isReaddress && parser.isSet(plan)) {
        for (const auto *option : {&ip, &mask, &gateway}) {
            if (parser.isSet(*option))
                return bad(command, QStringLiteral("--%1 belongs to a single device, not to "
                                                   "--plan")
                                        .arg(option->names().front()));
        }
        const Parsed<std::vector<Target>> rows = readPlan(parser.value(plan));
        if (!rows)
            return bad(command, rows.error, rows.line);
        in.plan = *rows;
        in.planFile = parser.value(plan);
    }
    if (isReaddress) {
        in.check = parser.isSet(check);
        if (parser.isSet(rounds)) {
            bool ok = false;
            in.rounds = parser.value(rounds).toInt(&ok);
            if (!ok || in.rounds < 1 || in.rounds > 100)
                return bad(command, QStringLiteral("--rounds \"%1\" is no number from 1 to 100")
                                        .arg(parser.value(rounds)));
        }
        if (parser.isSet(pace)) {
            bool ok = false;
            in.paceMs = millisecondsOf(parser.value(pace), ok);
            if (!ok || in.paceMs > 10000)
                return bad(command, QStringLiteral("--pace \"%1\" is no number of milliseconds "
                                                   "from 0 to 10000")
                                        .arg(parser.value(pace)));
        }
    }
    if (isGet || isSet)
        in.noSearch = parser.isSet(noSearch);
    if (namedSettings) {
        for (const auto *option : {&ip, &mask, &gateway}) {
            if (!parser.isSet(*option))
                return bad(command, QStringLiteral("--%1 is needed").arg(option->names().front()));
        }
        const Parsed<Octets> newIp = parseDeviceAddress(parser.value(ip), QStringLiteral("--ip"));
        if (!newIp)
            return bad(command, newIp.error);
        const Parsed<Octets> newMask = parseMask(parser.value(mask), QStringLiteral("--mask"));
        if (!newMask)
            return bad(command, newMask.error);
        const Parsed<Octets> newGateway =
            parseAddress(parser.value(gateway), QStringLiteral("--gateway"));
        if (!newGateway)
            return bad(command, newGateway.error);
        in.ip = *newIp;
        in.mask = *newMask;
        in.gateway = *newGateway;
        if (isReaddress) {
            const Parsed<Mac> mac = parseMac(positional.front(), QStringLiteral("MAC"));
            if (!mac)
                return bad(command, mac.error);
            in.plan.push_back({*mac, *newIp, *newMask, *newGateway, 0});
        }
    }
    if (isSet) {
        in.reboot = parser.isSet(reboot);
        in.follow = parser.isSet(follow);
        if (in.follow && !in.reboot)
            return bad(command, QStringLiteral("--follow needs --reboot: the device moves "
                                               "only when it restarts"));
        if (parser.isSet(followTimeout)) {
            bool ok = true;
            in.followTimeoutMs = millisecondsOf(parser.value(followTimeout), ok);
            if (!ok || in.followTimeoutMs == 0)
                return bad(command, QStringLiteral("--follow-timeout \"%1\" is no number of "
                                                   "milliseconds from 1 to 3600000")
                                        .arg(parser.value(followTimeout)));
        }
    }
    if (isFactory)
        in.yes = parser.isSet(yes);
    if (needsPassword(command))
        in.passwordFile = parser.value(passwordFile);
    if (isPasswd) {
        in.newPasswordFile = parser.value(newPasswordFile);
        // Standard input holds both passwords, one a line, unless the new one is named.
        if (in.passwordFile == QLatin1String("-") && !parser.isSet(newPasswordFile))
            in.newPasswordFile = in.passwordFile;
    }
    return result;
}

} // namespace cli
