#include "frm03discovery.h"
#include "ui_frm03discovery.h"

#include "addressboxes.h"
#include "addresses.h"
#include "commands.h"
#include "conversions.h"
#include "devicesession.h"
#include "devicetable.h"
#include "platform.h"
#include "screenfit.h"
#include "sharedstate.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QShortcut>
#include <QTableWidget>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <span>

using protocol::Command;

namespace {

constexpr int GridColumns = 28;
// The columns that hold a device: MAC, IP address, subnet mask, gateway.
constexpr int DeviceColumns = 4;
// Where a row's first cell keeps the number of its answer in the search's answers.
constexpr int AnswerRole = Qt::UserRole;

// The window was laid out in twips; 15 twips make a pixel.
constexpr int twips(int value)
{
    return (value + 7) / 15;
}

// Colours come as 0x00BBGGRR, red in the lowest byte.
QColor fromColorRef(std::uint32_t color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

// The design's fonts were narrow ones; where the platform's font runs wider, a text is set
// a little smaller rather than cut off.
QFont fitted(QFont font, const QString &text, int width)
{
    while (QFontMetrics(font).horizontalAdvance(text) > width && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    return font;
}

void fitLabel(QLabel *label)
{
    label->setFont(fitted(label->font(), label->text(), label->contentsRect().width()));
}

QTableWidgetItem *cellAt(QTableWidget &grid, int row, int column)
{
    QTableWidgetItem *item = grid.item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid.setItem(row, column, item);
    }
    return item;
}

// Boxes 0 to 2 take the text up to the next ".", box 3 the rest. A text with fewer dots
// leaves the remaining boxes empty, and the upload then refuses them.
void splitInto(const QString &text, const std::array<QLineEdit *, 4> &boxes)
{
    qsizetype position = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype dot = text.indexOf(QLatin1Char('.'), position);
        const qsizetype end = dot < 0 ? text.size() : dot;
        boxes[i]->setText(text.mid(position, end - position));
        position = dot < 0 ? text.size() : dot + 1;
    }
    boxes[3]->setText(text.mid(position));
}

// An octet box holds a number from 0 to 255; the byte is that number rounded half to even.
// An empty box, or one whose text is not wholly a number, holds none.
std::optional<std::uint8_t> octetValue(const QString &text)
{
    const std::optional<double> value = protocol::WholeNumericValue(text.toStdString());
    if (!value || !(*value >= 0 && *value <= 255))
        return std::nullopt;
    return static_cast<std::uint8_t>(protocol::RoundToInt16(*value));
}

// What a column sorts by: addresses as numbers (192.168.0.2 before 192.168.0.10), text that
// is no address after them; the MAC column by its text.
std::pair<bool, quint32> addressKey(const QString &text)
{
    const auto octets = protocol::parseAddress(text.toStdString());
    return {!octets, octets ? protocol::addressNumber(*octets) : 0};
}

// The adapter listing gives its texts as fixed fields padded with NULs.
QString fieldText(const std::string &field)
{
    return QString::fromLatin1(field.c_str());
}

} // namespace

// Resources of a static library are not registered by themselves; outside any namespace,
// as the registration function is.
static void initResources()
{
    Q_INIT_RESOURCE(frm03discovery);
}

