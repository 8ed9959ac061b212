#pragma once

// The state all windows share, under its fixed names. Nothing is read from disk: every run
// starts from these values. What is outstanding on the wire (ReplyPending, DiscoveryPending)
// and the deferred command belong to the session, which alone sends and receives.

#include <QString>

#include <array>
#include <cstdint>

struct SharedState
{
    // Expected device: the target of every unicast request; set to 192.168.0.1 by the main
    // window's load.
    std::array<std::int16_t, 4> ExpIPAddress{};
    // Local address the device link binds to; empty binds to any local address.
    QString NetworkCardIP;
    std::int16_t NetworkCardCount = 0;
    bool LoginRequested = false;
    bool NewPasswordRequested = false;
    bool LoggedIn = false;
    bool DeviceSelected = false;
    // Next free row of the discovery grid; devices listed = DeviceGridRow - 1.
    std::int16_t DeviceGridRow = 0;
    // Passwords as 12 character codes, left-padded with blanks.
    std::array<std::int16_t, 12> LoginPassword{};
    std::array<std::int16_t, 12> OldPassword{};
    std::array<std::int16_t, 12> NewPassword{};
    std::array<std::uint8_t, 6> SelectedDeviceMac{};
};

// The title the program shows in its boxes and its About dialog.
inline constexpr char ApplicationTitle[] = "Korvex_Config";

// The dotted text of ExpIPAddress: what the link points at in unicast mode.
QString ExpIPAddressText();

// The one instance, living for the whole run.
SharedState &shared();

// Back to the start values; for tests that run several sessions in one process.
void resetSharedState();
