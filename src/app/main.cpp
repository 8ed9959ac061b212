#include "programstart.h"
#include "sharedstate.h"
#include "version.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(KORVEX_VERSION));
    // The selection window closes before the main window opens: the run ends when
    // ProgramStart says so, not when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    ProgramStart start;
    QObject::connect(&start, &ProgramStart::finished, &app,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    if (!start.begin())
        return EXIT_FAILURE;
    return app.exec();
}
