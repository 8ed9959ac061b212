#pragma once

#include "commands.h"
#include "devicelink.h"
#include "frame.h"
#include "intervaltimer.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>
#include <span>

class QLineEdit;
class frm02Login;
class frm03Discovery;

namespace Ui {
class frm01UDPClient;
}

// The main configuration window: owns the device link and the four timers, sends every
// request of the main window and handles every reply that arrives.
class frm01UDPClient final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm01UDPClient)

public:
    explicit frm01UDPClient(QWidget *parent = nullptr);
    ~frm01UDPClient() override;

    DeviceLink &link() { return m_link; }
    IntervalTimer &Timer1() { return m_timer1; }
    IntervalTimer &Timer2() { return m_timer2; }
    IntervalTimer &Timer3() { return m_timer3; }
    IntervalTimer &Timer4() { return m_timer4; }

    // The device's settings as the address boxes hold them, element 0 the first octet.
    const std::array<std::int16_t, 4> &deviceIPAddress() const { return m_DeviceIPAddress; }
    const std::array<std::int16_t, 4> &deviceSubnetMask() const { return m_DeviceSubnetMask; }
    const std::array<std::int16_t, 4> &deviceGateway() const { return m_DeviceGateway; }

    // Request senders.
    void SendCommand(int code);
    void SendUploadSettings();
    void SendLoginCommand();
    void SendNewPassword();

    // The last steps every sender shares: send the frame, then arm the watchdog for
    // `watchdogMs` (a discovery search always restarts it), or report the failure in a box
    // titled `errorTitle` plus the number (unless `reportFailure` is false).
    bool transmit(const protocol::Bytes &frame, int watchdogMs, const QString &errorTitle,
                  bool reportFailure = true);
    enum class Arm { KeepRunning, Restart };
    void armWatchdog(int watchdogMs, Arm arm = Arm::KeepRunning);

    // The login dialog and the discovery window while they exist, else null.
    frm02Login *loginDialog() const;
    frm03Discovery *discoveryWindow() const;

    // Every datagram the link delivers comes here (also fed directly by the fuzzer).
    void handleDatagram(const QByteArray &datagram, const QHostAddress &sender);

signals:
    // cmdExit or the close box: the program is to end now.
    void shutdownRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct OctetBox
    {
        QLineEdit *box;
        std::int16_t *variable;
        const char *fieldName;
        int index;
        bool expected; // an expected-address box: reopens the link on change
    };

    void load();
    void setupOctetBoxes();
    void octetChanged(const OctetBox &octet);
    void octetLostFocus(const OctetBox &octet);
    void onActivate();
    void shutdown();

    void cmdCommand_a_Click();
    void cmdLogin_Click();
    void cmdDiscovery_Click();
    void mnuHelpAbout_Click();
    void onBindFailed(const QString &address, quint16 port, const QString &description);
    void deferCommand(protocol::Command command);
    // A request to the expected device: the link is pointed at it first when it is not,
    // then the frame goes out through transmit(). The frame is overwritten afterwards, as
    // it may carry a password.
    bool sendUnicast(protocol::Command command, std::span<const std::uint8_t> payload,
                     const QString &errorTitle, bool reportFailure = true);

    void Timer1_Timer();
    void Timer2_Timer();
    void Timer3_Timer();
    void Timer4_Timer();

    bool fromExpectedDevice(const QHostAddress &sender) const;
    void dispatch(const protocol::ReplyBuffer &reply);
    void setLoggedOutDisplay();
    void handleSettingsReply(const protocol::ReplyBuffer &reply);
    void handleUploadReply();
    void handleLoginReply(const protocol::ReplyBuffer &reply);
    void handlePasswordReply(const protocol::ReplyBuffer &reply);
    void handlePollReply(const protocol::ReplyBuffer &reply);
    void handleLogoutReply();
    void handleConfirmation(const QString &text);

    Ui::frm01UDPClient *ui = nullptr;
    DeviceLink m_link;
    IntervalTimer m_timer1{true, 0};
    IntervalTimer m_timer2{true, 1000};
    IntervalTimer m_timer3{false, 0};
    IntervalTimer m_timer4{false, 2000};

    std::array<std::int16_t, 4> m_DeviceIPAddress{};
    std::array<std::int16_t, 4> m_DeviceSubnetMask{};
    std::array<std::int16_t, 4> m_DeviceGateway{};
    std::array<OctetBox, 16> m_octets{};
    int m_loginTime[2] = {0, 0};

    QPointer<frm02Login> m_login;
    QPointer<frm03Discovery> m_discovery;

    // A request other than the poll awaits its reply; with only polls unanswered, a silent
    // device is reported once rather than every two seconds.
    bool m_otherRequestPending = false;
    bool m_pollFailureReported = false;
    // The poll's own send failed and the operator has been told; cleared when one gets out.
    bool m_pollSendFailureReported = false;
    bool m_attentionOpen = false;
    bool m_replyBoxOpen = false;
    bool m_validatingOctet = false;
    bool m_activatedOnce = false;
    QString m_lastBindWarning;
};
