#pragma once

#include "frame.h"

#include <QWidget>

class frm01UDPClient;

// The discovery window: lists the devices on the segment and re-addresses or resets one.
class frm03Discovery final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm03Discovery)

public:
    explicit frm03Discovery(frm01UDPClient &main, QWidget *parent = nullptr);
    ~frm03Discovery() override;

    // Broadcasts a search and empties the grid.
    void SendDiscovery();
    // A valid discovery reply: one more row in the grid.
    void HandleDiscoveryReply(const protocol::ReplyBuffer &reply);
    // The watchdog found no reply to the search.
    void ShowSearchFailed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    frm01UDPClient &m_main;
};
