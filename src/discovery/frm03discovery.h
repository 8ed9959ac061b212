#pragma once

#include "replies.h"
#include "searchanswers.h"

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
    // A device answered the search: one more row in the grid, none when it answers again
    // as before. A second answer for its MAC with other settings or from another address
    // is listed too, and both are marked as in conflict; an answer from another address
    // than it reports is not listed.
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
    // Re-addressing and reset by a MAC that more than one answer claimed are refused.
    bool refuseConflict(const char *action);
    // The colours a row goes back to when it is not the selected one.
    void paintRow(int row, const QBrush &fore, const QBrush &back);
    void paintUnselected(int row);

    void nameControls();
    // A click on a column header sorts by that column, a second click the other way round.
    void sortByColumn(int column);
    void sortRows();
    // The number of the answer that table row `row` shows; past the answers for none.
    std::size_t answerOfRow(int row) const;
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
    // The answers of this search, one grid row each (in the same order until a header click
    // sorts the grid; each row's first cell keeps its answer's number), and the row painted
    // as selected (0: none).
    session::SearchAnswers m_answers;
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
