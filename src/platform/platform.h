#pragma once

// Everything the program asks of the operating system goes through these seams, so that a
// test can stand in for a modal box, a pause, a started program or the adapter list.

#include "platformcore.h"

#include <QString>

#include <memory>

class QWidget;

namespace platform {

enum class Icon { None, Information, Warning, Critical, Question };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // A modal box; returns the button the operator pressed.
    virtual Answer message(QWidget *parent, Icon icon, const QString &title, const QString &text,
                           Buttons buttons) = 0;
    // A modal "save as" dialog; the path chosen, or empty when the operator cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &title,
                                 const QString &suggestedName, const QString &filter) = 0;
};

struct Services
{
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Pause> pause;
    std::unique_ptr<Launcher> launcher;
    std::unique_ptr<NetworkInfo> networkInfo;
};

// The services in force: the real system's unless a test installed its own.
Services &services();

// Shorthands for the most used seams.
Answer message(QWidget *parent, Icon icon, const QString &title, const QString &text,
               Buttons buttons = Buttons::Ok);
void pause(int milliseconds);

// The production boxes, also for a test that wants them back.
std::unique_ptr<Dialogs> makeSystemDialogs();

} // namespace platform
