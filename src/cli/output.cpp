#include "output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace cli {

namespace {

QJsonObject objectOf(const Records &records, const QStringList &row)
{
    QJsonObject object;
    for (qsizetype k = 0; k < records.keys.size(); ++k)
        object.insert(records.keys[k], k < row.size() ? row[k] : QString());
    return object;
}

} // namespace

QByteArray humanTable(const Records &records)
{
    std::vector<qsizetype> widths;
    for (const QString &title : records.titles)
        widths.push_back(title.size());
    for (const QStringList &row : records.rows) {
        for (qsizetype k = 0; k < row.size() && k < qsizetype(widths.size()); ++k)
            widths[std::size_t(k)] = std::max(widths[std::size_t(k)], row[k].size());
    }
    auto line = [&](const QStringList &cells) {
        QString text;
        for (qsizetype k = 0; k < cells.size(); ++k) {
            const bool last = k + 1 == cells.size();
            text += last ? cells[k] : cells[k].leftJustified(widths[std::size_t(k)] + 2);
        }
        return text.trimmed().isEmpty() ? QByteArray("\n") : (text + QLatin1Char('\n')).toUtf8();
    };
    QByteArray out = line(records.titles);
    for (const QStringList &row : records.rows)
        out += line(row);
    return out;
}

QByteArray jsonArray(const Records &records)
{
    QJsonArray array;
    for (const QStringList &row : records.rows)
        array.append(objectOf(records, row));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QString csvField(const QString &text)
{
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
    return humanTable(records);
}

QByteArray humanFields(const Records &records)
{
    Records pairs;
    pairs.titles = QStringList{QString(), QString()};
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
    const QJsonObject object =
        records.rows.empty() ? QJsonObject() : objectOf(records, records.rows.front());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace cli