frm03Discovery::frm03Discovery(DeviceSession &session, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(new Ui::frm03Discovery), m_session(session)
{
    initResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose);

    m_macDest = {ui->lblMacAddrDest_0, ui->lblMacAddrDest_1, ui->lblMacAddrDest_2,
                 ui->lblMacAddrDest_3, ui->lblMacAddrDest_4, ui->lblMacAddrDest_5};
    m_mac = {ui->txtMac_0, ui->txtMac_1, ui->txtMac_2, ui->txtMac_3, ui->txtMac_4, ui->txtMac_5};
    m_ip = {ui->txtIP_0, ui->txtIP_1, ui->txtIP_2, ui->txtIP_3};
    m_mask = {ui->txtMask_0, ui->txtMask_1, ui->txtMask_2, ui->txtMask_3};
    m_gwy = {ui->txtGwy_0, ui->txtGwy_1, ui->txtGwy_2, ui->txtGwy_3};
    for (const auto &row : {m_ip, m_mask, m_gwy})
        new platform::AddressBoxes(row, 3, this);

    connect(ui->cmdRefresh, &QPushButton::clicked, this, &frm03Discovery::SendDiscovery);
    connect(ui->cmdNetSet, &QPushButton::clicked, this, &frm03Discovery::cmdNetSet_Click);
    connect(ui->cmdFactory, &QPushButton::clicked, this, &frm03Discovery::cmdFactory_Click);
    connect(ui->cmdExit, &QPushButton::clicked, this, &QWidget::close);
    // Escape leaves the window as Exit does, and Tab leaves the device list.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
    ui->grdDevice->setTabKeyNavigation(false);
    connect(ui->grdDevice, &QTableWidget::cellClicked, this,
            [this](int row, int) { grdDevice_Click(row + 1); });
    // The arrow keys, Space and Enter pick a device as a click does.
    connect(ui->grdDevice, &DeviceGrid::rowPicked, this,
            [this](int row) { grdDevice_Click(row + 1); });
    connect(ui->grdDevice, &DeviceGrid::copyRequested, this, [this] { copyRows(false); });
    connect(ui->grdDevice, &DeviceGrid::copyAllRequested, this, [this] { copyRows(true); });
    connect(ui->grdDevice, &DeviceGrid::exportRequested, this,
            [this] { saveList(tr("Export as CSV"), QStringLiteral("korvex-devices.csv")); });
    connect(ui->grdDevice, &DeviceGrid::planRequested, this,
            [this] { saveList(tr("Save as plan"), QStringLiteral("korvex-plan.csv")); });
    ui->grdDevice->horizontalHeader()->setSectionsClickable(true);
    connect(ui->grdDevice->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &frm03Discovery::sortByColumn);
    nameControls();
    m_resort.setSingleShot(true);
    m_resort.setInterval(0);
    connect(&m_resort, &QTimer::timeout, this, &frm03Discovery::sortRows);
    connect(&m_session, &DeviceSession::deviceFound, this, &frm03Discovery::HandleDiscoveryReply);
    connect(&m_session, &DeviceSession::searchFailed, this, &frm03Discovery::ShowSearchFailed);
    connect(&m_session, &DeviceSession::rediscoveryDue, this, [this] {
        if (isVisible())
            SendDiscovery();
    });
    // A cell nobody painted shows black on white, as a painted-back row does.
    QPalette colours = ui->grdDevice->palette();
    colours.setColor(QPalette::Text, fromColorRef(0x000000));
    colours.setColor(QPalette::Base, fromColorRef(0xFFFFFF));
    ui->grdDevice->setPalette(colours);

    for (QLabel *caption : {ui->lblConfigNet, ui->lblDetails, ui->lblTitleMacAddrDest})
        fitLabel(caption);
    // The widest MAC text, plus the cell's margins, must fit the 1600-twip column.
    const QFont gridFont =
        fitted(ui->grdDevice->font(), QStringLiteral("DD-DD-DD-DD-DD-DD"), twips(1600) - 8);
    ui->grdDevice->setFont(gridFont);
    ui->grdDevice->horizontalHeader()->setFont(gridFont); // the platform may give headers its own

    // The grid as created: its 28 columns without headers and no device row. A load that
    // fails leaves it so, and the first reply then still lands in the first device row.
    for (int c = 0; c < GridColumns; ++c)
        ui->grdDevice->setHorizontalHeaderItem(c, new QTableWidgetItem);
    shared().DeviceGridRow = 1;

    platform::fitToScreen(this, platform::Placement::CentredOnScreen);
    load();
}

frm03Discovery::~frm03Discovery()
{
    delete ui;
}

