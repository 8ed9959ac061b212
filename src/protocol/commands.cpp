/*
 * Names a code from its catalogue row, or empty outside 97..113.
 */
#include "commands.h"

#include "catalogue.h"

namespace protocol {

std::string_view commandName(std::uint8_t value)
{
    const CommandInfo *info = commandInfo(value);
    return info ? info->name : std::string_view();
}

} // namespace protocol
