#include "programstart.h"
#include "sharedstate.h"
#include "version.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(KORVEX_VERSION));
    // The selection window closes before the main window opens: the run ends when
    // ProgramStart says so, not when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own buttons (Yes, No, OK, Cancel) and file dialogs in the desktop's language;
    // the program's texts stay as they are.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    ProgramStart start;
    QObject::connect(&start, &ProgramStart::finished, &app,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    if (!start.begin())
        return start.startExitCode();
    return app.exec();
}
