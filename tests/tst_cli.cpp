// The command-line tool's checks and formats, without sockets: what it accepts, what it
// refuses with which line, and output that scripts can read back.

#include "cards.h"
#include "commandline.h"
#include "devicetable.h"
#include "fakeplatform.h"
#include "output.h"
#include "secrets.h"
#include "tool.h"
#include "values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtTest>

using namespace cli;

// Groups the command-line checks as Qt Test private slots. QTest runs initTestCase first and then
// the rest in the order declared here. Before each slot that has a *_data partner, QTest calls
// that partner to fill a table, and the slot then reads the table one row at a time with QFETCH.
class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addresses_data();
    void addresses();
    void macs_data();
    void macs();
    void plans_data();
    void plans();
    void planFileUnreadable();
    void commandLine_data();
    void commandLine();
    void commandLineReadsValues();
    void helpNamesExitCodes();
    void outputReadsBack();
    void humanColumnsAlign();
    void passwordSources_data();
    void passwordSources();
    void cardsAndCardArgument();
    void deviceTable();
    void errorsAsJson_data();
    void errorsAsJson();
};

// The variable is cleared once before every other slot, so a card set in the shell that runs these
// checks cannot make a row such as "discover without card" parse successfully.
void tst_Cli::initTestCase()
{
    // The card comes from the command line in these tests unless one sets it.
    qunsetenv("KORVEX_CARD");
}

// Each row picks one of three parsers through its kind. "expected" holds the address as the parser
// rebuilds it when the text is accepted, or a fragment the refusal must contain, so one column
// covers both outcomes.
void tst_Cli::addresses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // the address back, or a word of the error

    QTest::newRow("plain") << "address"
                           << "192.168.0.1"
                           << "192.168.0.1";
    // A leading zero does not switch to octal: "010" reads as 10 and "009" reads as 9, so the
    // address comes back without its zeros.
    QTest::newRow("leading zeros read as decimal") << "address"
                                                   << "010.001.000.009"
                                                   << "10.1.0.9";
    QTest::newRow("octet over 255") << "address"
                                    << "192.168.0.256"
                                    << "over 255";
    // Too few and too many dotted parts both get the same general refusal, which names no octet.
    QTest::newRow("three octets") << "address"
                                  << "192.168.0"
                                  << "no IPv4 address";
    QTest::newRow("five octets") << "address"
                                 << "1.2.3.4.5"
                                 << "no IPv4 address";
    // For a sign, an empty part, a fourth digit or a hex prefix, the refusal names the bad part by
    // its position, counted from 1: "-1" is the third part, so the error says "octet 3".
    QTest::newRow("sign") << "address"
                          << "192.168.-1.1"
                          << "octet 3";
    QTest::newRow("blank octet") << "address"
                                 << "192..0.1"
                                 << "octet 2";
    QTest::newRow("four digits") << "address"
                                 << "1921.168.0.1"
                                 << "octet 1";
    QTest::newRow("hex") << "address"
                         << "0xC0.168.0.1"
                         << "octet 1";
    QTest::newRow("mask") << "mask"
                          << "255.255.255.0"
                          << "255.255.255.0";
    QTest::newRow("mask all ones") << "mask"
                                   << "255.255.255.255"
                                   << "255.255.255.255";
    QTest::newRow("mask with a gap") << "mask"
                                     << "255.0.255.0"
                                     << "no subnet mask";
    QTest::newRow("mask ones last") << "mask"
                                    << "0.0.0.255"
                                    << "no subnet mask";
    QTest::newRow("device") << "device"
                            << "10.1.2.3"
                            << "10.1.2.3";
    // parseDeviceAddress refuses these well-formed addresses that parseAddress would accept: one
    // in 0.x, loopback, multicast and the broadcast address each get the same "no address a device
    // can take" line.
    QTest::newRow("device 0.x") << "device"
                                << "0.1.2.3"
                                << "no address a device can take";
    QTest::newRow("device loopback") << "device"
                                     << "127.0.0.1"
                                     << "no address a device";
    QTest::newRow("device multicast") << "device"
                                      << "224.0.0.1"
                                      << "no address a device";
    QTest::newRow("device broadcast") << "device"
                                      << "255.255.255.255"
                                      << "no address a device";
}

void tst_Cli::addresses()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Mask rows pass the option name "--mask" and the other two kinds pass "--ip", so the option
    // that appears in the error follows the kind.
    const Parsed<Octets> parsed = kind == "mask"     ? parseMask(text, "--mask")
                                  : kind == "device" ? parseDeviceAddress(text, "--ip")
                                                     : parseAddress(text, "--ip");
    // Parsed converts to true on success and then dereferences to its octets. On failure it
    // carries its reason in error.
    if (parsed) {
        // The comparison uses the text that addressText rebuilds, so normalising, such as dropping
        // leading zeros, is checked here.
        QCOMPARE(addressText(*parsed), expected);
        // A success must leave error empty, so a caller may test either the result or the text.
        QVERIFY(parsed.error.isEmpty());
    } else {
        QVERIFY2(parsed.error.contains(expected), qPrintable(parsed.error));
        // The line names the option and the text, so the operator sees which word is wrong.
        QVERIFY2(parsed.error.contains(text), qPrintable(parsed.error));
        // Every refusal stays on a single line, as the one-line error output checked in
        // errorsAsJson needs.
        QVERIFY(!parsed.error.contains('\n'));
    }
}

