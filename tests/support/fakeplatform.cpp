/*
 * Implements the recording doubles and swaps them into platform::services() for the lifetime of a
 * FakePlatform. FakeDialogs logs every box it is asked to show, can keep a box open by running a
 * nested event loop, and answers Yes/No boxes from a queue. FakePlatform resets the shared state
 * when it installs the doubles and again when it restores the system services.
 */
#include "fakeplatform.h"

#include "sharedstate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

void FakeDialogs::holdFirstBoxOpen(QObject *context, int openMs, std::function<void()> whileOpen)
{
    m_firstBoxReleased = false;
    holdOpenUntil = [this] { return m_firstBoxReleased; };
    // Acts only when the box just recorded is the first in shown. whileOpen is posted with a zero
    // delay, so it runs inside that box's event loop. Every box waits on the same flag, so none
    // closes before the release.
    onShow = [this, context, openMs, whileOpen](const ShownMessage &) {
        if (shown.size() != 1)
            return;
        if (whileOpen)
            QTimer::singleShot(0, context, whileOpen);
        QTimer::singleShot(openMs, context, [this] { m_firstBoxReleased = true; });
    };
}

platform::Answer FakeDialogs::message(QWidget *parent, platform::Icon icon, const QString &title,
                                      const QString &text, platform::Buttons buttons)
{
    const ShownMessage m{icon, title, text, buttons,
                         parent ? parent->window()->objectName() : QString()};
    shown << m;
    ++openNow;
    mostOpenAtOnce = std::max(mostOpenAtOnce, openNow);
    if (onShow)
        onShow(m);
    // The loop checks the condition every 10 ms, and openNow stays raised the whole time, which
    // lets a nested box push mostOpenAtOnce to 2.
    if (holdOpenUntil) {
        // A modal box runs its own event loop: timers and datagrams go on meanwhile.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (holdOpenUntil())
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
    --openNow;
    // Yes/No boxes take the front queued answer, or No when the queue is empty. Every other kind
    // of box gets Ok.
    if (buttons == platform::Buttons::YesNo) {
        if (answers.empty())
            return platform::Answer::No;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    return platform::Answer::Ok;
}

void FakePause::pause(int milliseconds)
{
    pauses << milliseconds;
    // Every call is recorded, but only a positive duration sleeps.
    if (reallySleep && milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

namespace {
// Ownership moves into the services slot and the holder is left empty. The returned reference
// stays valid only until that slot is replaced.
template <typename T> T &install(std::unique_ptr<T> &holder, auto &slot)
{
    holder = std::make_unique<T>();
    T &ref = *holder;
    slot = std::move(holder);
    return ref;
}
} // namespace

static std::unique_ptr<FakeDialogs> d;
static std::unique_ptr<FakePause> p;
static std::unique_ptr<FakeLauncher> l;
static std::unique_ptr<FakeNetworkInfo> n;

FakePlatform::FakePlatform()
    : dialogs(install(d, platform::services().dialogs)),
      pause(install(p, platform::services().pause)),
      launcher(install(l, platform::services().launcher)),
      networkInfo(install(n, platform::services().networkInfo))
{
    resetSharedState();
}

FakePlatform::~FakePlatform()
{
    auto &s = platform::services();
    s.dialogs = platform::makeSystemDialogs();
    s.pause = platform::makeSystemPause();
    s.launcher = platform::makeSystemLauncher();
    s.networkInfo = platform::makeSystemNetworkInfo();
    resetSharedState();
}
