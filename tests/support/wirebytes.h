#pragma once

// Byte strings as the tests write and compare them: "3C 23 66 02 AA AA BC 3E".

#include "frame.h"
#include "payloads.h"

#include <QByteArray>
#include <QList>

// The bytes of a text of hex pairs separated by blanks. (A datagram written as one run of
// hex digits, "001A2B3C4D5E", is Qt's QByteArray::fromHex.)
inline protocol::Bytes bytesFromHex(const char *text)
{
    protocol::Bytes out;
    const QList<QByteArray> parts = QByteArray(text).split(' ');
    for (const QByteArray &part : parts)
        if (!part.isEmpty())
            out.push_back(static_cast<std::uint8_t>(part.toUInt(nullptr, 16)));
    return out;
}

// The protocol's bytes as Qt holds a datagram, and back.
inline QByteArray asByteArray(const protocol::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

inline protocol::Bytes asBytes(const QByteArray &bytes)
{
    return protocol::Bytes(bytes.begin(), bytes.end());
}

// A datagram as upper-case hex pairs separated by blanks: the reverse of bytesFromHex.
inline QByteArray hexOf(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper();
}

inline QByteArray hexOf(const protocol::Bytes &bytes)
{
    return hexOf(asByteArray(bytes));
}

// The payload of a request that carries nothing: AA AA.
inline QByteArray noDataPayload()
{
    return asByteArray(protocol::Bytes(protocol::NoData.begin(), protocol::NoData.end()));
}

// Request and reply frames as datagrams, for building and reading them in tests.
inline QByteArray requestFrame(std::uint8_t code, const QByteArray &payload = noDataPayload())
{
    return asByteArray(protocol::BuildRequestFrame(code, asBytes(payload)));
}

inline QByteArray replyFrame(std::uint8_t code, const QByteArray &payload = noDataPayload())
{
    return asByteArray(protocol::BuildReplyFrame(code, asBytes(payload)));
}
