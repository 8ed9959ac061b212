/*
 * Turns operator text into checked values: IPv4 addresses, masks, device addresses, MAC addresses
 * and whole re-addressing plans. The single-value parsers leave acceptance to the protocol
 * parsers, and only when those refuse the text do they examine it to word a precise error. A plan
 * is read as CSV: delimiterOf picks comma or semicolon, readCsv splits records and keeps the line
 * each starts on, and parsePlan maps columns through an optional header, validates each row and
 * refuses repeated MACs or target addresses. Every failure comes back as a Parsed holding its
 * message and, for plans, the line it concerns.
 */
#include "values.h"

#include "addresses.h"
#include "conversions.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <map>

namespace cli {

namespace {

// Leaves value empty, so the Parsed converts to false; line stays 0 unless a plan line is given.
template <typename T> Parsed<T> failure(const QString &error, int line = 0)
{
    return Parsed<T>{std::nullopt, error, line};
}

} // namespace

Parsed<Octets> parseAddress(const QString &text, const QString &what)
{
    if (const auto octets = protocol::parseAddress(text.toStdString()))
        return {*octets, {}};
    // Refused: say which part is wrong.
    const QStringList parts = text.split(QLatin1Char('.'));
    // Example: "1.2.3" splits into three parts and gets the general message.
    if (parts.size() != 4)
        return failure<Octets>(
            QStringLiteral("%1 \"%2\" is no IPv4 address (four numbers like 192.168.0.1)")
                .arg(what, text));
    // Refuses empty parts, signs, blanks and more than three digits. Example: "1..2.3" fails at
    // octet 2, whose part is empty.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    for (int i = 0; i < 4; ++i) {
        if (!digits.match(parts[i]).hasMatch())
            return failure<Octets>(
                QStringLiteral("%1 \"%2\": octet %3 \"%4\" is not a number from 0 to 255")
                    .arg(what, text)
                    .arg(i + 1)
                    .arg(parts[i]));
        // At most three digits, so toInt always succeeds here, and 999 is the largest value that
        // can reach the check.
        const int value = parts[i].toInt();
        if (value > 255)
            return failure<Octets>(QStringLiteral("%1 \"%2\": octet %3 is %4, over 255")
                                       .arg(what, text)
                                       .arg(i + 1)
                                       .arg(value));
    }
    // Every part passed these checks, yet the protocol parser refused the text, so only the
    // general message can be given.
    return failure<Octets>(
        QStringLiteral("%1 \"%2\" is no IPv4 address (four numbers like 192.168.0.1)")
            .arg(what, text));
}

Parsed<Octets> parseMask(const QString &text, const QString &what)
{
    Parsed<Octets> mask = parseAddress(text, what);
    if (!mask)
        return mask;
    const quint32 m = protocol::addressNumber(*mask);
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
    // Syntax comes first, so a malformed address gets the detailed message rather than the device
    // rule's.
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
    if (const auto mac = protocol::parseMac(text.toStdString()))
        return {*mac, {}};
    return failure<Mac>(
        QStringLiteral("%1 \"%2\" is no MAC address (six hex pairs like 00-1A-2B-3C-4D-5E)")
            .arg(what, text));
}

QString addressText(const Octets &o)
{
    return QString::fromStdString(protocol::addressText(o));
}

QString macText(const Mac &mac)
{
    return QString::fromStdString(protocol::macText(mac));
}

namespace {

// One record of a CSV text and the line it starts on.
struct CsvRecord
{
    // Quoted fields keep their blanks, while unquoted ones are trimmed by endField.
    QStringList fields;
    // The 1-based line on which the record starts; line breaks inside quotes in a field do not
    // change it.
    int line = 0;
    // The record is a line that starts with # outside quotes: a comment.
    bool comment = false;
};

// The delimiter of a plan: ";" when the first line that is neither blank nor a comment has
// a ";" outside quotes and no ",", as spreadsheets write CSV in many European locales.
QChar delimiterOf(const QString &text)
{
    // quoted carries over line breaks, so a newline inside quotes does not end the line being
    // judged.
    bool quoted = false;
    bool lineStart = true;
    bool comment = false;
    bool semicolon = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            if (!quoted && !comment && semicolon)
                return QLatin1Char(';');
            lineStart = true;
            comment = false;
            continue;
        }
        // # starts a comment only as the first non-blank character of a line outside quotes; the
        // rest of that line is skipped.
        if (lineStart && !quoted && c == QLatin1Char('#'))
            comment = true;
        if (!c.isSpace())
            lineStart = false;
        if (comment)
            continue;
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char(','))
            return QLatin1Char(',');
        else if (!quoted && c == QLatin1Char(';'))
            semicolon = true;
    }
    // Reached when no comma outside quotes was seen and no earlier line ended with a semicolon.
    // Example: "a;b" with no final newline gives ';', and text of one bare field gives ','.
    return semicolon ? QLatin1Char(';') : QLatin1Char(',');
}

