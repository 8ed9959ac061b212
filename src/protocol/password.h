#pragma once

// The login password: 6 to 12 ASCII letters and digits, and the 12 bytes the device
// compares, the password left-padded with blanks so that it ends at the twelfth byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace protocol {

inline constexpr std::size_t PasswordBytes = 12;
inline constexpr std::size_t MinPasswordLength = 6;

using Password = std::array<std::uint8_t, PasswordBytes>;

// 0-9, A-Z, a-z: the only characters a password can hold.
constexpr bool isPasswordCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// 6 to 12 password characters and nothing else.
bool isPassword(std::string_view text);

// The 12 bytes of `text`: blanks in front of a shorter text, the first 12 characters of a
// longer one. Checks nothing; isPassword says whether the text may be sent.
Password padPassword(std::string_view text);

} // namespace protocol
