/*
 * Turns operator text into numbers and back, and judges whether an IPv4 address may name a device.
 * WholeNumericValue builds on NumericValue's prefix parse, and RoundToInt16 fits a result into a
 * 16-bit field. The message, device and gateway checks all build on CheckDeviceAddress.
 */
#include "conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace protocol {

// Reads exactly `count` characters, 1 to 4, from the start of `text` as hex of either case,
// ignoring the rest. A short text, a bad digit or a bad count gives NotHex; "1a" with count 2
// gives 1*16 + 10 = 26.
std::int32_t HexToValue(std::string_view text, std::uint8_t count)
{
    std::int32_t digits[4] = {0, 0, 0, 0};
    if (count < 1 || count > 4)
        return NotHex;
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= text.size())
            return NotHex;
        char c = text[i];
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'F')
            digits[i] = c - 'A' + 10;
        else if (c >= '0' && c <= '9')
            digits[i] = c - '0';
        else
            return NotHex;
    }
    std::int32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value * 16 + digits[i];
    return value;
}

// Only the low byte is printed, so 300 (0x12C) gives "2C" and -1 gives "FF".
std::string TwoHexDigits(long long value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned>(static_cast<unsigned long long>(value) & 0xFFu);
    return {hex[byte >> 4], hex[byte & 0xF]};
}

std::string DottedQuad(std::int16_t o0, std::int16_t o1, std::int16_t o2, std::int16_t o3)
{
    return std::to_string(o0) + '.' + std::to_string(o1) + '.' + std::to_string(o2) + '.' +
           std::to_string(o3);
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

static bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads the longest number at the start, after blanks and tabs: sign, digits, an optional fraction
// and an optional exponent. The length it returns tells how much was used, so "12abc" gives 12
// with length 2, and text with no digit gives no number.
NumericText NumericValue(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    // from_chars takes no leading '+', so the sign is read here and applied to the parsed value at
    // the end.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t mantissa = i;
    std::size_t digits = 0;
    // Decimal places before the point, not counting leading zeros: with the exponent, this
    // tells an overflowing number from one too small to tell from zero.
    long magnitude = 0;
    bool significant = false;
    while (i < text.size() && isDigit(text[i])) {
        significant = significant || text[i] != '0';
        magnitude += significant ? 1 : 0;
        ++i, ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            // Zeros after the point that come before the first significant digit lower the
            // magnitude: "0.005e3" ends with magnitude -2 + 3 = 1.
            if (!significant && text[i] == '0')
                --magnitude;
            significant = significant || text[i] != '0';
            ++i, ++digits;
        }
    }
    if (digits == 0)
        return {};
    // An exponent counts only when at least one digit follows it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            negativeExponent = text[j++] == '-';
        if (j < text.size() && isDigit(text[j])) {
            long exponent = 0;
            while (j < text.size() && isDigit(text[j])) {
                exponent = std::min(exponent * 10 + (text[j] - '0'), 100000L);
                ++j;
            }
            magnitude += negativeExponent ? -exponent : exponent;
            // Without exponent digits, i stays before the 'e', so "2e" reads as 2 with length 1.
            i = j;
        }
    }
    // from_chars, unlike strtod, never looks at the locale: a German desktop must not read
    // "2.6" as 2.
    double value = 0;
    const char *first = text.data() + mantissa;
    const char *last = text.data() + i;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Out of range means too large or too small for a double, and the magnitude decides which:
    // "1e400" gives 401 and infinity, while "1e-400" gives -399 and zero.
    if (result.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? HUGE_VAL : 0.0;
    else if (result.ec != std::errc() || std::isnan(value))
        value = 0;
    return {negative ? -value : value, true, i};
}

std::optional<double> WholeNumericValue(std::string_view text)
{
    // Any white space around the number, line breaks too: a box filled by a paste may end
    // with one.
    constexpr std::string_view space = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return std::nullopt;
    // Trimmed here because NumericValue skips only leading blanks and tabs. The number must then
    // use every remaining character, so "2.5x" or "2e" gives nothing.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    const NumericText number = NumericValue(text);
    if (!number.hasNumber || number.length != text.size())
        return std::nullopt;
    return number.value;
}

