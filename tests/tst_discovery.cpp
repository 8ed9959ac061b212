// The discovery window driven as the operator drives it, in a private test LAN: the PC card
// 192.168.0.10/24 with the devices 192.168.0.1 to .3 on hosts of their own, and a second
// card 10.0.0.1/24 for the panel's address matching.

#include "commalocale.h"
#include "discoverysession.h"
#include "testlan.h"
#include "textentry.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QSignalSpy>

using platform::AdapterRecord;
using Adapters = std::vector<AdapterRecord>;
// Registers the adapter list as a metatype so that panelShowsTheCardTheLinkUses_data can use it as
// a QTest data column; QFETCH needs the same registration to read the column back.
Q_DECLARE_METATYPE(Adapters)

namespace {

// The PC card's address, without its prefix. Most sessions are opened with it, and several checks
// compare against it: the panel's IP label, the sender of every search request, and the refused
// "own card" case in buttonsWarnInOrder.
const QString Card = QStringLiteral("192.168.0.10");

// The sample device of the reply and request layouts.
FakeDevice sampleDevice()
{
    // The second entry of threeDevices and the target of most selection, upload and factory tests.
    // Because initTestCase adds the hosts in threeDevices order, this device's host is m_hosts[1].
    return FakeDevice::make(QStringLiteral("00-1A-2B-3C-4D-5E"), QStringLiteral("192.168.0.2"),
                            QStringLiteral("255.255.255.0"), QStringLiteral("192.168.0.254"));
}

QList<FakeDevice> threeDevices()
{
    return {FakeDevice::make(QStringLiteral("02-4B-56-00-00-01"), QStringLiteral("192.168.0.1"),
                             QStringLiteral("255.255.255.0"), QStringLiteral("192.168.0.254")),
            sampleDevice(),
            FakeDevice::make(QStringLiteral("02-4B-56-00-00-03"), QStringLiteral("192.168.0.3"),
                             QStringLiteral("255.255.0.0"), QStringLiteral("0.0.0.0"))};
}

// Fills only the four fields the panel reads. The byte vector and strings are moved in, so strings
// built with an explicit length, trailing NULs included, reach the record with those NULs still in
// them.
AdapterRecord adapter(std::vector<std::uint8_t> mac, std::string ip, std::string mask,
                      std::string gateway)
{
    AdapterRecord a;
    a.hardwareAddress = std::move(mac);
    a.ipAddress = std::move(ip);
    a.ipMask = std::move(mask);
    a.gateway = std::move(gateway);
    return a;
}

// The twelve octet boxes in frame order: IP, then mask, then gateway. Index i equals 4 × field +
// octet, which is also the byte offset after the two MAC copies of the upload payload, as
// hostileOctetTexts and detailBoxEntry compute it.
const QStringList OctetBoxes = {"txtIP_0",   "txtIP_1",   "txtIP_2",   "txtIP_3",
                                "txtMask_0", "txtMask_1", "txtMask_2", "txtMask_3",
                                "txtGwy_0",  "txtGwy_1",  "txtGwy_2",  "txtGwy_3"};

} // namespace

// Each private slot is either a test or that test's _data table. QtTest runs initTestCase first
// and then the slots in the order they are declared, all sharing the one LAN built there.
class tst_Discovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void controlsSitWhereDesigned_data();
    void controlsSitWhereDesigned();
    void everyControlIsFullyVisible();

    void loadReportsFailingSystemCalls_data();
    void loadReportsFailingSystemCalls();
    void panelShowsTheCardTheLinkUses_data();
    void panelShowsTheCardTheLinkUses();
    void openingSwitchesToBroadcastAndClosingBack_data();
    void openingSwitchesToBroadcastAndClosingBack();

    void refreshSearchesAndListsDevices();
    void repliesFillRowsAsTheyArrive_data();
    void repliesFillRowsAsTheyArrive();
    void everyReplyAddsARowInArrivalOrder();
    void conflictingAnswersAreMarkedAndRefused_data();
    void conflictingAnswersAreMarkedAndRefused();
    void rowCountStopsAtItsLimit();
    void refreshRestartsTheSearch();
    void searchWithoutReplyShowsFailure();

    void clickSelectsAndPaintsTheRow();
    void clicksOnNoDeviceDoNothing();
    void newSearchKeepsTheSelection();

    void buttonsWarnInOrder_data();
    void buttonsWarnInOrder();
    void octetsAreRoundedHalfToEven_data();
    void octetsAreRoundedHalfToEven();
    void hostileOctetTexts_data();
    void hostileOctetTexts();
    void detailBoxEntry_data();
    void detailBoxEntry();
    void boxesBelongToTheWindowOfTheirAction_data();
    void boxesBelongToTheWindowOfTheirAction();
    void keyboard();
    void gridKeysPickAsAClick_data();
    void gridKeysPickAsAClick();
    void headerClickSortsUntilTheNextSearch();
    void uploadAndFactoryReachOnlyTheSelectedDevice();
    void failedSendsShowTheErrorBox();
    void reopenedWindowStartsEmpty();

private:
    // Owns the PC cards and device hosts for the whole run. m_hosts[i] names the host created for
    // threeDevices()[i], on that device's own address.
    TestLan m_lan;
    QStringList m_hosts;
};

void tst_Discovery::initTestCase()
{
    // The octet boxes are parsed while a comma is the decimal separator. That is why "2.6 rounds
    // up, whatever the locale" in hostileOctetTexts shows the boxes read a dot regardless of the
    // locale.
    QVERIFY2(useCommaDecimalLocale(), "no German locale could be made for the number tables");
    // Adding cards and hosts needs the isolated network namespace, so without it the run stops
    // here rather than failing in every test.
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    const QString card = m_lan.addPcCard(Card + QStringLiteral("/24"));
    QVERIFY(!card.isEmpty());
    // One host per device, each on the card's subnet at the device's own source address, so a
    // device answers from the address its reply reports.
    for (const FakeDevice &d : threeDevices()) {
        m_hosts << m_lan.addDeviceHost(card, {d.source.toString() + QStringLiteral("/24")});
        QVERIFY(!m_hosts.back().isEmpty());
    }
    // The second card exists only for the panel case opened with card 10.0.0.1. That case fakes
    // the adapter list, but the link still needs a real card with that address to bind to.
    QVERIFY(!m_lan.addPcCard(QStringLiteral("10.0.0.1/24")).isEmpty());
}

// --- Layout ---------------------------------------------------------------------------

void tst_Discovery::controlsSitWhereDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    // Each row carries the control's name (used as both row tag and value), its designed rectangle
    // in twips, and the expected caption. Controls without text, such as the boxes and the grid,
    // take the empty default caption.
    const auto row = [](const char *name, int l, int t, int w, int h, const char *caption = "") {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(l, t, w, h)
                            << QString::fromUtf8(caption);
    };
    row("lblConfigNet", 240, 120, 2775, 240, "Network card configuration");
    row("lblMac", 240, 600, 1320, 195, "MAC ADDRESS");
    row("lblGw", 240, 1680, 1320, 195, "GATEWAY");
    row("lblIpAddr", 1680, 960, 1815, 195, "192.168.0.10");
    row("lblDetails", 240, 2160, 1515, 240, "Details device");
    row("lblTitleMacAddrDest", 240, 2520, 3810, 195, "Mac Address destination upload/factory cmd");
    row("lblMacAddrDest_0", 240, 2760, 375, 285);
    row("lblMacAddrDest_5", 2040, 2760, 375, 285);
    row("frmConfigEthernet", 240, 3120, 3855, 6735, " NETWORK CONFIG ");
    row("lblHeadline_3", 120, 1320, 1320, 285, "GATEWAY");
    row("txtMac_0", 1560, 240, 375, 285);
    row("txtMac_5", 3360, 240, 375, 285);
    row("txtIP_1", 1920, 600, 375, 285);
    row("txtMask_2", 2280, 960, 375, 285);
    row("txtGwy_3", 2640, 1320, 375, 285);
    row("grdDevice", 4560, 0, 12795, 9615);
    row("imgSearch", 4680, 9840, 360, 345);
    row("imgOk", 4680, 9840, 360, 345);
    row("imgFail", 4680, 9840, 360, 345);
    row("lblMsg", 5160, 9960, 2415, 240);
    row("cmdRefresh", 4680, 10560, 2055, 375, "Refresh View");
    row("cmdNetSet", 6960, 10560, 2055, 375, "Upload selected device");
    row("cmdFactory", 9240, 10560, 2055, 375, "Factory setting");
    row("cmdExit", 11520, 10560, 2055, 375, "Exit");
}

void tst_Discovery::controlsSitWhereDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    // Every row opens a fresh session, so each control is measured in a newly loaded window.
    DiscoverySession s(Card);
    QVERIFY(s.open());
    const auto *w = child<QWidget>(s.window(), name);
    // Converts twips to pixels at 15 twips per pixel, rounding a remainder of 8 or more upward: 8
    // twips give (8+7)/15 = 1 pixel, and 7 twips give 14/15 = 0.
    const auto px = [](int t) { return (t + 7) / 15; };
    QCOMPARE(w->geometry(),
             QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    // The status images are labels holding a pixmap instead of text, so their captions are
    // skipped. Only text labels, buttons and the group box compare captions; line edits and the
    // grid are checked for geometry alone.
    if (auto *label = qobject_cast<const QLabel *>(w); label && label->pixmap().isNull())
        QCOMPARE(label->text(), caption);
    else if (auto *button = qobject_cast<const QPushButton *>(w))
        QCOMPARE(button->text(), caption);
    else if (auto *frame = qobject_cast<const QGroupBox *>(w))
        QCOMPARE(frame->title(), caption);
}

