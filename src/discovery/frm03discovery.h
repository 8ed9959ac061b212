#pragma once

#include "frame.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QTableWidget;
class frm01UDPClient;

namespace platform {
struct AdapterRecord;
}

namespace Ui {
class frm03Discovery;
}

// The discovery window: shows the PC card the link uses, lists the devices that answer a
// broadcast search, and re-addresses or resets the one the operator clicked. It owns no
// socket and no timer: requests go out on the main window's link, under its watchdog.
class frm03Discovery final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm03Discovery)

public:
    explicit frm03Discovery(frm01UDPClient &main, QWidget *parent = nullptr);
    ~frm03Discovery() override;

    // Broadcasts a search and empties the grid.
    void SendDiscovery();
    // Empties the grid and the status area and puts the column headers back.
    void ClearDeviceGrid();
    // A valid discovery reply: one more row in the grid.
    void HandleDiscoveryReply(const protocol::ReplyBuffer &reply);
    // The watchdog found no reply to the search.
    void ShowSearchFailed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void load();
    void showPcCard(const std::vector<platform::AdapterRecord> &adapters);
    void showStatus(const QString &text, QLabel *image);
    void warn(const QString &text);

    void cmdNetSet_Click();
    void cmdFactory_Click();
    void grdDevice_Click(int row);

    // Rows are numbered as the grid shows them: 0 is the header row, device k is row k.
    // prmi_Row 0 takes the current row and stores it back. Colours are 0x00BBGGRR.
    static void LineShows(QTableWidget &grid, std::int16_t &prmi_Row, std::uint32_t prml_Color,
                          std::uint32_t prml_ForeColor);

    Ui::frm03Discovery *ui = nullptr;
    frm01UDPClient &m_main;
    std::array<QLabel *, 6> m_macDest{};
    std::array<QLineEdit *, 6> m_mac{};
    std::array<QLineEdit *, 4> m_ip{};
    std::array<QLineEdit *, 4> m_mask{};
    std::array<QLineEdit *, 4> m_gwy{};
};
