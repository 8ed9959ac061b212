// Renders every window of korvex-config into PNG files, driven the way an operator would:
// run it inside the demo LAN (scripts/screenshots.sh), where simulated devices answer.

#include "frm01udpclient.h"
#include "frm02login.h"
#include "frm03discovery.h"
#include "frm04about.h"
#include "frm08selectnetwork.h"
#include "sharedstate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Set once in main and read by every save call.
QString outputDir;

// Pumps events in 20 ms slices until `done` holds or `ms` passes, then checks `done` once more so
// a condition met in the last slice still counts; false means it timed out.
bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void settle()
{
    // The condition never holds, so this just pumps events for 300 ms, letting pending layout and
    // paint work finish before a grab.
    waitFor([] { return false; }, 300);
}

void save(QWidget *window, const char *name)
{
    settle();
    const QString path = QDir(outputDir).filePath(QString::fromLatin1(name) + ".png");
    // Success prints the path on stdout; failure goes to stderr and the run goes on.
    if (!window->grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

template <typename T> T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(name);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(outputDir);

    auto *selection = new frm08SelectNetwork;
    selection->show();
    save(selection, "select-network");
    delete selection;

    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient main;
    main.show();
    settle();
    child<QPushButton>(&main, "cmdCommand_a")->click();
    waitFor([&] { return !child<QLabel>(&main, "lblFirmware")->text().isEmpty(); });
    // Log in through the dialog, as the operator does.
    child<QPushButton>(&main, "cmdLogin")->click();
    frm02Login *login = main.loginDialog();
    // A null dialog keeps the condition false, so the full 5000 ms passes and the block below is
    // skipped.
    waitFor([&] { return login && login->isActiveWindow(); });
    if (login) {
        settle();
        child<QLineEdit>(login, "txtPassword")->insert(QStringLiteral("admin1"));
        save(login, "login");
        child<QPushButton>(login, "cmdEseguiLogin")->click();
    }
    waitFor(
        [&] { return child<QLabel>(&main, "lblLoginStatus")->text().startsWith("Login done. ["); });
    save(&main, "main-window");

    child<QPushButton>(&main, "cmdDiscovery")->click();
    frm03Discovery *discovery = main.discoveryWindow();
    waitFor([&] { return discovery && discovery->isVisible(); });
    if (discovery) {
        child<QPushButton>(discovery, "cmdRefresh")->click();
        auto *grid = child<QTableWidget>(discovery, "grdDevice");
        // Needs at least three rows so that row 1, the second device, exists before it is
        // selected.
        waitFor([&] { return grid->rowCount() >= 3; });
        grid->setCurrentCell(1, 0);
        // setCurrentCell alone does not emit cellClicked, so the signal is raised by hand.
        emit grid->cellClicked(1, 0); // as a click on the second device does
        save(discovery, "discovery");
        discovery->close();
    }

    frm04About about(&main);
    about.show();
    save(&about, "about");
    // The app never enters exec(); all event processing happens inside waitFor.
    return 0;
}