void tst_Discovery::everyControlIsFullyVisible()
{
    DiscoverySession s(Card);
    frm03Discovery *window = s.open();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString("KORVEX Device Discovery"));
    QCOMPARE(window->size(), QSize(1158, 817)); // 17490 x 12720 twips less the frame
    // Skips unnamed widgets, Qt's own qt_ helpers, the top level, widgets whose parent is the grid
    // itself, and header views. The table places those itself; they are not part of the designed
    // layout.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) ||
            !w->parentWidget() || qobject_cast<QTableWidget *>(w->parentWidget()) ||
            qobject_cast<QHeaderView *>(w))
            continue;
        // Maps the widget's origin into window coordinates, so a control nested inside the frame
        // is judged by where it really appears in the window.
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        QVERIFY2(window->rect().contains(inWindow), qPrintable(w->objectName()));
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QPushButton *>(w))
            text = button->text();
        if (text.isEmpty())
            continue;
        // Each caption must fit on one line in the control's own font. The width is checked
        // against the contents rectangle, so frames and margins count; the line height is checked
        // against the full height, and a failure reports the font and the measured height.
        const QFontMetrics fm(w->font());
        QVERIFY2(fm.horizontalAdvance(text) <= w->contentsRect().width(),
                 qPrintable(w->objectName() + QStringLiteral(": text cut off")));
        QVERIFY2(fm.height() <= w->height(),
                 qPrintable(w->objectName() + " " + w->font().toString() + " " +
                            QString::number(fm.height())));
    }
    // The grid's widest texts fit their columns, margins included.
    QTableWidget *grid = s.grid();
    // Keeps six pixels per column for cell margins. The sample strings are the widest texts a MAC
    // and a dotted address can have, and the longest header is measured in the header's own font.
    const QFontMetrics gridFont(grid->font());
    QVERIFY(gridFont.horizontalAdvance(QStringLiteral("DD-DD-DD-DD-DD-DD")) <=
            grid->columnWidth(0) - 6);
    QVERIFY(gridFont.horizontalAdvance(QStringLiteral("255.255.255.255")) <=
            grid->columnWidth(1) - 6);
    QVERIFY(QFontMetrics(grid->horizontalHeader()->font())
                .horizontalAdvance(QStringLiteral("Gateway Address")) <= grid->columnWidth(3) - 6);
    auto *frame = child<QGroupBox>(window, QStringLiteral("frmConfigEthernet"));
    QVERIFY(QFontMetrics(frame->font()).horizontalAdvance(frame->title()) < frame->width() / 2);
    // The six MAC boxes only show the selected device: they are disabled and take two characters
    // each.
    for (int i = 0; i < 6; ++i) {
        auto *mac = child<QLineEdit>(window, QStringLiteral("txtMac_%1").arg(i));
        QVERIFY(!mac->isEnabled());
        QCOMPARE(mac->maxLength(), 2);
    }
    for (const QString &name : OctetBoxes) {
        auto *box = child<QLineEdit>(window, name);
        QVERIFY(box->isEnabled());
        // Three characters at most; the limit is the box's rule, so that a paste that does
        // not fit is refused whole rather than cut.
        replaceText(box, QStringLiteral("1234"));
        QCOMPARE(box->text(), QString("123"));
        QCOMPARE(box->alignment(), Qt::AlignCenter);
    }
    // The three status images share one rectangle in the layout rows, so each must hold a pixmap
    // and scale it to its label.
    for (const char *name : {"imgSearch", "imgOk", "imgFail"}) {
        auto *image = child<QLabel>(window, QLatin1String(name));
        QVERIFY(!image->pixmap().isNull());
        QVERIFY(image->hasScaledContents());
    }
}

// --- Load and unload ------------------------------------------------------------------

void tst_Discovery::loadReportsFailingSystemCalls_data()
{
    // As the rows show, both sizing calls pass with 111 or 0, and any other code, such as 87 or
    // 50, ends the load with one box naming the call and its code. The fill call passes only with
    // 0.
    QTest::addColumn<quint32>("paramsCode");
    QTest::addColumn<quint32>("sizeCode");
    QTest::addColumn<quint32>("fillCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("all succeed") << 111u << 111u << 0u << QString();
    QTest::newRow("sizes fit at once") << 0u << 0u << 0u << QString();
    QTest::newRow("network parameters")
        << 87u << 111u << 0u << QString("GetNetworkParams sizing failed with error 87");
    QTest::newRow("adapter list size")
        << 111u << 50u << 0u << QString("GetAdaptersInfo sizing failed with error 50");
    QTest::newRow("adapter list") << 111u << 111u << 111u
                                  << QString("GetAdaptersInfo failed with error 111");
}

void tst_Discovery::loadReportsFailingSystemCalls()
{
    QFETCH(quint32, paramsCode);
    QFETCH(quint32, sizeCode);
    QFETCH(quint32, fillCode);
    QFETCH(QString, message);
    DiscoverySession s(Card);
    // The fake's codes must be set before open, because opening runs the load that calls them.
    s.fake.networkInfo.paramsSizeCode = paramsCode;
    s.fake.networkInfo.sizeCode = sizeCode;
    s.fake.networkInfo.fillCode = fillCode;
    QVERIFY(s.open());
    // On success there is no box, the panel shows the card, the link has switched to broadcast,
    // and the grid has its headers.
    if (message.isEmpty()) {
        QVERIFY(s.fake.dialogs.shown.isEmpty());
        QCOMPARE(s.text("lblIpAddr"), Card);
        QCOMPARE(s.main->session().link().remoteHost(), QString("255.255.255.255"));
        QCOMPARE(s.grid()->horizontalHeaderItem(0)->text(), QString("MAC Address"));
        return;
    }
    // A failed load shows exactly one box: the program's title with an Ok button only.
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    const ShownMessage &box = s.fake.dialogs.shown[0];
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, QString("Korvex_Config"));
    QCOMPARE(box.buttons, platform::Buttons::Ok);
    // The load ended there: no panel, no headers, and the link still points at the device.
    QCOMPARE(s.text("lblMacAddr"), QString());
    QCOMPARE(s.text("lblIpAddr"), QString());
    QCOMPARE(s.grid()->horizontalHeaderItem(0)->text(), QString());
    QVERIFY(s.main->session().IsDeviceLinkOpen());
    // The window still works: a search switches to broadcast by itself.
    s.click("cmdRefresh");
    QCOMPARE(s.main->session().link().remoteHost(), QString("255.255.255.255"));
    QCOMPARE(s.text("lblMsg"), QString("Searching..."));
}

void tst_Discovery::panelShowsTheCardTheLinkUses_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<Adapters>("adapters");
    QTest::addColumn<QStringList>("panel");
    // Two distinct hardware addresses let the panel's MAC text show which record was chosen.
    const std::vector<std::uint8_t> mac1 = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const std::vector<std::uint8_t> mac2 = {0x00, 0x0A, 0xAB, 0xFF, 0x01, 0x02};
    QTest::newRow("the one adapter")
        << Card << Adapters{adapter(mac1, "192.168.0.10", "255.255.255.0", "192.168.0.254")}
        << QStringList{"00-1A-2B-3C-4D-5E", "192.168.0.10", "255.255.255.0", "192.168.0.254"};
    QTest::newRow("second adapter matches")
        << Card
        << Adapters{adapter(mac1, "172.16.0.4", "255.255.0.0", "172.16.0.1"),
                    adapter(mac2, "192.168.0.10", "255.255.255.0", "0.0.0.0")}
        << QStringList{"00-0A-AB-FF-01-02", "192.168.0.10", "255.255.255.0", "0.0.0.0"};
    // The match is by containment, so a longer address listed first takes the panel.
    QTest::newRow("containing address listed first")
        << QString("10.0.0.1")
        << Adapters{adapter(mac1, "10.0.0.15", "255.255.255.0", "10.0.0.254"),
                    adapter(mac2, "10.0.0.1", "255.255.255.0", "10.0.0.200")}
        << QStringList{"00-1A-2B-3C-4D-5E", "10.0.0.15", "255.255.255.0", "10.0.0.254"};
    // No record carries the card's address, so all four labels stay empty instead of falling back
    // to the only record.
    QTest::newRow("no adapter carries it")
        << Card << Adapters{adapter(mac1, "192.168.5.10", "255.255.255.0", "192.168.5.1")}
        << QStringList{"", "", "", ""};
    // Fixed-size fields padded with NULs: each text must stop at its first NUL, and a gateway made
    // only of NULs shows as empty.
    QTest::newRow("fields padded with NULs")
        << Card
        << Adapters{adapter(mac1, std::string("192.168.0.10\0\0\0\0", 16),
                            std::string("255.255.255.0\0\0\0", 16), std::string("\0\0\0", 3))}
        << QStringList{"00-1A-2B-3C-4D-5E", "192.168.0.10", "255.255.255.0", ""};
    // An empty hardware address empties only the MAC label; the address and mask of the same
    // record are still shown.
    QTest::newRow("no hardware address")
        << Card << Adapters{adapter({}, "192.168.0.10", "255.255.255.0", "")}
        << QStringList{"", "192.168.0.10", "255.255.255.0", ""};
    // Nine bytes are given but eight are shown, in upper-case hex, so the panel cuts the hardware
    // address at eight bytes.
    QTest::newRow("eight-byte hardware address")
        << Card
        << Adapters{adapter({1, 2, 3, 4, 5, 6, 7, 0xFE, 9}, "192.168.0.10", "255.0.0.0", "")}
        << QStringList{"01-02-03-04-05-06-07-FE", "192.168.0.10", "255.0.0.0", ""};
}

void tst_Discovery::panelShowsTheCardTheLinkUses()
{
    QFETCH(QString, card);
    QFETCH(Adapters, adapters);
    QFETCH(QStringList, panel);
    DiscoverySession s(card);
    s.fake.networkInfo.records = adapters;
    QVERIFY(s.open());
    // The panel matches adapters against the link's local address, so this first confirms the link
    // is bound to the card the row names.
    QCOMPARE(s.main->session().link().localAddressText(), card);
    const QStringList shown = {s.text("lblMacAddr"), s.text("lblIpAddr"), s.text("lblSubnetMask"),
                               s.text("lblGateway")};
    QCOMPARE(shown, panel);
    // Each panel label must also fit its text, including the eight-byte hardware address.
    for (const char *name : {"lblMacAddr", "lblIpAddr", "lblSubnetMask", "lblGateway"}) {
        const auto *label = child<QLabel>(s.window(), QLatin1String(name));
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <=
                     label->contentsRect().width(),
                 name);
    }
    QVERIFY(s.fake.dialogs.shown.isEmpty());
}

