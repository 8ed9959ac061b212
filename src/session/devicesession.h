#pragma once

// The conversation with devices, under the windows and the command-line tool: it owns the
// program's one UDP endpoint, builds every request, runs the watchdog, the poll and the
// two delayed requests, checks every datagram that arrives and tells its users by signals
// what a reply that counts said. It opens no box and decides no text: its users do.
//
// Timers, under their fixed names:
//   Timer1  the reply watchdog, armed for the nearest deadline of the requests outstanding
//   Timer2  the poll, request 102 every second while enabled
//   Timer3  a new search two seconds after a device confirmed a re-addressing or reset
//   Timer4  the upload or default-configuration request, two seconds after it was asked

#include "commands.h"
#include "conversions.h"
#include "devicelink.h"
#include "intervaltimer.h"
#include "replies.h"
#include "requesttracker.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace session {

// The requests without data that SendCommand sends: 99, 102 and 103 (the poll that opens
// a download among them).
constexpr bool isSendCommandRequest(protocol::Command command)
{
    return command == protocol::Command::DefaultConfiguration ||
           command == protocol::Command::Poll || command == protocol::Command::Logout;
}

// A request that could not be sent: the error number and the system's reason.
struct SendFailure
{
    protocol::Command command;
    int number = 0;
    QString description;

    // Sent through SendCommand: its box is titled "Errore  " with two blanks, every other
    // one "Errore ".
    bool bySendCommand() const { return isSendCommandRequest(command); }
};

// A unicast request not sent because the expected address may not be a device's: the
// address in dotted form, why, and the one text that says so.
struct TargetRefusal
{
    protocol::Command command;
    QString address;
    protocol::AddressProblem problem = protocol::AddressProblem::None;
    QString message;
};

// The settings an upload request (98) carried, kept with it: where the device goes when
// it restarts.
struct UploadedSettings
{
    Octets ip{};
    Octets mask{};
    Octets gateway{};
};

// A receiver the link could not bind, so that some answers cannot be heard: the address
// and port it needed, the error number and the system's reason.
struct BindFailure
{
    QString address;
    quint16 port = 0;
    int number = 0;
    QString description;

    bool operator==(const BindFailure &) const = default;
};

} // namespace session

class DeviceSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceSession)

