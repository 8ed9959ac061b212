#include "sharedstate.h"

namespace {
SharedState instance;
}

SharedState &shared()
{
    return instance;
}

void resetSharedState()
{
    // Overwrite the passwords before the object is replaced, so no copy lingers in memory.
    instance.LoginPassword.fill(0);
    instance.OldPassword.fill(0);
    instance.NewPassword.fill(0);
    instance = SharedState{};
}
