#pragma once

// Overwrites password characters or bytes before their memory is released, so that a
// password does not linger in freed memory. The stores go through a volatile pointer: a
// plain fill right before the memory is freed is a dead store the optimiser may drop.

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

template <typename T> inline void wipeSecret(std::span<T> values)
{
    volatile T *p = values.data();
    for (std::size_t i = 0; i < values.size(); ++i)
        p[i] = 0;
}
inline void wipeSecret(std::vector<std::uint8_t> &bytes)
{
    wipeSecret(std::span<std::uint8_t>(bytes));
}
template <typename T, std::size_t N> inline void wipeSecret(std::array<T, N> &values)
{
    wipeSecret(std::span<T>(values));
}

// Wipes in place only a buffer the string does not share; a shared one is merely released.
// Callers first make the other holders let go of it.
inline void wipeSecret(QString &text)
{
    if (!text.isEmpty() && text.isDetached()) {
        volatile char16_t *p = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < text.size(); ++i)
            p[i] = 0;
    }
    text.clear();
}
