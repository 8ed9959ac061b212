#pragma once

#include "frm08selectnetwork.h"

#include <QObject>
#include <QPointer>

class frm01UDPClient;

// The course of a run: the network card selection window first, the main window once its
// OK has stored the local address, and the end of the program when either says so.
class ProgramStart final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgramStart)

public:
    explicit ProgramStart(QObject *parent = nullptr);
    ~ProgramStart() override;

    // Names the program and its icon to the desktop and opens the selection window. False
    // when the program is to end at once: the adapter listing failed and the operator has
    // been told.
    bool begin();

    frm08SelectNetwork *selectionWindow() const { return m_selection; }
    frm01UDPClient *mainWindow() const { return m_main; }

signals:
    // The program is to end with this exit code.
    void finished(int exitCode);

private:
    void openMainWindow();

    QPointer<frm08SelectNetwork> m_selection;
    frm01UDPClient *m_main = nullptr;
};
