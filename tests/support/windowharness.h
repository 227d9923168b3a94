#pragma once

#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "readersim.h"
#include "waitboxwatcher.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <string>

// The main window on "Comm Port 1" = an emulated reader on a real pseudo-terminal, with every
// message box caught. "Comm Port 2" is a device that does not exist unless one is given.
class WindowHarness
{
public:
    static const QString kMissingDevice;

    explicit WindowHarness(const QString &port2Device = kMissingDevice);
    explicit WindowHarness(ReaderSim::Options options, const QString &port2Device = kMissingDevice);
    ~WindowHarness();

    template <class T = QWidget> T *find(const char *name) const
    {
        return window.findChild<T *>(QString::fromLatin1(name));
    }

    // Clicks and, once the operation is over, waits until the port has closed: the rest of a
    // reply that may go on is set aside in the background, where the next click would meet it.
    void click(const char *name);
    // Clicks and returns as soon as the click's handler does, the line perhaps still settling.
    void clickNow(const char *name);
    // Waits until the line has settled and the port is closed.
    void settle();
    // What the program reads back from a text box: for the fields that show the reader's
    // bytes, the raw bytes as Latin-1 rather than what the box draws.
    QString text(const char *name) const;
    // What the text box draws.
    QString shown(const char *name) const;
    void setText(const char *name, const QString &text);
    void select(const char *name);

    // The wait box when it is on screen, else nullptr.
    QWidget *waitBox() const;
    // The program holds the emulator's line open.
    bool portOpen() const;
    // Every byte the reader received, as Latin-1 text.
    QString received() const;
    // The commands the reader received, each with its CR.
    QStringList commands() const;

    // The reader is served under a link in here, which goes away with the line: the device
    // name then cannot come back as another test's pseudo-terminal.
    QTemporaryDir linkDir;
    ReaderSim sim;
    MessageBoxCatcher catcher;
    // Each wait box shown, with whether the port was open at that moment.
    WaitBoxWatcher waitBoxes;
    // For each message box shown, whether the port was open at that moment.
    QList<bool> portOpenAtMessage;
    // Made once the emulator serves its line.
    MainWindow window;
};

// Bytes as the std::string the emulator speaks; Latin-1 one to one.
std::string lineBytes(const QString &text);