public:
    using Command = protocol::Command;

    explicit DeviceSession(QObject *parent = nullptr);
    ~DeviceSession() override;

    // The socket layer as it stands, for tests and the fuzzer to observe. The windows and
    // korvex read the session's own reports below instead.
    const DeviceLink &link() const { return m_link; }

    // Whether the last open bound the program's endpoint, and the local address it bound
    // to ("0.0.0.0" for any); empty while unbound.
    bool isBound() const { return m_link.isBound(); }
    QString boundAddress() const { return m_link.localAddressText(); }

    // The card address every open binds to; empty binds to any local address. Takes effect
    // at the next open.
    void setLocalAddress(const QString &address) { m_localAddress = address; }
    QString localAddress() const { return m_localAddress; }

    // The expected device: the target of every unicast request. A new address points the
    // link at it at once; requests still outstanding towards the old one no longer count.
    void setExpectedAddress(const std::array<std::int16_t, 4> &octets);
    QString expectedAddressText() const { return m_expectedText; }
    // The PC's card addresses and the mask of the card in use: no unicast request goes to
    // an expected address that is no device address against them (protocol's rule).
    void setCardAddresses(std::vector<session::Octets> own, std::optional<session::Octets> mask);
    // What is wrong with the expected address as a target; None when requests may go there.
    protocol::AddressProblem expectedAddressProblem() const;

    // Unicast towards the expected device, port 4096; a new socket bound anew.
    void OpenDeviceLink();
    // True when the link points at the current expected device.
    bool IsDeviceLinkOpen() const;
    // Broadcast towards 255.255.255.255, port 4096; a new socket bound anew.
    void OpenBroadcastLink();

    // --- Requests. Each returns whether it went out; a failure is told by sendFailed().
    // A request without data (99, 102, 103) to the expected device. Any other command is
    // refused: nothing is sent and false is returned.
    bool SendCommand(Command command);
    // The settings download: a poll, then request 97. When the poll cannot go out the
    // download is not sent either, and the failure is told once.
    bool requestDownload();
    bool SendUploadSettings(const session::Octets &ip, const session::Octets &mask,
                            const session::Octets &gateway);
    bool SendLoginCommand(std::span<const std::uint8_t, 12> password);
    bool SendNewPassword(std::span<const std::uint8_t, 12> oldPassword,
                         std::span<const std::uint8_t, 12> newPassword);
    bool SendDiscovery();
    // Re-addressing by MAC: the device `target` takes the MAC `mac` (its own, normally)
    // and the new address, mask and gateway.
    bool sendReaddress(const session::Mac &target, const session::Mac &mac,
                       const session::Octets &ip, const session::Octets &mask,
                       const session::Octets &gateway);
    bool sendFactory(const session::Mac &target);
    // The unframed reboot datagram to port 5600 of the expected device, whatever the
    // link's mode; no reply is expected. The link is left pointing at the device, port 4096.
    bool sendReboot();
    // What the last upload request that went out carried; nothing before the first.
    const std::optional<session::UploadedSettings> &uploadedSettings() const { return m_uploaded; }

    // --- Timers.
    void setPolling(bool on);
    bool isPolling() const { return m_timer2.isEnabled(); }
    // 98 or 99, sent two seconds from now (98 asks for its values by uploadDue()).
    void deferCommand(Command command);
    // What Timer4 sends when it fires; kept after use, as the next click replaces it.
    std::optional<Command> DeferredCommand() const { return m_DeferredCommand; }
    // A new search two seconds from now (rediscoveryDue()).
    void scheduleRediscovery();

    // A request awaits its reply (a search until a device answers); a search listens and
    // heard nothing yet.
    bool ReplyPending() const { return m_tracker.replyPending() || m_tracker.searching(); }
    bool DiscoveryPending() const { return m_tracker.searching(); }
    // A search listens for devices: the discovery watchdog's time after its send.
    bool listening() const { return m_tracker.listening(now()); }
    const session::RequestTracker &tracker() const { return m_tracker; }
    // The broadcast receiver failure of the last open, if any.
    const std::optional<session::BindFailure> &receiverFailure() const { return m_receiverFailure; }

    // The clock the watchdog reads, in milliseconds; a test or the fuzzer may set its own.
    void setClock(std::function<qint64()> clock) { m_clockSource = std::move(clock); }

    IntervalTimer &Timer1() { return m_timer1; }
    IntervalTimer &Timer2() { return m_timer2; }
    IntervalTimer &Timer3() { return m_timer3; }
    IntervalTimer &Timer4() { return m_timer4; }

    // While a user holds replies (it shows a box), replies that would ask or tell in a box
    // of their own (98, 101, 108, 109), and 97 that rewrites the boxes, wait, and are told when the
    // last hold ends if they still answer the request in force.
    void holdReplies();
    void releaseReplies();
    // Holds replies for as long as it lives: around a box.
    class ReplyHold
    {
    public:
        explicit ReplyHold(DeviceSession &session) : m_session(session) { m_session.holdReplies(); }
        ~ReplyHold() { m_session.releaseReplies(); }
        ReplyHold(const ReplyHold &) = delete;
        ReplyHold &operator=(const ReplyHold &) = delete;

    private:
        DeviceSession &m_session;
    };

    // Every datagram the link delivers comes here (the fuzzer feeds it directly too).
    void handleDatagram(const QByteArray &datagram, const QHostAddress &sender);

