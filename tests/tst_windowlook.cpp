// The windows on today's desktops. Every window opens wholly on the screen, title bar
// included, and every control can be reached, on the screens field engineers carry: a
// 1366x768 laptop at normal scale and a 1600x1200 screen at twice the scale; on a large
// screen at normal scale nothing changes. Screen size and scale are fixed when a program
// starts, so each row runs this test program again as a child on a screen of its own, opens
// the five windows there and reports them.
//
// Under a dark desktop palette every text stays readable: where a window paints a fixed
// background, it fixes the colour of the text on it too. A box whose window is not shown
// yet opens in the middle of the screen.

#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "frm02login.h"
#include "frm03discovery.h"
#include "frm04about.h"
#include "frm08selectnetwork.h"
#include "sharedstate.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const char ChildFlag[] = "--report-windows";

// The controls of `window` that the operator cannot bring fully into view (as far as the
// view is large enough), scrolling where the window scrolls.
QStringList unreachable(QWidget *window)
{
    QStringList faults;
    const QList<QWidget *> controls = window->findChildren<QWidget *>();
    for (QWidget *w : controls) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                             qobject_cast<QLabel *>(w) || qobject_cast<QGroupBox *>(w) ||
                             qobject_cast<QAbstractItemView *>(w);
        if (!control || w->objectName().isEmpty() || w->objectName().startsWith("qt_") ||
            !w->isVisibleTo(window))
            continue;
        if (qobject_cast<QAbstractItemView *>(w->parentWidget()->parentWidget()))
            continue; // a part of a grid, not a control of the window
        QRect view = window->rect();
        QScrollArea *scroll = nullptr;
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
            if ((scroll = qobject_cast<QScrollArea *>(p)))
                break;
        }
        if (scroll) {
            scroll->ensureWidgetVisible(w, 0, 0);
            view &=
                QRect(scroll->viewport()->mapTo(window, QPoint(0, 0)), scroll->viewport()->size());
        }
        const QRect box(w->mapTo(window, QPoint(0, 0)), w->size());
        const QRect seen = box & view;
        if (seen.width() < std::min(box.width(), view.width()) ||
            seen.height() < std::min(box.height(), view.height()))
            faults << QStringLiteral("%1 cannot be brought into view").arg(w->objectName());
    }
    return faults;
}

// One line per window: its name, its size, whether it scrolls; then one line per fault.
QStringList report(const char *name, QWidget *window)
{
    if (!window || !QTest::qWaitForWindowExposed(window))
        return {QStringLiteral("%1 did not open").arg(QLatin1String(name))};
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    QStringList lines{
        QStringLiteral("%1 %2x%3 scroll=%4")
            .arg(QLatin1String(name))
            .arg(window->width())
            .arg(window->height())
            .arg(window->findChild<QScrollArea *>("screenFitScrollArea") ? "yes" : "no")};
    if (!area.contains(frame))
        lines << QStringLiteral("%1: frame %2,%3 %4x%5 outside the screen's %6x%7")
                     .arg(QLatin1String(name))
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(area.width())
                     .arg(area.height());
    for (const QString &fault : unreachable(window))
        lines << QLatin1String(name) + QStringLiteral(": ") + fault;
    return lines;
}

int reportWindows()
{
    FakePlatform fake;
    platform::AdapterRecord card;
    card.description = "lo (Loopback)";
    card.ipAddress = "127.0.0.1";
    fake.networkInfo.records = {card};
    QStringList lines;

    auto selection = std::make_unique<frm08SelectNetwork>();
    selection->show();
    lines << report("selection", selection.get());
    selection.reset();

    shared().NetworkCardIP = QStringLiteral("127.0.0.1");
    frm01UDPClient main;
    main.show();
    lines << report("main", &main);
    main.findChild<QPushButton *>("cmdLogin")->click();
    lines << report("login", main.loginDialog());
    main.findChild<QPushButton *>("cmdDiscovery")->click();
    lines << report("discovery", main.discoveryWindow());
    frm04About about(&main);
    about.show();
    lines << report("about", &about);

    std::fputs(qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    return 0;
}

} // namespace

class tst_WindowLook : public QObject
{
    Q_OBJECT

private slots:
    void windowsFitTheScreen_data();
    void windowsFitTheScreen();
    void textReadableUnderDarkPalette();
    void boxOfAWindowNotShownOpensCentred();
};

void tst_WindowLook::windowsFitTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    // The windows each row expects with scroll bars; every other keeps the form's size.
    QTest::addColumn<QStringList>("scrolled");
    QTest::newRow("1x on 1920x1200") << QSize(1920, 1200) << "1" << QStringList();
    QTest::newRow("1x on 1366x768") << QSize(1366, 768) << "1" << QStringList{"discovery"};
    QTest::newRow("2x on 1600x1200") << QSize(1600, 1200) << "2" << QStringList{"discovery"};
}

void tst_WindowLook::windowsFitTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    QFETCH(QStringList, scrolled);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath("screen.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1,
        "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(screen.width())
                     .arg(screen.height())
                     .toUtf8());
    config.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    env.insert("QT_SCALE_FACTOR", scale);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {ChildFlag});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    QStringList faults, scrolling, windows;
    for (const QString &line : lines) {
        const QStringList words = line.split(' ');
        if (words.size() == 3 && words[2].startsWith("scroll=")) {
            windows << words[0];
            if (words[2] == "scroll=yes")
                scrolling << words[0];
            // A window that fits keeps the size its form gives it.
            if (words[0] == "discovery" && words[2] == "scroll=no")
                QCOMPARE(words[1], QString("1158x817"));
        } else {
            faults << line;
        }
    }
    QCOMPARE(faults.join("; "), QString());
    QCOMPARE(windows, (QStringList{"selection", "main", "login", "discovery", "about"}));
    QCOMPARE(scrolling, scrolled);
}

namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour that covers most of `rect` in `image`: the background a text is drawn on.
QColor backgroundIn(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    QRgb most = 0;
    int mostCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > mostCount) {
            most = it.key();
            mostCount = it.value();
        }
    }
    return QColor::fromRgb(most);
}

QPalette darkPalette()
{
    QPalette dark;
    const auto set = [&dark](QPalette::ColorRole role, QColor active, QColor disabled) {
        dark.setColor(QPalette::Active, role, active);
        dark.setColor(QPalette::Inactive, role, active);
        dark.setColor(QPalette::Disabled, role, disabled);
    };
    set(QPalette::Window, QColor(0x2B, 0x2B, 0x2B), QColor(0x2B, 0x2B, 0x2B));
    set(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0), QColor(0xA0, 0xA0, 0xA0));
    set(QPalette::Base, QColor(0x1E, 0x1E, 0x1E), QColor(0x2B, 0x2B, 0x2B));
    set(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35));
    set(QPalette::Text, QColor(0xF0, 0xF0, 0xF0), QColor(0xA0, 0xA0, 0xA0));
    set(QPalette::Button, QColor(0x3C, 0x3C, 0x3C), QColor(0x33, 0x33, 0x33));
    set(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0), QColor(0xA0, 0xA0, 0xA0));
    set(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA), QColor(0x50, 0x50, 0x50));
    set(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF), QColor(0xA0, 0xA0, 0xA0));
    return dark;
}

// Every text of `window` whose colours give less than WCAG AA's 4.5:1: the text colour
// from the widget's own palette, the background as the window draws it.
QStringList lowContrastTexts(QWidget *window)
{
    QStringList faults;
    const QImage image = window->grab().toImage();
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        const bool text = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                          qobject_cast<QLabel *>(w) || qobject_cast<QGroupBox *>(w) ||
                          qobject_cast<QAbstractItemView *>(w);
        if (!text || w->objectName().isEmpty() || w->objectName().startsWith("qt_") ||
            !w->isVisibleTo(window))
            continue;
        if (const auto *label = qobject_cast<QLabel *>(w); label && !label->pixmap().isNull())
            continue; // a picture, no text
        if (!w->isEnabled())
            continue; // WCAG asks no contrast of controls that cannot be used
        QWidget *painted = w;
        if (auto *view = qobject_cast<QAbstractItemView *>(w))
            painted = view->viewport();
        const QColor fore = painted->palette().color(QPalette::Active, painted->foregroundRole());
        QRect box(painted->mapTo(window, QPoint(0, 0)), painted->size());
        if (auto *groupBox = qobject_cast<QGroupBox *>(w)) // its caption, not its contents
            box.setHeight(groupBox->fontMetrics().height() + 4);
        const QColor back = backgroundIn(image, box);
        const double ratio = contrast(fore, back);
        if (ratio < 4.5)
            faults << QStringLiteral("%1: %2 on %3, %4:1")
                          .arg(w->objectName(), fore.name(), back.name())
                          .arg(ratio, 0, 'f', 2);
    }
    return faults;
}

} // namespace

void tst_WindowLook::textReadableUnderDarkPalette()
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkPalette());
    FakePlatform fake;
    platform::AdapterRecord card;
    card.description = "lo (Loopback)";
    card.ipAddress = "127.0.0.1";
    card.hardwareAddress = {0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
    fake.networkInfo.records = {card};

    auto selection = std::make_unique<frm08SelectNetwork>();
    selection->show();
    QVERIFY(QTest::qWaitForWindowExposed(selection.get()));
    QCOMPARE(lowContrastTexts(selection.get()).join("; "), QString());
    selection.reset();

    shared().NetworkCardIP = QStringLiteral("127.0.0.1");
    frm01UDPClient main;
    main.Timer2().setEnabled(false);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(lowContrastTexts(&main).join("; "), QString());

    main.findChild<QPushButton *>("cmdDiscovery")->click();
    frm03Discovery *discovery = main.discoveryWindow();
    QVERIFY(discovery && QTest::qWaitForWindowExposed(discovery));
    // The boxes that name the device a factory reset goes to, filled as a click fills them.
    for (int i = 0; i < 6; ++i)
        discovery->findChild<QLabel *>(QStringLiteral("lblMacAddrDest_%1").arg(i))->setText("AB");
    QCOMPARE(lowContrastTexts(discovery).join("; "), QString());
    QApplication::setPalette(before);
}

void tst_WindowLook::boxOfAWindowNotShownOpensCentred()
{
    // A window still loading, as the main window is when its link cannot bind.
    QWidget loading;
    loading.resize(400, 300);
    QRect shownAt;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        shownAt = box->frameGeometry();
        box->accept();
    });
    poll.start(10);
    platform::makeSystemDialogs()->message(
        &loading, platform::Icon::Warning, QStringLiteral("Errore 8"),
        QStringLiteral("The link cannot use it."), platform::Buttons::Ok);
    QVERIFY(shownAt.isValid());
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((shownAt.center() - centre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                            .arg(shownAt.x())
                            .arg(shownAt.y())
                            .arg(shownAt.width())
                            .arg(shownAt.height())));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], ChildFlag) == 0)
        return reportWindows();
    tst_WindowLook test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlook.moc"
