// The network card selection window over a scripted list of three adapters.

#include "commalocale.h"
#include "fakeplatform.h"
#include "frm08selectnetwork.h"
#include "layoutcheck.h"
#include "sharedstate.h"
#include "textentry.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// Each test opens the selection window over a FakePlatform whose adapters come from adapter(n). It
// acts on controls found by object name and reads outcomes from the fake's recorded message boxes,
// the window's signals and shared().
class tst_SelectNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gridListsTheAdapters();
    void noAdapterLeavesOneBlankRow();
    void cardNumber_data();
    void cardNumber();
    void manualAddress_data();
    void manualAddress();
    void manualAddressEnteredDotted_data();
    void manualAddressEnteredDotted();
    void chkIPHidesCardNumber();
    void refreshRebuildsGridAndKeepsNumber();
    void gridClickWritesRowNumber();
    void tabLeavesTheCardList();
    void listingFailureAtLoadIsReported();
    void listingFailureOnRefreshEndsProgram();
    void everyControlIsFullyVisible();
    void lastConfirmedCardIsOffered_data();
    void lastConfirmedCardIsOffered();

private:
    // The user's settings for this run only: never the home of whoever runs the test.
    QTemporaryDir m_config;
    // One window per test, over the fake platform installed first.
    std::unique_ptr<FakePlatform> m_fake;
    // Created by open and destroyed in cleanup before m_fake, since the window was built over that
    // fake. lastConfirmedCardIsOffered also resets it to open a second window within one test.
    std::unique_ptr<frm08SelectNetwork> m_window;
    // Appends adapters 1 to `adapters` to the fake's listing before building the window, which
    // lists them as it is made. Because it appends, a second call in one test without clearing the
    // records would list each card twice.
    void open(int adapters = 3);
    // Presses OK: an empty `address` expects the box `refusal` and the window still open,
    // otherwise that address stored and the window closed.
    void pressOk(const QString &address, const QString &refusal);
    // Looks a control up by object name. A missing one stops the whole run with qFatal, so no test
    // ever goes on with a null pointer.
    template <typename T> T *get(const char *name) const
    {
        T *w = m_window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QTableWidget *grid() const { return get<QTableWidget>("grdNetworkCard"); }
};

namespace {
// Compared character for character with the box text, including the \r between the two lines.
const QString CardError =
    QStringLiteral("Errore N° scheda selezionata!\rInserisici un valore corretto");

// Builds adapter n so that its fields show n. For n = 2: name "eth2", description "Scheda di rete
// 2", hardware address ending in 0x02, index 12 and IP 10.0.2.5. The index, 10 + n, differs from
// the grid's row number, which lets gridListsTheAdapters tell the two apart.
platform::AdapterRecord adapter(int n)
{
    platform::AdapterRecord r;
    r.name = "eth" + std::to_string(n);
    r.description = "Scheda di rete " + std::to_string(n);
    r.hardwareAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<std::uint8_t>(n)};
    r.index = static_cast<std::uint32_t>(10 + n);
    r.type = 6;
    r.ipAddress = "10.0." + std::to_string(n) + ".5";
    r.gateway = "0.0.0.0";
    return r;
}

// A cell without an item reads as empty text, so the blank row left by an empty listing compares
// equal to QString().
QString cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}
} // namespace

// Runs once, before all tests. The comma decimal locale lets the card number rows show that "2.6"
// is read the same under any locale. setPath sends user-scope settings to the temporary directory
// for the whole run.
void tst_SelectNetwork::initTestCase()
{
    QVERIFY2(useCommaDecimalLocale(), "no German locale could be made for the number tables");
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
}

void tst_SelectNetwork::init()
{
    // Every test starts as on a PC where the program never ran.
    QSettings("korvex-config", "korvex-config").clear();
    // A new fake for every test, in place before open builds any window.
    m_fake = std::make_unique<FakePlatform>();
}

void tst_SelectNetwork::cleanup()
{
    // The window goes first, the reverse of the order they were made in.
    m_window.reset();
    m_fake.reset();
}

