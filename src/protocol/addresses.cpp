/*
 * Converts MAC and IPv4 addresses between bytes and operator text; formatting goes through the
 * conversions helpers, while parsing is done here with strict length and separator checks.
 */
#include "addresses.h"

#include "conversions.h"

namespace protocol {

std::string macText(const Mac &mac)
{
    return hardwareAddressText(mac);
}

std::string hardwareAddressText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += '-';
        text += TwoHexDigits(bytes[i]);
    }
    return text;
}

std::optional<Mac> parseMac(std::string_view text)
{
    // Six pairs and five separators make exactly 17 characters, and the third character fixes the
    // separator for all of them.
    if (text.size() != 17)
        return std::nullopt;
    const char separator = text[2];
    if (separator != '-' && separator != ':')
        return std::nullopt;
    Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const std::int32_t value = HexToValue(text.substr(3 * i, 2), 2);
        // Each of the first five pairs must be followed by that same separator, so a text mixing
        // "-" and ":" fails.
        if (value == NotHex || (i < 5 && text[3 * i + 2] != separator))
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

std::string addressText(const Octets &o)
{
    return DottedQuad(o[0], o[1], o[2], o[3]);
}

std::optional<Octets> parseAddress(std::string_view text)
{
    Octets octets{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        // At most four digits are read, so the value stays small and "1234.0.0.0" fails on digits
        // > 3.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(value);
    }
    // Anything after the fourth octet, such as ".5" or a blank, is refused.
    if (at != text.size())
        return std::nullopt;
    return octets;
}

} // namespace protocol