void tst_Discovery::openingSwitchesToBroadcastAndClosingBack_data()
{
    QTest::addColumn<QString>("how");
    // The three ways of leaving: the window's Exit, its close box, and the main window's Exit,
    // which closes this window too.
    QTest::newRow("Exit button") << "cmdExit";
    QTest::newRow("close box") << "close";
    QTest::newRow("main window's Exit") << "main";
}

void tst_Discovery::openingSwitchesToBroadcastAndClosingBack()
{
    QFETCH(QString, how);
    DiscoverySession s(Card);
    QPointer<frm03Discovery> window = s.open();
    QVERIFY(window);
    // With WA_DeleteOnClose set, Qt deletes the window after the close returns; that is why the
    // end waits on the QPointer with QTRY_VERIFY instead of checking it at once.
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    const DeviceLink &link = s.main->session().link();
    QCOMPARE(link.remoteHost(), QString("255.255.255.255"));
    QCOMPARE(link.remotePort(), std::uint16_t(4096));
    QCOMPARE(link.localAddressText(), Card);
    QCOMPARE(link.cardInterfaceName(), QString("kvxcard0"));
    QCOMPARE(link.broadcastAddresses(),
             (QList<QHostAddress>{QHostAddress("255.255.255.255"), QHostAddress("192.168.0.255")}));

    // Opening searches nothing: the grid is empty, with its headers and widths.
    QTableWidget *grid = s.grid();
    QCOMPARE(grid->rowCount(), 0);
    // The grid has 28 columns, and only the first four are headed. Columns 4 to 11 are 60 pixels
    // wide and the rest 107; column 4 is the one that carries the conflict mark in
    // conflictingAnswersAreMarkedAndRefused.
    QCOMPARE(grid->columnCount(), 28);
    // DeviceGridRow is always one more than the rows listed: 1 on an empty grid, 4 after three
    // devices.
    QCOMPARE(shared().DeviceGridRow, 1);
    const QStringList headers = {"MAC Address", "IP Address", "Subnet Mask", "Gateway Address"};
    for (int c = 0; c < 28; ++c) {
        QCOMPARE(grid->horizontalHeaderItem(c)->text(), c < 4 ? headers[c] : QString());
        QCOMPARE(grid->horizontalHeaderItem(c)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(grid->columnWidth(c), c >= 4 && c < 12 ? 60 : 107);
    }
    QCOMPARE(s.text("lblMsg"), QString());
    QCOMPARE(s.statusImage(), QString());
    // Opening sends no request, so no reply is awaited and Timer1 stays idle.
    QVERIFY(!s.main->session().ReplyPending());
    QVERIFY(!s.main->session().Timer1().isRunning());

    // Set by hand so the test can see that leaving clears it.
    shared().DeviceSelected = true;
    // The spy is created before the close, so it counts the single reopen, whichever way is used
    // to leave.
    QSignalSpy reopened(&link, &DeviceLink::reopened);
    if (how == QLatin1String("cmdExit"))
        s.click("cmdExit");
    else if (how == QLatin1String("close"))
        window->close();
    else
        child<QPushButton>(s.main.get(), QStringLiteral("cmdExit"))->click();
    QCOMPARE(reopened.size(), 1);
    QCOMPARE(link.remoteHost(), QString("192.168.0.1"));
    QVERIFY(s.main->session().IsDeviceLinkOpen());
    QVERIFY(link.broadcastAddresses().size() == 2); // replies by broadcast still count
    QVERIFY(!shared().DeviceSelected);
    QTRY_VERIFY(!window);
    QVERIFY(!s.main->discoveryWindow());
}

// --- Search and grid ------------------------------------------------------------------

void tst_Discovery::refreshSearchesAndListsDevices()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    // Each host answers only with its own device; the vector keeps all three listening until the
    // test ends.
    std::vector<std::unique_ptr<FakeDeviceHost>> hosts;
    QList<QStringList> expected;
    for (int i = 0; i < 3; ++i) {
        hosts.push_back(
            std::make_unique<FakeDeviceHost>(m_lan, m_hosts[i], QList{threeDevices()[i]}));
        QVERIFY(hosts.back()->isReady());
        // row() gives the four texts the grid should show for that device.
        expected << threeDevices()[i].row();
    }

    s.click("cmdRefresh");
    QCOMPARE(s.text("lblMsg"), QString("Searching..."));
    QCOMPARE(s.statusImage(), QString("imgSearch"));
    QVERIFY(s.main->session().ReplyPending());
    QVERIFY(s.main->session().DiscoveryPending());
    // A search waits 5000 ms for replies. An upload waits 2000 ms, as
    // uploadAndFactoryReachOnlyTheSelectedDevice checks.
    QCOMPARE(s.main->session().Timer1().interval(), 5000);
    QVERIFY(s.main->session().Timer1().isRunning());

    // Each host receives the one broadcast request, sent from the card's address and the fixed
    // local port 65000 to port 4096.
    for (const auto &host : hosts) {
        QTRY_COMPARE(host->received.size(), 1);
        const QNetworkDatagram &request = host->received[0];
        QCOMPARE(hexOf(request.data()), QByteArray("3C 23 6B 02 AA AA C1 3E"));
        QCOMPARE(request.destinationAddress(), QHostAddress("255.255.255.255"));
        QCOMPARE(request.destinationPort(), 4096);
        QCOMPARE(request.senderAddress(), QHostAddress(Card));
        QCOMPARE(request.senderPort(), 65000);
    }
    // Replies from the three hosts arrive in no fixed order, so both lists are sorted before they
    // are compared.
    QTRY_COMPARE(s.grid()->rowCount(), 3);
    QList<QStringList> listed = s.rows();
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(listed, expected);
    QCOMPARE(s.text("lblMsg"), QString("Found 3 Device"));
    QCOMPARE(s.statusImage(), QString("imgOk"));
    // Three rows make the counter 4.
    QCOMPARE(shared().DeviceGridRow, 4);
    QVERIFY(!s.main->session().DiscoveryPending());
    QVERIFY(!s.main->session().ReplyPending());
    // The search still listens for late devices until its time is up; it has not failed.
    QVERIFY(s.main->session().listening());
}

void tst_Discovery::repliesFillRowsAsTheyArrive_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<bool>("selectable");
    // Six MAC bytes followed by three four-byte addresses, 18 bytes in all, which must turn into
    // the row given below.
    const QByteArray sample = QByteArray::fromHex("001A2B3C4D5EC0A8000AFFFFFF00C0A80001");
    QTest::newRow("18 bytes") << sample
                              << QStringList{"00-1A-2B-3C-4D-5E", "192.168.0.10", "255.255.255.0",
                                             "192.168.0.1"}
                              << true;
    // Bytes beyond the eighteenth are ignored: the row is the same as for the plain sample.
    QTest::newRow("extra bytes have no effect")
        << sample + QByteArray::fromHex("0102030405")
        << QStringList{"00-1A-2B-3C-4D-5E", "192.168.0.10", "255.255.255.0", "192.168.0.1"} << true;
    // Too short for the four fields: no answer, and no row.
    QTest::newRow("cut inside the gateway") << sample.left(17) << QStringList{} << false;
    QTest::newRow("cut inside the MAC") << sample.left(3) << QStringList{} << false;
    // An empty datagram is the shortest case of a reply too short for the four fields.
    QTest::newRow("no payload") << QByteArray() << QStringList{} << false;
}

void tst_Discovery::repliesFillRowsAsTheyArrive()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, row);
    QFETCH(bool, selectable);
    DiscoverySession s(Card);
    QVERIFY(s.open());
    // From the address the reply reports when it carries one, else from a device's.
    s.inject(payload);
    // A short reply changes nothing: no row, the message stays "Searching...", and the search
    // image remains. It is treated as no reply at all.
    if (row.isEmpty()) {
        QCOMPARE(s.grid()->rowCount(), 0);
        QCOMPARE(s.text("lblMsg"), QString("Searching..."));
        QCOMPARE(s.statusImage(), QString("imgSearch"));
        QVERIFY(!shared().DeviceSelected);
        return;
    }
    QCOMPARE(s.rows(), QList<QStringList>{row});
    QCOMPARE(s.text("lblMsg"), QString("Found 1 Device"));
    QCOMPARE(s.statusImage(), QString("imgOk"));

    // A whole row selects its device and fills the boxes.
    s.clickRow(0);
    // Every row that lists anything is selectable in this table.
    QCOMPARE(shared().DeviceSelected, selectable);
    QCOMPARE(s.text("txtMac_5"), QString("5E"));
    QCOMPARE(s.text("txtIP_1"), QString("168"));
    // The third octet comes from the row's own address text, "0" for 192.168.0.10.
    QCOMPARE(s.text("txtIP_2"), row[1].section('.', 2, 2));
}

void tst_Discovery::everyReplyAddsARowInArrivalOrder()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    const QList<FakeDevice> devices = threeDevices();
    // Injected out of list order, so the rows are seen to follow arrival rather than MAC or
    // address order.
    s.inject(devices[2]);
    QCOMPARE(s.text("lblMsg"), QString("Found 1 Device"));
    QCOMPARE(s.statusImage(), QString("imgOk"));
    s.inject(devices[0]);
    // The same device twice within one search keeps its one row.
    s.inject(devices[0]);
    s.inject(devices[1]);
    // Four replies give three rows; the repeated device appears once, in the place of its first
    // answer.
    QCOMPARE(s.rows(), (QList<QStringList>{devices[2].row(), devices[0].row(), devices[1].row()}));
    QCOMPARE(s.text("lblMsg"), QString("Found 3 Device"));
    QCOMPARE(shared().DeviceGridRow, 4);
}