void tst_SelectNetwork::open(int adapters)
{
    for (int n = 1; n <= adapters; ++n)
        m_fake->networkInfo.records.push_back(adapter(n));
    m_window = std::make_unique<frm08SelectNetwork>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The spy is made before the click, because the window accepts during click(). On refusal the fake
// must hold exactly one warning box and NetworkCardIP must read empty. On acceptance there must be
// no box, one accepted signal and a hidden window.
void tst_SelectNetwork::pressOk(const QString &address, const QString &refusal)
{
    QSignalSpy accepted(m_window.get(), &frm08SelectNetwork::accepted);
    get<QPushButton>("cmdOk")->click();
    if (address.isEmpty()) {
        QCOMPARE(m_fake->dialogs.shown.size(), 1);
        const ShownMessage &m = m_fake->dialogs.shown.first();
        QCOMPARE(m.text, refusal);
        QCOMPARE(m.title, QString("Message Error"));
        QCOMPARE(m.icon, platform::Icon::Warning);
        QCOMPARE(m.buttons, platform::Buttons::Ok);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(m_window->isVisible());
        QCOMPARE(shared().NetworkCardIP, QString());
    } else {
        QVERIFY(m_fake->dialogs.shown.isEmpty());
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!m_window->isVisible());
        QCOMPARE(shared().NetworkCardIP, address);
    }
}

// With three adapters, the first column shows row numbers 1 to 3, not the indexes 11 to 13. The
// card number defaults to "1", manual mode starts off, and the four octet boxes hold 192, 168, 1
// and 103, checked here as one joined text.
void tst_SelectNetwork::gridListsTheAdapters()
{
    open();
    QCOMPARE(m_window->windowTitle(), QString("Select Network Card"));
    QTableWidget *g = grid();
    QCOMPARE(g->columnCount(), 3);
    QCOMPARE(g->rowCount(), 3);
    const QStringList titles = {"Index", "Network Card", "IP"};
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(g->horizontalHeaderItem(c)->text(), titles[c]);
        QCOMPARE(g->horizontalHeaderItem(c)->textAlignment(), int(Qt::AlignCenter));
    }
    // The column widths are checked in exact pixels.
    QCOMPARE(g->columnWidth(0), 67);
    QCOMPARE(g->columnWidth(1), 400);
    QCOMPARE(g->columnWidth(2), 133);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(cell(g, r, 0), QString::number(r + 1)); // the row number, not the index
        QCOMPARE(cell(g, r, 1), QStringLiteral("Scheda di rete %1").arg(r + 1));
        QCOMPARE(cell(g, r, 2), QStringLiteral("10.0.%1.5").arg(r + 1));
    }
    QCOMPARE(shared().NetworkCardCount, std::int16_t(3));
    QCOMPARE(get<QLineEdit>("txtNetCard")->text(), QString("1"));
    QVERIFY(!get<QCheckBox>("chkIP")->isChecked());
    QCOMPARE(get<QLineEdit>("txtIP_0")->text() + get<QLineEdit>("txtIP_1")->text() +
                 get<QLineEdit>("txtIP_2")->text() + get<QLineEdit>("txtIP_3")->text(),
             QString("1921681103"));
    QVERIFY(m_fake->dialogs.shown.isEmpty());
}

void tst_SelectNetwork::noAdapterLeavesOneBlankRow()
{
    open(0);
    QCOMPARE(grid()->rowCount(), 1);
    QCOMPARE(cell(grid(), 0, 2), QString());
    // NetworkCardCount counts adapters, not rows: one blank row, but a count of 0.
    QCOMPARE(shared().NetworkCardCount, std::int16_t(0));
    // The default number 1 names the blank row: no address, so the link binds to any.
    shared().NetworkCardIP = QStringLiteral("stale");
    QSignalSpy accepted(m_window.get(), &frm08SelectNetwork::accepted);
    get<QPushButton>("cmdOk")->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(shared().NetworkCardIP, QString());
}