// Accepted MACs come back in one canonical form, upper case with dashes. An empty expected marks
// text that must be refused.
void tst_Cli::macs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: refused

    QTest::newRow("dashes") << "00-1A-2B-3C-4D-5E"
                            << "00-1A-2B-3C-4D-5E";
    // Colons and lower-case digits are accepted but come back as upper case with dashes.
    QTest::newRow("colons, lower case") << "00:1a:2b:3c:4d:5e"
                                        << "00-1A-2B-3C-4D-5E";
    // The rows below refuse a separator that changes partway through, a byte that is not exactly
    // two hex digits, a count other than six bytes and a run of twelve digits with no separators.
    QTest::newRow("mixed separators") << "00-1A:2B-3C-4D-5E"
                                      << "";
    QTest::newRow("five bytes") << "00-1A-2B-3C-4D"
                                << "";
    QTest::newRow("seven bytes") << "00-1A-2B-3C-4D-5E-6F"
                                 << "";
    QTest::newRow("not hex") << "00-1A-2B-3C-4D-5G"
                             << "";
    QTest::newRow("one digit") << "0-1A-2B-3C-4D-5E"
                               << "";
    QTest::newRow("no separators") << "001A2B3C4D5E"
                                   << "";
}

void tst_Cli::macs()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // "MAC" is the name placed in the error, which matches the wording of the plan's "MAC \"...\"
    // is no MAC address" lines.
    const Parsed<Mac> mac = parseMac(text, "MAC");
    if (expected.isEmpty()) {
        QVERIFY(!mac);
        // Every refusal both quotes the text and says it is no MAC address.
        QVERIFY2(mac.error.contains(text) && mac.error.contains("no MAC address"),
                 qPrintable(mac.error));
    } else {
        QVERIFY(mac);
        QCOMPARE(macText(*mac), expected);
    }
}

// Each row is the raw bytes of a plan file. A refused row gives rows as -1 and message as the
// prefix the error must start with. Every accepted row puts device ...-01 first, with the same
// addresses, because plans() checks that first target field by field.
void tst_Cli::plans_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("rows");        // -1: refused
    QTest::addColumn<QString>("message"); // the refusal, as "plan.csv:LINE: ..."

    // a and b differ in the last MAC byte and the last ip octet, so together they never trip the
    // duplicate checks.
    const QByteArray header = "mac,ip,mask,gateway\n";
    const QByteArray a = "00-1A-2B-3C-4D-01,192.168.0.101,255.255.255.0,192.168.0.254\n";
    const QByteArray b = "00-1A-2B-3C-4D-02,192.168.0.102,255.255.255.0,192.168.0.254\n";

    QTest::newRow("two rows") << header + a + b << 2 << "";
    // Mixes the noise a plan may carry: "#" comment lines, blank lines, leading spaces, and a CRLF
    // ending built by chopping a's newline and adding "\r\n".
    QTest::newRow("comments, blanks, CRLF, spaces")
        << "# batch 7\n\n" + header + "  " + a.chopped(1) + "\r\n# next\n\n" + b << 2 << "";
    // Header names match whatever their case and with blanks after the commas.
    QTest::newRow("header in capitals") << "MAC, IP, Mask, Gateway\n" + a << 1 << "";
    // Without a header, the first four columns are taken as mac, ip, mask and gateway in that
    // order.
    QTest::newRow("no header: mac,ip,mask,gateway by position") << a + b << 2 << "";
    // As other programs write CSV.
    QTest::newRow("quoted fields, doubled quotes, CRLF")
        << QByteArray("\"mac\",\"ip\",\"mask\",\"gateway\",\"note\"\r\n"
                      "\"00-1A-2B-3C-4D-01\",\"192.168.0.101\",\"255.255.255.0\",\"192.168.0.254\","
                      "\"cabinet \"\"A\"\", left, \r\nrow 2\"\r\n")
        << 1 << "";
    // The byte-order mark has to be skipped before the header is matched, or the first name would
    // not read as "mac" and the header would be taken for data.
    QTest::newRow("UTF-8 BOM") << "\xEF\xBB\xBF" + header + a << 1 << "";
    // The delimiter is detected, so semicolons work as well as commas.
    QTest::newRow("semicolons, as spreadsheets of many locales write")
        << QByteArray("mac;ip;mask;gateway\n00-1A-2B-3C-4D-01;192.168.0.101;255.255.255.0;"
                      "192.168.0.254\n")
        << 1 << "";
    // This row passes only if the comment line, with its comma, does not decide the delimiter.
    // Otherwise the data line would split into a single field.
    QTest::newRow("semicolons without a header, after a comment with a comma")
        << QByteArray("# a, b\n00-1A-2B-3C-4D-01;192.168.0.101;255.255.255.0;192.168.0.254\n") << 1
        << "";
    // Columns are found by name wherever they stand. The unknown "site" column, whose quoted value
    // holds a comma, is skipped.
    QTest::newRow("header matched by name, columns reordered, others skipped")
        << QByteArray("Gateway,site,MAC,Mask,IP\n192.168.0.254,\"Hall 2, north\",00-1A-2B-3C-4D-01,"
                      "255.255.255.0,192.168.0.101\n")
        << 1 << "";
    // The tool's own discover --csv output and the fully quoted output of jq's @csv both read as
    // plans, so one run's output can feed the next.
    QTest::newRow("the output of discover --csv")
        << QByteArray("mac,ip,mask,gateway,shared\n00-1A-2B-3C-4D-01,192.168.0.101,255.255.255.0,"
                      "192.168.0.254,false\n")
        << 1 << "";
    QTest::newRow("the output of jq @csv")
        << QByteArray(
               "\"00-1A-2B-3C-4D-01\",\"192.168.0.101\",\"255.255.255.0\",\"192.168.0.254\"\n")
        << 1 << "";
    // A result table from an earlier readdress run, with its extra result and detail columns, also
    // reads back as a plan.
    QTest::newRow("an earlier run's result")
        << QByteArray("mac,ip,mask,gateway,result,detail\n00-1A-2B-3C-4D-01,192.168.0.101,"
                      "255.255.255.0,192.168.0.254,no_answer,\"no confirmation, and the new "
                      "search found it at 192.168.0.1\"\n")
        << 1 << "";
    // Refused rows start here. The prefix is "plan.csv:N:" where N is the physical line, counted
    // from 1, or "plan.csv:" alone when no single line is at fault.
    QTest::newRow("header without gateway")
        << QByteArray("mac,ip,mask\n00-1A-2B-3C-4D-01,192.168.0.101,255.255.255.0\n") << -1
        << "plan.csv:1: the header names no column \"gateway\"";
    // A header fixes the field count for every row after it, so a with its 4 fields fails against
    // the 5 header names.
    QTest::newRow("a row short of the header") << QByteArray("mac,ip,mask,gateway,note\n") + a << -1
                                               << "plan.csv:2: 4 fields where the header has 5";
    QTest::newRow("quote never closed, counted from the line it opens")
        << header + a + "00-1A-2B-3C-4D-02,\"192.168.0.102,\n255.255.255.0,0.0.0.0\n"
        << -1 << "plan.csv:3: a quoted field has no closing quote";
    QTest::newRow("line numbers go on after a line break in quotes")
        << "mac,ip,mask,gateway,note\n" + a.chopped(1) + ",\"a\nb\"\n" +
               "00-1A-2B-3C-4D,192.168.0.102,255.255.255.0,0.0.0.0,\n"
        << -1 << "plan.csv:4: MAC \"00-1A-2B-3C-4D\" is no MAC address";
    QTest::newRow("no header, first MAC malformed")
        << QByteArray("00-1A-2B-3C-4D,192.168.0.1,255.255.255.0,0.0.0.0\n") << -1
        << "plan.csv:1: MAC \"00-1A-2B-3C-4D\" is no MAC address";
    // An empty file and a file with only a header both lack a line number, because no single line
    // is at fault.
    QTest::newRow("empty file") << QByteArray() << -1 << "plan.csv: the plan names no device";
    QTest::newRow("header only") << header << -1 << "plan.csv: the plan names no device";
    QTest::newRow("duplicate MAC")
        << header + a + "# x\n" + "00-1a-2b-3c-4d-01,192.168.0.103,255.255.255.0,0.0.0.0\n"
        << -1 << "plan.csv:4: MAC 00-1A-2B-3C-4D-01 is already on line 2";
    // Two rows may not target the same ip. The later line is reported, and the error names the
    // earlier one.
    QTest::newRow("duplicate target")
        << header + a + b + "00-1A-2B-3C-4D-03,192.168.0.101,255.255.255.0,0.0.0.0\n"
        << -1 << "plan.csv:4: address 192.168.0.101 is already the target of line 2";
    // A field error names its column and quotes the text, then appends the address parser's own
    // reason, here "octet 4 is 300".
    QTest::newRow("octet over 255")
        << header + a + "00-1A-2B-3C-4D-02,192.168.0.300,255.255.255.0,0.0.0.0\n"
        << -1 << "plan.csv:3: ip \"192.168.0.300\": octet 4 is 300, over 255";
    QTest::newRow("bad MAC") << header + "00-1A-2B-3C-4D,192.168.0.1,255.255.255.0,0.0.0.0\n"
                             << -1 << "plan.csv:2: MAC \"00-1A-2B-3C-4D\" is no MAC address";
    QTest::newRow("bad mask") << header + "00-1A-2B-3C-4D-02,192.168.0.2,255.0.255.0,0.0.0.0\n"
                              << -1 << "plan.csv:2: mask \"255.0.255.0\" is no subnet mask";
    // With the standard header, a row of three fields is refused with its count. startsWith allows
    // the text that follows "3 fields".
    QTest::newRow("three fields") << header + "00-1A-2B-3C-4D-02,192.168.0.2,255.255.255.0\n"
                                  << -1 << "plan.csv:2: 3 fields";
}

