#pragma once

#include "commport.h"
#include "serialports.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

class PortChoices;
class QAction;
class QMenu;
class QWidget;
class ReaderLink;

// Lets the operator choose the device behind each port: a right-click (or the Menu key, or
// Shift+F10) on a port's option or on its label opens a menu of the port's default, the serial
// ports present at that moment and "Other device..." for any path, the device in use checked. The
// choice goes to the link at once and is remembered for the next start. The ports are looked up
// only when a menu opens.
class PortChooser : public QObject
{
    Q_OBJECT

public:
    using PortSource = std::function<QList<SerialPorts::Port>()>;

    // The menu and the dialog open over window; the devices are the link's.
    PortChooser(ReaderLink &link, QWidget &window);

    // The option and the label that stand for the port: both open its menu and carry its tooltip.
    void addPort(CommPort port, QWidget *option, QWidget *label);

    // Where choices are remembered; nullptr (the default) for this run only.
    void setChoices(PortChoices *choices);
    // Where the menu finds the ports; the system's own by default.
    void setPortSource(PortSource source);
    // An entry of the window's that ends every port menu; nullptr (the default) for none.
    void setLastEntry(QAction *entry);
    // The line of the reader emulator this run started, named as such in the menus and the
    // tooltips, and never remembered; empty (the default) for none.
    void setBuiltInEmulator(const QString &device);

    // The menu of the port, made afresh and shown at this point of the screen.
    QMenu *openMenu(CommPort port, QPoint globalPosition);
    // The port menu on screen, if one is: how a test or a probe finds the menu a right-click
    // opened.
    static QMenu *shownMenu();
    // Puts the device behind the port and remembers it (an empty device is no choice).
    void choose(CommPort port, const QString &device);
    // Back to the port's default device, remembering nothing for it.
    void chooseDefault(CommPort port);

    // What the operator does to choose another device for the port, in a sentence.
    static QString howToChoose(CommPort port);

    static const QString kMenuName;
    static const QString kOtherDeviceName;
    // The entry of a device in use that the system does not list.
    static const QString kCurrentDeviceName;
    // The entry of the built-in emulator.
    static const QString kEmulatorName;

private:
    struct PortControls
    {
        CommPort port;
        QWidget *option;
        QWidget *label;
    };

    void askForDevice(CommPort port);
    bool isEmulator(const QString &device) const;
    // The device as the operator knows it: the emulator by that name.
    QString deviceText(const QString &device) const;
    void showDevice(CommPort port);
    void reportUnsaved(CommPort port);

    ReaderLink &link_;
    QWidget &window_;
    PortChoices *choices_ = nullptr;
    PortSource source_;
    QAction *lastEntry_ = nullptr;
    QString emulator_;
    std::vector<PortControls> ports_;
};
