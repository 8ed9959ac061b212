/*
 * Describes every korvex command in one table and turns an argument list into an Invocation, a
 * help or version text, or an error. parseCommandLine looks up the command word and refuses any
 * password given as an option. It then registers with QCommandLineParser only the options named in
 * that command's space-separated list and checks each given value in a fixed order. The first
 * failing check ends parsing through bad(). usageText and commandHelp build their texts from the
 * same table, and the exit status list ends both.
 */
#include "commandline.h"

#include "conversation.h"
#include "version.h"

#include <QCommandLineParser>

namespace cli {

namespace {

// Appended to both the general usage and every command's help, so the exit statuses show wherever
// help does.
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

// Added only to the help of commands whose option list holds card, which is every command but
// cards.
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

// Added only to the help of commands that take password-file: set, passwd and watch.
const char *const passwordHelp = R"(
The password (6 to 12 letters and digits) comes from --password-file FILE (its
first line; - reads it from standard input), else from the environment variable
KORVEX_PASSWORD, else it is asked for on the terminal without echo. It is never
taken from the command line.
)";

// Every option a command may take: its name, a second name, and the word its value
// stands for in the help (none for a flag).
struct Option
{
    // The long name without dashes; it is also the word looked up in a command's option list.
    const char *name;
    // Every entry here has a null alias, so -q/--quiet and -h/--help, added apart from this table,
    // are the only options with two names.
    const char *alias;
    // Null makes the option a flag; otherwise the parser takes the next word (or the text after =)
    // as its value.
    const char *valueName;
};

// Parsing registers an entry only when the command's option list names it. An option a command
// doesn't list is therefore unknown to the parser and fails the parse, for example --plan given to
// get.
constexpr Option Options[] = {
    Option{"card", nullptr, "ADDR"},
    Option{"wait-port", nullptr, "S"},
    Option{"json", nullptr, nullptr},
    Option{"csv", nullptr, nullptr},
    Option{"timeout", nullptr, "MS"},
    Option{"settle", nullptr, "MS"},
    Option{"progress", nullptr, nullptr},
    Option{"ip", nullptr, "A"},
    Option{"mask", nullptr, "M"},
    Option{"gateway", nullptr, "G"},
    Option{"reboot", nullptr, nullptr},
    Option{"follow", nullptr, nullptr},
    Option{"follow-timeout", nullptr, "MS"},
    Option{"plan", nullptr, "FILE"},
    Option{"check", nullptr, nullptr},
    Option{"rounds", nullptr, "N"},
    Option{"pace", nullptr, "MS"},
    Option{"no-search", nullptr, nullptr},
    Option{"yes", nullptr, nullptr},
    Option{"password-file", nullptr, "FILE"},
    Option{"new-password-file", nullptr, "FILE"},
};

// get, set, passwd: how long an unanswered request is asked again, unless --timeout says.
constexpr int ReplyTimeoutMs = 2000;

// The commands, in the order --help lists them. Every command also takes --help and -q.
const CommandSpec Commands[] = {
    {QLatin1String("cards"), "list the PC's network cards", "korvex cards [--json | --csv] [-q]",
     "json csv", Positional::None,
     R"(Lists the PC's network cards with an IPv4 address: number, interface name,
description, address, subnet mask, gateway and MAC address, in the order
korvex-config lists them. The number, the interface name or the address goes to
--card.

  --json            a JSON array of objects with the keys index (a number),
                    name, description, ip, mask, gateway, mac
  --csv             CSV with the header index,name,description,ip,mask,gateway,mac
)",
     nullptr, ReplyTimeoutMs},
    {QLatin1String("discover"), "search the segment and list every device that answers",
     "korvex discover --card ADDR [--timeout MS] [--settle MS] [--json | --csv]\n"
     "                [--wait-port S] [-q]",
     "card wait-port json csv timeout settle", Positional::None,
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
)",
     &Conversation::discover, ReplyTimeoutMs},
    {QLatin1String("get"), "read one device's settings and firmware version",
     "korvex get --card ADDR DEVICE-IP [--timeout MS] [--no-search] [--json]\n"
     "           [--wait-port S] [-q]",
     "card wait-port json timeout no-search", Positional::DeviceAddress,
     R"(Reads the settings of the device at DEVICE-IP: MAC address, IP address,
subnet mask, gateway and firmware version. A reply too short to hold them all is
no answer.

  --card ADDR       the PC card to talk from
  --timeout MS      keep asking this long while no answer comes (default 2000:
                    one request; each unanswered one is asked again after 2 s)
  --no-search       skip the search that makes sure one device holds DEVICE-IP
  --json            a JSON object with the keys mac, ip, mask, gateway, firmware
)",
     &Conversation::get, ReplyTimeoutMs},
    {QLatin1String("set"), "log in and upload new settings, optionally reboot and follow",
     "korvex set --card ADDR DEVICE-IP --ip A --mask M --gateway G\n"
     "           [--reboot [--follow [--follow-timeout MS]]] [--timeout MS]\n"
     "           [--no-search] [--password-file FILE] [--wait-port S] [-q]",
     "card wait-port timeout ip mask gateway reboot follow follow-timeout no-search password-file",
     Positional::DeviceAddress,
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
)",
     &Conversation::set, ReplyTimeoutMs},
    {QLatin1String("readdress"), "give devices new settings by MAC, one or a whole plan",
     "korvex readdress --card ADDR MAC --ip A --mask M --gateway G [--check]\n"
     "                 [--rounds N] [--pace MS] [--timeout MS] [--settle MS]\n"
     "                 [--json | --csv] [--progress] [--wait-port S] [-q]\n"
     "       korvex readdress --card ADDR --plan FILE [--check] [--rounds N]\n"
     "                 [--pace MS] [--timeout MS] [--settle MS] [--json | --csv]\n"
     "                 [--progress] [--wait-port S] [-q]",
     "card wait-port json csv timeout settle progress ip mask gateway plan check rounds pace",
     Positional::MacUnlessPlan,
     R"(Gives devices new settings by their MAC address, over broadcast, so that a
device is reached whatever address it has now. Searches the segment, sends every
row whose device answered elsewhere and whose address is free, searches again,
and sends again to the rows still not in place, for at most --rounds rounds.
Each row ends as:
  changed         the device now answers with the plan's settings
  unchanged       it had them already; nothing was sent to it
  no_answer       it was sent its settings but the last search found it
                  elsewhere
  not_found       no device with that MAC answered
  address_taken   a device that will not move away (one outside the plan, or
                  one whose own row cannot go) holds the row's address;
                  nothing was sent
  conflict        two different devices answer as that MAC; nothing was sent
  not_sent        never sent (Ctrl-C, or its address was not free in time)
  would_change    --check: a real run would send it its settings
Running the same plan again sends nothing but the search. Exits 0 only when
every row is changed or unchanged, else 3; with --check, 0 when the check could
be made and 3 when a row's device was not found. Targets no single device can
have (a broadcast or network address, an address of this PC) and gateways
outside their subnet are refused before anything is sent (exit 2).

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
  --pace MS         the time between two requests of a round (default 2)
  --timeout MS, --settle MS
                    for every search, as for discover
  --json            a JSON array of objects with the keys mac, result, changed
                    (true or false), before ({"ip", "mask", "gateway"}, or null
                    when not found), after (the plan's settings), detail
  --csv             CSV with the header mac,ip,mask,gateway,result,detail, which
                    reads back as a plan
  --progress        progress as JSON lines on stderr; without it, progress is
                    shown only when stderr is a terminal
)",
     &Conversation::readdress, ReplyTimeoutMs},
    {QLatin1String("factory"), "reset a device to its factory settings by MAC",
     "korvex factory --card ADDR MAC [--yes] [--wait-port S] [-q]", "card wait-port yes",
     Positional::Mac,
     R"(Resets the device with this MAC address to its factory settings, over
broadcast. Asks for confirmation on a terminal; elsewhere --yes is needed.
Searches first and sends nothing for a MAC no device reports (exit 3) or two
devices claim (exit 2); the search after the reset says where it answers now.

  --card ADDR       the PC card to work from
  --yes             do not ask
)",
     &Conversation::factory, ReplyTimeoutMs},
    {QLatin1String("passwd"), "change a device's password",
     "korvex passwd --card ADDR DEVICE-IP [--password-file FILE]\n"
     "              [--new-password-file FILE] [--wait-port S] [-q]",
     "card wait-port password-file new-password-file", Positional::DeviceAddress,
     R"(Changes the password of the device at DEVICE-IP. The new password comes
from --new-password-file FILE, else from KORVEX_NEW_PASSWORD, else it is asked for
twice on the terminal. With --password-file -, standard input holds the old
password on its first line and the new one on its second.

  --card ADDR       the PC card to talk from
)",
     &Conversation::passwd, ReplyTimeoutMs},
    {QLatin1String("watch"), "log in and show the login time each second",
     "korvex watch --card ADDR DEVICE-IP [--password-file FILE] [--timeout MS]\n"
     "             [--json] [--wait-port S] [-q]",
     "card wait-port json timeout password-file", Positional::DeviceAddress,
     R"(Logs in to the device at DEVICE-IP and asks it once a second for its login
state, printing the login time it reports. Each poll that goes unanswered is
said on stderr. Ctrl-C logs out and ends. Exits 3 when the device ends the login
or no poll was answered for --timeout MS (default 10000); exits 5 when the
login is refused.

  --card ADDR       the PC card to talk from
  --json            one JSON object a line: time (ISO 8601, UTC), login_time
                    ("MM:SS" as the device counts it, null while it does not
                    answer), status (logged_in, no_answer or logged_out)
)",
     &Conversation::watch, 10000},
};