void tst_Cli::plans()
{
    QFETCH(QByteArray, content);
    QFETCH(int, rows);
    QFETCH(QString, message);
    // parsePlan takes bytes plus a name used only in its messages. Reading the file is left to
    // readPlan.
    const Parsed<std::vector<Target>> plan = parsePlan(content, "plan.csv");
    if (rows < 0) {
        QVERIFY(!plan);
        QVERIFY2(plan.error.startsWith(message), qPrintable(plan.error));
        // The line goes apart too, for a script's JSON error.
        const QString line = message.section(':', 1, 1);
        QCOMPARE(plan.line, line.toInt());
        return;
    }
    QVERIFY2(plan, qPrintable(plan.error));
    QCOMPARE(int(plan->size()), rows);
    // Only the first target is compared field by field, which relies on every accepted row in the
    // table starting with device ...-01 at 192.168.0.101.
    QCOMPARE(macText((*plan)[0].mac), QString("00-1A-2B-3C-4D-01"));
    QCOMPARE(addressText((*plan)[0].ip), QString("192.168.0.101"));
    QCOMPARE(addressText((*plan)[0].mask), QString("255.255.255.0"));
    QCOMPARE(addressText((*plan)[0].gateway), QString("192.168.0.254"));
}

void tst_Cli::planFileUnreadable()
{
    // readPlan reports a file it cannot open with a message naming the path. startsWith leaves
    // room for any text after it.
    const Parsed<std::vector<Target>> plan = readPlan("/nonexistent/plan.csv");
    QVERIFY(!plan);
    QVERIFY2(plan.error.startsWith("cannot read the plan /nonexistent/plan.csv"),
             qPrintable(plan.error));
}

