#include "singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
// What a later copy says; nothing else is acted upon.
constexpr char RaiseRequest[] = "raise\n";
constexpr int ConnectMs = 1000;
} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName()
{
    // The runtime folder belongs to the user alone (mode 0700), so the name is per user and
    // no other user can reach the socket. Without one, a per-user name in the temporary
    // folder, reachable by this user only.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("korvex-config.socket"));
    return QStringLiteral("korvex-config-") + qEnvironmentVariable("USER", QStringLiteral("user"));
}

bool SingleInstance::handOverToRunningCopy()
{
    const QString name = serverName();
    {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(ConnectMs)) {
            socket.write(RaiseRequest);
            socket.waitForBytesWritten(ConnectMs);
            socket.disconnectFromServer();
            return true;
        }
    }
    // No copy answers: a socket left behind by a copy that crashed goes.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(RaiseRequest))
                    emit raiseRequested();
            });
        }
    });
    // A copy that cannot listen still runs; later copies then open windows of their own.
    m_server->listen(name);
    return false;
}