// Each row types a card number with three cards listed. An address means OK is accepted with that
// card's IP; an empty one means CardError.
void tst_SelectNetwork::cardNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address"); // empty: refused with the two-line message

    QTest::newRow("1") << "1"
                       << "10.0.1.5";
    QTest::newRow("2") << "2"
                       << "10.0.2.5";
    QTest::newRow("3") << "3"
                       << "10.0.3.5";
    QTest::newRow("blanks around") << " 2 "
                                   << "10.0.2.5";
    // Halves round to the even number: 2.5 gives 2 and 1.5 also gives 2, so "1.5" selects the
    // second card.
    QTest::newRow("2.5 rounds to even") << "2.5"
                                        << "10.0.2.5";
    QTest::newRow("1.5 rounds to even") << "1.5"
                                        << "10.0.2.5";
    QTest::newRow("4") << "4"
                       << "";
    QTest::newRow("0 is the header") << "0"
                                     << "";
    // 0.4 rounds to 0, the header row, and is refused.
    QTest::newRow("0.4 rounds to the header") << "0.4"
                                              << "";
    // The value is checked, not its rounding.
    QTest::newRow("3.4 is above three cards") << "3.4"
                                              << "";
    QTest::newRow("0.6 is below the first card") << "0.6"
                                                 << "";
    // The tests run under a comma decimal locale, yet "2.6" is read with its point and rounds to
    // 3.
    QTest::newRow("2.6 rounds up, whatever the locale") << "2.6"
                                                        << "10.0.3.5";
    QTest::newRow("-1") << "-1"
                        << "";
    QTest::newRow("text") << "abc"
                          << "";
    QTest::newRow("number then text") << "2x"
                                      << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("huge") << "1e9"
                          << "";
    // Hostile texts: a card number is a number as a whole, blanks around it aside.
    QTest::newRow("plus sign") << "+2"
                               << "10.0.2.5";
    // 0.2e1 is 2 written with an exponent and is accepted like a plain 2. Forty leading zeros
    // before a 3 still give 3.
    QTest::newRow("exponent") << "0.2e1"
                              << "10.0.2.5";
    QTest::newRow("41 digits worth 3") << QString(40, '0') + "3"
                                       << "10.0.3.5";
    // -0 equals 0, the header, and is refused. "2,0" is refused even though the locale uses a
    // comma.
    QTest::newRow("minus zero") << "-0"
                                << "";
    QTest::newRow("two signs") << "+-1"
                               << "";
    QTest::newRow("decimal comma") << "2,0"
                                   << "";
    QTest::newRow("hexadecimal") << "0x2"
                                 << "";
    QTest::newRow("not a number") << "nan"
                                  << "";
    QTest::newRow("infinity") << "inf"
                              << "";
    // Forty nines, and 1 followed by forty zeros, are both far above three cards.
    QTest::newRow("40 digits") << QString(40, '9') << "";
    QTest::newRow("1 and 40 zeros") << "1" + QString(40, '0') << "";
    // Only ASCII digits count, so the full-width and Arabic-Indic twos are refused.
    QTest::newRow("full-width digit") << QString::fromUtf8("２") << "";
    QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("٢") << "";
    QTest::newRow("digit then non-ASCII") << QString::fromUtf8("2é") << "";
    // A tab counts as a blank and is skipped; the control character 0x01 does not and makes the
    // text invalid.
    QTest::newRow("tab before") << "\t2"
                                << "10.0.2.5";
    QTest::newRow("control character before") << "\x01"
                                                 "2"
                                              << "";
    QTest::newRow("NUL after") << QString("2") + QChar(0) << "";
    QTest::newRow("100000 digits") << QString(100000, '1') << "";
    // 100000 trailing blanks are still only blanks, while the 100000 ones above form a number far
    // too large.
    QTest::newRow("1 then 100000 blanks") << "1" + QString(100000, ' ') << "10.0.1.5";
}

// Runs once per cardNumber_data row, each time on a newly opened window over three cards.
void tst_SelectNetwork::cardNumber()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    open();
    replaceText(get<QLineEdit>("txtNetCard"), typed);
    pressOk(address, CardError);
}