void frm03Discovery::load()
{
    platform::NetworkInfo &info = *platform::services().networkInfo;
    const auto failed = [this](const char *what, std::uint32_t code) {
        platform::message(this, platform::Icon::None, QString::fromLatin1(ApplicationTitle),
                          QLatin1String(what) + QString::number(code));
    };
    const auto sized = [](std::uint32_t code) {
        return code == platform::status::Success || code == platform::status::BufferOverflow;
    };
    // Only the size is asked of the general parameters: a system that cannot even give
    // that cannot be trusted for the adapter list either.
    std::uint32_t size = 0;
    std::uint32_t code = info.networkParamsSize(size);
    if (!sized(code)) {
        failed("GetNetworkParams sizing failed with error ", code);
        return;
    }
    code = info.adaptersInfoSize(size);
    if (!sized(code)) {
        failed("GetAdaptersInfo sizing failed with error ", code);
        return;
    }
    std::vector<platform::AdapterRecord> adapters;
    code = info.adaptersInfo(size, adapters);
    if (code != platform::status::Success) {
        failed("GetAdaptersInfo failed with error ", code);
        return;
    }
    showPcCard(adapters);
    ClearDeviceGrid();
    shared().DeviceSelected = false;
    m_session.OpenBroadcastLink();
}

void frm03Discovery::showPcCard(const std::vector<platform::AdapterRecord> &adapters)
{
    const QString local = m_session.boundAddress();
    // An unbound link has no address, and an empty text would match every adapter.
    if (local.isEmpty())
        return;
    for (const platform::AdapterRecord &adapter : adapters) {
        const QString address = fieldText(adapter.ipAddress);
        if (!address.contains(local))
            continue;
        const std::size_t length = std::min<std::size_t>(adapter.hardwareAddress.size(), 8);
        ui->lblMacAddr->setText(QString::fromStdString(
            protocol::hardwareAddressText(std::span(adapter.hardwareAddress.data(), length))));
        ui->lblIpAddr->setText(address);
        ui->lblSubnetMask->setText(fieldText(adapter.ipMask));
        ui->lblGateway->setText(fieldText(adapter.gateway));
        for (QLabel *label : {ui->lblMacAddr, ui->lblIpAddr, ui->lblSubnetMask, ui->lblGateway})
            fitLabel(label);
        return;
    }
}

void frm03Discovery::closeEvent(QCloseEvent *event)
{
    // The main window's requests go to the expected device again.
    m_session.OpenDeviceLink();
    shared().DeviceSelected = false;
    event->accept();
}

void frm03Discovery::showStatus(const QString &text, QLabel *image)
{
    ui->lblMsg->setText(text);
    for (QLabel *each : {ui->imgFail, ui->imgSearch, ui->imgOk})
        each->setVisible(each == image);
}

void frm03Discovery::warn(const QString &text)
{
    const DeviceSession::ReplyHold hold(m_session);
    platform::message(this, platform::Icon::Warning, QStringLiteral("Message Warning"), text);
}

bool frm03Discovery::refuseConflict(const char *action)
{
    if (!m_answers.inConflict(shared().SelectedDeviceMac))
        return false;
    warn(QStringLiteral("WARNING! More than one device answered with MAC address %1: it cannot "
                        "be %2 by its MAC. Nothing was sent.")
             .arg(session::macText(shared().SelectedDeviceMac), QLatin1String(action)));
    return true;
}

// --- Search and grid ------------------------------------------------------------------

void frm03Discovery::SendDiscovery()
{
    ClearDeviceGrid();
    if (!m_session.SendDiscovery())
        return;
    showStatus(QStringLiteral("Searching..."), ui->imgSearch);
}

void frm03Discovery::ClearDeviceGrid()
{
    QTableWidget &grid = *ui->grdDevice;
    grid.clear();
    showStatus(QString(), nullptr);
    grid.setRowCount(0);
    shared().DeviceGridRow = 1;
    m_answers.clear();
    m_paintedRow = 0;
    // A new search lists the devices in the order they answer.
    m_sortColumn = -1;
    m_resort.stop();
    grid.horizontalHeader()->setSortIndicatorShown(false);
    for (int c = 0; c < GridColumns; ++c)
        grid.setColumnWidth(c, twips(c >= 4 && c <= 11 ? 900 : 1600));
    const QStringList headers = {QStringLiteral("MAC Address"), QStringLiteral("IP Address"),
                                 QStringLiteral("Subnet Mask"), QStringLiteral("Gateway Address")};
    for (int c = 0; c < GridColumns; ++c) {
        auto *header = new QTableWidgetItem(c < headers.size() ? headers[c] : QString());
        header->setTextAlignment(Qt::AlignCenter);
        grid.setHorizontalHeaderItem(c, header);
    }
}