void tst_Discovery::conflictingAnswersAreMarkedAndRefused_data()
{
    QTest::addColumn<QString>("stranger"); // how the second answer for the sample's MAC differs
    QTest::addColumn<int>("rows");         // rows listed after both answers
    QTest::addColumn<bool>("conflict");
    // A stranger answering each search just after the real device, with its MAC: it once
    // made the window show the stranger's settings, and the upload moved the real device.
    QTest::newRow("other settings from its own address") << "10.99.99.99/8" << 2 << true;
    QTest::newRow("other gateway, same address") << "gateway" << 2 << true;
    // The content names .2 but the datagram comes from .3, so it is dropped: one row remains and
    // no conflict is marked.
    QTest::newRow("same settings from another address") << "spoofed source" << 1 << false;
    // An identical second reply is only a repeat: one row and no mark.
    QTest::newRow("the same answer again") << "repeat" << 1 << false;
}

void tst_Discovery::conflictingAnswersAreMarkedAndRefused()
{
    QFETCH(QString, stranger);
    QFETCH(int, rows);
    QFETCH(bool, conflict);
    DiscoverySession s(Card);
    QVERIFY(s.open());
    const FakeDevice real = sampleDevice();
    // Starts as a copy of the real device, so each case changes only the field its name describes.
    FakeDevice other = real;
    if (stranger == "10.99.99.99/8") {
        other = FakeDevice::make("00-1A-2B-3C-4D-5E", "10.99.99.99", "255.0.0.0", "0.0.0.0");
    } else if (stranger == "gateway") {
        other.gateway = {192, 168, 0, 99};
    } else if (stranger == "spoofed source") {
        other.source = QHostAddress("192.168.0.3"); // says .2, comes from .3: not listed
    }
    s.inject(real);
    s.inject(other);
    QCOMPARE(s.grid()->rowCount(), rows);
    // The real device answered first, so it stays in row 0 whatever follows.
    QCOMPARE(s.row(0), real.row());
    if (rows == 2)
        QCOMPARE(s.row(1), other.row());
    QCOMPARE(s.text("lblMsg"), QString("Found %1 Device").arg(rows));
    // Both answers carry the mark, in a column of their own and in their colours.
    for (int r = 0; r < rows; ++r) {
        // Column 4 holds the mark. A row without a mark may have no item there at all, hence the
        // null check.
        const QTableWidgetItem *mark = s.grid()->item(r, 4);
        QCOMPARE(mark ? mark->text() : QString(), conflict ? QString("MAC conflict") : QString());
        const QTableWidgetItem *cell = s.grid()->item(r, 1);
        // Reads the painted background of the address column; white means the row is unmarked.
        QCOMPARE(cellColour(*s.grid(), cell, QPalette::Base) != QColor(Qt::white), conflict);
    }
    // Selecting a row still shows its settings; acting on the MAC is refused.
    s.clickRow(rows - 1);
    QVERIFY(shared().DeviceSelected);
    for (const char *button : {"cmdNetSet", "cmdFactory"}) {
        // Cleared for each button, so the count of one applies only to that button's warning.
        s.fake.dialogs.shown.clear();
        s.click(button);
        const bool readdress = QLatin1String(button) == QLatin1String("cmdNetSet");
        const auto command =
            readdress ? protocol::Command::UploadSelectedDevice : protocol::Command::FactorySetting;
        // The tracker marks a command outstanding only once it has been sent, so a refused command
        // leaves it unmarked.
        QCOMPARE(s.main->session().tracker().isOutstanding(command), !conflict);
        if (!conflict)
            continue;
        QCOMPARE(s.fake.dialogs.shown.size(), 1);
        QCOMPARE(s.fake.dialogs.shown[0].title, QString("Message Warning"));
        QCOMPARE(s.fake.dialogs.shown[0].text,
                 QString("WARNING! More than one device answered with MAC address "
                         "00-1A-2B-3C-4D-5E: it cannot be %1 by its MAC. Nothing was sent.")
                     .arg(readdress ? "re-addressed" : "reset"));
    }
}

void tst_Discovery::rowCountStopsAtItsLimit()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    // The count of rows is a 16-bit number: a flood of replies must not wrap it.
    s.click("cmdRefresh");
    // Set by hand after the search, so one reply reaches the limit without 32766 real ones. The
    // reply lands in row 32765, the grid has 32766 rows, and the counter becomes 32767.
    shared().DeviceGridRow = 32766;
    s.inject(sampleDevice());
    QCOMPARE(shared().DeviceGridRow, 32767);
    QCOMPARE(s.grid()->rowCount(), 32766);
    QCOMPARE(s.row(32765), sampleDevice().row());
    // At 32767 a further reply is dropped: the counter, the row count and the last row all stay as
    // they were.
    s.inject(threeDevices()[0]);
    QCOMPARE(shared().DeviceGridRow, 32767);
    QCOMPARE(s.grid()->rowCount(), 32766);
    QCOMPARE(s.row(32765), sampleDevice().row());
    // The message counts the rows the counter allows, not the replies received.
    QCOMPARE(s.text("lblMsg"), QString("Found 32766 Device"));
}

void tst_Discovery::refreshRestartsTheSearch()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    s.click("cmdRefresh");
    s.inject(threeDevices()[0]);
    s.inject(threeDevices()[1]);
    QCOMPARE(s.grid()->rowCount(), 2);
    // A poll went out meanwhile.
    s.main->SendCommand(protocol::Command::Poll);
    QCOMPARE(s.main->session().link().remoteHost(), QString("192.168.0.1"));

    // The refresh must reopen the link to broadcast exactly once, clear the grid, and start a new
    // search whose replies are counted from one again.
    QSignalSpy reopened(&s.main->session().link(), &DeviceLink::reopened);
    s.click("cmdRefresh");
    QCOMPARE(reopened.size(), 1);
    QCOMPARE(s.main->session().link().remoteHost(), QString("255.255.255.255"));
    QCOMPARE(s.grid()->rowCount(), 0);
    QVERIFY(s.main->session().DiscoveryPending());
    s.inject(threeDevices()[0]);
    QCOMPARE(s.text("lblMsg"), QString("Found 1 Device"));
}

void tst_Discovery::searchWithoutReplyShowsFailure()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    // The host hears the request but never answers, so the search can end only by its timeout.
    FakeDeviceHost silent(m_lan, m_hosts[0], {threeDevices()[0]});
    silent.silent = true;
    s.click("cmdRefresh");
    QTRY_COMPARE(silent.received.size(), 1);
    QCOMPARE(s.text("lblMsg"), QString("Searching..."));
    // The search lasts 5000 ms, so 8000 ms are allowed for the message to change to "No Device
    // Found".
    QTRY_COMPARE_WITH_TIMEOUT(s.text("lblMsg"), QString("No Device Found"), 8000);
    QCOMPARE(s.statusImage(), QString("imgFail"));
    // A timed-out search shows its result in the window, not in a box, and stops Timer1.
    QVERIFY(s.fake.dialogs.shown.isEmpty());
    QVERIFY(!s.main->session().Timer1().isRunning());
}

// --- Selection ------------------------------------------------------------------------

void tst_Discovery::clickSelectsAndPaintsTheRow()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    const QList<FakeDevice> devices = threeDevices();
    for (const FakeDevice &d : devices)
        s.inject(d);

    // Returns the single painted row. It starts at -2, meaning none yet; a second fully painted
    // row, or any row painted only in part, gives -1.
    const auto paintedRow = [&s]() {
        // The one row painted white on blue, checking every cell of every row; -1 when the
        // cells do not agree. A cell never painted shows the grid's black on white.
        int painted = -2;
        for (int r = 0; r < s.grid()->rowCount(); ++r) {
            int whiteOnBlue = 0;
            for (int c = 0; c < 28; ++c) {
                const QTableWidgetItem *item = s.grid()->item(r, c);
                const QColor fg = cellColour(*s.grid(), item, QPalette::Text);
                const QColor bg = cellColour(*s.grid(), item, QPalette::Base);
                if (fg == QColor(255, 255, 255) && bg == QColor(0, 0, 255))
                    ++whiteOnBlue;
                else if (fg != QColor(0, 0, 0) || bg != QColor(255, 255, 255))
                    return -1;
            }
            // A row counts as painted only when all 28 cells are white on blue; a second such row
            // turns the result into -1.
            if (whiteOnBlue == 28)
                painted = painted == -2 ? r : -1;
            else if (whiteOnBlue != 0)
                return -1;
        }
        return painted;
    };

    s.clickRow(1);
    QCOMPARE(paintedRow(), 1);
    QVERIFY(shared().DeviceSelected);
    // The selection is kept as six MAC bytes in shared state; the upload and factory requests are
    // built from these bytes.
    QCOMPARE(shared().SelectedDeviceMac,
             (std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    QStringList macBoxes, macLabels;
    for (int i = 0; i < 6; ++i) {
        macBoxes << s.text(QStringLiteral("txtMac_%1").arg(i));
        macLabels << s.text(QStringLiteral("lblMacAddrDest_%1").arg(i));
    }
    QCOMPARE(macBoxes, (QStringList{"00", "1A", "2B", "3C", "4D", "5E"}));
    // The destination labels show the same two-character texts as the MAC boxes.
    QCOMPARE(macLabels, macBoxes);
    QStringList octets;
    for (const QString &box : OctetBoxes)
        octets << s.text(box);
    // The sample's address, mask and gateway, split one octet per box in OctetBoxes order.
    QCOMPARE(octets, (QStringList{"192", "168", "0", "2", "255", "255", "255", "0", "192", "168",
                                  "0", "254"}));

    s.clickRow(2);
    QCOMPARE(paintedRow(), 2);
    QCOMPARE(s.text("txtMac_5"), QString("03"));
    QCOMPARE(s.text("lblMacAddrDest_5"), QString("03"));
    QCOMPARE(s.text("txtMask_1"), QString("255"));
    QCOMPARE(s.text("txtMask_2"), QString("0"));
    QCOMPARE(s.text("txtGwy_0"), QString("0"));
    QCOMPARE(shared().SelectedDeviceMac[5], std::uint8_t(3));
}

void tst_Discovery::clicksOnNoDeviceDoNothing()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    QTableWidget *grid = s.grid();
    // An empty grid: a click in the cell area or on a header.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QHeaderView *header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 20, header->height() / 2));
    // Neither click selects anything, and the boxes stay empty.
    QVERIFY(!shared().DeviceSelected);
    QCOMPARE(s.text("txtMac_0"), QString());

    // With a device selected, a header click or a click below the rows keeps it.
    s.inject(threeDevices()[0]);
    s.inject(sampleDevice());
    s.clickRow(1);
    QVERIFY(shared().DeviceSelected);
    // The MAC is copied before the extra clicks so they can be shown to leave it unchanged.
    const auto mac = shared().SelectedDeviceMac;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(1) + 20, header->height() / 2));
    // Five pixels above the viewport's bottom lies below the two rows, where no item is hit.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(20, grid->viewport()->height() - 5));
    QVERIFY(shared().DeviceSelected);
    QCOMPARE(shared().SelectedDeviceMac, mac);
    QCOMPARE(s.text("txtMac_0"), QString("00"));
    // The selected row keeps its blue background.
    QCOMPARE(grid->item(1, 0)->background().color(), QColor(0, 0, 255));
}