// Each row fills the four octet boxes in manual mode. An octet must be a plain decimal from 0 to
// 255, with no sign, blank, leading zero or other character; "0" on its own is allowed.
void tst_SelectNetwork::manualAddress_data()
{
    QTest::addColumn<QStringList>("octets");
    QTest::addColumn<QString>("address"); // empty: refused with "Errore IP settato"

    QTest::newRow("defaults") << QStringList{"192", "168", "1", "103"} << "192.168.1.103";
    QTest::newRow("all 255") << QStringList{"255", "255", "255", "255"} << "255.255.255.255";
    QTest::newRow("all 0") << QStringList{"0", "0", "0", "0"} << "0.0.0.0";
    // Puts 256 into each box in turn, giving rows "256 in box 0" to "256 in box 3"; the other
    // boxes hold 10, 1, 2 and 3.
    for (int i = 0; i < 4; ++i) {
        QStringList octets{"10", "1", "2", "3"};
        octets[i] = "256";
        QTest::addRow("256 in box %d", i) << octets << "";
    }
    QTest::newRow("empty box") << QStringList{"192", "", "1", "103"} << "";
    QTest::newRow("negative") << QStringList{"192", "168", "-1", "103"} << "";
    QTest::newRow("text") << QStringList{"192", "168", "1", "abc"} << "";
    QTest::newRow("number then text") << QStringList{"192", "168", "1x", "103"} << "";
    QTest::newRow("fraction") << QStringList{"192", "168", "1", "103.5"} << "";
    QTest::newRow("blank before") << QStringList{" 192", "168", "1", "103"} << "";
    QTest::newRow("four digits") << QStringList{"0192", "168", "1", "103"} << "";
    // Hostile texts. The address is taken as typed, and the address parser reads an octet
    // with a leading zero as octal: 010 would bind to 192.168.8.1.
    QTest::newRow("leading zero") << QStringList{"192", "168", "010", "1"} << "";
    QTest::newRow("two zeros") << QStringList{"192", "168", "00", "1"} << "";
    QTest::newRow("plus sign") << QStringList{"192", "+168", "1", "103"} << "";
    QTest::newRow("minus zero") << QStringList{"192", "168", "-0", "103"} << "";
    QTest::newRow("exponent") << QStringList{"192", "168", "1e2", "103"} << "";
    QTest::newRow("blank after") << QStringList{"192", "168", "1", "103 "} << "";
    QTest::newRow("40 digits") << QStringList{"192", "168", QString(40, '1'), "103"} << "";
    QTest::newRow("full-width digits")
        << QStringList{"192", QString::fromUtf8("１６８"), "1", "103"} << "";
    QTest::newRow("Arabic-Indic digit")
        << QStringList{"192", "168", QString::fromUtf8("١"), "103"} << "";
    QTest::newRow("tab before") << QStringList{"\t192", "168", "1", "103"} << "";
    QTest::newRow("control character") << QStringList{"192", "168", "1", "10\x03"} << "";
    QTest::newRow("NUL") << QStringList{"192", "168", QString(QChar(0)), "103"} << "";
    QTest::newRow("very long") << QStringList{"192", "168", "1", QString(100000, '1')} << "";
}

// Clicking chkIP switches to manual mode before the boxes are filled. txtNetCard is set to 99,
// which card mode would refuse with three cards, so an accepted row also shows the card number is
// ignored.
void tst_SelectNetwork::manualAddress()
{
    QFETCH(QStringList, octets);
    QFETCH(QString, address);
    open();
    get<QCheckBox>("chkIP")->click();
    get<QLineEdit>("txtNetCard")->setText("99"); // not looked at in manual mode
    for (int i = 0; i < 4; ++i)
        replaceText(get<QLineEdit>(QStringLiteral("txtIP_%1").arg(i).toLatin1().constData()),
                    octets[i]);
    pressOk(address, QStringLiteral("Errore IP settato"));
}

// A whole dotted address entered in the first box is spread over the four boxes; blanks around a
// pasted address are dropped.
void tst_SelectNetwork::manualAddressEnteredDotted_data()
{
    QTest::addColumn<QString>("how"); // "typed" at the focus, or "pasted" through the menu
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: refused with "Errore IP settato"

    QTest::newRow("pasted") << "pasted"
                            << "10.1.2.3"
                            << "10.1.2.3";
    QTest::newRow("pasted with blanks around") << "pasted"
                                               << " 10.1.2.3 "
                                               << "10.1.2.3";
    // Each box keeps its own check.
    QTest::newRow("pasted, an octet of 256") << "pasted"
                                             << "10.1.256.3"
                                             << "";
    // Fewer than four parts are not spread: "10.1.2" stays as the first box's text and fails that
    // box's check.
    QTest::newRow("pasted, three parts stay in the box") << "pasted"
                                                         << "10.1.2"
                                                         << "";
    // When typed key by key, each '.' moves the focus to the next box instead of being entered.
    QTest::newRow("typed, '.' moves on") << "typed"
                                         << "10.1.2.3"
                                         << "10.1.2.3";
    // In the last box '.' is kept as a character, which makes that box "3.4" and fails its check.
    QTest::newRow("typed, '.' in the last box is typed") << "typed"
                                                         << "10.1.2.3.4"
                                                         << "";
}

void tst_SelectNetwork::manualAddressEnteredDotted()
{
    QFETCH(QString, how);
    QFETCH(QString, text);
    QFETCH(QString, address);
    open();
    // The window must be active for focus and key events to reach the box; QTRY_VERIFY then waits
    // until the focus has arrived.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    get<QCheckBox>("chkIP")->click();
    auto *first = get<QLineEdit>("txtIP_0");
    first->setFocus(Qt::TabFocusReason); // selects the default octet, as Tab does
    QTRY_VERIFY(first->hasFocus());
    if (how == QLatin1String("pasted"))
        QVERIFY(pasteThroughMenu(first, text));
    else
        typeAtFocus(text);
    pressOk(address, QStringLiteral("Errore IP settato"));
}

