/*
 * Gathers a device password from a file, standard input, the environment or an echo-free terminal
 * prompt, and turns it into the padded bytes a login carries. readPassword picks the source,
 * strips trailing line ends and passes the text to padPassword, which tests it against the
 * protocol rule and pads it. Buffers that held the secret along the way are overwritten with
 * wipeSecret once their text has been taken.
 */
#include "secrets.h"

#include "password.h"
#include "wipesecret.h"

#include <QFile>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

// Views the chars as unsigned bytes so that wipeSecret can take them as a span.
void wipeBytes(char *data, std::size_t size)
{
    wipeSecret(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t *>(data), size));
}

} // namespace

std::optional<PaddedPassword> padPassword(const QString &password)
{
    // Any character outside ASCII fails the rule, whatever its encoding.
    QByteArray bytes = password.toUtf8();
    // A view into bytes, not a copy, so wiping bytes below leaves no other copy behind; the view
    // must not be used after that.
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    std::optional<PaddedPassword> padded;
    if (protocol::isPassword(text))
        padded = protocol::padPassword(text);
    wipeBytes(bytes.data(), std::size_t(bytes.size()));
    return padded;
}

std::optional<QString> promptWithoutEcho(const QString &prompt)
{
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    std::fputs(qPrintable(prompt), stderr);
    std::fflush(stderr);
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        // Echo is off and ECHONL is on: the typed characters stay hidden, yet Enter still moves
        // the cursor to a new line.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // fgets reads at most 127 characters into this buffer; a longer line is cut, and the rest of
    // it stays unread on stdin.
    std::array<char, 128> line{};
    const bool read = std::fgets(line.data(), int(line.size()), stdin) != nullptr;
    // Restored whether or not fgets read anything, so a failed read never leaves the terminal
    // without echo.
    if (haveTerminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    QString text = read ? QString::fromLocal8Bit(line.data()) : QString();
    wipeBytes(line.data(), line.size());
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

PasswordResult readPassword(const PasswordSource &source, const Prompter &prompter)
{
    QString text;
    QString from;
    if (source.file == QLatin1String("-")) {
        text = source.standardInput ? source.standardInput() : QString();
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        from = QStringLiteral("standard input");
    } else if (!source.file.isEmpty()) {
        QFile file(source.file);
        if (!file.open(QIODevice::ReadOnly))
            return {std::nullopt,
                    QStringLiteral("cannot read %1: %2").arg(source.file, file.errorString())};
        QByteArray line = file.readLine(256);
        text = QString::fromUtf8(line);
        wipeBytes(line.data(), std::size_t(line.size()));
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        from = source.file;
    } else if (qEnvironmentVariableIsSet(source.environment)) {
        text = qEnvironmentVariable(source.environment);
        from = QString::fromLatin1(source.environment);
    } else {
        const std::optional<QString> typed = prompter ? prompter(source.prompt) : std::nullopt;
        if (!typed)
            return {std::nullopt,
                    QStringLiteral("no password: set %1, give a password file, or run on a "
                                   "terminal to type it")
                        .arg(QString::fromLatin1(source.environment))};
        text = *typed;
        from = QStringLiteral("the typed password");
    }
    // A password from any source meets the same check, and text is wiped whether or not it passed.
    std::optional<PaddedPassword> padded = padPassword(text);
    wipeSecret(text);
    if (!padded)
        return {std::nullopt,
                QStringLiteral("the password from %1 is not 6 to 12 letters and digits").arg(from)};
    return {padded, {}};
}

} // namespace cli
