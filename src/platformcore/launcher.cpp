#include "platformcore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "systeminfo_windows.h"
#endif

namespace platform {

namespace {

class SystemLauncher final : public Launcher
{
public:
    bool startCommandFile(const QString &fileName) override
    {
        // Only a plain name is looked up, and only beside the program: no folder part can
        // lead elsewhere, and no shell ever reads the name.
        if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) ||
            fileName.contains(QLatin1Char('\\')))
            return false;
        const QFileInfo file(QDir(QCoreApplication::applicationDirPath()).filePath(fileName));
        if (!file.isFile() || !file.isExecutable())
            return false;
        return QProcess::startDetached(file.absoluteFilePath(), {}, file.absolutePath());
    }

    bool startSystemInfo() override
    {
#ifdef Q_OS_WIN
        // Started as a program of its own, never through a shell.
        const std::optional<QString> tool = systemInfoToolFromRegistry();
        return tool && QProcess::startDetached(*tool, {});
#else
        // A short fixed list of absolute paths: the search path is never consulted.
        static const char *const tools[] = {
            "/usr/bin/hardinfo",          "/usr/bin/gnome-system-monitor",
            "/usr/bin/ksysguard",         "/usr/bin/plasma-systemmonitor",
            "/usr/bin/xfce4-taskmanager",
        };
        for (const char *tool : tools) {
            const QFileInfo file(QString::fromLatin1(tool));
            if (file.isFile() && file.isExecutable())
                return QProcess::startDetached(file.absoluteFilePath(), {});
        }
        return false;
#endif
    }
};

} // namespace

std::unique_ptr<Launcher> makeSystemLauncher()
{
    return std::make_unique<SystemLauncher>();
}

} // namespace platform
