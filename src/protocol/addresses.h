#pragma once

// Addresses as the operator reads and types them, and as numbers: "00-1A-2B-3C-4D-5E",
// "192.168.0.1", and the 32-bit value of four octets (the first octet in the high byte)
// that subnet arithmetic needs.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace protocol {

using Mac = std::array<std::uint8_t, 6>;
using Octets = std::array<std::uint8_t, 4>;

// Six pairs of upper-case hex digits joined by "-", the form of the device list.
std::string macText(const Mac &mac);
// The same form for a hardware address of any length: a network card's may have up to 8
// bytes.
std::string hardwareAddressText(std::span<const std::uint8_t> bytes);
// Six pairs of hex digits, either case, joined by "-" or by ":" but one of them throughout;
// nothing for any other text.
std::optional<Mac> parseMac(std::string_view text);

// "192.168.0.1".
std::string addressText(const Octets &octets);
// Four decimal numbers 0..255 of one to three digits joined by "."; nothing else, not even
// blanks, is taken.
std::optional<Octets> parseAddress(std::string_view text);

constexpr std::uint32_t addressNumber(const Octets &o)
{
    return (std::uint32_t(o[0]) << 24) | (std::uint32_t(o[1]) << 16) | (std::uint32_t(o[2]) << 8) |
           std::uint32_t(o[3]);
}

constexpr Octets addressOctets(std::uint32_t value)
{
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

} // namespace protocol
