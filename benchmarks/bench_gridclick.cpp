// A click on a row of a grid of 1000 and of 10,000 devices: the click's handling (the row's
// details into the boxes, the grid's colours) and the repaint that follows, until the grid's
// viewport has painted; and what the whole search and its first click add to the resident
// memory.

#include "benchsupport.h"
#include "discoverysession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

namespace {

constexpr int Clicks = 40;

class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Click
{
    double handlingNs = 0;
    double paintNs = 0;
};

Click clickOn(DiscoverySession &s, int row, PaintCounter &counter)
{
    QTableWidget *grid = s.grid();
    grid->scrollToItem(grid->item(row, 0), QAbstractItemView::PositionAtCenter);
    QCoreApplication::processEvents(); // the scroll's own repaint is not the click's
    counter.paints = 0;
    QElapsedTimer clock;
    clock.start();
    s.clickRow(row);
    const qint64 handled = clock.nsecsElapsed();
    while (counter.paints == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents();
    return {double(handled), double(clock.nsecsElapsed() - handled)};
}

// One search listing `rows` devices, then its first click and clicks all over the list.
bool measure(int rows)
{
    DiscoverySession s(bench::PcCard);
    if (!s.open())
        return false;
    QCoreApplication::processEvents();
    const qint64 before = bench::residentKiB();
    for (int i = 0; i < rows; ++i)
        s.inject(bench::discoveryPayload(i), QHostAddress(bench::deviceAddress(i % 60000)));
    QCoreApplication::processEvents();
    if (s.grid()->rowCount() != rows)
        return false;
    PaintCounter counter;
    s.grid()->viewport()->installEventFilter(&counter);

    // The first click after a search, then clicks spread over the whole list.
    const Click first = clickOn(s, rows / 2, counter);
    const qint64 growth = bench::residentKiB() - before;
    QList<double> handling, paint, total;
    for (int i = 0; i < Clicks; ++i) {
        const Click c = clickOn(s, (i * 397) % rows, counter);
        handling << c.handlingNs;
        paint << c.paintNs;
        total << c.handlingNs + c.paintNs;
    }
    const QString size = QString::number(rows);
    bench::row(QStringLiteral("(d) grid click, %1 rows, first after a search").arg(size),
               bench::ms(first.handlingNs + first.paintNs, 2),
               QStringLiteral("handling %1, repaint %2")
                   .arg(bench::ms(first.handlingNs, 2), bench::ms(first.paintNs, 2)));
    bench::row(QStringLiteral("(d) grid click, %1 rows").arg(size),
               bench::ms(bench::median(total), 2),
               QStringLiteral("median of %1 clicks (worst %2): handling %3, repaint %4")
                   .arg(Clicks)
                   .arg(bench::ms(bench::maximum(total), 2))
                   .arg(bench::ms(bench::median(handling), 2), bench::ms(bench::median(paint), 2)));
    bench::row(
        QStringLiteral("(d) memory for a search of %1 devices and its first click").arg(size),
        QStringLiteral("%1 MiB").arg(double(growth) / 1024, 0, 'f', 1),
        QStringLiteral("resident memory after the search and the click, less before"));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestLan lan;
    if (!bench::isolated() || !bench::card(lan))
        return 1;
    for (int rows : {1000, 10000}) {
        if (!measure(rows))
            return 1;
    }
    return 0;
}
