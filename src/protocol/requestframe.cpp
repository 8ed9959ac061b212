/*
 * Checks a datagram against the request frame layout and returns its code and payload view.
 */
#include "requestframe.h"

#include "frame.h"

namespace protocol {

std::optional<RequestView> parseRequestFrame(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() < 6 || datagram[0] != StartMarker || datagram[1] != RequestMarker)
        return std::nullopt;
    const std::size_t n = datagram[3];
    // Size comes first, so datagram[5 + n] stays in range: N = 4 needs 10 bytes.
    if (datagram.size() < n + 6 || datagram[5 + n] != EndMarker)
        return std::nullopt;
    if (FrameChecksum(datagram.subspan(2, n + 2)) != datagram[4 + n])
        return std::nullopt;
    return RequestView{datagram[2], datagram.subspan(4, n)};
}

} // namespace protocol