void tst_Discovery::newSearchKeepsTheSelection()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    s.inject(sampleDevice());
    s.clickRow(0);
    // This host has no device of its own but still hears broadcasts. Its first datagram is the
    // search request and its second the factory request.
    FakeDeviceHost device(m_lan, m_hosts[1], {});
    s.click("cmdRefresh");
    // The grid is emptied but the selection survives: the boxes and labels still hold the sample's
    // values.
    QCOMPARE(s.grid()->rowCount(), 0);
    QVERIFY(shared().DeviceSelected);
    QCOMPARE(s.text("txtIP_3"), QString("2"));
    QCOMPARE(s.text("lblMacAddrDest_1"), QString("1A"));
    // The commands still go to the device clicked before the search.
    QTRY_COMPARE(device.received.size(), 1);
    s.click("cmdFactory");
    QTRY_COMPARE(device.received.size(), 2);
    // The factory request carries the six MAC bytes of the device clicked before the search.
    QCOMPARE(hexOf(device.received[1].data()), QByteArray("3C 23 6D 06 00 1A 2B 3C 4D 5E 9F 3E"));
}

// --- Re-addressing and factory reset --------------------------------------------------

void tst_Discovery::buttonsWarnInOrder_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("mac0");
    QTest::addColumn<QStringList>("octets");
    QTest::addColumn<QString>("warning");
    const QStringList good = {"192", "168", "0",   "20",  "255", "255",
                              "255", "0",   "192", "168", "0",   "1"};
    // Changes box to text; if box2 is given, also changes box2 to text2. Indices follow
    // OctetBoxes.
    const auto with = [&good](int box, const char *text, int box2 = -1, const char *text2 = "") {
        QStringList o = good;
        o[box] = QString::fromLatin1(text);
        if (box2 >= 0)
            o[box2] = QString::fromLatin1(text2);
        return o;
    };
    QTest::newRow("upload, nothing selected") << false << "cmdNetSet"
                                              << "00" << good << "WARNING! First select a device";
    // The factory warning ends in a blank and the upload warning does not; the exact texts are
    // compared.
    QTest::newRow("factory, nothing selected") << false << "cmdFactory"
                                               << "00" << good << "WARNING! First select a device ";
    // "G0" is no hex pair, and box 0 also holds 300, yet the MAC error is the one shown: the MAC
    // is checked before the octets.
    QTest::newRow("MAC box no hex pair") << true << "cmdNetSet"
                                         << "G0" << with(0, "300") << "MAC Address Error";
    QTest::newRow("IP 256") << true << "cmdNetSet"
                            << "00" << with(3, "256") << "IP Address Error";
    QTest::newRow("IP -1") << true << "cmdNetSet"
                           << "00" << with(0, "-1") << "IP Address Error";
    QTest::newRow("IP empty") << true << "cmdNetSet"
                              << "00" << with(1, "") << "IP Address Error";
    QTest::newRow("IP not wholly a number") << true << "cmdNetSet"
                                            << "00" << with(2, "1a") << "IP Address Error";
    // Box 11 (gateway octet 3) is empty and box 0 (IP octet 0) holds 999; the IP error wins.
    QTest::newRow("IP checked before gateway")
        << true << "cmdNetSet"
        << "00" << with(11, "", 0, "999") << "IP Address Error";
    QTest::newRow("mask 300") << true << "cmdNetSet"
                              << "00" << with(6, "300") << "Subnet Mask Error";
    // Box 8 (gateway octet 0) and box 4 (mask octet 0) are both empty; the mask error wins.
    QTest::newRow("mask checked before gateway")
        << true << "cmdNetSet"
        << "00" << with(8, "", 4, "") << "Subnet Mask Error";
    QTest::newRow("gateway empty after the others passed")
        << true << "cmdNetSet"
        << "00" << with(11, "") << "Gateway Error";
    // The new address is judged against the new mask and the PC's own cards.
    QTest::newRow("the new subnet's broadcast address")
        << true << "cmdNetSet"
        << "00" << with(3, "255")
        << "192.168.0.255 is no device address: it is the broadcast address of its subnet, "
           "every device there would take the request.\nNothing was sent.";
    QTest::newRow("the PC's own card")
        << true << "cmdNetSet"
        << "00" << with(3, "10")
        << "192.168.0.10 is no device address: it is an address of this PC's own network "
           "card.\nNothing was sent.";
}

void tst_Discovery::buttonsWarnInOrder()
{
    QFETCH(bool, select);
    QFETCH(QString, button);
    QFETCH(QString, mac0);
    QFETCH(QStringList, octets);
    QFETCH(QString, warning);
    DiscoverySession s(Card);
    QVERIFY(s.open());
    s.inject(sampleDevice());
    if (select)
        s.clickRow(0);
    s.setText("txtMac_0", mac0);
    for (int i = 0; i < OctetBoxes.size(); ++i)
        s.setText(OctetBoxes[i], octets[i]);
    // Points the link at the device before the spy starts, so a refused command can be seen to
    // leave the link there and cause no reopen.
    s.main->session().OpenDeviceLink();
    QSignalSpy reopened(&s.main->session().link(), &DeviceLink::reopened);

    s.click(button);
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    const ShownMessage &box = s.fake.dialogs.shown[0];
    QCOMPARE(box.text, warning);
    QCOMPARE(box.title, QString("Message Warning"));
    QCOMPARE(box.icon, platform::Icon::Warning);
    QCOMPARE(box.buttons, platform::Buttons::Ok);
    // Neither command is outstanding, whichever button was pressed.
    QVERIFY(!s.main->session().tracker().isOutstanding(protocol::Command::UploadSelectedDevice));
    QVERIFY(!s.main->session().tracker().isOutstanding(protocol::Command::FactorySetting));
    // A refused command sends nothing and leaves the link as it was.
    QCOMPARE(reopened.size(), 0);
    QCOMPARE(s.main->session().link().remoteHost(), QString("192.168.0.1"));
}

void tst_Discovery::octetsAreRoundedHalfToEven_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sent");
    // Halves round to the even neighbour: 1.5 and 2.5 both give 2, 3.5 gives 4, and .5 gives 0.
    QTest::newRow("1.5") << "1.5" << 2;
    QTest::newRow("2.5") << "2.5" << 2;
    QTest::newRow("3.5") << "3.5" << 4;
    QTest::newRow(".5") << ".5" << 0;
    QTest::newRow("255") << "255" << 255;
    // A leading blank is ignored, and "007" is plain 7.
    QTest::newRow("blank before") << " 7" << 7;
    QTest::newRow("leading zeros") << "007" << 7;
}

void tst_Discovery::octetsAreRoundedHalfToEven()
{
    QFETCH(QString, typed);
    QFETCH(int, sent);
    DiscoverySession s(Card);
    QVERIFY(s.open());
    s.inject(sampleDevice());
    // Created after the inject so that what it hears starts with the upload; as a broadcast
    // listener it needs no device of its own.
    FakeDeviceHost device(m_lan, m_hosts[0], {}); // hears what follows the search
    s.clickRow(0);
    // In 192.168.1.0/16 every last octet makes a host address: none is refused for the
    // address rule's sake.
    s.setText("txtIP_2", "1");
    s.setText("txtMask_2", "0");
    s.setText("txtIP_3", typed);
    s.setText("txtGwy_1", typed);
    // The same text goes into IP octet 3 and gateway octet 1, so one frame shows both roundings.
    s.click("cmdNetSet");
    QVERIFY(s.fake.dialogs.shown.isEmpty());
    QTRY_COMPARE(device.received.size(), 1);
    const QByteArray frame = device.received[0].data();
    // 88 bytes: four before the payload, 82 of payload (the MAC twice, three addresses, 58 zero
    // bytes) and two after it, matching the upload frame spelled out in
    // uploadAndFactoryReachOnlyTheSelectedDevice.
    QCOMPARE(frame.size(), 88);
    // Payload offset 15 is 12 + 3, IP octet 3; offset 21 is 12 + 4 × 2 + 1, gateway octet 1. Each
    // adds 4 for the leading bytes.
    QCOMPARE(int(std::uint8_t(frame[4 + 15])), sent);
    QCOMPARE(int(std::uint8_t(frame[4 + 21])), sent);
}

