#pragma once

// The whole tool short of the process around it: reads the command line, checks every
// value before anything is sent, and runs the command.

#include "conversation.h"

#include <QStringList>

#include <functional>

namespace platform {
class NetworkInfo;
}

namespace cli {

struct ToolContext
{
    Streams streams;
    platform::NetworkInfo *networkInfo = nullptr;
    // Every IPv4 address of this PC; --card must name one of them.
    QStringList localAddresses;
    // Told the conversation once it runs, so that SIGINT can end it the orderly way.
    std::function<void(Conversation *)> running;
};

// `arguments` without the program name; returns the exit status.
int runTool(const QStringList &arguments, ToolContext &context);

} // namespace cli
