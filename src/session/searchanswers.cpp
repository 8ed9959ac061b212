/*
 * Judges each discovery answer against those already heard in this search. add rejects an answer
 * that lacks six MAC bytes or whose reported IPv4 address is not its source. It then matches by
 * MAC: an identical earlier answer makes a Repeat, an unheard MAC is Listed, and a MAC heard with
 * other settings is added as a Conflict. A Conflict marks every entry of that MAC, and inConflict
 * reads those marks.
 */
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
    bool heard = false;
    for (const Answer &answer : m_answers) {
        if (answer.device.macBytes != device.macBytes)
            continue;
        if (sameAnswer(answer.device, device))
            return Verdict::Repeat;
        // Keeps scanning: a later entry of this MAC may still match exactly, which makes the
        // answer a Repeat rather than a Conflict.
        heard = true;
    }
    if (!heard) {
        m_answers.push_back({device, false});
        return Verdict::Listed;
    }
    m_answers.push_back({device, true});
    for (Answer &answer : m_answers)
        if (answer.device.macBytes == device.macBytes)
            answer.conflict = true;
    return Verdict::Conflict;
}

bool SearchAnswers::inConflict(const Mac &mac) const
{
    for (const Answer &answer : m_answers)
        if (answer.conflict && answer.device.macBytes == mac)
            return true;
    return false;
}

} // namespace session
