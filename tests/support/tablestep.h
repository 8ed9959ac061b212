#pragma once

// One step of a table test written as text: "<words> [= <outcome>]".

#include <QString>
#include <QStringList>

struct TableStep
{
    explicit TableStep(const QString &line) : text(line)
    {
        const QStringList halves = line.split(QStringLiteral(" = "));
        words = halves[0].split(QLatin1Char(' '));
        outcome = halves.value(1);
    }
    bool expectsYes() const { return outcome == QLatin1String("yes"); }
    // A value beside the step it belongs to, so that a failed comparison names the step.
    QString at(const QString &value) const { return value + QStringLiteral("  (") + text + ')'; }

    QString text;
    QStringList words;
    QString outcome;
};
