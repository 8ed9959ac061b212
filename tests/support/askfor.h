#pragma once

// Replies count only when they answer a request of ours. A test that plays the device
// first has the session send the request a reply of `code` answers, as the program would.

#include "devicesession.h"
#include "password.h"

#include <array>
#include <cstdint>

inline bool askFor(DeviceSession &session, std::uint8_t code)
{
    using protocol::Command;
    const protocol::Password password = protocol::padPassword("admin1");
    const session::Mac mac{};
    const session::Octets zero{};
    switch (static_cast<Command>(code)) {
    case Command::DownloadSettings:
        return session.requestDownload();
    case Command::UploadSettings:
        return session.SendUploadSettings(zero, zero, zero);
    case Command::Login:
        return session.SendLoginCommand(password);
    case Command::ChangePassword:
        return session.SendNewPassword(password, password);
    case Command::Discovery:
        return session.SendDiscovery();
    case Command::UploadSelectedDevice:
        return session.sendReaddress(mac, mac, zero, zero, zero);
    case Command::FactorySetting:
        return session.sendFactory(mac);
    case Command::DefaultConfiguration:
    case Command::Poll:
    case Command::Logout:
        return session.SendCommand(static_cast<Command>(code));
    default:
        return true; // sent unasked: nothing to ask
    }
}
