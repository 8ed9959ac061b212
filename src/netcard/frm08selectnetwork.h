#pragma once

#include "getadaptsinfo.h"

#include <QWidget>

#include <array>
#include <vector>

class QLineEdit;

namespace Ui {
class frm08SelectNetwork;
}

// The first window: the operator picks the network card whose address all traffic leaves
// from, by its number in the list, or types a local address by hand.
class frm08SelectNetwork final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm08SelectNetwork)

public:
    // Lists the adapters; see hasListingFailed().
    explicit frm08SelectNetwork(QWidget *parent = nullptr);
    ~frm08SelectNetwork() override;

    // Empties the grid down to its header and one blank row.
    void ClearNetworkCardGrid();
    // Fills the grid from a fresh adapter listing. A failed listing is shown to the
    // operator with its number and text, the grid stays as it was and listingFailed() is
    // emitted.
    void ListNetworkCards();

    // True once a listing has failed: the operator has been told and the program is to end.
    bool hasListingFailed() const { return m_listingFailed; }

signals:
    // OK succeeded: NetworkCardIP is set, this window closed, the main window is to open.
    void accepted();
    // A listing failed; the operator has been told and the program is to end. A failure
    // while the window is being built comes before anyone can connect: see
    // hasListingFailed().
    void listingFailed();

private:
    // The card confirmed last time, when it is listed again, is the one the window offers.
    void preselectLastCard();
    void rememberCard(int number);
    void grdNetworkCard_Click(int row);
    void chkIP_Click(bool checked);
    void cmdOk_Click();
    std::array<QLineEdit *, 4> txtIP() const;

    Ui::frm08SelectNetwork *ui = nullptr;
    std::vector<AdapterEntry> AdapterList;
    std::int32_t AdapterCount = 0;
    bool m_listingFailed = false;
};
