#include "frm01udpclient.h"
#include "frm08selectnetwork.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvex_Config"));
    QApplication::setApplicationVersion(QStringLiteral(KORVEX_VERSION));
    // The program ends by Exit, not when its last window closes: the selection window
    // closes before the main window opens.
    QApplication::setQuitOnLastWindowClosed(false);

    frm01UDPClient *mainWindow = nullptr;
    auto *selection = new frm08SelectNetwork;
    selection->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(selection, &frm08SelectNetwork::accepted, &app, [&mainWindow, &app] {
        mainWindow = new frm01UDPClient;
        QObject::connect(mainWindow, &frm01UDPClient::shutdownRequested, &app,
                         &QApplication::quit);
        mainWindow->show();
    });
    // Closing the selection window without OK ends the program.
    QObject::connect(selection, &QObject::destroyed, &app, [&mainWindow] {
        if (!mainWindow)
            QApplication::quit();
    });
    selection->show();
    const int code = app.exec();
    delete mainWindow;
    return code;
}
