#pragma once

// Test doubles for the operating-system seams: they record what the program asked for and
// answer as the test scripted.

#include "platform.h"

#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

struct ShownMessage
{
    platform::Icon icon;
    QString title;
    QString text;
    platform::Buttons buttons;
    // The object name of the window the box belongs to; empty for a box without a parent.
    QString owner;
};

class FakeDialogs final : public platform::Dialogs
{
public:
    platform::Answer message(QWidget *parent, platform::Icon icon, const QString &title,
                             const QString &text, platform::Buttons buttons) override;

    QString saveFileName(QWidget *parent, const QString &title, const QString &suggestedName,
                         const QString &filter) override
    {
        Q_UNUSED(parent);
        Q_UNUSED(filter);
        saveTitles << title;
        suggestedNames << suggestedName;
        return savePath;
    }

    QList<ShownMessage> shown;
    // The path every "save as" dialog answers with; empty stands for Cancel.
    QString savePath;
    QStringList saveTitles;
    QStringList suggestedNames;
    // Answers for Yes/No boxes, taken in order; No when the queue is empty.
    std::deque<platform::Answer> answers;
    // While set, a box stays "open" (an event loop runs) until this returns true.
    std::function<bool()> holdOpenUntil;
    int openNow = 0;
    int mostOpenAtOnce = 0;
    std::function<void(const ShownMessage &)> onShow;

    // The operator leaves the first box open for `openMs` (every box is held until then);
    // `whileOpen` runs inside its event loop. firstBoxClosed() tells when it has gone.
    void holdFirstBoxOpen(QObject *context, int openMs, std::function<void()> whileOpen = {});
    bool firstBoxClosed() const { return m_firstBoxReleased && openNow == 0; }

private:
    bool m_firstBoxReleased = false;
};

class FakePause final : public platform::Pause
{
public:
    void pause(int milliseconds) override;
    QList<int> pauses;
    bool reallySleep = true;
};

class FakeLauncher final : public platform::Launcher
{
public:
    bool startCommandFile(const QString &fileName) override
    {
        commandFiles << fileName;
        return commandFileResult;
    }
    bool startSystemInfo() override
    {
        ++systemInfoStarts;
        return systemInfoResult;
    }
    QStringList commandFiles;
    bool commandFileResult = true;
    int systemInfoStarts = 0;
    bool systemInfoResult = false;
};

class FakeNetworkInfo final : public platform::NetworkInfo
{
public:
    std::uint32_t networkParamsSize(std::uint32_t &size) override
    {
        size = 64;
        return paramsSizeCode;
    }
    std::uint32_t adaptersInfoSize(std::uint32_t &size) override
    {
        size = static_cast<std::uint32_t>(64 * (records.size() + 1));
        if (sizeCode == platform::status::BufferOverflow && records.empty())
            return platform::status::NoData;
        return sizeCode;
    }
    std::uint32_t adaptersInfo(std::uint32_t, std::vector<platform::AdapterRecord> &out) override
    {
        if (fillCode == platform::status::Success)
            out = records;
        return fillCode;
    }
    std::uint32_t lastError() override { return lastErrorValue; }

    std::vector<platform::AdapterRecord> records;
    std::uint32_t paramsSizeCode = platform::status::BufferOverflow;
    std::uint32_t sizeCode = platform::status::BufferOverflow;
    std::uint32_t fillCode = platform::status::Success;
    std::uint32_t lastErrorValue = 0;
};

// Installs the doubles for the lifetime of the object and resets the shared state; the
// real services come back afterwards.
class FakePlatform
{
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform &) = delete;
    FakePlatform &operator=(const FakePlatform &) = delete;

    FakeDialogs &dialogs;
    FakePause &pause;
    FakeLauncher &launcher;
    FakeNetworkInfo &networkInfo;
};
