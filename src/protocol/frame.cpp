/*
 * Builds request and reply frames around a payload and checks a received reply against the frame
 * layout. buildFrame writes both markers, the code, the length and the payload, then appends
 * FrameChecksum over everything from the code on and the end marker. IsValidReplyFrame repeats the
 * same modulo-256 sum over ReplyBuffer slots, which stay -1 past the datagram, so a short reply
 * fails a rule instead of reading beyond what arrived.
 */
#include "frame.h"

namespace protocol {

std::uint8_t FrameChecksum(std::span<const std::uint8_t> body)
{
    // Masking at each step keeps the sum in 0..255: 0xF0 + 0x20 = 0x110 becomes 0x10.
    unsigned sum = 0;
    for (std::uint8_t b : body)
        sum = (sum + b) & 0xFFu;
    return static_cast<std::uint8_t>(sum);
}

static Bytes buildFrame(std::uint8_t marker, std::uint8_t command,
                        std::span<const std::uint8_t> payload)
{
    Bytes frame;
    frame.reserve(payload.size() + 6);
    frame.push_back(StartMarker);
    frame.push_back(marker);
    frame.push_back(command);
    // The length byte carries N modulo 256; no sender builds a payload longer than 82 bytes.
    frame.push_back(static_cast<std::uint8_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Taken before checksum and end marker are pushed, subspan(2) runs from the command code to
    // the last payload byte, exactly offsets 2..3+N.
    frame.push_back(FrameChecksum(std::span(frame).subspan(2)));
    frame.push_back(EndMarker);
    return frame;
}

Bytes BuildRequestFrame(std::uint8_t command, std::span<const std::uint8_t> payload)
{
    return buildFrame(RequestMarker, command, payload);
}

Bytes BuildReplyFrame(std::uint8_t command, std::span<const std::uint8_t> payload)
{
    return buildFrame(ReplyMarker, command, payload);
}

ReplyBuffer::ReplyBuffer(const std::uint8_t *data, std::size_t size)
{
    // -1 marks an empty slot; a 16-bit slot holds every byte value and -1.
    m_slots.fill(-1);
    // A longer datagram is cut to the window: 150 bytes give 101 filled slots.
    m_filled = size < ReplyWindow ? size : ReplyWindow;
    for (std::size_t i = 0; i < m_filled; ++i)
        m_slots[i] = data[i];
}

bool IsValidReplyFrame(const ReplyBuffer &buffer)
{
    if (buffer.slot(0) != StartMarker || buffer.slot(1) != ReplyMarker)
        return false;
    const auto length = buffer.slot(3);
    if (!length)
        return false;
    const std::size_t n = *length;
    // For N = 2 the end marker sits in slot 7 and the checksum in slot 6. For N above 95, slot 5 +
    // N lies outside the window, so it is empty and the frame fails.
    if (buffer.slot(5 + n) != EndMarker)
        return false;
    // The end marker is present, so every slot from 2 to 4 + n is filled.
    unsigned sum = 0;
    for (std::size_t i = 2; i <= 3 + n; ++i)
        sum = (sum + *buffer.slot(i)) & 0xFFu;
    return buffer.slot(4 + n) == sum;
}

} // namespace protocol
