#pragma once

#include "frm08selectnetwork.h"
#include "singleinstance.h"

#include <QObject>
#include <QPointer>

#include <cstdlib>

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
    // when the program is to end at once with startExitCode(): another copy of this user
    // runs and has been brought to the front, or the adapter listing failed and the
    // operator has been told.
    bool begin();
    int startExitCode() const { return m_startExitCode; }

    frm08SelectNetwork *selectionWindow() const { return m_selection; }
    frm01UDPClient *mainWindow() const { return m_main; }

signals:
    // The program is to end with this exit code.
    void finished(int exitCode);

private:
    void openMainWindow();
    // The window of this run to the front: the selection window, or the main window.
    void bringToFront();

    QPointer<frm08SelectNetwork> m_selection;
    frm01UDPClient *m_main = nullptr;
    SingleInstance m_instance;
    int m_startExitCode = EXIT_SUCCESS;
};
