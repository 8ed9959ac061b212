/*
 * Supplies this platform's NetworkInfo. It reports no adapters, so GetAdapterList returns 0 after
 * its first call and the card grid keeps its single blank row.
 */
#include "platform.h"

namespace platform {

namespace {

// Placeholder until the adapter listing lands: reports a system without adapters.
class LinuxNetworkInfo final : public NetworkInfo
{
public:
    std::uint32_t networkParamsSize(std::uint32_t &size) override
    {
        size = 0;
        return status::BufferOverflow;
    }
    std::uint32_t adaptersInfoSize(std::uint32_t &size) override
    {
        size = 0;
        // NoData on the size call ends the listing before adaptersInfo is ever asked.
        return status::NoData;
    }
    std::uint32_t adaptersInfo(std::uint32_t, std::vector<AdapterRecord> &records) override
    {
        records.clear();
        return status::NoData;
    }
    std::uint32_t lastError() override { return 0; }
};

} // namespace

std::unique_ptr<NetworkInfo> makeSystemNetworkInfo() { return std::make_unique<LinuxNetworkInfo>(); }

} // namespace platform