// RFC 4180: fields apart by the delimiter, records by CRLF or LF; a field in quotes holds
// delimiters, line breaks and doubled quotes. Blanks around a field are dropped.
Parsed<std::vector<CsvRecord>> readCsv(const QString &text, const QString &fileName)
{
    using Result = std::vector<CsvRecord>;
    const QChar delimiter = delimiterOf(text);
    Result records;
    CsvRecord record;
    QString field;
    bool quoted = false;    // inside quotes
    bool wasQuoted = false; // the field had quotes, so only blanks may follow them
    bool startOfRecord = true;
    int line = 1;
    record.line = 1;
    // A quoted field keeps its blanks; "  x  " written without quotes becomes "x".
    auto endField = [&] {
        record.fields << (wasQuoted ? field : field.trimmed());
        field.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        endField();
        records.push_back(record);
        record = CsvRecord{};
        record.line = line;
        startOfRecord = true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote to the field and skips the second; a
            // single quote closes the field.
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Line breaks inside quotes become part of the field and are still counted, so
                // later records and errors name the right line.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        // The CR of a CRLF is skipped so that the LF alone ends the record; a lone CR stays in the
        // field.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue;
        if (c == QLatin1Char('\n')) {
            ++line;
            endRecord();
            continue;
        }
        // A record is a comment only when # is its first non-blank character, before any
        // delimiter; it is then skipped up to its newline.
        if (startOfRecord && c == QLatin1Char('#') && field.trimmed().isEmpty() &&
            record.fields.isEmpty())
            record.comment = true;
        startOfRecord = startOfRecord && c.isSpace();
        if (record.comment)
            continue;
        if (c == delimiter) {
            endField();
        } else if (c == QLatin1Char('"') && !wasQuoted && field.trimmed().isEmpty()) {
            quoted = true;
            wasQuoted = true;
            field.clear();
        } else if (wasQuoted && !c.isSpace()) {
            return failure<Result>(QStringLiteral("%1:%2: text after the closing quote of a field")
                                       .arg(fileName)
                                       .arg(line),
                                   line);
        } else if (!wasQuoted) {
            field += c;
        }
    }
    // The error names the line on which the unclosed record began, not the end of the text.
    if (quoted)
        return failure<Result>(QStringLiteral("%1:%2: a quoted field has no closing quote")
                                   .arg(fileName)
                                   .arg(record.line),
                               record.line);
    // Closes a last record that has no final newline; empty text, or text ending in a newline,
    // adds no record.
    if (!field.isEmpty() || wasQuoted || !record.fields.isEmpty() || record.comment)
        endRecord();
    return {records, {}};
}

bool blank(const CsvRecord &record)
{
    // One empty field is a line of blanks only; ",,," is not blank, since it yields four empty
    // fields.
    return record.comment || (record.fields.size() == 1 && record.fields.front().isEmpty());
}

} // namespace