void tst_Discovery::hostileOctetTexts_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sent"); // -1: refused with the box's message, nothing sent

    // A box takes three typed characters (pastes: detailBoxEntry); what it holds must be a
    // number from 0 to 255 as a whole, with blanks around it at most.
    QTest::newRow("empty") << "txtIP_1"
                           << "" << -1;
    QTest::newRow("blanks") << "txtIP_1"
                            << "   " << -1;
    // Blanks around the number are allowed, and so is one sign; "+-1" has two signs and is
    // refused.
    QTest::newRow("blanks around") << "txtIP_1"
                                   << " 7 " << 7;
    QTest::newRow("plus sign") << "txtIP_1"
                               << "+7" << 7;
    QTest::newRow("minus zero") << "txtIP_1"
                                << "-0" << 0;
    QTest::newRow("two signs") << "txtIP_1"
                               << "+-1" << -1;
    // A '.' typed in boxes 0 to 2 moves on, so fractions are typed into the last box.
    QTest::newRow("a half below 0") << "txtIP_3"
                                    << "-.5" << -1;
    // 9.5 goes to the even 10, and 2.6 goes to 3 even though the locale from initTestCase uses a
    // comma.
    QTest::newRow("9.5 to even") << "txtMask_3"
                                 << "9.5" << 10;
    QTest::newRow("2.6 rounds up, whatever the locale") << "txtMask_3"
                                                        << "2.6" << 3;
    // Exponent notation is accepted when the value stays within 0 to 255: 1e2 is 100, while 3e2 is
    // 300 and is refused.
    QTest::newRow("exponent") << "txtMask_2"
                              << "1e2" << 100;
    QTest::newRow("exponent past 255") << "txtMask_2"
                                       << "3e2" << -1;
    QTest::newRow("exponent without digits") << "txtMask_2"
                                             << "1e" << -1;
    // "nan", "inf" and a 0x prefix are not numbers for the boxes.
    QTest::newRow("not a number") << "txtMask_2"
                                  << "nan" << -1;
    QTest::newRow("infinity") << "txtMask_2"
                              << "inf" << -1;
    QTest::newRow("hexadecimal") << "txtMask_2"
                                 << "0x1" << -1;
    // Forty nines are cut to "999", which is above 255 and refused.
    QTest::newRow("40 nines") << "txtGwy_3" << QString(40, '9') << -1;
    // Only "123" survives the three-character cut, and that valid value is sent.
    QTest::newRow("40 digits typed keep three")
        << "txtGwy_3" << QStringLiteral("1234567890").repeated(4) << 123;
    // Only ASCII digits count: accented letters, Arabic-Indic digits and full-width digits are all
    // refused, alone or after a digit.
    QTest::newRow("non-ASCII") << "txtGwy_0" << QString::fromUtf8("é") << -1;
    QTest::newRow("Arabic-Indic digits") << "txtGwy_0" << QString::fromUtf8("١٢") << -1;
    QTest::newRow("full-width digits") << "txtGwy_0" << QString::fromUtf8("１２") << -1;
    QTest::newRow("digit then non-ASCII") << "txtGwy_0" << QString::fromUtf8("7é") << -1;
    // Tab and line break count as blanks, while another control character or a trailing NUL makes
    // the text invalid.
    QTest::newRow("tab before") << "txtIP_3"
                                << "\t7" << 7;
    QTest::newRow("line break before") << "txtIP_3"
                                       << "\n7" << 7;
    QTest::newRow("control character") << "txtIP_3"
                                       << "\x01"
                                          "7"
                                       << -1;
    QTest::newRow("NUL after") << "txtIP_3" << QString("7") + QChar(0) << -1;
}

void tst_Discovery::hostileOctetTexts()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(int, sent);
    DiscoverySession s(Card);
    QVERIFY(s.open());
    const FakeDevice target = sampleDevice();
    s.inject(target);
    FakeDeviceHost device(m_lan, m_hosts[0], {}); // hears what follows the search
    s.clickRow(0);

    QLineEdit *edit = child<QLineEdit>(s.window(), box);
    // replaceText keeps the first three characters, as the next comparison checks.
    replaceText(edit, text);
    QCOMPARE(edit->text(), text.left(3));
    s.click("cmdNetSet");

    if (sent < 0) {
        // The expected message follows the box's prefix: IP, mask or gateway.
        const QString message = box.startsWith("txtIP")     ? "IP Address Error"
                                : box.startsWith("txtMask") ? "Subnet Mask Error"
                                                            : "Gateway Error";
        QCOMPARE(s.fake.dialogs.shown.size(), 1);
        QCOMPARE(s.fake.dialogs.shown[0].text, message);
        QCOMPARE(s.fake.dialogs.shown[0].title, QString("Message Warning"));
        // A refused upload leaves no reply pending.
        QVERIFY(!s.main->session().ReplyPending());
        // Nothing went out: the first datagram the device sees is the next request.
        s.click("cmdFactory");
        QTRY_COMPARE(device.received.size(), 1);
        QCOMPARE(hexOf(device.received[0].data()),
                 QByteArray("3C 23 6D 06 00 1A 2B 3C 4D 5E 9F 3E"));
        return;
    }
    QVERIFY(s.fake.dialogs.shown.isEmpty());
    // The device's MAC twice, then its address, mask and gateway with the one box changed.
    QByteArray payload = target.discoveryPayload().left(6) + target.discoveryPayload();
    const int field = box.startsWith("txtIP") ? 0 : box.startsWith("txtMask") ? 1 : 2;
    // For example txtMask_3 gives field 1 and octet 3, so byte 12 + 4 + 3 = 19 takes the sent
    // value.
    payload[12 + 4 * field + box.right(1).toInt()] = char(sent);
    // 58 zero bytes complete the payload, which is framed with code 108, the code
    // boxesBelongToTheWindowOfTheirAction answers cmdNetSet with.
    payload.append(QByteArray(58, '\0'));
    QTRY_COMPARE(device.received.size(), 1);
    QCOMPARE(hexOf(device.received[0].data()), hexOf(requestFrame(108, payload)));
    // The upload is broadcast; only the MAC inside it picks the device.
    QCOMPARE(device.received[0].destinationAddress(), QHostAddress("255.255.255.255"));
}

void tst_Discovery::detailBoxEntry_data()
{
    QTest::addColumn<QString>("how"); // "typed" at the focus, or "pasted" through the menu
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("row"); // the four boxes of that field afterwards
    QTest::addColumn<QString>("message"); // empty: the upload goes out with the row

    // The selected device fills IP 192.168.0.2, mask 255.255.255.0, gateway 192.168.0.254.
    const QStringList ip = {"192", "168", "0", "2"};
    const QStringList gateway = {"192", "168", "0", "254"};
    // A paste that does not fit a box is refused whole: cut, it would leave a valid octet.
    QTest::newRow("a million refused whole") << "pasted"
                                             << "txtGwy_3"
                                             << "1000000" << gateway << "";
    // The middle dot is no '.', so this is one overlong text and not a dotted address.
    QTest::newRow("a million and a dot refused whole")
        << "pasted"
        << "txtGwy_3" << QString::fromUtf8("1000000\u00B7") << gateway << "";
    QTest::newRow("100000 digits refused whole") << "pasted"
                                                 << "txtIP_3" << QString(100000, '5') << ip << "";
    // With blanks trimmed the text would be a valid 2, but it does not fit the box, so it is
    // refused whole.
    QTest::newRow("2 and 100000 blanks refused whole") << "pasted"
                                                       << "txtIP_3"
                                                       << "2" + QString(100000, ' ') << ip << "";
    QTest::newRow("three characters fit") << "pasted"
                                          << "txtIP_3"
                                          << "77" << QStringList{"192", "168", "0", "77"} << "";
    // A dotted address in the first box fills the four; each box keeps its check.
    QTest::newRow("dotted address into the first box")
        << "pasted"
        << "txtIP_0"
        << "10.20.30.40" << QStringList{"10", "20", "30", "40"} << "";
    QTest::newRow("dotted mask") << "pasted"
                                 << "txtMask_0"
                                 << "255.255.0.0" << QStringList{"255", "255", "0", "0"} << "";
    // Each box keeps its own check, so the fourth box holds 300 and the upload is refused with the
    // gateway's error.
    QTest::newRow("dotted, an octet of 300")
        << "pasted"
        << "txtGwy_0"
        << "10.0.0.300" << QStringList{"10", "0", "0", "300"} << "Gateway Error";
    // Only the first box of a field splits a dotted address; in the second box it is just too
    // long.
    QTest::newRow("dotted into the second box refused whole") << "pasted"
                                                              << "txtIP_1"
                                                              << "10.20.30.40" << ip << "";
    // Typing "." moves the focus to the next box, so typing the dotted text fills all four boxes.
    QTest::newRow("typed, '.' moves on")
        << "typed"
        << "txtIP_0"
        << "10.20.30.40" << QStringList{"10", "20", "30", "40"} << "";
}

void tst_Discovery::detailBoxEntry()
{
    QFETCH(QString, how);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QStringList, row);
    QFETCH(QString, message);
    DiscoverySession s(Card);
    QVERIFY(s.open());
    // Pasting through the context menu and typing at the focus both need the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(s.window()));
    const FakeDevice target = sampleDevice();
    s.inject(target);
    FakeDeviceHost device(m_lan, m_hosts[0], {}); // hears what follows the search
    s.clickRow(0);

    QLineEdit *edit = child<QLineEdit>(s.window(), box);
    edit->setFocus(Qt::TabFocusReason); // selects the box's text, as Tab does
    QTRY_VERIFY(edit->hasFocus());
    if (how == QLatin1String("pasted"))
        QVERIFY(pasteThroughMenu(edit, text));
    else
        typeAtFocus(text);
    // chopped(2) drops the "_n" suffix, leaving the field's prefix, such as "txtIP".
    const QString field = box.chopped(2);
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << s.text(QStringLiteral("%1_%2").arg(field).arg(i));
    QCOMPARE(texts, row);

    s.click("cmdNetSet");
    if (!message.isEmpty()) {
        QCOMPARE(s.fake.dialogs.shown.size(), 1);
        QCOMPARE(s.fake.dialogs.shown[0].text, message);
        return;
    }
    QVERIFY(s.fake.dialogs.shown.isEmpty());
    QByteArray payload = target.discoveryPayload().left(6) + target.discoveryPayload();
    // The field's first payload byte: 12 for IP, 16 for mask, 20 for gateway.
    const int offset = 12 + 4 * (field == "txtIP" ? 0 : field == "txtMask" ? 1 : 2);
    for (int i = 0; i < 4; ++i)
        payload[offset + i] = char(row[i].toInt());
    payload.append(QByteArray(58, '\0'));
    QTRY_COMPARE(device.received.size(), 1);
    QCOMPARE(hexOf(device.received[0].data()), hexOf(requestFrame(108, payload)));
}

