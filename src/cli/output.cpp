/*
 * Turns `Records` into text for people or scripts. `render` picks aligned columns, a JSON array or
 * CSV by `Format`. `jsonArray` and `jsonObject` both build each object through `objectOf`, which
 * types every cell by its column's `Kind`. `humanFields` reuses `humanTable` on a two-column table
 * of title and value pairs. Nothing is kept between calls.
 */
#include "output.h"

#include <algorithm>

namespace cli {

namespace {

// A column past the end of `kinds` counts as text, so a `Records` with no kinds writes every cell
// as a JSON string.
Kind kindOf(const Records &records, qsizetype k)
{
    return k < records.kinds.size() ? records.kinds[k] : Kind::Text;
}

// A cell as JSON text by its column's kind. An empty number or object is null.
QByteArray jsonCell(Kind kind, const QString &cell)
{
    switch (kind) {
    case Kind::Number: {
        bool ok = false;
        // An empty or non-integer cell fails to parse: "12" gives 12, while "" or "1.5" gives
        // null.
        const qlonglong n = cell.toLongLong(&ok);
        return ok ? QByteArray::number(n) : QByteArray("null");
    }
    case Kind::Boolean:
        // Only the exact text "true" is true; anything else, the empty cell included, is false.
        return cell == QLatin1String("true") ? QByteArray("true") : QByteArray("false");
    case Kind::Json:
        // The cell goes out as it stands, so it must already be valid JSON text.
        return cell.isEmpty() ? QByteArray("null") : cell.toUtf8();
    case Kind::Text:
        break;
    }
    return jsonString(cell);
}

// One record as an object, its members one a line at `indent` blanks.
QByteArray objectOf(const Records &records, const QStringList &row, int indent)
{
    // Members sit four blanks deeper than the braces: inside `jsonArray` (indent 4) they are at 8
    // blanks, and the closing brace is at 4.
    const QByteArray inner(indent + 4, ' ');
    QByteArray out = "{\n";
    for (qsizetype k = 0; k < records.keys.size(); ++k) {
        out += inner + jsonString(records.keys[k]) + ": " +
               jsonCell(kindOf(records, k), k < row.size() ? row[k] : QString());
        out += k + 1 < records.keys.size() ? ",\n" : "\n";
    }
    return out + QByteArray(indent, ' ') + '}';
}

} // namespace

QByteArray jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\')
            out += QLatin1Char('\\') + c;
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return (out + QLatin1Char('"')).toUtf8();
}

QByteArray jsonLine(const std::vector<JsonMember> &members)
{
    QByteArray out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += jsonString(members[i].first) + ": " + members[i].second;
    }
    return out + '}';
}

QByteArray humanTable(const Records &records)
{
    std::vector<qsizetype> widths;
    for (const QString &title : records.titles)
        widths.push_back(title.size());
    for (const QStringList &row : records.rows) {
        // Cells in columns that have no title widen nothing.
        for (qsizetype k = 0; k < row.size() && k < qsizetype(widths.size()); ++k)
            widths[std::size_t(k)] = std::max(widths[std::size_t(k)], row[k].size());
    }
    auto line = [&](const QStringList &cells) {
        QString text;
        for (qsizetype k = 0; k < cells.size(); ++k) {
            const bool last = k + 1 == cells.size();
            text += last ? cells[k] : cells[k].leftJustified(widths[std::size_t(k)] + 2);
        }
        // A last cell left empty leaves no blanks behind.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text.isEmpty() ? QByteArray("\n") : (text + QLatin1Char('\n')).toUtf8();
    };
    QByteArray out = line(records.titles);
    for (const QStringList &row : records.rows)
        out += line(row);
    return out;
}

QByteArray jsonArray(const Records &records)
{
    // No rows still gives a valid, empty JSON array.
    if (records.rows.empty())
        return "[]\n";
    QByteArray out = "[\n";
    for (std::size_t i = 0; i < records.rows.size(); ++i) {
        out += "    " + objectOf(records, records.rows[i], 4);
        out += i + 1 < records.rows.size() ? ",\n" : "\n";
    }
    return out + "]\n";
}

QString csvField(const QString &text)
{
    // The field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are
    // doubled: a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

QByteArray csvTable(const Records &records)
{
    auto line = [](const QStringList &cells) {
        QStringList quoted;
        for (const QString &cell : cells)
            quoted << csvField(cell);
        return (quoted.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
    };
    // The CSV header is the keys, not the people's titles.
    QByteArray out = line(records.keys);
    for (const QStringList &row : records.rows)
        out += line(row);
    return out;
}

QByteArray render(const Records &records, Format format)
{
    switch (format) {
    case Format::Json:
        return jsonArray(records);
    case Format::Csv:
        return csvTable(records);
    case Format::Human:
        break;
    }
    // Human is reached by the switch's break, so it is also what any other value falls back to.
    return humanTable(records);
}

QByteArray humanFields(const Records &records)
{
    Records pairs;
    // Both titles are empty, so the first column's width comes from the longest title in `records`
    // alone.
    pairs.titles = QStringList{QString(), QString()};
    // Only the first row is shown; with no rows the result is empty.
    if (!records.rows.empty()) {
        const QStringList &row = records.rows.front();
        for (qsizetype k = 0; k < records.titles.size(); ++k)
            pairs.rows.push_back({records.titles[k], k < row.size() ? row[k] : QString()});
    }
    // Without titles the first line would be blank.
    return humanTable(pairs).mid(1);
}

QByteArray jsonObject(const Records &records)
{
    // With no rows this gives an empty object, not null.
    if (records.rows.empty())
        return "{}\n";
    return objectOf(records, records.rows.front(), 0) + '\n';
}

} // namespace cli
