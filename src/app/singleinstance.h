#pragma once

#include <QObject>

class QLocalServer;

// One running copy of the program per user. The first copy listens on a local socket in
// the user's runtime folder; a copy started later finds it there, asks it to come to the
// front and ends without a window of its own.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when a copy of this user already runs and has been asked to come to the front.
    // Otherwise this copy becomes the one that answers later copies.
    bool handOverToRunningCopy();

signals:
    // A later copy asked this one to show its window.
    void raiseRequested();

private:
    static QString serverName();

    QLocalServer *m_server = nullptr;
};