void tst_SelectNetwork::chkIPHidesCardNumber()
{
    open();
    auto *chk = get<QCheckBox>("chkIP");
    QVERIFY(get<QLabel>("lblNetCard")->isVisible());
    QVERIFY(get<QLineEdit>("txtNetCard")->isVisible());
    // Toggles with a real mouse click, 8 pixels from the left at half the height, rather than by
    // calling click(), so the change goes through the check box's own mouse handling.
    QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(8, chk->height() / 2));
    QVERIFY(chk->isChecked());
    QVERIFY(!get<QLabel>("lblNetCard")->isVisible());
    QVERIFY(!get<QLineEdit>("txtNetCard")->isVisible());
    for (int i = 0; i < 4; ++i) {
        auto *box = get<QLineEdit>(QStringLiteral("txtIP_%1").arg(i).toLatin1().constData());
        QVERIFY(box->isVisible() && box->isEnabled());
    }
    QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(8, chk->height() / 2));
    QVERIFY(!chk->isChecked());
    QVERIFY(get<QLabel>("lblNetCard")->isVisible());
    QVERIFY(get<QLineEdit>("txtNetCard")->isVisible());
}

// Refresh relists the fake's records and rebuilds the grid, but leaves the typed card number as it
// was.
void tst_SelectNetwork::refreshRebuildsGridAndKeepsNumber()
{
    open();
    get<QLineEdit>("txtNetCard")->setText("3");
    platform::AdapterRecord replacement = adapter(7);
    m_fake->networkInfo.records = {replacement};
    get<QPushButton>("cmdRefresh")->click();
    QCOMPARE(grid()->rowCount(), 1);
    QCOMPARE(cell(grid(), 0, 0), QString("1"));
    QCOMPARE(cell(grid(), 0, 1), QString("Scheda di rete 7"));
    QCOMPARE(cell(grid(), 0, 2), QString("10.0.7.5"));
    QCOMPARE(shared().NetworkCardCount, std::int16_t(1));
    QCOMPARE(get<QLineEdit>("txtNetCard")->text(), QString("3"));
    // The kept number now names a card that is gone.
    get<QPushButton>("cmdOk")->click();
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    QCOMPARE(m_fake->dialogs.shown.first().text, CardError);

    // A listing that finds nothing empties the grid down to its blank row.
    m_fake->networkInfo.records.clear();
    get<QPushButton>("cmdRefresh")->click();
    QCOMPARE(grid()->rowCount(), 1);
    QCOMPARE(cell(grid(), 0, 2), QString());
    QCOMPARE(shared().NetworkCardCount, std::int16_t(0));
}

// Clicking any cell writes its row index plus one into txtNetCard: the middle cell of row 1 writes
// "2" and the last cell of row 2 writes "3". OK then takes the third card's IP.
void tst_SelectNetwork::gridClickWritesRowNumber()
{
    open();
    QTableWidget *g = grid();
    const QRect second = g->visualItemRect(g->item(1, 1));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(get<QLineEdit>("txtNetCard")->text(), QString("2"));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(2, 2)).center());
    QCOMPARE(get<QLineEdit>("txtNetCard")->text(), QString("3"));
    get<QPushButton>("cmdOk")->click();
    QCOMPARE(shared().NetworkCardIP, QString("10.0.3.5"));
}

// After Tab the focus must be on another control of this same window, not outside it.
void tst_SelectNetwork::tabLeavesTheCardList()
{
    open();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTableWidget *g = grid();
    g->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(g->hasFocus());
    QTest::keyClick(g, Qt::Key_Tab);
    QTRY_VERIFY(!g->hasFocus());
    QVERIFY(m_window->isAncestorOf(QApplication::focusWidget()));
    // The arrow keys still choose a row.
    g->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(g->hasFocus());
    // setCurrentCell puts the current row at 0 first, so a single Down must reach row 1.
    g->setCurrentCell(0, 0);
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(g->currentRow(), 1);
}

