#pragma once

// One run of the program as far as the main window needs it: the fake operating system,
// the main window on the PC card `card` and a device played by the test, shown and active
// as after start-up (the first activation stops the poll).

#include "controls.h"
#include "devicepeer.h"
#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "sharedstate.h"

#include <QLabel>
#include <QtTest>

#include <memory>
#include <vector>

class MainWindowSession
{
public:
    // `card` becomes NetworkCardIP; the adapter list shows `adapters`.
    MainWindowSession(TestLan &lan, const QString &host, const QHostAddress &device,
                      const QString &card, std::vector<platform::AdapterRecord> adapters = {})
        : peer(lan, host, device)
    {
        shared().NetworkCardIP = card;
        fake.networkInfo.records = std::move(adapters);
        window = std::make_unique<frm01UDPClient>();
        window->show();
        ready = peer.isValid() && QTest::qWaitForWindowActive(window.get());
    }

    template <typename T> T *child(const char *name)
    {
        return ::child<T>(window.get(), QLatin1String(name));
    }
    QString status() { return child<QLabel>("lblLoginStatus")->text(); }

    FakePlatform fake;
    DevicePeer peer;
    std::unique_ptr<frm01UDPClient> window;
    bool ready = false;
};
