#pragma once

#include "commands.h"
#include "devicesession.h"
#include "platform.h"
#include "replies.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>

class QLineEdit;
class frm02Login;
class frm03Discovery;

namespace Ui {
class frm01UDPClient;
}

// The main configuration window: the expected device's settings and login. It owns the
// session that talks to the devices, hands it the operator's requests and shows what its
// signals report.
class frm01UDPClient final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm01UDPClient)

public:
    explicit frm01UDPClient(QWidget *parent = nullptr);
    ~frm01UDPClient() override;

    DeviceSession &session() { return m_session; }
    DeviceLink &link() { return m_session.link(); }
    IntervalTimer &Timer1() { return m_session.Timer1(); }
    IntervalTimer &Timer2() { return m_session.Timer2(); }
    IntervalTimer &Timer3() { return m_session.Timer3(); }
    IntervalTimer &Timer4() { return m_session.Timer4(); }

    // The device's settings as the address boxes hold them, element 0 the first octet.
    const std::array<std::int16_t, 4> &deviceIPAddress() const { return m_DeviceIPAddress; }
    const std::array<std::int16_t, 4> &deviceSubnetMask() const { return m_DeviceSubnetMask; }
    const std::array<std::int16_t, 4> &deviceGateway() const { return m_DeviceGateway; }

    // Request senders of this window.
    void SendCommand(int code);
    void SendUploadSettings();
    void SendLoginCommand();
    void SendNewPassword();

    // The login dialog and the discovery window while they exist, else null.
    frm02Login *loginDialog() const;
    frm03Discovery *discoveryWindow() const;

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
    void connectSession();
    void octetChanged(const OctetBox &octet);
    void octetLostFocus(const OctetBox &octet, Qt::FocusReason reason);
    void reportOutOfRange(const OctetBox &octet);
    void onActivate();
    void shutdown();

    void cmdCommand_a_Click();
    void cmdLogin_Click();
    void cmdDiscovery_Click();
    void mnuHelpAbout_Click();
    void onBindFailed(const QString &address, quint16 port, const QString &description);
    void onSendFailed(const session::SendFailure &failure);
    void onRequestLost(const QList<protocol::Command> &commands);
    void onTargetRefused(const session::TargetRefusal &refusal);
    void onReceiverBindFailed(const session::BindFailure &failure);
    // The PC's card addresses and the card's mask, read anew, handed to the session.
    void refreshCardAddresses();
    // The device-address rule for a new address with its own mask; a box ending in
    // `consequence` and false when the address may not be given to a device.
    bool acceptTarget(const session::Octets &address, const session::Octets &mask,
                      const QString &consequence);
    // The window a box about `command` belongs to.
    QWidget *boxOwner(protocol::Command command);
    // A box of this window; replies that would open one of their own wait until it closes.
    platform::Answer box(QWidget *parent, platform::Icon icon, const QString &title,
                         const QString &text, platform::Buttons buttons = platform::Buttons::Ok);

    void setLoggedOutDisplay();
    void handleSettingsReply(const session::DeviceSettings &settings);
    void handleUploadReply();
    void handleLoginReply(session::Status status);
    void handlePasswordReply(session::Status status);
    void handlePollReply(const session::PollStatus &poll);
    void handleLogoutReply();
    void handleConfirmation(protocol::Command command, const QString &text);

    Ui::frm01UDPClient *ui = nullptr;
    DeviceSession m_session;

    std::array<std::int16_t, 4> m_DeviceIPAddress{};
    std::array<std::int16_t, 4> m_DeviceSubnetMask{};
    std::array<std::int16_t, 4> m_DeviceGateway{};
    std::array<OctetBox, 16> m_octets{};
    int m_loginTime[2] = {0, 0};

    QPointer<frm02Login> m_login;
    QPointer<frm03Discovery> m_discovery;

    // Reply 100 said yes and no poll reply has answered since.
    bool m_loginAccepted = false;
    bool m_attentionOpen = false;
    // A request was lost while the "Attention!" box was open: told when it closes.
    bool m_lostWhileOpen = false;
    bool m_validatingOctet = false;
    bool m_activatedOnce = false;
    QString m_lastBindWarning;
};