void frm03Discovery::HandleDiscoveryReply(const session::DiscoveredDevice &device)
{
    SharedState &s = shared();
    QTableWidget &grid = *ui->grdDevice;
    // The row count is a 16-bit number; a flood beyond it is not listed.
    if (s.DeviceGridRow == std::numeric_limits<std::int16_t>::max())
        return;
    const auto verdict = m_answers.add(device);
    if (verdict != session::SearchAnswers::Verdict::Listed &&
        verdict != session::SearchAnswers::Verdict::Conflict)
        return;
    s.DeviceGridRow = static_cast<std::int16_t>(s.DeviceGridRow + 1);
    grid.setRowCount(s.DeviceGridRow - 1);
    const int row = s.DeviceGridRow - 2;
    showStatus(QStringLiteral("Found %1 Device").arg(s.DeviceGridRow - 1), ui->imgOk);
    cellAt(grid, row, 0)->setText(device.mac);
    cellAt(grid, row, 1)->setText(device.ip);
    cellAt(grid, row, 2)->setText(device.mask);
    cellAt(grid, row, 3)->setText(device.gateway);
    // The row knows its answer, wherever sorting takes it.
    cellAt(grid, row, 0)->setData(AnswerRole, int(m_answers.answers().size()) - 1);
    // A sorted list takes the answers of a burst at its end and sorts once after them.
    if (m_sortColumn >= 0)
        m_resort.start();
    if (verdict != session::SearchAnswers::Verdict::Conflict)
        return;
    // Every row of this MAC shows the conflict, the one the operator selected included.
    const auto &answers = m_answers.answers();
    for (int r = 0; r < grid.rowCount(); ++r) {
        const std::size_t k = answerOfRow(r);
        if (k >= answers.size() || answers[k].device.macBytes != device.macBytes)
            continue;
        cellAt(grid, r, 4)->setText(QStringLiteral("MAC conflict"));
        if (r + 1 != m_paintedRow)
            paintUnselected(r + 1);
    }
}

void frm03Discovery::ShowSearchFailed()
{
    showStatus(QStringLiteral("No Device Found"), ui->imgFail);
}

void frm03Discovery::paintRow(int row, const QBrush &fore, const QBrush &back)
{
    QTableWidget &grid = *ui->grdDevice;
    if (row < 1 || row > grid.rowCount())
        return;
    for (int c = 0; c < grid.columnCount(); ++c) {
        QTableWidgetItem *item = cellAt(grid, row - 1, c);
        item->setForeground(fore);
        item->setBackground(back);
    }
}

void frm03Discovery::paintUnselected(int row)
{
    const auto &answers = m_answers.answers();
    const std::size_t k = row >= 1 ? answerOfRow(row - 1) : answers.size();
    const bool conflict = k < answers.size() && answers[k].conflict;
    // A row in conflict stays visible as one: white on red, black on white otherwise.
    if (conflict)
        paintRow(row, QBrush(fromColorRef(0xFFFFFF)), QBrush(fromColorRef(0x0000C0)));
    else
        paintRow(row, QBrush(fromColorRef(0x000000)), QBrush(fromColorRef(0xFFFFFF)));
}

void frm03Discovery::LineShows(QTableWidget &grid, std::int16_t &prmi_Row, std::uint32_t prml_Color,
                               std::uint32_t prml_ForeColor)
{
    // Grid row r is table row r - 1: the header row is no table row.
    if (prmi_Row == 0)
        prmi_Row = static_cast<std::int16_t>(grid.currentRow() + 1);
    // Every other row has its own colours already: only the one painted last goes back.
    if (m_paintedRow != prmi_Row)
        paintUnselected(m_paintedRow);
    paintRow(prmi_Row, QBrush(fromColorRef(prml_ForeColor)), QBrush(fromColorRef(prml_Color)));
    m_paintedRow = prmi_Row;
}

