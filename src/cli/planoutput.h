#pragma once

// A re-addressing plan's report as people and scripts read it. The CSV has the plan's own
// columns first (mac, ip, mask, gateway: the row's target), so that it reads back as a
// plan; JSON has per row mac, result, changed, before, after and detail.

#include "output.h"
#include "planresult.h"

#include <QByteArray>
#include <QString>

namespace cli {

// The rows in the given format: a table for people, a JSON array, or CSV.
QByteArray renderPlanReport(const PlanReport &report, Format format);

// One line under the table: how many rows ended how ("2 changed, 1 not_found (4 requests
// in 2 rounds)"), or that nothing was to change.
QString planSummary(const PlanReport &report);

} // namespace cli
