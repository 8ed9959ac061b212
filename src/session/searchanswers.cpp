#include "searchanswers.h"

#include <QHostAddress>

namespace session {

quint32 reportedAddress(const DiscoveredDevice &device)
{
    const QHostAddress address(device.ip);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return 0;
    return address.toIPv4Address();
}

namespace {

bool sameAnswer(const DiscoveredDevice &a, const DiscoveredDevice &b)
{
    return a.ip == b.ip && a.mask == b.mask && a.gateway == b.gateway && a.source == b.source;
}

} // namespace

SearchAnswers::Verdict SearchAnswers::add(const DiscoveredDevice &device)
{
    const quint32 reported = reportedAddress(device);
    if (!device.macBytes || reported == 0 || reported != device.source)
        return Verdict::NotItsOwn;
    std::vector<std::size_t> &same = m_byMac[*device.macBytes];
    for (std::size_t k : same) {
        if (sameAnswer(m_answers[k].device, device))
            return Verdict::Repeat;
    }
    const bool conflict = !same.empty();
    same.push_back(m_answers.size());
    m_answers.push_back({device, conflict});
    if (!conflict)
        return Verdict::Listed;
    for (std::size_t k : same)
        m_answers[k].conflict = true;
    return Verdict::Conflict;
}

bool SearchAnswers::inConflict(const Mac &mac) const
{
    const auto found = m_byMac.find(mac);
    return found != m_byMac.end() && found->second.size() > 1;
}

} // namespace session