void tst_Discovery::boxesBelongToTheWindowOfTheirAction_data()
{
    QTest::addColumn<QString>("card");   // NetworkCardIP: one the PC lacks makes sends fail
    QTest::addColumn<QString>("action"); // what the operator or a device does
    QTest::addColumn<QString>("text");   // part of the box's title or text
    QTest::addColumn<QString>("owner");  // the window the box belongs to

    // No card carries this address, so the link cannot bind and every send fails, as in
    // failedSendsShowTheErrorBox.
    const QString absent = QStringLiteral("10.9.9.9");
    QTest::newRow("search not sent") << absent << "cmdRefresh"
                                     << "Errore "
                                     << "frm03Discovery";
    QTest::newRow("upload confirmed") << Card << "cmdNetSet"
                                      << "Upload device OK"
                                      << "frm03Discovery";
    QTest::newRow("factory setting confirmed") << Card << "cmdFactory"
                                               << "Factory setting device OK"
                                               << "frm03Discovery";
    QTest::newRow("a warning of the discovery window") << Card << "cmdFactory, no device"
                                                       << "WARNING! First select a device "
                                                       << "frm03Discovery";
    // The poll is the main window's own send, so its error box belongs to the main window.
    QTest::newRow("the main window's poll not sent") << absent << "poll"
                                                     << "Errore  "
                                                     << "frm01UDPClient";
}

void tst_Discovery::boxesBelongToTheWindowOfTheirAction()
{
    QFETCH(QString, card);
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(QString, owner);
    DiscoverySession s(card);
    QVERIFY(s.open());
    s.fake.dialogs.shown.clear(); // the bind warning of the main window's load
    if (action == "poll") {
        s.main->SendCommand(protocol::Command::Poll);
    } else if (action.endsWith(", no device")) {
        // chopped(11) removes ", no device", leaving "cmdFactory", which is pressed with nothing
        // selected.
        s.click(action.chopped(11));
    } else if (action == "cmdRefresh") {
        s.click(action);
    } else {
        // The device confirms the command sent to it.
        s.inject(sampleDevice());
        s.clickRow(0);
        s.click(action);
        // No confirmation has arrived yet, so no box is shown.
        QVERIFY(s.fake.dialogs.shown.isEmpty());
        // The device's confirmation uses code 108 for the upload and 109 for the factory setting,
        // and is handed straight to the session from the device's address.
        const std::uint8_t code = action == "cmdNetSet" ? 108 : 109;
        s.main->session().handleDatagram(replyFrame(code, "\xFF\xFF"), QHostAddress("192.168.0.2"));
    }
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    // Title and text are joined, so the expected fragment may come from either.
    const QString shown = s.fake.dialogs.shown[0].title + '\n' + s.fake.dialogs.shown[0].text;
    QVERIFY2(shown.contains(text), qPrintable(shown));
    QCOMPARE(s.fake.dialogs.shown[0].owner, owner);
}

void tst_Discovery::keyboard()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    // The focus checks below need the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(s.window()));

    // Tab leaves the device list, whatever it lists.
    s.inject(sampleDevice());
    s.grid()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(s.grid()->hasFocus());
    // Tab from the grid must land on a widget inside this window, even while the grid lists a
    // device.
    QTest::keyClick(s.grid(), Qt::Key_Tab);
    QTRY_VERIFY(!s.grid()->hasFocus());
    QVERIFY(s.window()->isAncestorOf(QApplication::focusWidget()));

    // The button that has the focus looks different from the same button without it.
    auto *refresh = child<QPushButton>(s.window(), QStringLiteral("cmdRefresh"));
    // The focus is first moved to Exit, so the plain image is grabbed without focus.
    child<QPushButton>(s.window(), QStringLiteral("cmdExit"))->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!refresh->hasFocus());
    const QImage plain = refresh->grab().toImage();
    refresh->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(refresh->hasFocus());
    // The grabs with and without focus must differ in at least one pixel.
    QVERIFY(refresh->grab().toImage() != plain);

    // Escape leaves the window as Exit does: the link points at the expected device again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!s.window());
    QCOMPARE(s.main->session().link().remoteHost(), QString("192.168.0.1"));
}

void tst_Discovery::gridKeysPickAsAClick_data()
{
    QTest::addColumn<int>("current"); // the row the grid's cursor stands on first
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("picked"); // -1: none

    using K = QList<int>;
    // Down from row 0 picks row 1; Down, Down, Up from row 0 also ends on row 1.
    QTest::newRow("down") << 0 << K{Qt::Key_Down} << 1;
    QTest::newRow("down, down, up") << 0 << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1;
    // PageDown from row 0 ends on the last of the three rows, and PageUp from row 2 ends on the
    // first.
    QTest::newRow("page down") << 0 << K{Qt::Key_PageDown} << 2;
    QTest::newRow("page up") << 2 << K{Qt::Key_PageUp} << 0;
    // Space, Return and keypad Enter pick the row the cursor stands on.
    QTest::newRow("space") << 2 << K{Qt::Key_Space} << 2;
    QTest::newRow("enter") << 1 << K{Qt::Key_Return} << 1;
    QTest::newRow("keypad enter") << 0 << K{Qt::Key_Enter} << 0;
    // Left and Right stay in the row; the cursor alone picks nothing.
    QTest::newRow("right") << 1 << K{Qt::Key_Right, Qt::Key_Left} << -1;
    QTest::newRow("up from the first") << 0 << K{Qt::Key_Up} << -1;
}

void tst_Discovery::gridKeysPickAsAClick()
{
    QFETCH(int, current);
    QFETCH(QList<int>, keys);
    QFETCH(int, picked);

    // What a click on `picked` shows, from a run of its own.
    QStringList clicked;
    // Gathers the MAC boxes and destination labels, the octet boxes, and the column-0 background
    // of every row, so the paint is compared too.
    const auto shown = [](const DiscoverySession &s) {
        QStringList boxes;
        for (int i = 0; i < 6; ++i)
            boxes << s.text(QStringLiteral("txtMac_%1").arg(i))
                  << s.text(QStringLiteral("lblMacAddrDest_%1").arg(i));
        for (const QString &box : OctetBoxes)
            boxes << s.text(box);
        for (int r = 0; r < s.grid()->rowCount(); ++r)
            boxes << cellColour(*s.grid(), s.grid()->item(r, 0), QPalette::Base).name();
        return boxes;
    };
    std::array<std::uint8_t, 6> clickedMac{};
    // The reference is built in its own session, which ends with this block before the keyboard
    // session opens.
    if (picked >= 0) {
        DiscoverySession s(Card);
        QVERIFY(s.open());
        for (const FakeDevice &d : threeDevices())
            s.inject(d);
        s.clickRow(picked);
        clicked = shown(s);
        clickedMac = shared().SelectedDeviceMac;
    }

    DiscoverySession s(Card);
    QVERIFY(s.open());
    QVERIFY(QTest::qWaitForWindowActive(s.window()));
    for (const FakeDevice &d : threeDevices())
        s.inject(d);
    s.grid()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(s.grid()->hasFocus());
    // Setting the current cell moves the cursor without picking a row.
    s.grid()->setCurrentCell(current, 0);
    QVERIFY(!shared().DeviceSelected); // reaching the list picks nothing
    for (int key : keys)
        QTest::keyClick(s.grid(), Qt::Key(key));
    // A device is selected only when some key picked one, and then the window must look exactly as
    // after a click on that row.
    QCOMPARE(shared().DeviceSelected, picked >= 0);
    if (picked >= 0) {
        QCOMPARE(shown(s), clicked);
        QCOMPARE(shared().SelectedDeviceMac, clickedMac);
    } else {
        QCOMPARE(s.text("txtMac_0"), QString());
    }
}

void tst_Discovery::headerClickSortsUntilTheNextSearch()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    // Answer in the order .10, .9, .100. Sorted as text, the addresses would give .10, .100, .9,
    // so a numeric sort can be told apart.
    const QList<FakeDevice> devices = {
        FakeDevice::make("02-4B-56-00-00-0B", "192.168.0.10", "255.255.255.0", "0.0.0.0"),
        FakeDevice::make("02-4B-56-00-00-0A", "192.168.0.9", "255.255.255.0", "0.0.0.0"),
        FakeDevice::make("02-4B-56-00-00-0C", "192.168.0.100", "255.255.255.0", "0.0.0.0")};
    for (const FakeDevice &d : devices)
        s.inject(d);
    const auto column = [&s](int c) {
        QStringList texts;
        for (int r = 0; r < s.grid()->rowCount(); ++r)
            texts << s.grid()->item(r, c)->text();
        return texts;
    };
    s.clickRow(0); // the device at .10, painted, goes with its row
    QHeaderView *header = s.grid()->horizontalHeader();
    const auto clickHeader = [header](int c) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(c) + 20, header->height() / 2));
    };

    clickHeader(1); // addresses as numbers, not as text
    QCOMPARE(column(1), (QStringList{"192.168.0.9", "192.168.0.10", "192.168.0.100"}));
    // The selected device at .10 is now row 1 and keeps its blue paint.
    QCOMPARE(s.grid()->item(1, 0)->background().color(), QColor(0, 0, 255));
    // A second click on the same header reverses the order.
    clickHeader(1);
    QCOMPARE(column(1), (QStringList{"192.168.0.100", "192.168.0.10", "192.168.0.9"}));
    // Sorting by MAC orders 0A, 0B, 0C.
    clickHeader(0);
    QCOMPARE(column(0),
             (QStringList{"02-4B-56-00-00-0A", "02-4B-56-00-00-0B", "02-4B-56-00-00-0C"}));
    // A device answering again keeps its one row; a new one takes its sorted place.
    s.main->session().handleDatagram(replyFrame(107, devices[2].discoveryPayload()),
                                     devices[2].source);
    // Code 107 carries a device's reply; a repeat from the device at .100 adds no row.
    QCOMPARE(s.grid()->rowCount(), 3);
    const FakeDevice early =
        FakeDevice::make("02-4B-56-00-00-01", "192.168.0.1", "255.255.255.0", "0.0.0.0");
    // MAC 01 sorts before every other MAC, so the new device takes row 0 once the sort is applied.
    s.main->session().handleDatagram(replyFrame(107, early.discoveryPayload()), early.source);
    QTRY_COMPARE(column(0).first(), QString("02-4B-56-00-00-01"));
    // An answer that puts a sorted row's MAC in conflict marks that row and its own.
    const FakeDevice stranger =
        FakeDevice::make("02-4B-56-00-00-0B", "192.168.0.50", "255.255.255.0", "0.0.0.0");
    s.main->session().handleDatagram(replyFrame(107, stranger.discoveryPayload()), stranger.source);
    QTRY_COMPARE(s.grid()->rowCount(), 5);
    QTRY_COMPARE(column(0)[3], QString("02-4B-56-00-00-0B"));
    // Exactly the two 0B rows carry the mark.
    for (int r = 0; r < 5; ++r) {
        const QTableWidgetItem *mark = s.grid()->item(r, 4);
        QCOMPARE(mark ? mark->text() : QString(),
                 column(0)[r] == "02-4B-56-00-00-0B" ? QString("MAC conflict") : QString());
    }

    // A new search lists in the order the devices answer again.
    s.click("cmdRefresh");
    for (const FakeDevice &d : devices)
        s.inject(d);
    QCOMPARE(column(1), (QStringList{"192.168.0.10", "192.168.0.9", "192.168.0.100"}));
}