// Every rejection carries the command word (empty when the command itself is missing or unknown),
// the message, the plan line (0 when the error is not from a plan) and ExitBadInput.
ParseResult bad(const QString &command, const QString &why, int line = 0)
{
    ParseResult r;
    r.invocation.command = command;
    r.error = why;
    r.line = line;
    r.exitCode = ExitBadInput;
    return r;
}

// A result holding only text, with no invocation and no error: help or version output.
ParseResult show(const QString &text)
{
    ParseResult r;
    r.text = text;
    return r;
}

// Accepts 0 to 3600000 (one hour). ok turns false for a non-number or a value out of range, so
// "-5" and "3600001" both fail, and callers add only narrower limits. The value is returned even
// when ok is false.
int millisecondsOf(const QString &text, bool &ok)
{
    const int value = text.toInt(&ok);
    ok = ok && value >= 0 && value <= 3600000;
    return value;
}

} // namespace

// Splits the list at each space and compares whole words, so "timeout" does not match inside
// "follow-timeout". The list is split anew on each call.
bool CommandSpec::takes(QLatin1String option) const
{
    return QString::fromLatin1(options).split(QLatin1Char(' ')).contains(option);
}

// The span covers the static table, so it stays valid for the whole run.
std::span<const CommandSpec> commandTable()
{
    return Commands;
}