void tst_Cli::commandLine_data()
{
    // An empty message means the arguments must parse. Any other message is a fragment the
    // one-line error must contain, with the bad-input exit code.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // empty: accepted

    // The card is written in --name=value form, while other rows give option values as separate
    // words, so both spellings are covered.
    const QString card = "--card=192.168.0.10";
    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"scan"} << "unknown command \"scan\"";
    QTest::newRow("discover") << QStringList{"discover", card, "--json"} << "";
    QTest::newRow("discover without card") << QStringList{"discover"} << "--card ADDR is needed";
    QTest::newRow("discover json and csv")
        << QStringList{"discover", card, "--json", "--csv"} << "exclude each other";
    // The timeout range depends on the command: discover allows 1 to 5000, while get allows 1 to
    // 3600000, so 6000 is refused here but accepted for get below.
    QTest::newRow("discover timeout over the search")
        << QStringList{"discover", card, "--timeout", "6000"} << "from 1 to 5000";
    QTest::newRow("discover timeout not a number")
        << QStringList{"discover", card, "--timeout", "5s"} << "--timeout \"5s\"";
    QTest::newRow("unknown option") << QStringList{"discover", card, "--fast"} << "fast";
    QTest::newRow("get") << QStringList{"get", card, "192.168.0.1"} << "";
    QTest::newRow("get without device") << QStringList{"get", card} << "IP address is missing";
    QTest::newRow("get octet over 255")
        << QStringList{"get", card, "192.168.0.999"} << "octet 4 is 999, over 255";
    QTest::newRow("get two devices")
        << QStringList{"get", card, "192.168.0.1", "192.168.0.2"} << "unexpected \"192.168.0.2\"";
    // get refuses --csv, and its error names the option.
    QTest::newRow("get csv") << QStringList{"get", card, "--csv", "192.168.0.1"} << "csv";
    QTest::newRow("set") << QStringList{"set",           card,       "192.168.0.1",   "--ip",
                                        "192.168.0.7",   "--mask",   "255.255.255.0", "--gateway",
                                        "192.168.0.254", "--reboot", "--follow"}
                         << "";
    // set needs --gateway as well as --ip and --mask, and --follow is accepted only together with
    // --reboot.
    QTest::newRow("set without gateway")
        << QStringList{"set", card, "192.168.0.1", "--ip", "192.168.0.7", "--mask", "255.255.255.0"}
        << "--gateway is needed";
    QTest::newRow("set follow without reboot")
        << QStringList{"set",         card,      "192.168.0.1",   "--ip",
                       "192.168.0.7", "--mask",  "255.255.255.0", "--gateway",
                       "0.0.0.0",     "--follow"}
        << "--follow needs --reboot";
    // A password on the command line is refused whether written with "=" or as the next word, for
    // set and for watch alike.
    QTest::newRow("password on the command line")
        << QStringList{"set", card, "192.168.0.1", "--password=admin1"} << "never taken from";
    QTest::newRow("password as a word")
        << QStringList{"watch", card, "192.168.0.1", "--password", "admin1"} << "never taken";
    QTest::newRow("readdress one")
        << QStringList{"readdress",   card,     "00-1A-2B-3C-4D-5E", "--ip",
                       "192.168.0.7", "--mask", "255.255.255.0",     "--gateway",
                       "0.0.0.0",     "--csv"}
        << "";
    QTest::newRow("readdress bad MAC")
        << QStringList{"readdress",     card,          "00-1A-2B-3C-4D",
                       "--ip",          "192.168.0.7", "--mask",
                       "255.255.255.0", "--gateway",   "0.0.0.0"}
        << "\"00-1A-2B-3C-4D\" is no MAC address";
    // With --plan, the single-device option --ip is refused.
    QTest::newRow("readdress plan and ip")
        << QStringList{"readdress", card, "--plan", "p.csv", "--ip", "192.168.0.7"}
        << "--ip belongs to a single device";
    // The plan is read while the command line is parsed, so an unreadable file fails here with
    // readPlan's message.
    QTest::newRow("readdress unreadable plan")
        << QStringList{"readdress", card, "--plan", "/nonexistent/p.csv"}
        << "cannot read the plan /nonexistent/p.csv";
    QTest::newRow("factory") << QStringList{"factory", card, "00-1A-2B-3C-4D-5E", "--yes"} << "";
    QTest::newRow("factory bad MAC") << QStringList{"factory", card, "00-1A-2B"} << "no MAC";
    // cards takes no --card, and the refusal names it.
    QTest::newRow("cards takes no card") << QStringList{"cards", card} << "card";
    // Accepts -q and a get timeout of 6000, which is above discover's limit.
    QTest::newRow("get with a timeout")
        << QStringList{"get", card, "192.168.0.1", "--timeout", "6000", "-q"} << "";
    QTest::newRow("get timeout zero")
        << QStringList{"get", card, "192.168.0.1", "--timeout", "0"} << "from 1 to 3600000";
    QTest::newRow("watch as JSON lines")
        << QStringList{"watch", card, "192.168.0.1", "--json", "--timeout", "5000"} << "";
    QTest::newRow("wait for the port")
        << QStringList{"discover", card, "--wait-port", "30", "--quiet"} << "";
    QTest::newRow("wait for the port, not a number")
        << QStringList{"discover", card, "--wait-port", "1m"} << "--wait-port \"1m\"";
    // --progress is refused for discover, and the error names it.
    QTest::newRow("progress belongs to readdress")
        << QStringList{"discover", card, "--progress"} << "progress";
}

void tst_Cli::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const ParseResult result = parseCommandLine(arguments);
    if (message.isEmpty()) {
        // An accepted line must not be done. If it is, the error text is printed to show why.
        QVERIFY2(!result.done(), qPrintable(result.error));
        QCOMPARE(result.invocation.command, arguments.front());
        return;
    }
    // Every refusal uses the bad-input exit code and a single line of text.
    QCOMPARE(result.exitCode, int(ExitBadInput));
    QVERIFY2(result.error.contains(message), qPrintable(result.error));
    QVERIFY(!result.error.contains('\n'));
    // When the first word is a known command, the invocation still records it after a refusal. The
    // "no command" and "unknown command" rows skip this check.
    if (!arguments.isEmpty() && commandNames().contains(arguments.front()))
        QCOMPARE(result.invocation.command, arguments.front());
}

