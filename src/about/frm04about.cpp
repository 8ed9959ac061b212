#include "frm04about.h"
#include "ui_frm04about.h"

#include "fontfit.h"
#include "platform.h"
#include "screenfit.h"
#include "sharedstate.h"
#include "version.h"

#include <QVersionNumber>

frm04About::frm04About(QWidget *parent) : QDialog(parent), ui(new Ui::frm04About)
{
    // The logo lives in this static library, whose resources the linker would drop unless
    // something asks for them.
    Q_INIT_RESOURCE(about);
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());

    // The build's own version, written without leading zeros whatever the build wrote.
    const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(KORVEX_VERSION));
    ui->lblVersion->setText(QStringLiteral("Versione %1.%2.%3")
                                .arg(version.majorVersion())
                                .arg(version.minorVersion())
                                .arg(version.microVersion()));
    ui->lblTitle->setText(QString::fromLatin1(ApplicationTitle));
    // Two lines; a Qt label breaks at a line feed where Windows broke at a carriage return.
    ui->lblDescription->setText(QStringLiteral("Interfaccia utente per il rilevamento e "
                                               "configurazione\ndei dispositivi KORVEX"));
    for (QWidget *label : {ui->lblTitle, ui->lblVersion, ui->lblDescription})
        platform::fitFontToBox(label);
    ui->lblDisclaimer->adjustSize();

    platform::fitToScreen(this, platform::Placement::CentredOnOwner, parent);

    // OK is both the Enter and the Esc button: QDialog gives Esc to reject().
    connect(ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cmdSysInfo, &QPushButton::clicked, this, &frm04About::StartSysInfo);
}

frm04About::~frm04About()
{
    delete ui;
}

void frm04About::StartSysInfo()
{
    if (!platform::services().launcher->startSystemInfo())
        platform::message(
            this, platform::Icon::None, QString::fromLatin1(ApplicationTitle),
            QStringLiteral("Informazioni sul sistema non disponibili in questa fase."));
}
