#pragma once

// One simulated KORVEX device: its settings, its login and how it answers a request frame.
// No sockets here, so every answer can be checked byte by byte without a network; the
// simulator around it decides which device a datagram is for and where the reply goes.

#include "addresses.h"
#include "frame.h"
#include "password.h"
#include "payloads.h"
#include "requestframe.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

namespace sim {

using protocol::Mac;
using protocol::NetworkSettings;
using protocol::Octets;
// A password as the device compares it: 12 character codes, left-padded with blanks.
using protocol::Password;
// "admin1" becomes six blanks and then the six character codes.
using protocol::padPassword;

struct Firmware
{
    std::uint8_t major = 3;
    std::uint8_t minor = 6;
};

// Misbehaviour a test can ask for. The device still acts on what it receives; only its
// replies are withheld or spoiled, as if they were lost or garbled on the way back.
struct Faults
{
    bool silent = false;
    std::optional<int> silentAfter; // answer this many requests, then nothing
    bool badChecksum = false;
    std::optional<std::uint8_t> wrongCode;
    std::set<std::uint8_t> dropped;
};

// A datagram sent to `destination` is for the device when it names the device's address,
// the broadcast address of its subnet, or 255.255.255.255.
bool addressedTo(const NetworkSettings &device, const Octets &destination);
// A requester outside the device's subnet is out of unicast reach for a device without a
// route; such a device has to answer by broadcast.
bool outsideSubnet(const NetworkSettings &device, const Octets &requester);

class SimDevice
{
public:
    using Clock = std::chrono::steady_clock;

    SimDevice(const Mac &mac, const NetworkSettings &settings, const Firmware &firmware,
              const Password &password, const Faults &faults = {});

    // The reply frame to one datagram, or nothing when the device stays quiet: no valid
    // request, a code it does not serve, a payload of the wrong length, a re-addressing
    // or factory request for another MAC, or a fault option.
    std::optional<protocol::Bytes> answer(std::span<const std::uint8_t> datagram,
                                          Clock::time_point now);

    // The unframed datagram of port 5600. Only the exact 13 bytes restart the device: the
    // settings of an accepted upload take effect and the login ends. Returns whether it
    // restarted.
    bool reboot(std::span<const std::uint8_t> datagram);

    const Mac &mac() const { return m_mac; }
    const NetworkSettings &settings() const { return m_settings; }
    const NetworkSettings &factorySettings() const { return m_factory; }
    const std::optional<NetworkSettings> &pendingSettings() const { return m_pending; }
    bool loggedIn() const { return m_loggedIn; }
    int answered() const { return m_answered; }

private:
    std::optional<protocol::Bytes> payloadFor(const protocol::RequestView &request,
                                              Clock::time_point now);
    protocol::Bytes spoiled(std::uint8_t code, const protocol::Bytes &payload) const;

    Mac m_mac;
    NetworkSettings m_settings;
    const NetworkSettings m_factory;
    std::optional<NetworkSettings> m_pending;
    Firmware m_firmware;
    Password m_password;
    Faults m_faults;
    bool m_loggedIn = false;
    Clock::time_point m_loginAt{};
    int m_answered = 0;
};

} // namespace sim
