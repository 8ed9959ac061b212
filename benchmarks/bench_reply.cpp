// The cost of one reply through validation, dispatch and its handler, as the link hands
// it to the session: a discovery reply into an empty grid and into a grid of 1000 rows,
// a poll reply, and for comparison a datagram that fails validation and a valid reply from
// an address that may not send it. Each reply answers a request of ours, sent untimed
// before it: a search that listens, a poll outstanding.

#include "benchsupport.h"
#include "discoverysession.h"
#include "payloads.h"
#include "wirebytes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <functional>

namespace {

constexpr int Samples = 2000;

// Each sample times one call of handleDatagram(); `prepare` runs untimed before it. Posted
// events (repaints the handler asked for) are processed untimed now and then.
double nsPerReply(const std::function<void(int)> &prepare, const std::function<void(int)> &handle)
{
    QList<double> samples;
    QElapsedTimer clock;
    for (int i = 0; i < Samples; ++i) {
        prepare(i);
        clock.start();
        handle(i);
        samples << double(clock.nsecsElapsed());
        if (i % 100 == 99)
            QCoreApplication::processEvents();
    }
    return bench::median(samples);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestLan lan;
    // Two device hosts' addresses on the segment, so that the polls asked go out.
    if (!bench::isolated() || bench::segment(lan, 2).isEmpty())
        return 1;
    DiscoverySession s(bench::PcCard);
    if (!s.open())
        return 1;
    frm01UDPClient &main = *s.main;
    main.show();
    QTableWidget *grid = s.grid();
    const QHostAddress device(bench::deviceAddress(0));

    QList<QByteArray> discovery;
    for (int i = 0; i < Samples + 1000; ++i)
        discovery << replyFrame(107, bench::discoveryPayload(i));
    const auto discover = [&](int i) { main.session().handleDatagram(discovery[i], device); };

    s.window()->SendDiscovery();
    const double empty = nsPerReply([&](int) { s.window()->ClearDeviceGrid(); }, discover);
    s.window()->SendDiscovery();
    for (int i = 0; i < 1000; ++i)
        discover(Samples + i);
    QCoreApplication::processEvents();
    // Back to 1000 rows before each sample: every reply lands in row 1001.
    const double full = nsPerReply(
        [&](int) {
            grid->setRowCount(1000);
            shared().DeviceGridRow = 1001;
        },
        discover);
    bench::row(QStringLiteral("(b) discovery reply, empty grid"), bench::us(empty),
               QStringLiteral("median of %1; validation, dispatch, one grid row").arg(Samples));
    bench::row(QStringLiteral("(b) discovery reply, 1000 rows"), bench::us(full),
               QStringLiteral("median of %1").arg(Samples));

    // The poll's answer: logged in for 0:00 up to 33:19, shown in the status line. The
    // expected device is one of the LAN's, so that its polls go out.
    const QStringList octets = device.toString().split('.');
    for (int i = 0; i < 4; ++i)
        main.findChild<QLineEdit *>(QStringLiteral("txtExpIPAddress_%1").arg(i))
            ->setText(octets[i]);
    const auto askPoll = [&](int) { main.session().SendCommand(protocol::Command::Poll); };
    QList<QByteArray> polls;
    for (int i = 0; i < Samples; ++i)
        polls << replyFrame(102, asByteArray(protocol::encodePollReply(true, std::uint8_t(i / 60),
                                                                       std::uint8_t(i % 60))));
    const QHostAddress expected = device;
    const QHostAddress stranger(bench::deviceAddress(1));
    const double poll =
        nsPerReply(askPoll, [&](int i) { main.session().handleDatagram(polls[i], expected); });
    bench::row(QStringLiteral("(b) poll reply"), bench::us(poll),
               QStringLiteral("median of %1; login time line updated").arg(Samples));

    QByteArray spoilt = replyFrame(102, QByteArray("\xFF\xFF\x00\x01", 4));
    spoilt[spoilt.size() - 2] = char(spoilt[spoilt.size() - 2] + 1);
    const double invalid =
        nsPerReply(askPoll, [&](int) { main.session().handleDatagram(spoilt, expected); });
    const double foreign =
        nsPerReply(askPoll, [&](int i) { main.session().handleDatagram(polls[i], stranger); });
    bench::row(QStringLiteral("(b) datagram failing validation"), bench::us(invalid, 2),
               QStringLiteral("median of %1; checksum off by one").arg(Samples));
    bench::row(QStringLiteral("(b) poll reply from a foreign address"), bench::us(foreign, 2),
               QStringLiteral("median of %1; dropped after validation").arg(Samples));
    return 0;
}
