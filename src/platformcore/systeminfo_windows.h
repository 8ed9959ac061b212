#pragma once

#include <QString>

#include <optional>

namespace platform {

// The Windows system information tool as the registry names it: the command under
// "Shared Tools\MSINFO", else MSINFO32.EXE in the folder under "Shared Tools Location".
// Nothing when neither names one.
std::optional<QString> systemInfoToolFromRegistry();

} // namespace platform
