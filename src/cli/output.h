#pragma once

// Results as people and scripts read them: aligned columns by default, or JSON (an array of
// objects) or CSV (a header line, then one row per record) for scripts. Every record of one
// result has the same keys, in the order of `keys`.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace cli {

enum class Format { Human, Json, Csv };

struct Records
{
    QStringList keys;
    // Column titles for people, one per key.
    QStringList titles;
    std::vector<QStringList> rows;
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

} // namespace cli
