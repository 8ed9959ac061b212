/*
 * Checks password text against the length and character rule, and right-aligns it in the 12 bytes
 * sent.
 */
#include "password.h"

#include <algorithm>

namespace protocol {

bool isPassword(std::string_view text)
{
    return text.size() >= MinPasswordLength && text.size() <= PasswordBytes &&
           std::all_of(text.begin(), text.end(), isPasswordCharacter);
}

Password padPassword(std::string_view text)
{
    Password padded;
    padded.fill(' ');
    const std::size_t n = std::min(text.size(), PasswordBytes);
    // Fills the last n bytes: "abc123" becomes six blanks then "abc123".
    std::copy_n(text.begin(), n, padded.end() - static_cast<std::ptrdiff_t>(n));
    return padded;
}

} // namespace protocol