Parsed<std::vector<Target>> parsePlan(const QByteArray &content, const QString &fileName)
{
    using Result = std::vector<Target>;
    QByteArray bytes = content;
    // A UTF-8 byte-order mark is dropped; otherwise it would become part of the first field and
    // spoil a header or MAC.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const Parsed<std::vector<CsvRecord>> csv = readCsv(QString::fromUtf8(bytes), fileName);
    if (!csv)
        return failure<Result>(csv.error, csv.line);

    // Where each of the four values stands in a row: by a header's names, or in this order.
    const QStringList names{"mac", "ip", "mask", "gateway"};
    // The columns of mac, ip, mask and gateway, by default in that order; a header replaces them.
    std::array<qsizetype, 4> column{0, 1, 2, 3};
    qsizetype width = 4;
    bool first = true;
    Result plan;
    // The first line of each MAC and of each target address, quoted in duplicate errors.
    std::map<Mac, int> macLines;
    std::map<Octets, int> ipLines;
    for (const CsvRecord &record : *csv) {
        if (blank(record))
            continue;
        const int line = record.line;
        auto where = [&](const QString &why) {
            return failure<Result>(QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(why),
                                   line);
        };
        const QStringList &fields = record.fields;
        if (first) {
            first = false;
            // A first line whose first field is no MAC address is a header.
            if (const Parsed<Mac> mac = parseMac(fields.front(), QStringLiteral("MAC")); !mac) {
                QStringList lower;
                for (const QString &f : fields)
                    lower << f.toLower();
                // Neither a row nor a header: say what is wrong with the row it looks like.
                if (std::none_of(names.begin(), names.end(),
                                 [&](const QString &name) { return lower.contains(name); }))
                    return where(mac.error);
                // Each name must appear exactly once, in any order, and extra columns are allowed.
                // Example: "ip,MAC,mask,gateway,note" gives columns 1, 0, 2, 3 and width 5.
                for (std::size_t k = 0; k < column.size(); ++k) {
                    const qsizetype at = lower.indexOf(names[qsizetype(k)]);
                    if (at < 0)
                        return where(QStringLiteral("the header names no column \"%1\" (a "
                                                    "plan's header names mac, ip, mask and "
                                                    "gateway; without a header, each line is "
                                                    "mac,ip,mask,gateway)")
                                         .arg(names[qsizetype(k)]));
                    if (lower.lastIndexOf(names[qsizetype(k)]) != at)
                        return where(QStringLiteral("the header names the column \"%1\" twice")
                                         .arg(names[qsizetype(k)]));
                    column[k] = at;
                }
                width = fields.size();
                continue;
            }
        }
        // Every row must have the header's width; the first wording applies when the columns keep
        // the default layout.
        if (fields.size() != width)
            return where(width == 4 && column == std::array<qsizetype, 4>{0, 1, 2, 3}
                             ? QStringLiteral("%1 fields where mac,ip,mask,gateway are four")
                                   .arg(fields.size())
                             : QStringLiteral("%1 fields where the header has %2")
                                   .arg(fields.size())
                                   .arg(width));
        // Fields are checked in the order mac, ip, mask, gateway, and the first failure is the one
        // reported.
        const Parsed<Mac> mac = parseMac(fields[column[0]], QStringLiteral("MAC"));
        if (!mac)
            return where(mac.error);
        const Parsed<Octets> ip = parseDeviceAddress(fields[column[1]], QStringLiteral("ip"));
        if (!ip)
            return where(ip.error);
        const Parsed<Octets> mask = parseMask(fields[column[2]], QStringLiteral("mask"));
        if (!mask)
            return where(mask.error);
        const Parsed<Octets> gateway = parseAddress(fields[column[3]], QStringLiteral("gateway"));
        if (!gateway)
            return where(gateway.error);
        // Repeats are looked for only after all four fields are valid, and the message names the
        // earlier line.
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
    // A file holding only a header, blank lines or comments is refused.
    if (plan.empty())
        return failure<Result>(QStringLiteral("%1: the plan names no device").arg(fileName));
    return {plan, {}};
}

Parsed<std::vector<Target>> readPlan(const QString &fileName)
{
    QFile file;
    // "-" is standard input, named so in errors.
    const bool standardInput = fileName == QLatin1String("-");
    if (standardInput)
        file.open(stdin, QIODevice::ReadOnly);
    else
        file.setFileName(fileName);
    // isOpen skips opening again when stdin is already open; an open failure on stdin falls
    // through to this second open, which fails with no file name set.
    if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
        return failure<std::vector<Target>>(
            QStringLiteral("cannot read the plan %1: %2").arg(fileName, file.errorString()));
    // Errors about standard input name it "stdin".
    return parsePlan(file.readAll(), standardInput ? QStringLiteral("stdin") : fileName);
}

} // namespace cli
