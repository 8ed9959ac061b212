#pragma once

// The seams to the operating system that need no display: a pause, starting a program and
// the adapter list. The command-line tool links these alone; the windows add the modal
// boxes of platform.h on top.

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Pause
{
public:
    virtual ~Pause() = default;
    // Blocks the calling thread: no event of the program runs meanwhile.
    virtual void pause(int milliseconds) = 0;
};

class Launcher
{
public:
    virtual ~Launcher() = default;
    // Starts a command file from the program's own folder, without a shell and without a
    // search path. False when there is no such file or it cannot be started.
    virtual bool startCommandFile(const QString &fileName) = 0;
    // Starts the system information tool; false when none can be started.
    virtual bool startSystemInfo() = 0;
};

// One adapter as the system lists it. Texts are the first address of each list.
struct AdapterRecord
{
    std::string name;
    std::string description;
    std::vector<std::uint8_t> hardwareAddress;
    std::uint32_t index = 0;
    std::uint32_t type = 0;
    std::string ipAddress;
    std::string ipMask;
    std::string gateway;
};

// Return codes of the adapter calls, with the meanings the Windows IP Helper gives them, so
// that callers map failures the same way on every system.
namespace status {
inline constexpr std::uint32_t Success = 0;
inline constexpr std::uint32_t NotSupported = 50;
inline constexpr std::uint32_t InvalidParameter = 87;
inline constexpr std::uint32_t BufferOverflow = 111;
inline constexpr std::uint32_t NoData = 232;
} // namespace status

class NetworkInfo
{
public:
    virtual ~NetworkInfo() = default;
    // The general network parameters, asked for their buffer size only.
    virtual std::uint32_t networkParamsSize(std::uint32_t &size) = 0;
    // The adapter list asked without a buffer: BufferOverflow with the size needed, or
    // NoData when the system has no adapter.
    virtual std::uint32_t adaptersInfoSize(std::uint32_t &size) = 0;
    // The adapter list into a buffer of `size` bytes, in the system's order.
    virtual std::uint32_t adaptersInfo(std::uint32_t size, std::vector<AdapterRecord> &records) = 0;
    // The system's last error number, for the "system error" texts.
    virtual std::uint32_t lastError() = 0;
};

// The PC's own card addresses as the adapter list gives them, and the mask of the card
// whose address is `card`; both empty when the list cannot be had. The device-address rule
// judges a target against them.
struct PcAddresses
{
    std::vector<std::array<std::uint8_t, 4>> own;
    std::optional<std::array<std::uint8_t, 4>> cardMask;
};
PcAddresses pcAddresses(NetworkInfo &info, const QString &card);

// The production implementations, also for a test that wants one of them back.
std::unique_ptr<Pause> makeSystemPause();
std::unique_ptr<Launcher> makeSystemLauncher();
std::unique_ptr<NetworkInfo> makeSystemNetworkInfo();

} // namespace platform
