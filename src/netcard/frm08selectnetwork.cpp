#include "frm08selectnetwork.h"
#include "ui_frm08selectnetwork.h"

#include "addressboxes.h"
#include "conversions.h"
#include "fontfit.h"
#include "platform.h"
#include "screenfit.h"
#include "sharedstate.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QTableWidgetItem>

#include <algorithm>
#include <optional>

namespace {

constexpr int twips(int value)
{
    return (value + 7) / 15;
}

// A manual octet is taken exactly as typed, so only plain decimal digits worth 0..255 can
// make a usable address: no sign, no blanks, no empty box. Nor a leading zero: the address
// parser reads "010" as octal, and the link would bind to 8 where the operator typed 10.
bool isOctetText(const QString &text)
{
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text.front() == QLatin1Char('0')))
        return false;
    if (!std::all_of(text.cbegin(), text.cend(),
                     [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return false;
    return protocol::NumericValue(text.toStdString()).value <= 255;
}

// The card number the operator typed, when it names one of `rows`: the value itself is
// checked, so "3.4" names no card of three. A value that passes is rounded halves to even.
std::optional<int> cardNumber(const QString &text, int rows)
{
    const std::optional<double> value = protocol::WholeNumericValue(text.toStdString());
    if (!value || !(*value >= 1 && *value <= rows))
        return std::nullopt;
    return protocol::RoundToInt16(*value);
}

// The one thing the program keeps between runs: the card last confirmed, by its interface
// name and address, in the user's configuration folder.
QSettings lastCardSettings()
{
    return QSettings(QStringLiteral("korvex-config"), QStringLiteral("korvex-config"));
}

const QString LastCardName = QStringLiteral("LastCard/Name");
const QString LastCardAddress = QStringLiteral("LastCard/Address");

} // namespace

frm08SelectNetwork::frm08SelectNetwork(QWidget *parent)
    : QWidget(parent), ui(new Ui::frm08SelectNetwork)
{
    ui->setupUi(this);
    platform::fitFontToBox(ui->chkIP);
    platform::fitFontToBox(ui->lblNetCard);
    new platform::AddressBoxes(txtIP(), 0, this);
    // Tab leaves the card list; the arrow keys move within it.
    ui->grdNetworkCard->setTabKeyNavigation(false);

    connect(ui->grdNetworkCard, &QTableWidget::cellClicked, this,
            [this](int row, int) { grdNetworkCard_Click(row); });
    connect(ui->chkIP, &QCheckBox::toggled, this, &frm08SelectNetwork::chkIP_Click);
    connect(ui->cmdOk, &QPushButton::clicked, this, &frm08SelectNetwork::cmdOk_Click);
    connect(ui->cmdRefresh, &QPushButton::clicked, this, &frm08SelectNetwork::ListNetworkCards);

    ListNetworkCards();
    preselectLastCard();
    platform::fitToScreen(this, platform::Placement::WhereSystemPuts);

    ui->grdNetworkCard->setAccessibleName(tr("Network cards"));
    ui->txtNetCard->setAccessibleName(tr("Network card number"));
    platform::nameAddressBoxes(txtIP(), tr("Manual IP address"));
}

void frm08SelectNetwork::preselectLastCard()
{
    const QSettings settings = lastCardSettings();
    const std::string name = settings.value(LastCardName).toString().toStdString();
    const std::string address = settings.value(LastCardAddress).toString().toStdString();
    if (name.empty())
        return;
    for (std::int32_t i = 0; i < AdapterCount; ++i) {
        const AdapterEntry &entry = AdapterList[static_cast<std::size_t>(i)];
        if (entry.Name == name && entry.IpAddress == address) {
            ui->txtNetCard->setText(QString::number(i + 1));
            ui->grdNetworkCard->selectRow(i);
            return;
        }
    }
}

frm08SelectNetwork::~frm08SelectNetwork()
{
    delete ui;
}

std::array<QLineEdit *, 4> frm08SelectNetwork::txtIP() const
{
    return {ui->txtIP_0, ui->txtIP_1, ui->txtIP_2, ui->txtIP_3};
}

void frm08SelectNetwork::ClearNetworkCardGrid()
{
    QTableWidget *grid = ui->grdNetworkCard;
    grid->clearContents();
    // The header row is the table's own header, so one table row is the blank row.
    grid->setRowCount(1);
    grid->setColumnCount(3);
    grid->setColumnWidth(0, twips(1000));
    grid->setColumnWidth(1, twips(6000));
    grid->setColumnWidth(2, twips(2000));
    int column = 0;
    for (const char *title : {"Index", "Network Card", "IP"}) {
        auto *header = new QTableWidgetItem(QString::fromLatin1(title));
        header->setTextAlignment(Qt::AlignCenter);
        grid->setHorizontalHeaderItem(column++, header);
    }
}

void frm08SelectNetwork::ListNetworkCards()
{
    try {
        AdapterCount = GetAdapterList(AdapterList);
    } catch (const AdapterListError &error) {
        // The program cannot go on without knowing the cards: the operator learns why,
        // and the owner of this window ends the program.
        m_listingFailed = true;
        const QString number =
            QStringLiteral("%1").arg(error.number(), 8, 16, QLatin1Char('0')).toUpper();
        const std::string_view source = AdapterListError::source();
        platform::message(this, platform::Icon::Critical, QString::fromLatin1(ApplicationTitle),
                          QStringLiteral("Errore 0x%1 (%2)\n%3")
                              .arg(number,
                                   QString::fromLatin1(source.data(), qsizetype(source.size())),
                                   QString::fromStdString(error.what())));
        emit listingFailed();
        return;
    }
    ClearNetworkCardGrid();
    shared().NetworkCardCount = 0;
    QTableWidget *grid = ui->grdNetworkCard;
    for (std::int32_t i = 0; i < AdapterCount; ++i) {
        const AdapterEntry &entry = AdapterList[static_cast<std::size_t>(i)];
        const int row = ++shared().NetworkCardCount;
        grid->setRowCount(row);
        auto *number = new QTableWidgetItem(QString::number(row));
        number->setTextAlignment(Qt::AlignCenter);
        grid->setItem(row - 1, 0, number);
        grid->setItem(row - 1, 1, new QTableWidgetItem(QString::fromStdString(entry.Description)));
        grid->setItem(row - 1, 2, new QTableWidgetItem(QString::fromStdString(entry.IpAddress)));
    }
}

void frm08SelectNetwork::rememberCard(int number)
{
    if (number < 1 || number > AdapterCount || number > shared().NetworkCardCount)
        return; // the blank row of an empty list names no card
    const AdapterEntry &entry = AdapterList[static_cast<std::size_t>(number - 1)];
    QSettings settings = lastCardSettings();
    settings.setValue(LastCardName, QString::fromStdString(entry.Name));
    settings.setValue(LastCardAddress, QString::fromStdString(entry.IpAddress));
}

void frm08SelectNetwork::grdNetworkCard_Click(int row)
{
    ui->txtNetCard->setText(QString::number(row + 1));
}

void frm08SelectNetwork::chkIP_Click(bool checked)
{
    ui->lblNetCard->setVisible(!checked);
    ui->txtNetCard->setVisible(!checked);
}

void frm08SelectNetwork::cmdOk_Click()
{
    const QString title = QStringLiteral("Message Error");
    if (ui->chkIP->isChecked()) {
        QStringList octets;
        for (const QLineEdit *box : txtIP()) {
            if (!isOctetText(box->text())) {
                platform::message(this, platform::Icon::Warning, title,
                                  QStringLiteral("Errore IP settato"));
                return;
            }
            octets << box->text();
        }
        shared().NetworkCardIP = octets.join(QLatin1Char('.'));
    } else {
        // Only a listed card, or the blank row when none is listed, can be chosen: the
        // header row and rows that do not exist name no address.
        const QTableWidget *grid = ui->grdNetworkCard;
        const std::optional<int> number = cardNumber(ui->txtNetCard->text(), grid->rowCount());
        if (!number) {
            platform::message(this, platform::Icon::Warning, title,
                              QStringLiteral("Errore N° scheda selezionata!") + QLatin1Char('\r') +
                                  QStringLiteral("Inserisici un valore corretto"));
            return;
        }
        const QTableWidgetItem *ip = grid->item(*number - 1, 2);
        shared().NetworkCardIP = ip ? ip->text() : QString();
        rememberCard(*number);
    }
    close();
    emit accepted();
}