void tst_Cli::commandLineReadsValues()
{
    // The plan must exist on disk, because parseCommandLine reads it while parsing. Closing the
    // file first writes its bytes out.
    QTemporaryFile plan;
    QVERIFY(plan.open());
    plan.write("mac,ip,mask,gateway\n"
               "00-1A-2B-3C-4D-01,10.0.0.5,255.0.0.0,10.0.0.1\n");
    plan.close();
    // The card "2" stays as typed: a card number is not looked up during parsing, while the plan
    // is read into targets right away.
    ParseResult r = parseCommandLine(
        {"readdress", "--card", "2", "--plan", plan.fileName(), "--settle=0", "--timeout=300"});
    QVERIFY2(!r.done(), qPrintable(r.error));
    QCOMPARE(r.invocation.card, QString("2"));
    QCOMPARE(r.invocation.settleMs, 0);
    QCOMPARE(r.invocation.timeoutMs, 300);
    QCOMPARE(int(r.invocation.plan.size()), 1);
    QCOMPARE(r.invocation.plan[0].line, 2);
    QCOMPARE(addressText(r.invocation.plan[0].mask), QString("255.0.0.0"));

    r = parseCommandLine({"set", "--card", "192.168.0.10", "192.168.0.1", "--ip", "192.168.0.7",
                          "--mask", "255.255.0.0", "--gateway", "192.168.0.254", "--reboot",
                          "--password-file", "/tmp/pw"});
    QVERIFY2(!r.done(), qPrintable(r.error));
    QCOMPARE(addressText(r.invocation.device), QString("192.168.0.1"));
    QCOMPARE(addressText(r.invocation.ip), QString("192.168.0.7"));
    QCOMPARE(addressText(r.invocation.mask), QString("255.255.0.0"));
    QCOMPARE(addressText(r.invocation.gateway), QString("192.168.0.254"));
    QVERIFY(r.invocation.reboot);
    QVERIFY(!r.invocation.follow);
    QCOMPARE(r.invocation.passwordFile, QString("/tmp/pw"));
    // Without --timeout, set gets a reply timeout of 2000 ms and watch gets 10000 ms, while get
    // takes --timeout=6000 as its reply timeout.
    QCOMPARE(r.invocation.replyTimeoutMs, 2000);

    // The card from the environment, unless the command line names one.
    qputenv("KORVEX_CARD", "eth0");
    // With no --card, the card comes from the environment. An explicit --card wins over it.
    r = parseCommandLine({"discover", "--json"});
    QCOMPARE(r.invocation.card, QString("eth0"));
    r = parseCommandLine({"discover", "--card", "2"});
    QCOMPARE(r.invocation.card, QString("2"));
    // Unsetting restores the state initTestCase left, so the slots that run later do not see eth0.
    qunsetenv("KORVEX_CARD");

    // Both passwords from standard input, one a line.
    r = parseCommandLine({"passwd", "--card", "1", "192.168.0.1", "--password-file", "-"});
    QVERIFY2(!r.done(), qPrintable(r.error));
    // A single "--password-file -" also sets the source of the new password, so passwd reads both
    // from the same input.
    QCOMPARE(r.invocation.newPasswordFile, QString("-"));
    r = parseCommandLine({"watch", "--card", "1", "192.168.0.1"});
    QCOMPARE(r.invocation.replyTimeoutMs, 10000);
    r = parseCommandLine({"get", "--card", "1", "192.168.0.1", "--timeout=6000", "--wait-port=3"});
    QCOMPARE(r.invocation.replyTimeoutMs, 6000);
    // --wait-port is given in seconds and kept in milliseconds, so 3 becomes 3000.
    QCOMPARE(r.invocation.waitPortMs, 3000);
}

void tst_Cli::helpNamesExitCodes()
{
    // Every command must answer both "COMMAND --help" and "help COMMAND" with exit code 0 and its
    // own usage line, and list exit codes 0, 2, 3, 4, 5 and 130.
    for (const QString &command : commandNames()) {
        for (const QStringList &arguments :
             {QStringList{command, "--help"}, QStringList{"help", command}}) {
            const ParseResult r = parseCommandLine(arguments);
            QCOMPARE(r.exitCode, int(ExitOk));
            QVERIFY2(r.text.startsWith("Usage: korvex " + command), qPrintable(r.text));
            // Each code is matched together with the blanks of its column, so a digit inside other
            // text, such as an address, does not count. The three-digit 130 carries only its
            // trailing blanks.
            for (const char *code : {"  0  ", "  2  ", "  3  ", "  4  ", "  5  ", "130  "})
                QVERIFY2(r.text.contains(code), qPrintable(command));
        }
    }
    const ParseResult top = parseCommandLine({"--help"});
    for (const QString &command : commandNames())
        QVERIFY2(top.text.contains("  " + command + " "), qPrintable(command));
}

