#pragma once

// Frame layout of the device protocol, request and reply alike (N = payload length):
//
//   offset 0      '<'  0x3C
//   offset 1      '#'  0x23 in a request, '$' 0x24 in a reply
//   offset 2      command code
//   offset 3      N
//   offset 4..    payload, N bytes
//   offset 4+N    checksum: byte sum of offsets 2 .. 3+N, modulo 256
//   offset 5+N    '>'  0x3E
//
// The receiver looks at no more than the first 101 bytes of a datagram, so a reply fits
// only with N <= 95.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace protocol {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t StartMarker = 0x3C;
inline constexpr std::uint8_t RequestMarker = 0x23;
inline constexpr std::uint8_t ReplyMarker = 0x24;
inline constexpr std::uint8_t EndMarker = 0x3E;
inline constexpr std::size_t ReplyWindow = 101;

// Byte sum of code, length and payload, modulo 256.
std::uint8_t FrameChecksum(std::span<const std::uint8_t> body);

// The request frame for `command` around `payload`; N + 6 bytes long.
Bytes BuildRequestFrame(std::uint8_t command, std::span<const std::uint8_t> payload);

// The same frame layout with the reply marker; what a device sends back.
Bytes BuildReplyFrame(std::uint8_t command, std::span<const std::uint8_t> payload);

// Sent unframed to RebootPort: 00 01, the length 13, 02, "SWRESET", then the CRC-16/UMTS
// of bytes 0..10, high byte first. A fixed constant: nothing of it is computed at run time.
inline constexpr std::array<std::uint8_t, 13> RebootDatagram = {
    0x00, 0x01, 0x0D, 0x02, 'S', 'W', 'R', 'E', 'S', 'E', 'T', 0x14, 0x74};

// A received datagram in 101 slots. A slot past the end of the datagram is empty, so a
// handler reading a fixed position never reads beyond what arrived.
class ReplyBuffer
{
public:
    ReplyBuffer() { m_slots.fill(-1); }
    ReplyBuffer(const std::uint8_t *data, std::size_t size);
    explicit ReplyBuffer(std::span<const std::uint8_t> datagram)
        : ReplyBuffer(datagram.data(), datagram.size())
    {
    }

    std::optional<std::uint8_t> slot(std::size_t index) const
    {
        if (index >= ReplyWindow || m_slots[index] < 0)
            return std::nullopt;
        return static_cast<std::uint8_t>(m_slots[index]);
    }
    // Payload byte k sits in slot 4 + k.
    std::optional<std::uint8_t> payload(std::size_t k) const { return slot(4 + k); }
    std::size_t filled() const { return m_filled; }

private:
    std::array<std::int16_t, ReplyWindow> m_slots;
    std::size_t m_filled = 0;
};

// The four validity rules of a reply frame, checked in order; a rule whose slot is empty
// fails. Bytes after the end marker play no part.
bool IsValidReplyFrame(const ReplyBuffer &buffer);

} // namespace protocol
