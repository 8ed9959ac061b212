// Feeds sequences of datagrams, interleaved with the operator's actions and the passing of
// time, into the program's real receive path: the link's sockets and its read-and-queue
// code, the session's checks and its record of what is outstanding, and every window's
// handler, with the main window and the discovery window open. Runs in a private network
// namespace, on addresses it puts on loopback there (127.x is no device address): the PC
// is 10.77.0.1, the expected device 10.77.0.2, a stranger 10.77.0.3.
//
// The input is a list of records, each starting with an op byte:
//   op % 4 == 0  a datagram: a length byte, then that many bytes. Bit 2 mends the frame
//                (markers, checksum and end marker made right) so that most records get
//                past validation; bit 3 sends it from the stranger; bit 4 first lets the
//                time of every request run out, so that it answers a request already
//                reported lost; bit 5 sends it twice.
//   op % 4 == 1  an operator action, (op >> 2) % 10: download, upload now, login, password
//                change, logout, poll, search, re-address the first listed device, reset
//                it, close and reopen the discovery window.
//   op % 4 == 2  the next question box is answered Yes (bit 2) or No.
//   op % 4 == 3  time passes, (op >> 2) * 100 ms, and the watchdog looks at its deadlines.

#include "commands.h"
#include "fakeplatform.h"
#include "frame.h"
#include "frm01udpclient.h"
#include "frm03discovery.h"
#include "sharedstate.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QUdpSocket>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

const QHostAddress Pc(QStringLiteral("10.77.0.1"));
const QHostAddress Device(QStringLiteral("10.77.0.2"));
const QHostAddress Stranger(QStringLiteral("10.77.0.3"));

// The three addresses on the private namespace's loopback; never outside such a namespace.
void addLoopbackAddresses()
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly) || !mounts.readAll().contains("kvx-netns /run/netns")) {
        fprintf(stderr, "fuzz_replies: run it through scripts/fuzz.sh, in a private namespace\n");
        std::abort();
    }
    for (const QHostAddress &address : {Pc, Device, Stranger}) {
        if (QProcess::execute(QStringLiteral("ip"),
                              {QStringLiteral("addr"), QStringLiteral("add"),
                               address.toString() + QStringLiteral("/24"), QStringLiteral("dev"),
                               QStringLiteral("lo")}) != 0)
            std::abort();
    }
}

std::unique_ptr<QUdpSocket> boundSocket(const QHostAddress &address, quint16 port)
{
    auto socket = std::make_unique<QUdpSocket>();
    socket->bind(address, port);
    return socket;
}

struct Harness
{
    Harness()
    {
        fake.pause.reallySleep = false;
        shared().NetworkCardIP = Pc.toString();
        window = new frm01UDPClient;
        window->session().setClock([this] { return clock; });
        window->show();
        expectDevice();
        openDiscovery();
        QObject::connect(&window->session().link(), &DeviceLink::datagramReceived,
                         [this] { ++delivered; });
    }

    void expectDevice()
    {
        const char *octets[] = {"10", "77", "0", "2"};
        for (int i = 0; i < 4; ++i) {
            auto *box = window->findChild<QLineEdit *>(QStringLiteral("txtExpIPAddress_%1").arg(i));
            if (box->text() != QLatin1String(octets[i]))
                box->setText(QLatin1String(octets[i]));
        }
    }
    void openDiscovery() { click(window, "cmdDiscovery"); }
    static void click(QWidget *in, const char *name)
    {
        if (in)
            if (auto *button = in->findChild<QPushButton *>(QLatin1String(name)))
                button->click();
    }

    void send(QByteArray datagram, bool mend, bool stranger)
    {
        if (mend && datagram.size() >= 4) {
            const int n = static_cast<std::uint8_t>(datagram[3]);
            if (datagram.size() < n + 6)
                datagram.resize(n + 6, '\0');
            datagram[0] = '<';
            datagram[1] = '$';
            const auto *body = reinterpret_cast<const std::uint8_t *>(datagram.constData()) + 2;
            datagram[4 + n] = static_cast<char>(
                protocol::FrameChecksum(std::span<const std::uint8_t>(body, std::size_t(n) + 2)));
            datagram[5 + n] = '>';
        }
        const int before = delivered;
        if ((stranger ? *strangerSocket : *deviceSocket).writeDatagram(datagram, Pc, 65000) < 0)
            return;
        // Through the link's own reading and queueing, until it hands the datagram on.
        for (int i = 0; i < 200 && delivered == before; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    void act(int action)
    {
        frm03Discovery *discovery = window->discoveryWindow();
        switch (action) {
        case 0:
            click(window, "cmdCommand_a");
            break;
        case 1:
            window->SendUploadSettings();
            break;
        case 2:
            shared().LoginPassword.fill('a');
            window->SendLoginCommand();
            break;
        case 3:
            shared().OldPassword.fill('a');
            shared().NewPassword.fill('b');
            window->SendNewPassword();
            break;
        case 4:
            window->SendCommand(protocol::Command::Logout);
            break;
        case 5:
            window->SendCommand(protocol::Command::Poll);
            break;
        case 6:
            if (discovery)
                discovery->SendDiscovery();
            break;
        case 7:
        case 8:
            if (discovery) {
                auto *grid = discovery->findChild<QTableWidget *>(QStringLiteral("grdDevice"));
                if (grid->rowCount() > 0)
                    emit grid->cellClicked(0, 0);
                click(discovery, action == 7 ? "cmdNetSet" : "cmdFactory");
            }
            break;
        default:
            if (discovery)
                discovery->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            openDiscovery();
            break;
        }
    }

    void passTime(int ms)
    {
        clock += ms;
        emit window->session().Timer1().timeout();
    }

    FakePlatform fake;
    frm01UDPClient *window = nullptr;
    std::unique_ptr<QUdpSocket> deviceSocket = boundSocket(Device, 4096);
    std::unique_ptr<QUdpSocket> rebootSink = boundSocket(Device, 5600);
    std::unique_ptr<QUdpSocket> strangerSocket = boundSocket(Stranger, 4096);
    qint64 clock = 0;
    int delivered = 0;
};

Harness *harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: Qt's teardown at process exit is not what is under test here.
    static auto *app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    addLoopbackAddresses();
    harness = new Harness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A reboot may have sent the program after another address: each input starts with the
    // device where the sockets are.
    harness->expectDevice();
    harness->fake.dialogs.answers.clear();
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t op = data[at++];
        switch (op % 4) {
        case 0: {
            if (at >= size)
                break;
            const std::size_t declared = data[at++];
            const std::size_t length = std::min(declared, size - at);
            if (op & 16)
                harness->passTime(protocol::DiscoveryTimeoutMs + 100);
            const QByteArray datagram(reinterpret_cast<const char *>(data + at), qsizetype(length));
            harness->send(datagram, op & 4, op & 8);
            if (op & 32)
                harness->send(datagram, op & 4, op & 8);
            at += length;
            break;
        }
        case 1:
            harness->act((op >> 2) % 10);
            break;
        case 2:
            harness->fake.dialogs.answers.push_back((op & 4) ? platform::Answer::Yes
                                                             : platform::Answer::No);
            break;
        default:
            harness->passTime((op >> 2) * 100);
            break;
        }
    }
    QCoreApplication::processEvents();
    // Reopened links leave their old sockets to deleteLater, which only an event loop
    // would otherwise carry out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The record of shown boxes would otherwise grow for the whole run.
    harness->fake.dialogs.shown.clear();
    harness->fake.launcher.commandFiles.clear();
    harness->fake.pause.pauses.clear();
    return 0;
}
