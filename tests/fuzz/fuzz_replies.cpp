// Feeds arbitrary datagrams into the program's real receive path: validation, dispatch and
// every handler, with the main window and the discovery window open.
//
// Input layout: byte 0 holds flags, the rest is the datagram.
//   bit 0: mend the frame first (markers, checksum and end marker made right), so that most
//          inputs get past validation into the handlers;
//   bit 1: the datagram comes from a foreign host instead of the expected device;
//   bit 2: the operator answers Yes to a question box;
//   bit 3: let the event loop run once afterwards (queued work, zero-length timers).

#include "fakeplatform.h"
#include "frame.h"
#include "frm01udpclient.h"
#include "frm03discovery.h"
#include "sharedstate.h"

#include <QApplication>
#include <QPushButton>

#include <cstdint>
#include <cstdlib>

namespace {

struct Harness
{
    Harness()
    {
        fake.pause.reallySleep = false;
        shared().NetworkCardIP = QStringLiteral("127.0.0.1");
        window = new frm01UDPClient;
        window->show();
        // Opens the discovery window, so discovery replies reach its grid.
        window->findChild<QPushButton *>(QStringLiteral("cmdDiscovery"))->click();
    }
    FakePlatform fake;
    frm01UDPClient *window = nullptr;
};

Harness *harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: Qt's teardown at process exit is not what is under test here.
    static auto *app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    harness = new Harness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    QByteArray datagram(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if ((flags & 1) && datagram.size() >= 4) {
        const int n = static_cast<std::uint8_t>(datagram[3]);
        if (datagram.size() < n + 6)
            datagram.resize(n + 6, '\0');
        datagram[0] = '<';
        datagram[1] = '$';
        unsigned sum = 0;
        for (int i = 2; i <= 3 + n; ++i)
            sum += static_cast<std::uint8_t>(datagram[i]);
        datagram[4 + n] = static_cast<char>(sum & 0xFF);
        datagram[5 + n] = '>';
    }
    harness->fake.dialogs.answers.clear();
    if (flags & 4)
        harness->fake.dialogs.answers.push_back(platform::Answer::Yes);
    // The expected device follows the program: a reboot may have moved it.
    const QHostAddress expected(ExpIPAddressText());
    const QHostAddress sender =
        (flags & 2) ? QHostAddress(QStringLiteral("10.66.66.66")) : expected;
    harness->window->session().handleDatagram(datagram, sender);
    if (flags & 8)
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
