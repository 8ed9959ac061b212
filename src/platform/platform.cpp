#include "platform.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

namespace platform {

namespace {

class SystemDialogs final : public Dialogs
{
public:
    Answer message(QWidget *parent, Icon icon, const QString &title, const QString &text,
                   Buttons buttons) override
    {
        // A box whose window is not shown yet (a failure while a window loads) has nothing
        // to centre on: it opens centred on the screen instead of in its top-left corner.
        const bool ownerShown = parent && parent->window()->isVisible();
        QMessageBox box(ownerShown ? parent : nullptr);
        box.setWindowTitle(title);
        // The program's texts break lines with a lone carriage return, which a Qt label
        // would not show as a break.
        box.setText(QString(text)
                        .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                        .replace(QLatin1Char('\r'), QLatin1Char('\n')));
        switch (icon) {
        case Icon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        if (buttons == Buttons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int result = box.exec();
        if (buttons == Buttons::YesNo)
            return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
        return Answer::Ok;
    }

    QString saveFileName(QWidget *parent, const QString &title, const QString &suggestedName,
                         const QString &filter) override
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(parent, title,
                                            folder + QLatin1Char('/') + suggestedName, filter);
    }
};

} // namespace

std::unique_ptr<Dialogs> makeSystemDialogs()
{
    return std::make_unique<SystemDialogs>();
}

Services &services()
{
    static Services instance{makeSystemDialogs(), makeSystemPause(), makeSystemLauncher(),
                             makeSystemNetworkInfo()};
    return instance;
}

Answer message(QWidget *parent, Icon icon, const QString &title, const QString &text,
               Buttons buttons)
{
    return services().dialogs->message(parent, icon, title, text, buttons);
}

void pause(int milliseconds)
{
    services().pause->pause(milliseconds);
}

} // namespace platform
