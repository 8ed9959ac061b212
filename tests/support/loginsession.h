#pragma once

// What a login leaves behind, for tests that log in without driving the dialog.

#include "sharedstate.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

// Left-padded with blanks to 12 character codes, as the login dialog leaves it.
inline void setLoginPassword(const char *typed)
{
    const QByteArray padded = QByteArray(typed).rightJustified(12, ' ');
    for (int i = 0; i < 12; ++i)
        shared().LoginPassword[i] = std::int16_t(quint8(padded[i]));
}

// The status line of a poll reply that reports the login.
inline bool isLoginTimeLine(const QString &text)
{
    static const QRegularExpression line(
        QStringLiteral("^Login done\\. \\[Login time \\d\\d:\\d\\d\\]$"));
    return line.match(text).hasMatch();
}
