#include "sharedstate.h"

#include "conversions.h"

namespace {
SharedState instance;
}

SharedState &shared()
{
    return instance;
}

QString ExpIPAddressText()
{
    const auto &a = instance.ExpIPAddress;
    return QString::fromStdString(protocol::DottedQuad(a[0], a[1], a[2], a[3]));
}

void resetSharedState()
{
    // Overwrite the passwords before the object is replaced, so no copy lingers in memory.
    instance.LoginPassword.fill(0);
    instance.OldPassword.fill(0);
    instance.NewPassword.fill(0);
    instance = SharedState{};
}
