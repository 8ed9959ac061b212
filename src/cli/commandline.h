#pragma once

// The tool's command line: git-style subcommands, each with its own options and --help.
// Parsing only reads the words; it opens no socket, so a bad word costs nothing on the wire.

#include "output.h"
#include "values.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace cli {

// What the tool's exit status means; the same in --help and the manual page.
enum ExitCode : int {
    ExitOk = 0,
    // A generic failure that none of the others covers (an adapter listing that failed).
    ExitFailure = 1,
    ExitBadInput = 2,
    ExitNoReply = 3,
    ExitPortTaken = 4,
    // The device refused the login or the old password: asking again will not help.
    ExitLoginRefused = 5,
    // Ended by Ctrl-C before it could do anything, as shells count a death by SIGINT.
    ExitInterrupted = 130,
};

struct Invocation
{
    QString command;
    // --card (or KORVEX_CARD): a card's IPv4 address, its interface name, or its number in
    // `korvex cards`.
    QString card;
    Format format = Format::Human;
    // -q: only errors on stderr, and none of the lines that only say a command went well.
    bool quiet = false;
    // --progress: progress as JSON lines on stderr also when stderr is no terminal.
    bool progress = false;
    // --wait-port: how long to wait for UDP port 65000 to be free; 0 gives up at once.
    int waitPortMs = 0;
    // get, set, passwd, watch: how long to keep asking an unanswered request.
    int replyTimeoutMs = 2000;
    // discover and readdress: how long a search listens, and how long after the last
    // answer it ends by itself.
    int timeoutMs = 5000;
    int settleMs = 1000;
    // get, set, passwd, watch: the device.
    Octets device{};
    // set: the new settings.
    Octets ip{};
    Octets mask{};
    Octets gateway{};
    bool reboot = false;
    bool follow = false;
    int followTimeoutMs = 30000;
    // factory: the device; readdress: one row named on the command line, or the plan.
    Mac mac{};
    std::vector<Target> plan;
    bool yes = false;
    // readdress: the plan file's name, for messages that name a row by file:line.
    QString planFile;
    // readdress --check: the first search and every check, and nothing sent.
    bool check = false;
    // readdress: sending rounds, each followed by a search, until every row is in place.
    int rounds = 3;
    // readdress: milliseconds between two requests of a round.
    int paceMs = 2;
    // get and set: no search first for other devices at the same address.
    bool noSearch = false;
    QString passwordFile;
    QString newPasswordFile;
};

struct ParseResult
{
    Invocation invocation;
    // Set when the tool should print this and end (help, version) with `exitCode`.
    QString text;
    // A one-line reason, set with ExitBadInput; invocation.command names the command when
    // it is known.
    QString error;
    int exitCode = ExitOk;
    // The plan's line the error is about; 0 when it is about no line.
    int line = 0;
    bool done() const { return !text.isEmpty() || !error.isEmpty(); }
};

class Conversation;

// What stands beside a command's options.
enum class Positional {
    None,
    DeviceAddress,
    Mac,
    // readdress: one MAC, or none with --plan.
    MacUnlessPlan,
};

// One command: what the parser, --help, the dispatch and the manual page's check read.
struct CommandSpec
{
    QLatin1String name;
    // The line of `korvex --help`.
    const char *summary;
    const char *synopsis;
    // The options it takes besides --help and -q, by name, apart by blanks; what a command
    // does with its words follows from them.
    const char *options;
    Positional positional;
    // What `korvex COMMAND --help` says after the synopsis.
    const char *text;
    // What runs it; none for cards, which talks to no device.
    int (Conversation::*run)();
    // The default of --timeout for a command that asks one device; watch waits longer.
    int replyTimeoutMs;

    bool takes(QLatin1String option) const;
};

std::span<const CommandSpec> commandTable();
const CommandSpec *findCommand(const QString &name);

// `arguments` without the program name.
ParseResult parseCommandLine(const QStringList &arguments);

QString usageText();
QString commandHelp(const QString &command);
const QStringList &commandNames();

} // namespace cli