// Rounds to the nearest integer and clamps to the int16 range: 2.5 gives 2, 3.5 gives 4, 40000
// gives 32767 and NaN gives 0.
std::int16_t RoundToInt16(double value)
{
    constexpr double lo = std::numeric_limits<std::int16_t>::min();
    constexpr double hi = std::numeric_limits<std::int16_t>::max();
    if (std::isnan(value))
        return 0;
    // nearbyint rounds halves to even under the default rounding mode.
    const double rounded = std::nearbyint(value);
    if (rounded < lo)
        return static_cast<std::int16_t>(lo);
    if (rounded > hi)
        return static_cast<std::int16_t>(hi);
    return static_cast<std::int16_t>(rounded);
}

// The first rule that matches wins: first-octet classes, then the all-ones broadcast, then the
// subnet ends when a mask is given, then the PC's own addresses.
AddressProblem CheckDeviceAddress(const Octets &address, const std::optional<Octets> &mask,
                                  const std::vector<Octets> &ownAddresses)
{
    if (address[0] == 0)
        return AddressProblem::ThisNetwork;
    if (address[0] == 127)
        return AddressProblem::Loopback;
    if (address[0] >= 224 && address[0] < 240)
        return AddressProblem::Multicast;
    const std::uint32_t a = addressNumber(address);
    if (a == 0xFFFFFFFFu)
        return AddressProblem::Broadcast;
    if (address[0] >= 240)
        return AddressProblem::Reserved;
    if (mask) {
        const std::uint32_t hostBits = ~addressNumber(*mask);
        // A /31 or /32 subnet has no network or broadcast address: each of its addresses is
        // a host (point-to-point links). Ones that do not all come first make no mask, and
        // no subnet to judge by: that is the mask's own check.
        const bool contiguous = (hostBits & (hostBits + 1)) == 0;
        if (contiguous && hostBits > 1u) {
            if ((a & hostBits) == 0)
                return AddressProblem::SubnetNetwork;
            if ((a & hostBits) == hostBits)
                return AddressProblem::SubnetBroadcast;
        }
    }
    for (const Octets &own : ownAddresses)
        if (own == address)
            return AddressProblem::OwnCard;
    return AddressProblem::None;
}

std::string_view AddressProblemText(AddressProblem problem)
{
    switch (problem) {
    case AddressProblem::None:
        return {};
    case AddressProblem::ThisNetwork:
        return "is no device address: 0.x.x.x stands for \"this network\"";
    case AddressProblem::Loopback:
        return "is no device address: 127.x.x.x is this PC itself";
    case AddressProblem::Multicast:
        return "is no device address: it is a multicast address";
    case AddressProblem::Reserved:
        return "is no device address: 240.0.0.0 and above are reserved";
    case AddressProblem::Broadcast:
        return "is no device address: it is the broadcast address, every device would take the "
               "request";
    case AddressProblem::SubnetNetwork:
        return "is no device address: it is the network address of its subnet";
    case AddressProblem::SubnetBroadcast:
        return "is no device address: it is the broadcast address of its subnet, every device "
               "there would take the request";
    case AddressProblem::OwnCard:
        return "is no device address: it is an address of this PC's own network card";
    }
    return {};
}

std::string DeviceAddressMessage(const Octets &address, AddressProblem problem)
{
    if (problem == AddressProblem::None)
        return {};
    return DottedQuad(address[0], address[1], address[2], address[3]) + " " +
           std::string(AddressProblemText(problem));
}

bool IsDeviceAddress(const Octets &octets)
{
    // Without a mask or own addresses, only the class and broadcast rules apply.
    return CheckDeviceAddress(octets, std::nullopt, {}) == AddressProblem::None;
}

bool IsGatewayFor(const Octets &gateway, const Octets &address, const Octets &mask)
{
    if (gateway == Octets{})
        return true;
    const std::uint32_t m = addressNumber(mask);
    if ((addressNumber(gateway) & m) != (addressNumber(address) & m))
        return false;
    // It must also pass as a device address itself, so the subnet's network or broadcast address
    // is refused.
    return CheckDeviceAddress(gateway, mask, {}) == AddressProblem::None;
}

} // namespace protocol