void tst_Cli::outputReadsBack()
{
    // keys name the JSON fields and CSV columns, titles are the headings, and each row holds cell
    // text in key order.
    Records records;
    records.keys = QStringList{"mac", "result", "detail"};
    records.titles = QStringList{"MAC", "RESULT", "DETAIL"};
    records.rows.push_back({"00-1A-2B-3C-4D-5E", "no answer", "confirmed, and \"then\" lost"});
    records.rows.push_back({"00-1A-2B-3C-4D-5F", "done", ""});

    const QJsonDocument json = QJsonDocument::fromJson(jsonArray(records));
    QVERIFY(json.isArray());
    QCOMPARE(json.array().size(), 2);
    const QJsonObject first = json.array()[0].toObject();
    // QJsonObject::keys returns the keys sorted, so this checks which keys are present. Their
    // order is checked on the raw text further down.
    QCOMPARE(first.keys(), (QStringList{"detail", "mac", "result"}));
    QCOMPARE(first["detail"].toString(), QString("confirmed, and \"then\" lost"));
    QCOMPARE(json.array()[1].toObject()["result"].toString(), QString("done"));

    // Numbers as numbers, flags as true or false, an object as it is, and the keys in the
    // order of the CSV columns; text with every character JSON must escape.
    Records typed;
    typed.keys = QStringList{"mac", "index", "shared", "before", "detail"};
    // kinds gives one entry per key and decides how each cell is written: Number and Boolean cells
    // become JSON numbers and booleans, Json cells are embedded as parsed objects, and Text cells
    // stay strings.
    typed.kinds = QList<Kind>{Kind::Text, Kind::Number, Kind::Boolean, Kind::Json, Kind::Text};
    // The detail cell holds a tab, a backslash, a control character and non-ASCII text, and it
    // must come back unchanged after a parse.
    typed.rows.push_back({"00-1A-2B-3C-4D-5E", "7", "true", R"({"ip": "10.0.0.1"})",
                          QString("tab\t, back\\slash, bell\x07, ünïcode 🛠")});
    // An empty cell of kind Number or Json must come out as JSON null, while "false" still reads
    // as a boolean.
    typed.rows.push_back({"00-1A-2B-3C-4D-5F", "", "false", "", ""});
    const QByteArray text = jsonArray(typed);
    // Byte positions in the raw output prove the key order, which is lost once QJsonObject parses
    // the text.
    QVERIFY2(text.indexOf("\"mac\"") < text.indexOf("\"index\"") &&
                 text.indexOf("\"index\"") < text.indexOf("\"shared\"") &&
                 text.indexOf("\"shared\"") < text.indexOf("\"before\""),
             text.constData());
    QJsonParseError error{};
    const QJsonArray rows = QJsonDocument::fromJson(text, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(rows[0]["index"], QJsonValue(7));
    QCOMPARE(rows[0]["shared"], QJsonValue(true));
    QCOMPARE(rows[0]["before"].toObject()["ip"].toString(), QString("10.0.0.1"));
    QCOMPARE(rows[0]["detail"].toString(), typed.rows[0][4]);
    QVERIFY(rows[1]["index"].isNull());
    QCOMPARE(rows[1]["shared"], QJsonValue(false));
    QVERIFY(rows[1]["before"].isNull());

    // CSV read back by the rules of RFC 4180: a quoted field holds commas and doubled quotes.
    const QList<QByteArray> lines = csvTable(records).split('\n');
    // split('\n') leaves one more piece after the final newline, so two rows give four pieces.
    QCOMPARE(lines.size(), 4); // header, two rows, and the empty piece after the last newline
    QCOMPARE(lines[0], QByteArray("mac,result,detail"));
    QCOMPARE(lines[1], QByteArray("00-1A-2B-3C-4D-5E,no answer,\"confirmed, and \"\"then\"\" "
                                  "lost\""));
    QCOMPARE(lines[2], QByteArray("00-1A-2B-3C-4D-5F,done,"));
    QVERIFY(lines[3].isEmpty());

    // An empty result is still a valid document with its header.
    records.rows.clear();
    // Even an empty array ends with a newline, as the non-empty output does.
    QCOMPARE(jsonArray(records), QByteArray("[]\n"));
    QCOMPARE(csvTable(records), QByteArray("mac,result,detail\n"));
}

void tst_Cli::humanColumnsAlign()
{
    Records records;
    records.titles = QStringList{"MAC", "IP", "GATEWAY"};
    records.keys = records.titles;
    records.rows.push_back({"00-1A-2B-3C-4D-5E", "192.168.0.1", "0.0.0.0"});
    records.rows.push_back({"00-1A-2B-3C-4D-5F", "10.0.0.100", "10.0.0.1"});
    // Each column as wide as its widest cell plus two blanks; the last column is not padded.
    QCOMPARE(humanTable(records), QByteArray("MAC                IP           GATEWAY\n"
                                             "00-1A-2B-3C-4D-5E  192.168.0.1  0.0.0.0\n"
                                             "00-1A-2B-3C-4D-5F  10.0.0.100   10.0.0.1\n"));

    // One row is kept so humanFields can print it as a list of title and value pairs.
    records.rows.resize(1);
    // Titles are padded to the widest title plus two: GATEWAY has 7 characters, so every value
    // starts at column 9, and "MAC" gets 6 blanks.
    QCOMPARE(humanFields(records),
             QByteArray("MAC      00-1A-2B-3C-4D-5E\nIP       192.168.0.1\nGATEWAY  0.0.0.0\n"));
}

void tst_Cli::passwordSources_data()
{
    // The sources are tried in order: file, then environment, then prompt. An accepted password
    // always comes out as 12 bytes, padded with blanks on the left: "fromFile1" has 9 characters
    // and gets 3 blanks.
    QTest::addColumn<QByteArray>("file");     // empty: no --password-file
    QTest::addColumn<QByteArray>("env");      // empty: unset
    QTest::addColumn<QString>("typed");       // empty: no terminal
    QTest::addColumn<QByteArray>("expected"); // the 12 bytes, or empty when refused
    QTest::addColumn<QString>("message");

    QTest::newRow("file wins") << QByteArray("fromFile1\n") << QByteArray("fromEnv1") << "typed1"
                               << QByteArray("   fromFile1") << "";
    // Only the file's first line counts. Its CRLF ending is dropped and "rest" is ignored.
    QTest::newRow("file with CRLF")
        << QByteArray("abc123\r\nrest") << QByteArray() << "" << QByteArray("      abc123") << "";
    QTest::newRow("environment before prompt")
        << QByteArray() << QByteArray("fromEnv1") << "typed1" << QByteArray("    fromEnv1") << "";
    QTest::newRow("prompt") << QByteArray() << QByteArray() << "Typed12Chars"
                            << QByteArray("Typed12Chars") << "";
    QTest::newRow("nothing, no terminal")
        << QByteArray() << QByteArray() << "" << QByteArray() << "no password: set KORVEX_PASSWORD";
    // A password must have 6 to 12 characters, all letters or digits: "abc12" has 5,
    // "abcdefghij123" has 13, and "abc 123" contains a blank.
    QTest::newRow("too short") << QByteArray() << QByteArray("abc12") << "" << QByteArray()
                               << "not 6 to 12 letters and digits";
    QTest::newRow("too long") << QByteArray("abcdefghij123\n") << QByteArray() << "" << QByteArray()
                              << "not 6 to 12 letters and digits";
    QTest::newRow("not letters and digits") << QByteArray() << QByteArray("abc 123") << ""
                                            << QByteArray() << "not 6 to 12 letters and digits";
}

void tst_Cli::passwordSources()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, env);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    QFETCH(QString, message);

    QTemporaryFile secret;
    PasswordSource source;
    // A variable of its own keeps the password variable of the shell that runs these checks out of
    // the run. The message column names KORVEX_PASSWORD, and the check below rewrites it to this
    // name.
    source.environment = "KORVEX_TEST_PASSWORD";
    if (!file.isEmpty()) {
        QVERIFY(secret.open());
        secret.write(file);
        secret.close();
        source.file = secret.fileName();
    }
    if (env.isEmpty())
        qunsetenv(source.environment);
    else
        qputenv(source.environment, env);
    int prompts = 0;
    const PasswordResult result =
        readPassword(source, [&](const QString &) -> std::optional<QString> {
            ++prompts;
            if (typed.isEmpty())
                return std::nullopt;
            return typed;
        });
    // The variable is unset before any check can return early, so a failure leaves nothing set for
    // later slots.
    qunsetenv(source.environment);
    if (expected.isEmpty()) {
        QVERIFY(!result.password);
        // replace changes message in place before the comparison, so the refusal must name the
        // variable that was actually consulted.
        QVERIFY2(result.error.contains(message.replace("KORVEX_PASSWORD", source.environment)),
                 qPrintable(result.error));
        // The refusal never repeats the secret.
        if (!env.isEmpty())
            QVERIFY(!result.error.contains(QString::fromLatin1(env)));
        return;
    }
    QVERIFY2(result.password, qPrintable(result.error));
    // The password is raw bytes, and all 12 of them are compared with the blank-padded
    // expectation.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(result.password->data()), 12), expected);
    // The prompt is the last resort only.
    QCOMPARE(prompts, file.isEmpty() && env.isEmpty() ? 1 : 0);
}

