#pragma once

#include "replies.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QTableWidget;
class DeviceSession;

namespace platform {
struct AdapterRecord;
}

namespace Ui {
class frm03Discovery;
}

// The discovery window: shows the PC card the link uses, lists the devices that answer a
// broadcast search, and re-addresses or resets the one the operator clicked. It owns no
// socket and none of the conversation's timers: its requests go out through the session.
class frm03Discovery final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm03Discovery)

public:
    explicit frm03Discovery(DeviceSession &session, QWidget *parent = nullptr);
    ~frm03Discovery() override;

    // Broadcasts a search and empties the grid.
    void SendDiscovery();
    // Empties the grid and the status area and puts the column headers back.
    void ClearDeviceGrid();
    // A device answered the search: one more row in the grid, or its row again when it
    // answers twice.
    void HandleDiscoveryReply(const session::DiscoveredDevice &device);
    // The watchdog found no reply to the search.
    void ShowSearchFailed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void load();
    void showPcCard(const std::vector<platform::AdapterRecord> &adapters);
    void showStatus(const QString &text, QLabel *image);
    void warn(const QString &text);

    void nameControls();
    // A click on a column header sorts by that column, a second click the other way round.
    void sortByColumn(int column);
    void sortRows();
    // The devices as the grid lists them, or only the one picked.
    std::vector<session::DiscoveredDevice> listedDevices(bool pickedOnly) const;
    // The picked device (all devices when none is, or with `all`) as tab-separated text
    // with a header line.
    void copyRows(bool all);
    // The list as korvex discover --csv writes it, into a file the operator names.
    void saveList(const QString &title, const QString &suggestedName);

    void cmdNetSet_Click();
    void cmdFactory_Click();
    void grdDevice_Click(int row);

    // Rows are numbered as the grid shows them: 0 is the header row, device k is row k.
    // prmi_Row 0 takes the current row and stores it back. Colours are 0x00BBGGRR. Only
    // the row painted before and the new one are touched, however long the list.
    void LineShows(QTableWidget &grid, std::int16_t &prmi_Row, std::uint32_t prml_Color,
                   std::uint32_t prml_ForeColor);

    Ui::frm03Discovery *ui = nullptr;
    DeviceSession &m_session;
    // Rows of this search by MAC text, and the row painted as selected (0: none).
    QHash<quint64, int> m_rowOfMac;
    int m_paintedRow = 0;
    // The column the list is sorted by (-1: in the order the devices answered).
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QTimer m_resort;
    std::array<QLabel *, 6> m_macDest{};
    std::array<QLineEdit *, 6> m_mac{};
    std::array<QLineEdit *, 4> m_ip{};
    std::array<QLineEdit *, 4> m_mask{};
    std::array<QLineEdit *, 4> m_gwy{};
};
