#pragma once

// Runs one command of the tool against the devices through a DeviceSession, the same
// session the windows use: the same requests, the same watchdog, the same rule that a
// reply counts only when it was asked for. Each command is written as the steps it takes,
// waiting in a local event loop for the signal that ends each step.

#include "commandline.h"
#include "planresult.h"
#include "secrets.h"

#include "platformcore.h"

#include "devicesession.h"
#include "searchanswers.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <map>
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

    // The PC's cards: the chosen card's subnet, and every address of this PC, which no
    // device may be sent to or given.
    void setCards(const std::vector<platform::AdapterRecord> &cards,
                  const QStringList &localAddresses);

    // `localAddress` is the card's address, already checked.
    int run(const QString &localAddress);

    // Called on SIGINT and SIGTERM. The first ends `watch` the orderly way (logout) and
    // stops a plan's sending while the search after it still runs; a second cuts that
    // search short, and the rows are told as far as they are known.
    void interrupt();

    // What one search heard: every distinct answer of each MAC (more than one is a conflict),
    // and which MACs answered at each address.
    struct Survey
    {
        std::map<QString, std::vector<session::DiscoveredDevice>> byMac;
        std::map<QString, std::set<QString>> holders;
        bool heard(const QString &mac) const { return byMac.count(mac) != 0; }
        bool conflict(const QString &mac) const
        {
            const auto found = byMac.find(mac);
            return found != byMac.end() && found->second.size() > 1;
        }
    };

    // The commands, as the command table names them; run() calls the one asked for.
    int discover();
    int get();
    int set();
    int readdress();
    int factory();
    int passwd();
    int watch();

private:
    int runCommand(const QString &localAddress);

    // Reads the password, logs in to the device of the command line; ExitOk when it took it.
    int login(std::optional<PaddedPassword> password = std::nullopt);
    // Binds the link now, so that a port taken is told before anything is sent.
    bool openLink(bool broadcast);
    // One search: listens until `timeoutMs`, or `settleMs` after the last answer. While a
    // MAC of `wanted` has not answered, it asks again (eight times in all), each time
    // ending as soon as every wanted MAC answered; `firstAsk` (the search that decides
    // what is in the way) always listens out its first ask, for devices nobody wanted.
    // `quietFromSend`: the quiet time starts at the send, for a search that only looks
    // whether something is in the way and need not wait for a first answer.
    std::vector<session::DiscoveredDevice> search(const std::set<QString> &wanted = {},
                                                  bool firstAsk = true, bool quietFromSend = false);
    Survey survey(const std::set<QString> &wanted, bool firstAsk, bool quietFromSend = false);
    // The checks that need no device: every target a device address, every gateway inside
    // its subnet. ExitOk, or ExitBadInput after one line that names what is wrong.
    int refuseImpossibleTargets();
    QString targetProblem(const Octets &ip, const std::optional<Octets> &mask) const;
    // Settings a device is to take: the address as targetProblem, then the gateway inside
    // the subnet. Empty when they can work.
    QString settingsProblem(const Octets &ip, const Octets &mask, const Octets &gateway) const;
    // set, get: the device at `address` at the first search, refusing an address that
    // several devices share. ExitOk with `found` set when one device holds it.
    int checkSharedAddress(const Octets &address, const Survey &survey,
                           std::optional<session::DiscoveredDevice> &found);
    void printPlan(const PlanReport &report);
    // The summary under the plan's rows, as a note or as the error that ends the run.
    int endPlan(const PlanReport &report, int exitCode);
    // get, set: the search before the unicast (unless --no-search); an exit code when the
    // command ends there.
    std::optional<int> searchBeforeUnicast(std::optional<session::DiscoveredDevice> &found,
                                           Survey &first);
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
    // Ends the command with this exit status and this error, written once; `planLine` is
    // the plan's line the error is about.
    int fail(int exitCode, const QString &line, int planLine = 0);
    // Progress of a plan: over itself on a terminal, a JSON line with --progress.
    void progress(std::size_t sent, std::size_t total, const QString &mac, const QString &ip);
    void endProgress();
    // Sends with `send` and waits for `answered` or the watchdog's loss of `command`; with
    // Repeat::WhileTimeoutLeaves asks again while --timeout leaves time (a lost send ends
    // it too), with Repeat::Once that one request is all.
    enum class Asked { Answered, Unanswered, NotSent };
    enum class Repeat { Once, WhileTimeoutLeaves };
    Asked ask(protocol::Command command, const std::function<bool()> &send,
              const std::function<bool()> &answered, Repeat repeat = Repeat::WhileTimeoutLeaves);

    Invocation m_in;
    Streams m_streams;
    DeviceSession m_session;

    // What the session told since the step began.
    std::vector<session::DiscoveredDevice> m_found;
    // The answers of the search judged together: repeats and answers that speak for
    // another address are not listed.
    session::SearchAnswers m_answers;
    // Whether the last answer was listed: only such an answer satisfies a wanted MAC.
    bool m_lastAnswerListed = false;
    std::set<std::tuple<QString, QString, quint32>> m_notItsOwn;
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
    // Replies too short for what they should carry: their length and the length needed.
    std::map<protocol::Command, std::pair<int, int>> m_tooShort;
    std::optional<session::SendFailure> m_sendFailure;
    // Why the link could not bind, once it could not; nothing while it is bound.
    std::optional<QString> m_bindFailure;
    bool m_interrupted = false;
    // An error was written for this run; the last note, should none be.
    bool m_errorWritten = false;
    QString m_lastNote;
    bool m_progressShown = false;
    int m_interrupts = 0;
    // Set once something may have been sent: the first Ctrl-C then only stops the sending,
    // and a wait goes on until the second.
    bool m_stopOnlySending = false;
    bool cutShort() const { return m_interrupted && (!m_stopOnlySending || m_interrupts > 1); }
    // The chosen card's mask, and every address of this PC.
    std::vector<platform::AdapterRecord> m_cards;
    std::optional<Octets> m_cardMask;
    std::vector<Octets> m_ownAddresses;
    std::function<void()> m_wake;
    QElapsedTimer m_clock;
    // How long after its send the last answer to the first search's first ask came; none
    // (-1) before that search.
    qint64 m_answerSpreadMs = -1;
};

} // namespace cli