void tst_Discovery::uploadAndFactoryReachOnlyTheSelectedDevice()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    // All three hosts answer the search and all of them hear each broadcast that follows.
    std::vector<std::unique_ptr<FakeDeviceHost>> hosts;
    for (int i = 0; i < 3; ++i)
        hosts.push_back(
            std::make_unique<FakeDeviceHost>(m_lan, m_hosts[i], QList{threeDevices()[i]}));
    s.click("cmdRefresh");
    QTRY_COMPARE(s.grid()->rowCount(), 3);
    const FakeDevice target = sampleDevice();
    // rowOf finds the sample's row by its MAC, because arrival order varies.
    s.clickRow(s.rowOf(target.row()[0]));
    QCOMPARE(s.text("txtIP_3"), QString("2"));
    const QStringList typed = {"192", "168", "0",   "20",  "255", "255",
                               "255", "0",   "192", "168", "0",   "1"};
    for (int i = 0; i < OctetBoxes.size(); ++i)
        s.setText(OctetBoxes[i], typed[i]);

    s.click("cmdNetSet");
    QVERIFY(s.main->session().ReplyPending());
    // An upload waits 2000 ms for its confirmation, where a search waits 5000 ms.
    QCOMPARE(s.main->session().Timer1().interval(), 2000);
    // The frame carries the MAC twice, the typed address, mask and gateway in hex, and 58 zero
    // bytes. It is broadcast, so every host receives it and only the MAC names the target.
    const QByteArray upload =
        "3C 23 6C 52 00 1A 2B 3C 4D 5E 00 1A 2B 3C 4D 5E C0 A8 00 14 FF FF FF 00 C0 A8 00 01 " +
        QByteArray("00 ").repeated(58) + "F8 3E";
    // Each host's second datagram is the upload, after the search request.
    for (const auto &host : hosts) {
        QTRY_COMPARE(host->received.size(), 2);
        QCOMPARE(hexOf(host->received[1].data()), upload);
        QCOMPARE(host->received[1].destinationAddress(), QHostAddress("255.255.255.255"));
        QCOMPARE(host->received[1].destinationPort(), 4096);
    }
    // The confirmation box comes from the target's answer.
    QTRY_COMPARE(s.fake.dialogs.shown.size(), 1);
    QCOMPARE(s.fake.dialogs.shown[0].text, QString("Upload device OK"));
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Command result"));
    QCOMPARE(s.fake.dialogs.shown[0].icon, platform::Icon::Information);

    // Two seconds after the box a new search lists the device at its new address.
    QCOMPARE(hosts[0]->received.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(hosts[0]->received.size(), 3, 4000);
    QCOMPARE(hexOf(hosts[0]->received[2].data()), QByteArray("3C 23 6B 02 AA AA C1 3E"));
    QTRY_COMPARE(s.grid()->rowCount(), 3);
    QList<QStringList> listed = s.rows();
    std::sort(listed.begin(), listed.end());
    // The sample is listed at its new address, mask and gateway; the other two devices are
    // unchanged.
    QList<QStringList> expected = {
        threeDevices()[0].row(),
        threeDevices()[2].row(),
        {"00-1A-2B-3C-4D-5E", "192.168.0.20", "255.255.255.0", "192.168.0.1"}};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(listed, expected);

    // The factory reset brings it back to its factory address.
    s.clickRow(s.rowOf(target.row()[0]));
    QCOMPARE(s.text("txtIP_3"), QString("20"));
    s.click("cmdFactory");
    // Every host's fourth datagram is the factory request for the sample's MAC.
    for (const auto &host : hosts) {
        QTRY_COMPARE(host->received.size(), 4);
        QCOMPARE(hexOf(host->received[3].data()),
                 QByteArray("3C 23 6D 06 00 1A 2B 3C 4D 5E 9F 3E"));
        QCOMPARE(host->received[3].destinationAddress(), QHostAddress("255.255.255.255"));
    }
    QTRY_COMPARE(s.fake.dialogs.shown.size(), 2);
    QCOMPARE(s.fake.dialogs.shown[1].text, QString("Factory setting device OK"));
    QCOMPARE(s.fake.dialogs.shown[1].title, QString("Command result"));
    // The fifth datagram is the search that follows the factory confirmation.
    QTRY_COMPARE_WITH_TIMEOUT(hosts[0]->received.size(), 5, 4000);
    QTRY_COMPARE(s.grid()->rowCount(), 3);
    listed = s.rows();
    std::sort(listed.begin(), listed.end());
    // All three devices are back in the rows they first had.
    expected = {threeDevices()[0].row(), threeDevices()[1].row(), threeDevices()[2].row()};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(listed, expected);
}

void tst_Discovery::failedSendsShowTheErrorBox()
{
    // An address no card carries: the link cannot bind, so every send fails.
    DiscoverySession s(QStringLiteral("10.9.9.9"));
    QCOMPARE(s.fake.dialogs.shown.size(), 1); // the main window's bind warning
    QVERIFY(s.open());
    // An unbound link has no local address, which must not match just any adapter.
    QCOMPARE(s.text("lblIpAddr"), QString());
    s.fake.dialogs.shown.clear();

    // A search on an unbound link gives the first error box.
    s.click("cmdRefresh");
    // No search can listen on an unbound link, so no device is listed: the selection is
    // made by hand, as a device clicked before the card went away.
    shared().DeviceSelected = true;
    const QStringList macs = {"00", "1A", "2B", "3C", "4D", "5E"};
    for (int i = 0; i < 6; ++i)
        s.setText(QStringLiteral("txtMac_%1").arg(i), macs[i]);
    // Every octet is 1, which passes the checks, so the upload is tried and fails instead of being
    // refused.
    for (const QString &box : OctetBoxes)
        s.setText(box, QStringLiteral("1"));
    s.click("cmdNetSet");
    s.click("cmdFactory");
    // Three error boxes appear: the search, the upload and the factory request.
    QCOMPARE(s.fake.dialogs.shown.size(), 3);
    for (const ShownMessage &box : std::as_const(s.fake.dialogs.shown)) {
        // Each title is "Errore " followed at index 7 by a digit.
        QVERIFY2(box.title.startsWith(QLatin1String("Errore ")) && box.title.size() > 7 &&
                     box.title[7].isDigit(),
                 qPrintable(box.title));
        QCOMPARE(box.icon, platform::Icon::Warning);
        QVERIFY(!box.text.isEmpty());
    }
    // Failed sends leave no reply awaited and the timer idle.
    QVERIFY(!s.main->session().ReplyPending());
    QVERIFY(!s.main->session().Timer1().isRunning());
}

void tst_Discovery::reopenedWindowStartsEmpty()
{
    DiscoverySession s(Card);
    QVERIFY(s.open());
    s.inject(sampleDevice());
    s.clickRow(0);
    // An edit that must not survive the reopen.
    s.setText("txtIP_3", QStringLiteral("77"));
    s.click("cmdExit");
    QTRY_VERIFY(!s.window());

    // The reopened window is a new one: no rows, empty boxes and labels, and nothing selected.
    QVERIFY(s.open());
    QCOMPARE(s.grid()->rowCount(), 0);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(s.text(QStringLiteral("txtMac_%1").arg(i)), QString());
        QCOMPARE(s.text(QStringLiteral("lblMacAddrDest_%1").arg(i)), QString());
    }
    for (const QString &box : OctetBoxes)
        QCOMPARE(s.text(box), QString());
    QVERIFY(!shared().DeviceSelected);
    // The bytes stay until the next click replaces them, but the buttons refuse.
    QCOMPARE(shared().SelectedDeviceMac[5], std::uint8_t(0x5E));
    s.click("cmdNetSet");
    s.click("cmdFactory");
    // Both buttons warn because DeviceSelected was cleared on exit; the two warning texts differ
    // by the trailing blank.
    QCOMPARE(s.fake.dialogs.shown.size(), 2);
    QCOMPARE(s.fake.dialogs.shown[0].text, QString("WARNING! First select a device"));
    QCOMPARE(s.fake.dialogs.shown[1].text, QString("WARNING! First select a device "));
    // Opening again while it is open brings the same window with its rows.
    s.inject(sampleDevice());
    frm03Discovery *same = s.window();
    // Opening while the window is open returns the same window, so the injected row is still
    // listed.
    QCOMPARE(s.open(), same);
    QCOMPARE(s.grid()->rowCount(), 1);
}

// Builds the application object and runs the slots above, starting with initTestCase.
QTEST_MAIN(tst_Discovery)
#include "tst_discovery.moc"
