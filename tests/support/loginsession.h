#pragma once

// What a login leaves behind, for tests that log in without driving the dialog.

#include "password.h"
#include "sharedstate.h"

#include <QRegularExpression>
#include <QString>

// Padded to 12 character codes, as the login dialog leaves it.
inline void setLoginPassword(const char *typed)
{
    const protocol::Password padded = protocol::padPassword(typed);
    for (std::size_t i = 0; i < padded.size(); ++i)
        shared().LoginPassword[i] = std::int16_t(padded[i]);
}

// The status line of a poll reply that reports the login.
inline bool isLoginTimeLine(const QString &text)
{
    static const QRegularExpression line(
        QStringLiteral("^Login done\\. \\[Login time \\d\\d:\\d\\d\\]$"));
    return line.match(text).hasMatch();
}
