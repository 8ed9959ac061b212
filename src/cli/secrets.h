#pragma once

// Where the tool takes a device password from. Never from the command line, where every
// user of the machine can read it in the process list: from a file, from the environment,
// or typed at a terminal without echo.

#include "password.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace cli {

// The 12 bytes a login request carries: the characters, left-padded with blanks.
using PaddedPassword = protocol::Password;

struct PasswordSource
{
    // --password-file (or --new-password-file): the first line of the file.
    QString file;
    // The environment variable to read (KORVEX_PASSWORD or KORVEX_NEW_PASSWORD).
    const char *environment = "KORVEX_PASSWORD";
    // The prompt for a terminal.
    QString prompt;
    // Reads the next line of standard input, for the file "-".
    std::function<QString()> standardInput;
};

// Reads the secret typed at the terminal without echo; nothing when stdin is no terminal.
// Replaceable so tests need no terminal.
using Prompter = std::function<std::optional<QString>(const QString &prompt)>;
std::optional<QString> promptWithoutEcho(const QString &prompt);

struct PasswordResult
{
    std::optional<PaddedPassword> password;
    QString error;
};

// The file wins over the environment, and both over the prompt. A password must be 6 to 12
// letters and digits, as the device takes them.
PasswordResult readPassword(const PasswordSource &source, const Prompter &prompter);

// "admin1" as the device wants it: six blanks, then the characters.
std::optional<PaddedPassword> padPassword(const QString &password);

} // namespace cli