// Setting sizeCode before open makes the listing fail while the window loads. hasListingFailed
// records it, and the Critical box carries both the status code and its text.
void tst_SelectNetwork::listingFailureAtLoadIsReported()
{
    m_fake->networkInfo.sizeCode = platform::status::NotSupported;
    open();
    QVERIFY(m_window->hasListingFailed());
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    const ShownMessage &m = m_fake->dialogs.shown.first();
    QCOMPARE(m.icon, platform::Icon::Critical);
    QVERIFY2(m.text.contains("8004B710") &&
                 m.text.contains("GetAdaptersInfo is not supported by this OS"),
             qPrintable(m.text));
}

// Here the listing succeeds at load and fillCode makes the refresh fail. listingFailed is emitted
// once, the window records the failure and shows one box, and the grid keeps the three earlier
// cards and their count.
void tst_SelectNetwork::listingFailureOnRefreshEndsProgram()
{
    open();
    QVERIFY(!m_window->hasListingFailed());
    QSignalSpy failed(m_window.get(), &frm08SelectNetwork::listingFailed);
    m_fake->networkInfo.fillCode = platform::status::InvalidParameter;
    get<QPushButton>("cmdRefresh")->click();
    QCOMPARE(failed.count(), 1);
    QVERIFY(m_window->hasListingFailed());
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    const QString text = m_fake->dialogs.shown.first().text;
    QVERIFY2(text.contains("8004B740") &&
                 text.contains("GetAdaptersInfo Late Failure, Bad Parameters: internal error"),
             qPrintable(text));
    // The grid still shows the cards of the last good listing.
    QCOMPARE(grid()->rowCount(), 3);
    QCOMPARE(shared().NetworkCardCount, std::int16_t(3));
}

// Each check passes only when cutControls reports no fault for the named controls within the given
// widget; any faults are printed one per line.
void tst_SelectNetwork::everyControlIsFullyVisible()
{
    open();
    const QStringList names = {"grdNetworkCard", "Frame1",  "chkIP",     "txtIP_0",
                               "txtIP_1",        "txtIP_2", "txtIP_3",   "lblNetCard",
                               "txtNetCard",     "cmdOk",   "cmdRefresh"};
    const QStringList faults = cutControls(*m_window, names);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    // Frame1's children lie within the frame.
    const QStringList inFrame =
        cutControls(*get<QWidget>("Frame1"), {"chkIP", "txtIP_0", "txtIP_1", "txtIP_2", "txtIP_3"});
    QVERIFY2(inFrame.isEmpty(), qPrintable(inFrame.join('\n')));
}

void tst_SelectNetwork::lastConfirmedCardIsOffered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("offered"); // txtNetCard as the window opens
    QTest::addColumn<int>("selectedRow"); // the grid row shown selected, 0: none

    QTest::newRow("listed again") << "eth2"
                                  << "10.0.2.5"
                                  << "2" << 2;
    QTest::newRow("its address changed") << "eth2"
                                         << "10.0.9.5"
                                         << "1" << 0;
    QTest::newRow("another card has its address") << "eth9"
                                                  << "10.0.2.5"
                                                  << "1" << 0;
    QTest::newRow("never confirmed") << QString() << QString() << "1" << 0;
}

void tst_SelectNetwork::lastConfirmedCardIsOffered()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, offered);
    QFETCH(int, selectedRow);
    if (!name.isEmpty()) {
        QSettings settings("korvex-config", "korvex-config");
        settings.setValue("LastCard/Name", name);
        settings.setValue("LastCard/Address", address);
    }
    open();
    QCOMPARE(get<QLineEdit>("txtNetCard")->text(), offered);
    const QList<QTableWidgetItem *> selected = grid()->selectedItems();
    // selectedRow is 1-based, and 0 stands for no selection.
    QCOMPARE(selected.isEmpty() ? 0 : selected.first()->row() + 1, selectedRow);
    // Offered, not taken: the operator still confirms.
    QCOMPARE(shared().NetworkCardIP, QString());

    // OK remembers the card it confirmed, and the next run offers it.
    get<QLineEdit>("txtNetCard")->setText("3");
    pressOk("10.0.3.5", QString());
    // The first window is dropped before a second one is opened in the same test.
    m_window.reset();
    // open appends three cards again, so the old records are cleared to keep the listing at three;
    // the second window then offers "3" and selects row index 2.
    m_fake->networkInfo.records.clear();
    open();
    QCOMPARE(get<QLineEdit>("txtNetCard")->text(), QString("3"));
    QCOMPARE(grid()->selectedItems().first()->row(), 2);
}

// QTEST_MAIN creates the application object that the widgets need.
QTEST_MAIN(tst_SelectNetwork)
#include "tst_selectnetwork.moc"
