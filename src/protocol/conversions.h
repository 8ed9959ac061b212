#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// An address a device can be given, and followed to: not 0.x (this network), 127.x (this
// PC) nor 224.x and above (multicast, reserved, the broadcast address).
bool IsDeviceAddress(const std::array<std::uint8_t, 4> &octets);

// Rounds to the nearest integer, a half going to the even neighbour, and clamps to the
// 16-bit range so that no text, however long its number, can overflow the stored value.
std::int16_t RoundToInt16(double value);

} // namespace protocol