void tst_Cli::cardsAndCardArgument()
{
    // FakeNetworkInfo hands listCards the adapter records set here. Its fillCode and sizeCode
    // decide whether the listing fails.
    FakeNetworkInfo info;
    platform::AdapterRecord eth;
    eth.name = "eth0";
    eth.description = "eth0 (Ethernet)";
    eth.ipAddress = "192.168.0.10";
    eth.ipMask = "255.255.255.0";
    eth.gateway = "192.168.0.254";
    eth.hardwareAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x0A};
    platform::AdapterRecord wifi = eth;
    wifi.name = "wlan0";
    wifi.description = "wlan0 (Wi-Fi)";
    wifi.ipAddress = "10.0.0.7";
    wifi.ipMask = "255.0.0.0";
    wifi.gateway = "0.0.0.0";
    // An adapter with no hardware address gets an empty mac in the card records.
    wifi.hardwareAddress = {};
    info.records = {eth, wifi};

    const CardList list = listCards(info);
    QVERIFY(list.error.isEmpty());
    const QJsonArray cards = QJsonDocument::fromJson(jsonArray(cardRecords(list.cards))).array();
    QCOMPARE(cards.size(), 2);
    // Cards are numbered from 1 in the order the records come.
    QCOMPARE(cards[0].toObject()["index"], QJsonValue(1));
    QCOMPARE(cards[0].toObject()["name"].toString(), QString("eth0"));
    QCOMPARE(cards[0].toObject()["description"].toString(), QString("eth0 (Ethernet)"));
    QCOMPARE(cards[0].toObject()["mac"].toString(), QString("00-1A-2B-3C-4D-0A"));
    QCOMPARE(cards[0].toObject()["mask"].toString(), QString("255.255.255.0"));
    QCOMPARE(cards[1].toObject()["index"], QJsonValue(2));
    QCOMPARE(cards[1].toObject()["gateway"].toString(), QString("0.0.0.0"));
    QCOMPARE(cards[1].toObject()["mac"].toString(), QString());

    const QStringList local{"127.0.0.1", "192.168.0.10", "10.0.0.7"};
    // resolveCard accepts a card number, a name or an address and returns the address to use. "2"
    // and "wlan0" both give 10.0.0.7.
    QCOMPARE(resolveCard("2", list.cards, local).value, std::optional<QString>("10.0.0.7"));
    QCOMPARE(resolveCard("wlan0", list.cards, local).value, std::optional<QString>("10.0.0.7"));
    QVERIFY(
        resolveCard("eth9", list.cards, local).error.contains("no network card of this PC has"));
    QCOMPARE(resolveCard("192.168.0.10", list.cards, local).value,
             std::optional<QString>("192.168.0.10"));
    // Numbers outside 1 to the card count are refused, 0 included.
    QVERIFY(resolveCard("3", list.cards, local).error.contains("no card number 3"));
    QVERIFY(resolveCard("0", list.cards, local).error.contains("no card number 0"));
    // An address must be one of those in local. A malformed address gets the address parser's
    // reason instead.
    QVERIFY(resolveCard("192.168.0.11", list.cards, local)
                .error.contains("no network card of this PC carries that address"));
    QVERIFY(resolveCard("192.168.0.300", list.cards, local).error.contains("over 255"));

    // A failing fill status becomes an error. A successful listing with no records is no error,
    // just an empty list.
    info.fillCode = platform::status::NotSupported;
    QVERIFY(listCards(info).error.contains("cannot be listed"));
    info.fillCode = platform::status::Success;
    info.records.clear();
    QVERIFY(listCards(info).cards.empty());
    QVERIFY(listCards(info).error.isEmpty());
}

