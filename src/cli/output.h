#pragma once

// Results as people and scripts read them: aligned columns by default, or JSON (an array of
// objects) or CSV (a header line, then one row per record) for scripts. Every record of one
// result has the same keys, in the order of `keys`, and JSON keeps that order too, so that
// a JSON object reads in the order of the CSV columns.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace cli {

enum class Format { Human, Json, Csv };

// What a column holds, so that JSON writes a number as a number and a flag as true or
// false. Json: the cell is already JSON text (an object, or null) and goes out as it is.
enum class Kind { Text, Number, Boolean, Json };

struct Records
{
    QStringList keys;
    // Column titles for people, one per key.
    QStringList titles;
    std::vector<QStringList> rows;
    // One per key; a key without one is text.
    QList<Kind> kinds;
};

// Columns two blanks apart, each as wide as its widest cell; the last is not padded.
QByteArray humanTable(const Records &records);
QByteArray jsonArray(const Records &records);
QByteArray csvTable(const Records &records);
QByteArray render(const Records &records, Format format);

// One record as "key  value" lines for people, or one JSON object.
QByteArray humanFields(const Records &records);
QByteArray jsonObject(const Records &records);

// A CSV field, quoted when it holds a comma, a quote or a line break.
QString csvField(const QString &text);

// JSON text for a string, with the escapes JSON needs.
QByteArray jsonString(const QString &text);
// A JSON object on one line, its members in the given order; each value is JSON text
// already (jsonString(), a number, true, false, null, or another object).
using JsonMember = std::pair<QString, QByteArray>;
QByteArray jsonLine(const std::vector<JsonMember> &members);

} // namespace cli
