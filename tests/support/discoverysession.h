#pragma once

// One run of the program as far as the discovery window needs it: the fake operating
// system, the main window on a chosen PC card, and the discovery window opened through
// the main window's button.

#include "controls.h"
#include "fakedevices.h"
#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "frm03discovery.h"
#include "sharedstate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

class DiscoverySession
{
public:
    // `card` becomes NetworkCardIP; the adapter list shows one adapter carrying it.
    explicit DiscoverySession(const QString &card)
    {
        shared().NetworkCardIP = card;
        platform::AdapterRecord adapter;
        adapter.hardwareAddress = {0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
        adapter.ipAddress = card.toStdString();
        adapter.ipMask = "255.255.255.0";
        adapter.gateway = "0.0.0.0";
        fake.networkInfo.records = {adapter};
        main = std::make_unique<frm01UDPClient>();
        // The window is never activated here; its first activation would stop the poll.
        main->session().Timer2().setEnabled(false);
    }

    // Opens (or brings up) the window as the operator does, and waits until it is shown.
    frm03Discovery *open()
    {
        child<QPushButton>(main.get(), QStringLiteral("cmdDiscovery"))->click();
        frm03Discovery *w = main->discoveryWindow();
        if (w && !QTest::qWaitForWindowExposed(w))
            return nullptr;
        return w;
    }

    frm03Discovery *window() const { return main->discoveryWindow(); }
    QTableWidget *grid() const
    {
        return child<QTableWidget>(window(), QStringLiteral("grdDevice"));
    }
    QString text(const QString &name) const
    {
        if (auto *label = window()->findChild<QLabel *>(name))
            return label->text();
        return child<QLineEdit>(window(), name)->text();
    }
    void setText(const QString &name, const QString &text) const
    {
        child<QLineEdit>(window(), name)->setText(text);
    }
    void click(const QString &button) const { child<QPushButton>(window(), button)->click(); }
    // The visible status image, or an empty name when none is.
    QString statusImage() const
    {
        QStringList shown;
        for (const char *name : {"imgSearch", "imgOk", "imgFail"}) {
            if (child<QLabel>(window(), QLatin1String(name))->isVisible())
                shown << QLatin1String(name);
        }
        return shown.join(QLatin1Char('+'));
    }

    // A discovery reply as if it had just arrived, to a search started first when none
    // listens: devices are listed only while a search listens. It comes from the address it
    // reports, as a device's own answer does, unless `from` says otherwise.
    void inject(const QByteArray &payload, const QHostAddress &from = {})
    {
        if (from.isNull() && payload.size() >= 10) {
            const auto *ip = reinterpret_cast<const quint8 *>(payload.constData()) + 6;
            return inject(payload, QHostAddress(quint32(ip[0]) << 24 | quint32(ip[1]) << 16 |
                                                quint32(ip[2]) << 8 | ip[3]));
        }
        if (!main->session().listening()) {
            if (window())
                window()->SendDiscovery();
            else
                main->session().SendDiscovery();
        }
        main->session().handleDatagram(replyFrame(107, payload),
                                       from.isNull() ? QHostAddress("192.168.0.1") : from);
    }
    void inject(const FakeDevice &device) { inject(device.discoveryPayload(), device.source); }

    // A plain left click on the first cell of table row `row`.
    void clickRow(int row) const
    {
        QTableWidget *g = grid();
        const QRect cell = g->visualRect(g->model()->index(row, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    }
    int rowOf(const QString &mac) const
    {
        for (int r = 0; r < grid()->rowCount(); ++r) {
            if (grid()->item(r, 0) && grid()->item(r, 0)->text() == mac)
                return r;
        }
        return -1;
    }
    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < 4; ++c) {
            const QTableWidgetItem *item = grid()->item(r, c);
            cells << (item ? item->text() : QString());
        }
        return cells;
    }
    QList<QStringList> rows() const
    {
        QList<QStringList> all;
        for (int r = 0; r < grid()->rowCount(); ++r)
            all << row(r);
        return all;
    }

    FakePlatform fake;
    std::unique_ptr<frm01UDPClient> main;
};

// The colour a grid cell shows: its own brush, or the grid's palette where it has none.
inline QColor cellColour(const QTableWidget &grid, const QTableWidgetItem *item,
                         QPalette::ColorRole role)
{
    const QBrush own = !item                    ? QBrush()
                       : role == QPalette::Text ? item->foreground()
                                                : item->background();
    return own.style() == Qt::NoBrush ? grid.palette().color(role) : own.color();
}
