#include "conversions.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace protocol {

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

NumericText NumericValue(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return {};
    // An exponent counts only when at least one digit follows it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    // strtod on a copy: the view need not be NUL-terminated, and the number is ASCII only.
    const std::string number(text.substr(start, i - start));
    double value = std::strtod(number.c_str(), nullptr);
    if (std::isnan(value))
        value = 0;
    return {value, true};
}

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

} // namespace protocol