signals:
    void settingsReceived(const session::DeviceSettings &settings); // 97
    void uploadAccepted();                                          // 98
    void defaultConfigurationDone();                                // 99
    void loginAnswered(session::Status status);                     // 100
    void passwordAnswered(session::Status status);                  // 101
    void pollAnswered(const session::PollStatus &poll);             // 102
    void logoutAnswered();                                          // 103
    // 107; `device.source` is the address it came from.
    void deviceFound(const session::DiscoveredDevice &device);
    void readdressConfirmed(); // 108
    void factoryConfirmed();   // 109
    // 112 or 113 from the expected device, at most once in CommandFileQuietMs.
    void commandFileRequested();

    // A reply to an outstanding request that carries fewer payload bytes than its fields
    // need: no answer. The request stays outstanding and is reported lost when its time
    // runs out, unless a whole answer comes first.
    void replyTooShort(protocol::Command command, int payloadLength, int needed);
    // Requests whose time ran out without an answer, all that ran out at once.
    void requestLost(const QList<protocol::Command> &commands);
    void searchFailed();
    void searchStarted();
    void sendFailed(const session::SendFailure &failure);
    // A unicast request was not sent: the expected address is no device address. The poll
    // tells it once per expected address.
    void targetRefused(const session::TargetRefusal &refusal);
    // The endpoint could not be bound: no request can be sent until it is.
    void bindFailed(const session::BindFailure &failure);
    // A broadcast receiver could not be bound: devices that answer by broadcast (those on
    // foreign subnets) are not heard. Told once per failure, again only after an open
    // without it; receiverFailure() keeps it while it lasts.
    void receiverBindFailed(const session::BindFailure &failure);
    // Timer4 with 98: the user sends the upload with the values it holds now.
    void uploadDue();
    // Timer3: the user starts a new search if it still shows the device list.
    void rediscoveryDue();

public:
    // Replies 112 and 113 start a command file; more than one start in this time is a flood.
    static constexpr qint64 CommandFileQuietMs = 5000;

private:
    bool sendUnicast(Command command, std::span<const std::uint8_t> payload, bool report = true);
    bool sendBroadcast(Command command, std::span<const std::uint8_t> payload);
    // False, and told, when the expected address may not be a target.
    bool targetAllowed(Command command, bool report);
    bool transmit(Command command, std::span<const std::uint8_t> frame, bool report);
    void onBindFailed(const QString &address, quint16 port, const QString &description);
    void dispatch(const protocol::ReplyBuffer &reply, quint32 sender);
    void tell(const protocol::ReplyBuffer &reply, quint32 sender);
    void tellHeld();
    void armWatchdog(qint64 at);
    void checkReceivers();
    void Timer1_Timer();
    void Timer2_Timer();
    void Timer3_Timer();
    void Timer4_Timer();
    qint64 now() const { return m_clockSource ? m_clockSource() : m_clock.elapsed(); }

    DeviceLink m_link;
    session::RequestTracker m_tracker;
    QElapsedTimer m_clock;
    std::function<qint64()> m_clockSource;
    IntervalTimer m_timer1{true, 0};
    IntervalTimer m_timer2{false, 1000};
    IntervalTimer m_timer3{false, 0};
    IntervalTimer m_timer4{false, 2000};

    QString m_localAddress;
    QString m_expectedText;
    std::array<std::int16_t, 4> m_expected{};
    std::vector<session::Octets> m_ownAddresses;
    std::optional<session::Octets> m_cardMask;
    bool m_pollRefusalReported = false;
    std::optional<session::UploadedSettings> m_uploaded;
    std::optional<Command> m_DeferredCommand;
    // The deadline Timer1 counts down to; none while it is off.
    std::optional<qint64> m_armedDeadline;
    bool m_pollSendFailureReported = false;
    std::optional<session::BindFailure> m_receiverFailure;
    qint64 m_lastCommandFile = -1;

    struct Held
    {
        protocol::ReplyBuffer reply;
        quint32 sender;
        std::uint64_t generation;
    };
    int m_holds = 0;
    std::deque<Held> m_held;
};