void tst_Cli::deviceTable()
{
    // Answers in the order they came: two devices share 192.168.0.1, one MAC answers from
    // two addresses (.10 sorts after .2 as a number), another twice from one address (one
    // device, so the address is not shared; its MAC is on two rows all the same).
    auto device = [](const char *mac, const char *ip) {
        // Every device gets the same mask and gateway, so only MAC and address vary between rows.
        return session::DiscoveredDevice{mac, ip, "255.255.255.0", "0.0.0.0", std::nullopt};
    };
    const std::vector<session::DiscoveredDevice> found{
        device("02-4B-56-00-00-03", "192.168.0.10"), device("02-4B-56-00-00-02", "192.168.0.1"),
        device("02-4B-56-00-00-03", "192.168.0.2"),  device("02-4B-56-00-00-01", "192.168.0.1"),
        device("02-4B-56-00-00-04", "192.168.0.3"),  device("02-4B-56-00-00-04", "192.168.0.3")};
    // Rows sort by MAC, then by address as a number, so .2 comes before .10. shared is true when
    // different MACs answered from one address, as for both .1 rows. conflict is true when a MAC
    // fills more than one row, as for ...-03 at two addresses and ...-04 listed twice.
    QCOMPARE(session::deviceTableCsv(found),
             QByteArray("mac,ip,mask,gateway,shared,conflict\n"
                        "02-4B-56-00-00-01,192.168.0.1,255.255.255.0,0.0.0.0,true,false\n"
                        "02-4B-56-00-00-02,192.168.0.1,255.255.255.0,0.0.0.0,true,false\n"
                        "02-4B-56-00-00-03,192.168.0.2,255.255.255.0,0.0.0.0,false,true\n"
                        "02-4B-56-00-00-03,192.168.0.10,255.255.255.0,0.0.0.0,false,true\n"
                        "02-4B-56-00-00-04,192.168.0.3,255.255.255.0,0.0.0.0,false,true\n"
                        "02-4B-56-00-00-04,192.168.0.3,255.255.255.0,0.0.0.0,false,true\n"));
    // With no devices, the CSV is still its header line.
    QCOMPARE(session::deviceTableCsv({}), QByteArray("mac,ip,mask,gateway,shared,conflict\n"));
}

void tst_Cli::errorsAsJson_data()
{
    // Each row runs the whole tool with --json where it is accepted. "PLAN" in the arguments and
    // in the error is replaced with the path of a temporary file holding plan, and a line of 0
    // means the JSON must have no "line" key.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("line"); // 0: no "line" key
    QTest::addColumn<QByteArray>("plan");

    const QByteArray first = "mac,ip,mask,gateway\n"
                             "00-1A-2B-3C-4D-01,192.168.0.101,255.255.255.0,0.0.0.0\n";
    QTest::newRow("a plan's line")
        << QStringList{"readdress", "--card", "1", "--json", "--plan", "PLAN"} << 2
        << "PLAN:3: ip \"192.168.0.300\": octet 4 is 300, over 255" << 3
        << first + "00-1A-2B-3C-4D-02,192.168.0.300,255.255.255.0,0.0.0.0\n";
    QTest::newRow("a plan's row that cannot work")
        << QStringList{"readdress", "--card", "1", "--json", "--plan", "PLAN"} << 2
        << "PLAN:3: 00-1A-2B-3C-4D-02: gateway 10.0.0.1 is outside the subnet" << 3
        << first + "00-1A-2B-3C-4D-02,192.168.0.102,255.255.255.0,10.0.0.1\n";
    QTest::newRow("an unknown option")
        << QStringList{"discover", "--card", "1", "--json", "--fast"} << 2 << "fast" << 0 << first;
    // Cards that cannot be listed end with exit 1, not the bad-input code 2.
    QTest::newRow("cards that cannot be listed")
        << QStringList{"cards", "--json"} << 1 << "the network cards cannot be listed" << 0
        << first;
    QTest::newRow("a card no card carries")
        << QStringList{"discover", "--card", "10.9.9.9", "--json"} << 2
        << "--card 10.9.9.9: no network card of this PC carries that address" << 0 << first;
}

void tst_Cli::errorsAsJson()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(int, line);
    QFETCH(QByteArray, plan);

    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(plan);
    file.close();
    // Both strings get the same path, so the expected error names the file actually written.
    arguments.replaceInStrings("PLAN", file.fileName());
    error.replace("PLAN", file.fileName());

    // One card, whose listing fails for `cards` alone.
    FakeNetworkInfo info;
    info.records.resize(1);
    info.records[0].ipAddress = "192.168.0.10";
    info.records[0].ipMask = "255.255.255.0";
    if (arguments.front() == "cards")
        info.sizeCode = platform::status::NotSupported;
    ToolContext context;
    QByteArray out;
    QByteArray err;
    // The streams collect output in byte arrays instead of writing it to the process's stdout and
    // stderr.
    context.streams.out = [&](const QByteArray &text) { out += text; };
    context.streams.err = [&](const QByteArray &text) { err += text; };
    context.networkInfo = &info;
    // runTool returns the exit code that the process would end with.
    QCOMPARE(runTool(arguments, context), exitCode);
    // Nothing on stdout, so that it is empty or valid JSON; one object on one line on stderr.
    QVERIFY2(out.isEmpty(), out.constData());
    QVERIFY2(err.endsWith('\n') && err.count('\n') == 1, err.constData());
    QJsonParseError parse{};
    const QJsonObject object = QJsonDocument::fromJson(err, &parse).object();
    QVERIFY2(parse.error == QJsonParseError::NoError, err.constData());
    QVERIFY2(object["error"].toString().contains(error), err.constData());
    // The JSON repeats the exit code under "exit", so a script reading stderr alone learns it.
    QCOMPARE(object["exit"], QJsonValue(exitCode));
    QCOMPARE(object.contains("line"), line > 0);
    if (line > 0)
        QCOMPARE(object["line"], QJsonValue(line));
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
