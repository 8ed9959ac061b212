// korvex: the device conversation of korvex-config, from a shell.

#include "tool.h"

#include "cards.h"
#include "platformcore.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; the event loop reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void write(FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvex"));

    cli::Conversation *current = nullptr;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        // The first asks the command to end the orderly way; a second cuts short what it
        // still waits for, but it still tells what it did; a third does not wait at all.
        static int received = 0;
        if (++received > 2)
            ::_exit(cli::ExitInterrupted);
        if (current)
            current->interrupt();
        else
            QCoreApplication::exit(cli::ExitInterrupted);
    });

    const std::unique_ptr<platform::NetworkInfo> networkInfo = platform::makeSystemNetworkInfo();
    cli::ToolContext context;
    context.streams.out = [](const QByteArray &text) { write(stdout, text); };
    context.streams.err = [](const QByteArray &text) { write(stderr, text); };
    context.streams.errIsTerminal = ::isatty(STDERR_FILENO) != 0;
    context.streams.inIsTerminal = ::isatty(STDIN_FILENO) != 0;
    context.streams.readLine = [] {
        char line[64] = {};
        return std::fgets(line, sizeof line, stdin) ? QString::fromLocal8Bit(line) : QString();
    };
    context.streams.prompter = cli::promptWithoutEcho;
    context.networkInfo = networkInfo.get();
    context.localAddresses = cli::localIPv4Addresses();
    context.running = [&](cli::Conversation *conversation) { current = conversation; };
    return cli::runTool(app.arguments().mid(1), context);
}
