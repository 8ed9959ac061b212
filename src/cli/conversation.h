#pragma once

// Runs one command of the tool against the devices through a DeviceSession, the same
// session the windows use: the same requests, the same watchdog, the same rule that a
// reply counts only when it was asked for. Each command is written as the steps it takes,
// waiting in a local event loop for the signal that ends each step.

#include "commandline.h"
#include "secrets.h"

#include "devicesession.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <set>
#include <vector>

namespace cli {

struct Streams
{
    std::function<void(const QByteArray &)> out;
    std::function<void(const QByteArray &)> err;
    // Progress may be drawn over itself only on a terminal.
    bool errIsTerminal = false;
    bool inIsTerminal = false;
    // Reads one line typed at the terminal (the factory reset's question).
    std::function<QString()> readLine;
    Prompter prompter;
};

// An error as the command line asked for it: "korvex COMMAND: TEXT" on stderr, or with
// --json one object {"error": TEXT, "exit": CODE} (and "line" for a plan's line).
void writeError(const Streams &streams, const QString &command, Format format, const QString &text,
                int exitCode, int line = 0);
// A note beside the result: "korvex COMMAND: TEXT", or with --json {"note": TEXT}.
void writeNote(const Streams &streams, const QString &command, Format format, const QString &text);

class Conversation final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Conversation)

public:
    Conversation(const Invocation &invocation, Streams streams, QObject *parent = nullptr);
    ~Conversation() override;

    // `localAddress` is the card's address, already checked.
    int run(const QString &localAddress);

    // Ends `watch` the orderly way (logout); called on SIGINT and SIGTERM.
    void interrupt();

private:
    int runCommand(const QString &localAddress);
    int discover();
    int get();
    int set();
    int readdress();
    int factory();
    int passwd();
    int watch();

    // Reads the password, logs in to the device of the command line; ExitOk when it took it.
    int login();
    // Binds the link now, so that a port taken is told before anything is sent.
    bool openLink(bool broadcast);
    // One search: listens until `timeoutMs`, or `settleMs` after the last answer.
    std::vector<session::DiscoveredDevice> search();
    // Runs the event loop until `done` holds or `ms` have passed; true when it holds.
    bool waitFor(const std::function<bool()> &done, int ms);
    void poke();
    bool lost(protocol::Command command) const { return m_lost.count(command) != 0; }
    void clearAnswers();
    std::optional<PaddedPassword> password(const PasswordSource &source);
    int noReply(const QString &what);
    int sendFailure();
    void print(const QByteArray &text) { m_streams.out(text); }
    // A line that only says that a command went well; -q leaves it out.
    void tell(const QString &line);
    // A note on stderr beside the result; -q leaves it out.
    void complain(const QString &line);
    // Ends the command with this exit status and this error, written once.
    int fail(int exitCode, const QString &line);
    // Progress of a plan: over itself on a terminal, a JSON line with --progress.
    void progress(std::size_t sent, std::size_t total, const QString &mac, const QString &ip);
    void endProgress();
    // Sends with `send` and waits for `answered` or the watchdog's loss of `command`,
    // asking again while --timeout leaves time.
    enum class Asked { Answered, Unanswered, NotSent };
    Asked ask(protocol::Command command, const std::function<bool()> &send,
              const std::function<bool()> &answered);

    Invocation m_in;
    Streams m_streams;
    DeviceSession m_session;

    // What the session told since the step began.
    std::vector<session::DiscoveredDevice> m_found;
    std::set<std::tuple<QString, QString, QString, QString>> m_foundKeys;
    std::optional<session::DeviceSettings> m_settings;
    std::optional<session::Status> m_login;
    std::optional<session::Status> m_password;
    std::optional<session::PollStatus> m_poll;
    int m_polls = 0;
    bool m_uploadAccepted = false;
    bool m_loggedOut = false;
    bool m_readdressConfirmed = false;
    bool m_factoryConfirmed = false;
    bool m_rediscoveryDue = false;
    std::set<protocol::Command> m_lost;
    std::optional<session::SendFailure> m_sendFailure;
    // Why the link could not bind, once it could not; nothing while it is bound.
    std::optional<QString> m_bindFailure;
    bool m_interrupted = false;
    // An error was written for this run; the last note, should none be.
    bool m_errorWritten = false;
    QString m_lastNote;
    bool m_progressShown = false;
    std::function<void()> m_wake;
    QElapsedTimer m_clock;
};

} // namespace cli
