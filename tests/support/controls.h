#pragma once

// A window's control by its object name. A missing control stops the test: a renamed
// control shows as that, not as a crash further on.

#include <QObject>
#include <QString>

template <typename T> T *child(const QObject *parent, const QString &name)
{
    T *found = parent ? parent->findChild<T *>(name) : nullptr;
    if (!found)
        qFatal("no control named %s", qPrintable(name));
    return found;
}
