#pragma once

#include "addresses.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Returned by HexToValue when the text is no hexadecimal number.
inline constexpr std::int32_t NotHex = 65536;

// The first `count` (1..4) characters of `text` as hexadecimal digits, most significant
// first; NotHex when one of them is no hex digit or the text is too short.
std::int32_t HexToValue(std::string_view text, std::uint8_t count);

// The low 8 bits of `value` as two upper-case hex digits ("0A", "FF").
std::string TwoHexDigits(long long value);

// "192.168.0.1" from four octets; negative octets keep their sign.
std::string DottedQuad(std::int16_t o0, std::int16_t o1, std::int16_t o2, std::int16_t o3);

// What the operator's text is worth as a number: leading blanks skipped, then the longest
// leading decimal number (sign, digits, fraction, exponent); 0 and hasNumber false when the
// text does not begin with one. The decimal separator is always ".", whatever the desktop's
// locale: every window reads numbers through this one function.
struct NumericText
{
    double value = 0;
    bool hasNumber = false;
    // Characters taken from the start of the text, leading blanks included.
    std::size_t length = 0;
};
NumericText NumericValue(std::string_view text);

// A text that is a number as a whole, white space around it allowed; nothing otherwise.
std::optional<double> WholeNumericValue(std::string_view text);

// Why an address may not be the target of a request. Every path that aims a request at one
// device (the expected address, an upload's or a re-addressing's new address, the follow
// after a reboot) asks CheckDeviceAddress first and sends nothing when it is not None.
enum class AddressProblem : std::uint8_t {
    None,
    ThisNetwork,     // 0.x.x.x
    Loopback,        // 127.x.x.x
    Multicast,       // 224.0.0.0 to 239.255.255.255
    Reserved,        // 240.0.0.0 to 255.255.255.254
    Broadcast,       // 255.255.255.255
    SubnetNetwork,   // the network address of its subnet
    SubnetBroadcast, // the broadcast address of its subnet
    OwnCard,         // an address of one of this PC's cards
};

// A device address is a unicast host address: not 0.x, 127.x, 224.0.0.0 and above, not the
// network or broadcast address of the subnet that `mask` gives (the card's mask for a target
// address, the target's own mask where one is given; no subnet check without a mask, none
// for a /31 or /32 mask, whose every address is a host, and none for ones and zeros that
// make no mask), not one of `ownAddresses` (the
// addresses of this PC's cards). The first problem found, in the order of the enumeration.
AddressProblem CheckDeviceAddress(const Octets &address, const std::optional<Octets> &mask,
                                  const std::vector<Octets> &ownAddresses);

// The reason in the operator's words, to follow the address: "is the broadcast address of
// its subnet". Empty for None.
std::string_view AddressProblemText(AddressProblem problem);

// "192.168.0.255 is the broadcast address of its subnet (...)", or empty for None: the one
// text the windows and korvex show for a refused address.
std::string DeviceAddressMessage(const Octets &address, AddressProblem problem);

// The part of the rule that needs neither a subnet nor the PC's addresses.
bool IsDeviceAddress(const Octets &octets);

// A gateway a device at `address`/`mask` can use: 0.0.0.0 (none) or a host inside its subnet.
bool IsGatewayFor(const Octets &gateway, const Octets &address, const Octets &mask);

// Rounds to the nearest integer, a half going to the even neighbour, and clamps to the
// 16-bit range so that no text, however long its number, can overflow the stored value.
std::int16_t RoundToInt16(double value);

} // namespace protocol
