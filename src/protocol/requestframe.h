#pragma once

// A request frame as a device reads it: "<#", code, length N, N payload bytes, their
// checksum and ">" where the length puts it. Bytes after the end marker play no part, as
// for a reply.

#include <cstdint>
#include <optional>
#include <span>

namespace protocol {

struct RequestView
{
    std::uint8_t code = 0;
    // Inside the datagram that was parsed; valid as long as it is.
    std::span<const std::uint8_t> payload;
};

// The code and payload of a well-formed request frame; nothing for any other datagram.
std::optional<RequestView> parseRequestFrame(std::span<const std::uint8_t> datagram);

} // namespace protocol
