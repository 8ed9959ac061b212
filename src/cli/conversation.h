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
    void complain(const QString &line);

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
    std::function<void()> m_wake;
    QElapsedTimer m_clock;
};

} // namespace cli
