/*
 * Turns a `PlanReport` into records for `output.h`. JSON rows carry before and after as nested
 * one-line objects, while human and CSV rows are flat with the target settings as columns.
 * `planSummary` counts the rows per result for the closing line.
 */
#include "planoutput.h"

#include <map>

namespace cli {

namespace {

// Each address is a JSON string, and the line becomes a Json-kind cell that goes out unquoted.
QByteArray settingsJson(const PlanSettings &s)
{
    return jsonLine({{"ip", jsonString(addressText(s.ip))},
                     {"mask", jsonString(addressText(s.mask))},
                     {"gateway", jsonString(addressText(s.gateway))}});
}

} // namespace

QByteArray renderPlanReport(const PlanReport &report, Format format)
{
    Records records;
    if (format == Format::Json) {
        records.keys = QStringList{"mac", "result", "changed", "before", "after", "detail"};
        records.kinds =
            QList<Kind>{Kind::Text, Kind::Text, Kind::Boolean, Kind::Json, Kind::Json, Kind::Text};
        for (const PlanRowResult &row : report.rows)
            records.rows.push_back(
                {macText(row.mac), planResultName(row.result),
                 row.changed() ? QStringLiteral("true") : QStringLiteral("false"),
                 row.before ? QString::fromUtf8(settingsJson(*row.before)) : QString(),
                 QString::fromUtf8(settingsJson(row.after)), row.detail});
        return jsonArray(records);
    }
    // The titles serve only the human table; CSV heads its columns with the keys.
    records.keys = QStringList{"mac", "ip", "mask", "gateway", "result", "detail"};
    records.titles = QStringList{"MAC", "IP", "MASK", "GATEWAY", "RESULT", "DETAIL"};
    for (const PlanRowResult &row : report.rows)
        records.rows.push_back({macText(row.mac), addressText(row.after.ip),
                                addressText(row.after.mask), addressText(row.after.gateway),
                                planResultName(row.result), row.detail});
    return render(records, format);
}

QString planSummary(const PlanReport &report)
{
    // In the order of the codes, so that the line reads the same from run to run.
    std::map<PlanResultCode, int> counts;
    for (const PlanRowResult &row : report.rows)
        ++counts[row.result];
    // This applies only when nothing was sent and every row is Unchanged: three such rows give
    // "nothing to change: all 3 devices are already at the plan's settings".
    if (report.sent == 0 && counts.size() == 1 && counts.count(PlanResultCode::Unchanged))
        return QStringLiteral("nothing to change: %1 already at the plan's settings")
            .arg(report.rows.size() == 1
                     ? QStringLiteral("the device is")
                     : QStringLiteral("all %1 devices are").arg(report.rows.size()));
    QStringList parts;
    // The map keeps the order of the enum, so "changed" always precedes "not_found".
    for (const auto &[code, count] : counts)
        parts << QStringLiteral("%1 %2").arg(count).arg(planResultName(code));
    QString summary = parts.join(QStringLiteral(", "));
    // Check mode takes precedence, and the counts of requests and rounds appear only when
    // something was sent.
    if (report.check)
        summary += QStringLiteral("; check only, nothing was sent");
    else if (report.sent > 0)
        summary +=
            QStringLiteral(" (%1 requests in %2 rounds)").arg(report.sent).arg(report.rounds);
    return summary;
}

} // namespace cli
