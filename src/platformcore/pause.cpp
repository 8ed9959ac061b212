/*
 * Production Pause: blocks the calling thread through QThread::msleep.
 */
#include "platformcore.h"

#include <QThread>

namespace platform {

namespace {

class SystemPause final : public Pause
{
public:
    void pause(int milliseconds) override
    {
        // Zero or negative lengths return at once, never reaching msleep.
        if (milliseconds > 0)
            QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
};

} // namespace

std::unique_ptr<Pause> makeSystemPause()
{
    return std::make_unique<SystemPause>();
}

} // namespace platform
