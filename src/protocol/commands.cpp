#include "commands.h"

#include <array>

namespace protocol {

std::string_view commandName(std::uint8_t value)
{
    static constexpr std::array<std::string_view, 17> names = {
        "download settings",
        "upload settings",
        "default configuration",
        "login",
        "change password",
        "poll",
        "logout",
        "(no use)",
        "(reply only)",
        "(reply only)",
        "discovery",
        "upload selected device",
        "factory setting",
        "(reply only)",
        "(reply only)",
        "(reply only)",
        "(reply only)",
    };
    if (value < 97 || value > 113)
        return {};
    return names[value - 97];
}

} // namespace protocol