void frm03Discovery::grdDevice_Click(int row)
{
    QTableWidget &grid = *ui->grdDevice;
    if (row < 1 || row > grid.rowCount())
        return;
    const auto text = [&grid, row](int column) {
        const QTableWidgetItem *item = grid.item(row - 1, column);
        return item ? item->text() : QString();
    };
    // A row without a whole MAC address names no device that a command could reach.
    const auto mac = session::parseMac(text(0));
    if (!mac)
        return;
    std::int16_t selected = static_cast<std::int16_t>(row);
    LineShows(grid, selected, 0xFF0000, 0xFFFFFF); // white on blue
    const QString macText = text(0);
    for (int i = 0; i < 6; ++i) {
        m_mac[i]->setText(macText.mid(3 * i, 2));
        shared().SelectedDeviceMac[i] = (*mac)[i];
        m_macDest[i]->setText(QString::fromStdString(protocol::TwoHexDigits((*mac)[i])));
    }
    splitInto(text(1), m_ip);
    splitInto(text(2), m_mask);
    splitInto(text(3), m_gwy);
    shared().DeviceSelected = true;
}

// --- Sorting, copying and saving the list -------------------------------------------------

void frm03Discovery::sortByColumn(int column)
{
    if (column < 0 || column >= DeviceColumns)
        return;
    m_sortOrder = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder;
    m_sortColumn = column;
    QHeaderView *header = ui->grdDevice->horizontalHeader();
    header->setSortIndicator(column, m_sortOrder);
    header->setSortIndicatorShown(true);
    sortRows();
}

void frm03Discovery::sortRows()
{
    QTableWidget &grid = *ui->grdDevice;
    const int rows = grid.rowCount();
    const int columns = grid.columnCount();
    // The rows' cells move whole, with the colours of the row picked.
    std::vector<QList<QTableWidgetItem *>> cells(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            cells[r] << grid.takeItem(r, c);
    }
    const auto text = [&cells, this](int row) {
        const QTableWidgetItem *item = cells[row][m_sortColumn];
        return item ? item->text() : QString();
    };
    std::vector<int> order(static_cast<std::size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool less =
            m_sortColumn == 0 ? text(a) < text(b) : addressKey(text(a)) < addressKey(text(b));
        const bool more =
            m_sortColumn == 0 ? text(b) < text(a) : addressKey(text(b)) < addressKey(text(a));
        return m_sortOrder == Qt::AscendingOrder ? less : more;
    });
    const int painted = m_paintedRow;
    for (int r = 0; r < rows; ++r) {
        const int from = order[static_cast<std::size_t>(r)];
        for (int c = 0; c < columns; ++c) {
            if (cells[from][c])
                grid.setItem(r, c, cells[from][c]);
        }
        if (from + 1 == painted)
            m_paintedRow = r + 1;
    }
}

std::size_t frm03Discovery::answerOfRow(int row) const
{
    const QTableWidgetItem *first = ui->grdDevice->item(row, 0);
    const QVariant answer = first ? first->data(AnswerRole) : QVariant();
    return answer.isValid() ? std::size_t(answer.toInt()) : m_answers.answers().size();
}

std::vector<session::DiscoveredDevice> frm03Discovery::listedDevices(bool pickedOnly) const
{
    const QTableWidget &grid = *ui->grdDevice;
    std::vector<session::DiscoveredDevice> devices;
    for (int r = 0; r < grid.rowCount(); ++r) {
        if (pickedOnly && r + 1 != m_paintedRow)
            continue;
        const auto text = [&grid, r](int column) {
            const QTableWidgetItem *item = grid.item(r, column);
            return item ? item->text() : QString();
        };
        session::DiscoveredDevice device{text(0), text(1), text(2), text(3), {}};
        device.macBytes = session::parseMac(device.mac);
        devices.push_back(device);
    }
    return devices;
}

