/*
 * Turns the platform's adapter listing into AdapterEntry values. GetAdapterList asks the shared
 * NetworkInfo service twice: first without a buffer, where only a buffer-overflow answer with a
 * size lets it go on, then with that size to fill the records. Every other answer of either call
 * throws AdapterListError, whose number tells the call and the status apart. The helpers cut the
 * record texts at their first NUL and write the hardware address as hex pairs.
 */
#include "getadaptsinfo.h"

#include "platform.h"

#include <algorithm>

namespace status = platform::status;

std::string TrimAtNul(std::string_view text)
{
    return std::string(text.substr(0, text.find('\0')));
}

std::string BytesToHexText(std::span<const std::uint8_t> bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    count = std::min(count, bytes.size());
    // Guards the length below: with count 0, 3 * count - 1 would wrap to the largest size_t.
    if (count == 0)
        return {};
    // Filled with separators first, then each byte's digit pair overwrites places 3i and 3i+1:
    // bytes 0x00, 0x1A give "00-1A", five characters.
    std::string text(3 * count - 1, '-');
    for (std::size_t i = 0; i < count; ++i) {
        text[3 * i] = digits[bytes[i] >> 4];
        text[3 * i + 1] = digits[bytes[i] & 0xF];
    }
    return text;
}

std::int32_t GetAdapterList(std::vector<AdapterEntry> &list)
{
    platform::NetworkInfo &info = *platform::services().networkInfo;

    // Asked without a buffer, the listing can only answer with the size it needs; success
    // here means it did not do what was asked.
    std::uint32_t size = 0;
    switch (info.adaptersInfoSize(size)) {
    case status::BufferOverflow:
        break;
    case status::NoData:
        // No adapters: returns before touching list, so its entries stay as they were.
        return 0;
    case status::Success:
        throw AdapterListError(adaptererror::EarlySuccess,
                               "GetAdaptersInfo Early Success: internal error");
    case status::NotSupported:
        throw AdapterListError(adaptererror::EarlyNotSupported,
                               "GetAdaptersInfo is not supported by this OS");
    case status::InvalidParameter:
        throw AdapterListError(adaptererror::EarlyBadParameters,
                               "GetAdaptersInfo Bad Parameters: internal error");
    default:
        // Any status not named here carries the system's last error code in its text.
        throw AdapterListError(adaptererror::EarlySystemError,
                               "GetAdaptersInfo system error " + std::to_string(info.lastError()));
    }

    std::vector<platform::AdapterRecord> records;
    switch (info.adaptersInfo(size, records)) {
    case status::Success:
        break;
    case status::NotSupported:
        throw AdapterListError(adaptererror::LateNotSupported,
                               "GetAdaptersInfo Late Failure: is not supported by this OS");
    case status::InvalidParameter:
        throw AdapterListError(adaptererror::LateBadParameters,
                               "GetAdaptersInfo Late Failure, Bad Parameters: internal error");
    // An overflow now means the size given by the first call no longer suffices.
    case status::BufferOverflow:
        throw AdapterListError(adaptererror::LateBufferOverflow,
                               "GetAdaptersInfo Late Failure: buffer overflow");
    default:
        throw AdapterListError(adaptererror::LateSystemError,
                               "GetAdaptersInfo Late Failure: system error " +
                                   std::to_string(info.lastError()));
    }

    if (records.empty())
        return 0;
    // Resizing drops old entries past the new count, so list holds exactly these records.
    list.resize(records.size());
    for (std::size_t n = 0; n < records.size(); ++n) {
        const platform::AdapterRecord &record = records[n];
        AdapterEntry &entry = list[n];
        entry.Name = TrimAtNul(record.name);
        entry.Index = static_cast<std::int32_t>(record.index);
        entry.Description = TrimAtNul(record.description);
        entry.Type = static_cast<std::int32_t>(record.type);
        entry.MacAddress = BytesToHexText(record.hardwareAddress, record.hardwareAddress.size());
        entry.IpAddress = TrimAtNul(record.ipAddress);
        entry.Gateway = TrimAtNul(record.gateway);
    }
    return static_cast<std::int32_t>(records.size());
}
