#pragma once

// The simulator's command line: which devices it plays and how they misbehave.

#include "simdevice.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sim {

struct DeviceSpec
{
    Mac mac{};
    NetworkSettings settings;
};

struct SimOptions
{
    std::vector<DeviceSpec> devices;
    Firmware firmware;
    QString password = QStringLiteral("admin1");
    Faults faults;
    bool answerByBroadcast = false;
    // The share of requests (port 4096) lost on their way to each device and of replies
    // lost on their way back, in percent; drawn from a generator seeded with `seed`, so a
    // run with the same seed loses the same datagrams.
    double lossPercent = 0;
    unsigned seed = 1;
    // The --count devices all on --first-ip, as a batch fresh from the factory.
    bool sameIp = false;
    bool verbose = false;
    bool help = false;
};

// The environment variable that may give the devices' password.
inline constexpr char PasswordVariable[] = "KORVEX_SIM_PASSWORD";

// `arguments` without the program name; `passwordVariable` the value of PasswordVariable.
// A password file given in the arguments comes before the variable. On a mistake returns
// nothing and says why in `error`, in words an operator can act on.
std::optional<SimOptions> parseSimOptions(const QStringList &arguments, QString &error,
                                          const QString &passwordVariable = {});

QString helpText();

// "192.168.0.1" into its four octets; nothing unless it is exactly four decimals 0..255.
std::optional<Octets> parseQuad(const QString &text);
QString quadText(const Octets &octets);
QString macText(const Mac &mac);

} // namespace sim
