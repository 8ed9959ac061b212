/*
 * Tries the German UTF-8 locale. If the C library refuses it, compiles one with localedef into a
 * temporary directory, points LOCPATH there and tries again. Then sets Qt's default to German and
 * reports whether the C decimal point is a comma.
 */
#include "commalocale.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>

bool useCommaDecimalLocale()
{
    static const char *const name = "de_DE.UTF-8";
    if (!std::setlocale(LC_ALL, name)) {
        // Lives as long as the process: the C library reads the locale files from it.
        static QTemporaryDir compiled;
        if (!compiled.isValid())
            return false;
        // The exit code is not checked: the second setlocale call decides whether the compiled
        // locale can be used.
        QProcess::execute(QStringLiteral("localedef"),
                          {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                           QStringLiteral("UTF-8"), compiled.filePath(QLatin1String(name))});
        qputenv("LOCPATH", QFile::encodeName(compiled.path()));
        if (!std::setlocale(LC_ALL, name))
            return false;
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    return std::localeconv()->decimal_point == QByteArray(",");
}