// Exact, case-sensitive comparison with each name in table order; null for any other word, which
// parseCommandLine reports as an unknown command.
const CommandSpec *findCommand(const QString &name)
{
    for (const CommandSpec &command : Commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

const QStringList &commandNames()
{
    // Built once, on the first call, in table order.
    static const QStringList names = [] {
        QStringList list;
        for (const CommandSpec &command : Commands)
            list << command.name;
        return list;
    }();
    return names;
}

QString usageText()
{
    QString text = QStringLiteral(
        "Usage: korvex COMMAND [OPTIONS]\n\n"
        "Finds KORVEX Ethernet devices and sets their network addresses from a shell.\n\n"
        "Commands:\n");
    // leftJustified pads each name to 12 columns so that the summaries line up; without
    // truncation, a longer name would push its summary right instead of being cut.
    for (const CommandSpec &command : Commands)
        text += QStringLiteral("  %1%2\n")
                    .arg(QString(command.name).leftJustified(12), QLatin1String(command.summary));
    text += QStringLiteral("\n`korvex COMMAND --help` tells more about each.\n");
    return text + QLatin1String(exitCodes);
}

QString commandHelp(const QString &name)
{
    const CommandSpec *command = findCommand(name);
    // An unknown name after help gets the general usage rather than an error.
    if (!command)
        return usageText();
    QString text = QStringLiteral("Usage: %1\n\n%2")
                       .arg(QLatin1String(command->synopsis), QLatin1String(command->text));
    // Extra option text goes after the command's own text, and the exit statuses come last.
    if (command->takes(QLatin1String("card")))
        text += QLatin1String(commonHelp);
    if (command->takes(QLatin1String("password-file")))
        text += QLatin1String(passwordHelp);
    return text + QLatin1String(exitCodes);
}

ParseResult parseCommandLine(const QStringList &arguments)
{
    // An empty argument list has no command word, so the error's command stays empty.
    if (arguments.isEmpty())
        return bad(QString(), QStringLiteral("no command given (see korvex --help)"));
    // The command must be the first word. In "--card x discover", "--card" is taken as the command
    // and fails the lookup, since only the help and version forms are checked first.
    const QString command = arguments.front();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        // "help get" shows get's help; "help" alone shows the general usage.
        return show(arguments.size() > 1 ? commandHelp(arguments[1]) : usageText());
    }
    // Recognised only as the first word; after a command, --version is not registered and the
    // parse rejects it as unknown.
    if (command == QLatin1String("--version"))
        return show(QStringLiteral("korvex %1\n").arg(QLatin1String(KORVEX_VERSION)));
    const CommandSpec *spec = findCommand(command);
    if (!spec)
        return bad(QString(),
                   QStringLiteral("unknown command \"%1\" (see korvex --help)").arg(command));

    const QStringList words = arguments.mid(1);
    // Scanned before parsing, over every word, so any command refuses --password or --password=...
    // with this message rather than with the parser's unknown-option error.
    for (const QString &word : words) {
        if (word == QLatin1String("--password") || word.startsWith(QLatin1String("--password=")))
            return bad(command, QStringLiteral("a password is never taken from the command "
                                               "line; use --password-file, KORVEX_PASSWORD "
                                               "or the prompt"));
    }

    // The options the command takes; any other is an error.
    QCommandLineParser parser;
    // Lets a single dash start a long name, so -card means --card instead of being read as the
    // letters c, a, r, d.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // -h and --help are registered for every command, so a command's help never depends on its
    // option list.
    const QCommandLineOption help(QStringList{"help", "h"});
    parser.addOption(help);
    parser.addOption(QCommandLineOption(QStringList{"q", "quiet"}));
    for (const Option &option : Options) {
        if (!spec->takes(QLatin1String(option.name)))
            continue;
        QStringList names{QLatin1String(option.name)};
        if (option.alias)
            names << QLatin1String(option.alias);
        // A value name in the table makes an option that needs a value; without one it is a flag.
        parser.addOption(option.valueName
                             ? QCommandLineOption(names, {}, QLatin1String(option.valueName))
                             : QCommandLineOption(names));
    }
    const auto takes = [&](const char *option) { return spec->takes(QLatin1String(option)); };
    // Whether a taken option was given, and its value.
    const auto given = [&](const char *option) {
        // Checking takes() first keeps isSet from being asked about a name this command never
        // registered; such an option always counts as not given.
        return takes(option) && parser.isSet(QLatin1String(option));
    };
    // Called only for options already known to be taken, so the name is always registered.
    const auto value = [&](const char *option) { return parser.value(QLatin1String(option)); };

    // QCommandLineParser treats the first word as the program name, so one is put in front of the
    // words after the command.
    if (!parser.parse(QStringList{QStringLiteral("korvex")} + words))
        return bad(command, parser.errorText());
    // --help anywhere wins over later checks, but only once the parse has succeeded. "get --bogus
    // --help" still fails with the unknown-option error.
    if (parser.isSet(help))
        return show(commandHelp(command));

    ParseResult result;
    Invocation &in = result.invocation;
    in.command = command;
    // Words that are neither options nor option values, in their order on the command line.
    const QStringList positional = parser.positionalArguments();

    // "q" and "quiet" name one option, so this covers both spellings.
    in.quiet = parser.isSet(QStringLiteral("q"));
    if (takes("card")) {
        // A given --card wins over KORVEX_CARD even when its value is empty. The environment is
        // read only when --card is absent, and an empty result either way is an error.
        in.card = given("card") ? value("card") : qEnvironmentVariable("KORVEX_CARD");
        if (in.card.isEmpty())
            return bad(command, QStringLiteral("--card ADDR is needed (see korvex cards), or "
                                               "KORVEX_CARD"));
    }
    // Seconds from 0 to 3600, stored as milliseconds: 30 becomes 30000.
    if (given("wait-port")) {
        bool ok = false;
        const int seconds = value("wait-port").toInt(&ok);
        if (!ok || seconds < 0 || seconds > 3600)
            return bad(command, QStringLiteral("--wait-port \"%1\" is no number of seconds "
                                               "from 0 to 3600")
                                    .arg(value("wait-port")));
        in.waitPortMs = seconds * 1000;
    }
    in.progress = given("progress");
    // Json is recorded first so that --csv can see that both were given, whatever their order on
    // the command line.
    if (given("json"))
        in.format = Format::Json;
    if (given("csv")) {
        if (in.format == Format::Json)
            return bad(command, QStringLiteral("--json and --csv exclude each other"));
        in.format = Format::Csv;
    }
    // A command that searches (it has --settle) times its searches; the others time their
    // requests.
    const bool searches = takes("settle");
    // Only discover and readdress list settle, so only they take the search limits. For them
    // --timeout caps the listening time at 5000, while --settle may be 0.
    if (searches) {
        bool ok = true;
        if (given("timeout")) {
            // A search counts answers for as long as the program's search window, no longer.
            in.timeoutMs = millisecondsOf(value("timeout"), ok);
            // 0 is refused here even though millisecondsOf accepts it; 5000 is the upper limit.
            if (!ok || in.timeoutMs == 0 || in.timeoutMs > 5000)
                return bad(command, QStringLiteral("--timeout \"%1\" is no number of "
                                                   "milliseconds from 1 to 5000")
                                        .arg(value("timeout")));
        }
        if (given("settle")) {
            // 0 is allowed; per discover's help, the search then listens for the whole timeout.
            in.settleMs = millisecondsOf(value("settle"), ok);
            if (!ok)
                return bad(command, QStringLiteral("--settle \"%1\" is no number of "
                                                   "milliseconds from 0 to 3600000")
                                        .arg(value("settle")));
        }
    } else {
        // Taken from the command's table entry before --timeout can replace it: 2000 for most
        // commands and 10000 for watch. The commands that take no --timeout keep this value.
        in.replyTimeoutMs = spec->replyTimeoutMs;
        if (given("timeout")) {
            bool ok = true;
            in.replyTimeoutMs = millisecondsOf(value("timeout"), ok);
            if (!ok || in.replyTimeoutMs == 0)
                return bad(command, QStringLiteral("--timeout \"%1\" is no number of "
                                                   "milliseconds from 1 to 3600000")
                                        .arg(value("timeout")));
        }
    }

    // How many words stand beside the options.
    const bool withPlan = given("plan");
    // Only readdress has MacUnlessPlan. With --plan it takes no word beside the options; without
    // --plan it takes one MAC.
    const Positional kind = spec->positional == Positional::MacUnlessPlan
                                ? (withPlan ? Positional::None : Positional::Mac)
                                : spec->positional;
    // Each kind but None wants exactly one word.
    const qsizetype wanted = kind == Positional::None ? 0 : 1;
    if (positional.size() != wanted) {
        if (positional.size() > wanted)
            return bad(command, QStringLiteral("unexpected \"%1\"").arg(positional[wanted]));
        // This is reached only when a word is missing, which needs wanted to be 1, so kind is Mac
        // or DeviceAddress here.
        const char *what =
            kind == Positional::Mac ? "the device's MAC address" : "the device's IP address";
        return bad(command, QStringLiteral("%1 is missing").arg(QLatin1String(what)));
    }
    // The device's address is checked as an address only; no lookup is made while parsing.
    if (kind == Positional::DeviceAddress) {
        const Parsed<Octets> device =
            parseAddress(positional.front(), QStringLiteral("device address"));
        if (!device)
            return bad(command, device.error);
        in.device = *device;
    }
    // A MAC with new settings (readdress) is read with them, below.
    const bool namedSettings = takes("ip") && !withPlan;
    // factory's MAC is read here. readdress without a plan reads its MAC only after its settings,
    // so a missing --ip is reported before a malformed MAC.
    if (kind == Positional::Mac && !namedSettings) {
        const Parsed<Mac> mac = parseMac(positional.front(), QStringLiteral("MAC"));
        if (!mac)
            return bad(command, mac.error);
        in.mac = *mac;
    }

    const char *const settings[] = {"ip", "mask", "gateway"};
    // The plan file is read during parsing, so a bad row fails with its line number before
    // anything else runs.
    if (withPlan) {
        for (const char *option : settings) {
            if (given(option))
                return bad(command, QStringLiteral("--%1 belongs to a single device, not to "
                                                   "--plan")
                                        .arg(QLatin1String(option)));
        }
        const Parsed<std::vector<Target>> rows = readPlan(value("plan"));
        if (!rows)
            return bad(command, rows.error, rows.line);
        in.plan = *rows;
        // planFile keeps the name exactly as given, "-" included.
        in.planFile = value("plan");
    }
    in.check = given("check");
    if (given("rounds")) {
        bool ok = false;
        in.rounds = value("rounds").toInt(&ok);
        // Rounds from 1 to 100; 0 is refused.
        if (!ok || in.rounds < 1 || in.rounds > 100)
            return bad(
                command,
                QStringLiteral("--rounds \"%1\" is no number from 1 to 100").arg(value("rounds")));
    }
    if (given("pace")) {
        bool ok = false;
        in.paceMs = millisecondsOf(value("pace"), ok);
        // Pace from 0 to 10000; 0 is allowed.
        if (!ok || in.paceMs > 10000)
            return bad(command, QStringLiteral("--pace \"%1\" is no number of milliseconds "
                                               "from 0 to 10000")
                                    .arg(value("pace")));
    }
    in.noSearch = given("no-search");
    // True for set, and for readdress without --plan; only those two list ip.
    if (namedSettings) {
        for (const char *option : settings) {
            // All three settings must be given together.
            if (!given(option))
                return bad(command, QStringLiteral("--%1 is needed").arg(QLatin1String(option)));
        }
        // Each setting has its own check: the IP through parseDeviceAddress, the mask through
        // parseMask, and the gateway only through parseAddress.
        const Parsed<Octets> newIp = parseDeviceAddress(value("ip"), QStringLiteral("--ip"));
        if (!newIp)
            return bad(command, newIp.error);
        const Parsed<Octets> newMask = parseMask(value("mask"), QStringLiteral("--mask"));
        if (!newMask)
            return bad(command, newMask.error);
        const Parsed<Octets> newGateway =
            parseAddress(value("gateway"), QStringLiteral("--gateway"));
        if (!newGateway)
            return bad(command, newGateway.error);
        in.ip = *newIp;
        in.mask = *newMask;
        in.gateway = *newGateway;
        if (kind == Positional::Mac) {
            const Parsed<Mac> mac = parseMac(positional.front(), QStringLiteral("MAC"));
            if (!mac)
                return bad(command, mac.error);
            // readdress with a single MAC becomes a one-row plan of the same Target form that
            // --plan yields. set, whose kind is DeviceAddress, keeps the settings in ip, mask and
            // gateway without a plan row.
            in.plan.push_back({*mac, *newIp, *newMask, *newGateway, 0});
        }
    }
    in.reboot = given("reboot");
    in.follow = given("follow");
    // --reboot alone is fine, but --follow without it is refused.
    if (in.follow && !in.reboot)
        return bad(command, QStringLiteral("--follow needs --reboot: the device moves "
                                           "only when it restarts"));
    if (given("follow-timeout")) {
        bool ok = true;
        // From 1 to 3600000; 0 is refused.
        in.followTimeoutMs = millisecondsOf(value("follow-timeout"), ok);
        if (!ok || in.followTimeoutMs == 0)
            return bad(command, QStringLiteral("--follow-timeout \"%1\" is no number of "
                                               "milliseconds from 1 to 3600000")
                                    .arg(value("follow-timeout")));
    }
    in.yes = given("yes");
    // QCommandLineParser::value gives an empty string for a registered option that was not given,
    // so an empty passwordFile means none was named.
    if (takes("password-file"))
        in.passwordFile = value("password-file");
    if (takes("new-password-file")) {
        in.newPasswordFile = value("new-password-file");
        // Standard input holds both passwords, one a line, unless the new one is named.
        if (in.passwordFile == QLatin1String("-") && !given("new-password-file"))
            in.newPasswordFile = in.passwordFile;
    }
    // Only an argument list that passed every check reaches here, with the Invocation filled in
    // and no error set.
    return result;
}

} // namespace cli
