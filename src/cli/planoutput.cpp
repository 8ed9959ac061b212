#include "planoutput.h"

#include <map>

namespace cli {

namespace {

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
    records.keys = QStringList{"mac", "ip", "mask", "gateway", "result", "detail"};
    records.titles = QStringList{"MAC", "IP", "MASK", "GATEWAY", "RESULT", "DETAIL"};
    for (const PlanRowResult &row : report.rows)
        records.rows.push_back({macText(row.mac), addressText(row.after.ip),
                                addressText(row.after.mask), addressText(row.after.gateway),
                                planResultName(row.result), row.detail});
    return render(records, format);
}

bool planWentWell(const PlanReport &report)
{
    for (const PlanRowResult &row : report.rows) {
        const bool well = row.result == PlanResultCode::Changed ||
                          row.result == PlanResultCode::Unchanged ||
                          (report.check && row.result == PlanResultCode::WouldChange);
        if (!well)
            return false;
    }
    return true;
}

QString planSummary(const PlanReport &report)
{
    const std::size_t size = report.rows.size();
    if (report.sent == 0 && !report.check && planWentWell(report))
        return QStringLiteral("nothing to change: %1 already at the plan's settings")
            .arg(size == 1 ? QStringLiteral("the device is")
                           : QStringLiteral("all %1 devices are").arg(size));
    // In the order of the codes, so that the line reads the same from run to run.
    std::map<PlanResultCode, int> counts;
    for (const PlanRowResult &row : report.rows)
        ++counts[row.result];
    QStringList parts;
    for (const auto &[code, count] : counts)
        parts << QStringLiteral("%1 %2").arg(count).arg(planResultName(code));
    return parts.join(QStringLiteral(", "));
}

} // namespace cli
