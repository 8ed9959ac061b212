#pragma once

// The PC's network adapters as plain entries of texts and numbers, read through the
// platform's adapter listing with its Windows-IP-Helper-like two calls and return codes.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct AdapterEntry
{
    std::string Name;
    std::int32_t Index = 0;
    std::int32_t Type = 0;
    // Upper-case hex pairs joined by "-": 00-1A-2B-3C-4D-5E.
    std::string MacAddress;
    std::string IpAddress;
    std::string Description;
    std::string Gateway;
};

// The numbers a failed listing carries. "Early" failures come from the call that asks for
// the size, "late" ones from the call that fills the buffer.
namespace adaptererror {
inline constexpr std::uint32_t EarlySuccess = 0x8004B700;
inline constexpr std::uint32_t EarlyNotSupported = 0x8004B710;
inline constexpr std::uint32_t EarlyBadParameters = 0x8004B720;
inline constexpr std::uint32_t LateNotSupported = 0x8004B730;
inline constexpr std::uint32_t LateBadParameters = 0x8004B740;
inline constexpr std::uint32_t LateBufferOverflow = 0x8004B750;
inline constexpr std::uint32_t LateSystemError = 0x8004B760;
inline constexpr std::uint32_t EarlySystemError = 0x8004B770;
} // namespace adaptererror

// A failed listing: its number, the call it came from and the text for the operator.
class AdapterListError final : public std::runtime_error
{
public:
    AdapterListError(std::uint32_t number, const std::string &text)
        : std::runtime_error(text), m_number(number)
    {
    }
    std::uint32_t number() const noexcept { return m_number; }
    static constexpr std::string_view source() noexcept { return "GetAdaptersInfo"; }

private:
    std::uint32_t m_number;
};

// Fills `list` with one entry per adapter in the system's order and returns their number.
// With no adapter it returns 0 and leaves `list` as it was. Throws AdapterListError.
std::int32_t GetAdapterList(std::vector<AdapterEntry> &list);

// The part of `text` before its first NUL; all of it when there is none.
std::string TrimAtNul(std::string_view text);

// The first `count` bytes as upper-case hex pairs joined by "-"; a count beyond the bytes
// given is cut to them.
std::string BytesToHexText(std::span<const std::uint8_t> bytes, std::size_t count);
