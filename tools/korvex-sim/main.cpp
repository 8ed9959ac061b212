// korvex-sim: plays KORVEX devices on the network it is started in. See --help.

#include "simoptions.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT only write a byte here; the event loop reads it and quits, so the
// sockets are closed in the ordinary way.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes one byte. write() may be called there, while quitting
// the event loop directly may not.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

bool quitOnSignals(QCoreApplication &app)
{
    // A socket pair serves as the pipe. SOCK_CLOEXEC closes both ends in any program started with
    // exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        // Reading the byte drains it, so the notifier does not keep firing; several signals at
        // once simply call quit more than once.
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvex-sim"));

    QString error;
    // The program name is dropped. The variable's value is handed in, so parsing depends on no
    // environment of its own.
    const auto options = sim::parseSimOptions(app.arguments().mid(1), error,
                                              qEnvironmentVariable(sim::PasswordVariable));
    if (!options) {
        std::fprintf(stderr, "korvex-sim: %s\n", qPrintable(error));
        // Exit code 2 marks a refused command line; 1 marks a failure while starting.
        return 2;
    }
    if (options->help) {
        std::fputs(qPrintable(sim::helpText()), stdout);
        return 0;
    }
    // The signals are watched before the ports open, so a SIGTERM sent after "ready" always
    // reaches the event loop.
    if (!quitOnSignals(app)) {
        std::fprintf(stderr, "korvex-sim: cannot watch for SIGTERM and SIGINT\n");
        return 1;
    }
    sim::Simulator simulator(*options);
    if (!simulator.start(error)) {
        std::fprintf(stderr, "korvex-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::fputs("korvex-sim: ready\n", stdout);
    // stdout is fully buffered when it is not a terminal; flushing lets a parent reading through a
    // pipe see "ready" at once.
    std::fflush(stdout);
    return app.exec();
}