void frm03Discovery::copyRows(bool all)
{
    // The device picked in this list, or every device when none is.
    const bool picked = !all && m_paintedRow >= 1 && m_paintedRow <= ui->grdDevice->rowCount();
    QStringList lines;
    QStringList header;
    for (int c = 0; c < DeviceColumns; ++c) {
        const QTableWidgetItem *item = ui->grdDevice->horizontalHeaderItem(c);
        header << (item ? item->text() : QString());
    }
    lines << header.join(QLatin1Char('\t'));
    for (const session::DiscoveredDevice &d : listedDevices(picked))
        lines << QStringList{d.mac, d.ip, d.mask, d.gateway}.join(QLatin1Char('\t'));
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void frm03Discovery::saveList(const QString &title, const QString &suggestedName)
{
    const QString path = platform::services().dialogs->saveFileName(
        this, title, suggestedName, tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    // The same bytes as korvex discover --csv, so that the file serves as a plan for
    // korvex readdress --plan.
    std::vector<session::DiscoveredDevice> devices;
    for (const auto &answer : m_answers.answers())
        devices.push_back(answer.device);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(session::deviceTableCsv(devices)) < 0 ||
        !file.commit()) {
        const DeviceSession::ReplyHold hold(m_session);
        platform::message(this, platform::Icon::Warning, title,
                          tr("The list could not be written to %1:\n%2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

void frm03Discovery::nameControls()
{
    // Screen readers tell the boxes apart by these names; the form's captions stand beside
    // them, not on them.
    ui->grdDevice->setAccessibleName(tr("Devices found"));
    ui->lblMsg->setAccessibleName(tr("Search status"));
    for (int i = 0; i < 6; ++i) {
        m_mac[i]->setAccessibleName(tr("Selected device MAC address, byte %1 of 6").arg(i + 1));
        m_macDest[i]->setAccessibleName(
            tr("MAC address the upload or factory command goes to, byte %1 of 6").arg(i + 1));
    }
    platform::nameAddressBoxes(m_ip, tr("New IP address"));
    platform::nameAddressBoxes(m_mask, tr("New subnet mask"));
    platform::nameAddressBoxes(m_gwy, tr("New gateway"));
}

// --- Re-addressing and factory reset ----------------------------------------------------

void frm03Discovery::cmdNetSet_Click()
{
    if (!shared().DeviceSelected) {
        warn(QStringLiteral("WARNING! First select a device"));
        return;
    }
    session::Mac mac{};
    for (int i = 0; i < 6; ++i) {
        const auto value = protocol::HexToValue(m_mac[i]->text().toStdString(), 2);
        if (value == protocol::NotHex) {
            warn(QStringLiteral("MAC Address Error"));
            return;
        }
        mac[i] = static_cast<std::uint8_t>(value);
    }
    session::Octets ip{}, mask{}, gateway{};
    const struct
    {
        const std::array<QLineEdit *, 4> &boxes;
        const char *error;
        session::Octets &octets;
    } fields[] = {{m_ip, "IP Address Error", ip},
                  {m_mask, "Subnet Mask Error", mask},
                  {m_gwy, "Gateway Error", gateway}};
    for (const auto &field : fields) {
        for (std::size_t i = 0; i < 4; ++i) {
            const auto octet = octetValue(field.boxes[i]->text());
            if (!octet) {
                warn(QLatin1String(field.error));
                return;
            }
            field.octets[i] = *octet;
        }
    }
    if (refuseConflict("re-addressed"))
        return;
    // The new address against its own mask and the PC's cards: a subnet's broadcast
    // address or the PC's own address would take the device out of reach.
    const platform::PcAddresses pc =
        platform::pcAddresses(*platform::services().networkInfo, shared().NetworkCardIP);
    const auto problem = protocol::CheckDeviceAddress(ip, mask, pc.own);
    if (problem != protocol::AddressProblem::None) {
        warn(QString::fromStdString(protocol::DeviceAddressMessage(ip, problem)) +
             QStringLiteral(".\nNothing was sent."));
        return;
    }
    m_session.sendReaddress(shared().SelectedDeviceMac, mac, ip, mask, gateway);
}

void frm03Discovery::cmdFactory_Click()
{
    if (!shared().DeviceSelected) {
        warn(QStringLiteral("WARNING! First select a device "));
        return;
    }
    if (refuseConflict("reset"))
        return;
    // No question first: the operator has picked the device, and the reset goes at once.
    m_session.sendFactory(shared().SelectedDeviceMac);
}
