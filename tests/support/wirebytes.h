#pragma once

// Byte strings as the tests write and compare them: "3C 23 66 02 AA AA BC 3E".

#include "frame.h"

#include <QByteArray>
#include <QList>

// The bytes of a text of hex pairs separated by blanks.
inline protocol::Bytes hex(const char *text)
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

// A datagram as upper-case hex pairs separated by blanks.
inline QByteArray spaced(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper();
}
