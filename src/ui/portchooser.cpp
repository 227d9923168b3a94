#include "portchooser.h"

#include "devicecompleter.h"
#include "informativetext.h"
#include "portchoices.h"
#include "readerlink.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>

namespace {

// A menu entry shows its text as it is, ampersands included.
QString menuText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// "/dev/serial/by-id/usb-... (/dev/ttyUSB0): USB UART, FTDI, serial number A10K1234".
QString entryText(const SerialPorts::Port &port)
{
    QString text = port.stableName();
    if (text != port.device)
        text += QStringLiteral(" (%1)").arg(port.device);
    QStringList details;
    for (const QString &detail : {port.description, port.manufacturer})
        if (!detail.isEmpty())
            details << detail;
    if (!port.serialNumber.isEmpty())
        details << QStringLiteral("serial number %1").arg(port.serialNumber);
    if (!details.isEmpty())
        text += QStringLiteral(": ") + details.join(QStringLiteral(", "));
    return menuText(text);
}

bool sameDevice(const QString &one, const QString &other)
{
    // Two paths may differ in spelling and still lead to one device, so the resolved forms count
    // as well.
    return one == other || SerialPorts::resolved(one) == SerialPorts::resolved(other);
}

} // namespace

const QString PortChooser::kMenuName = QStringLiteral("portMenu");
const QString PortChooser::kOtherDeviceName = QStringLiteral("otherDevice");
const QString PortChooser::kCurrentDeviceName = QStringLiteral("currentDevice");
const QString PortChooser::kEmulatorName = QStringLiteral("builtInEmulator");

// A child of the window, deleted with it; the link is held by reference and has to stay alive as
// long as menus can open.
PortChooser::PortChooser(ReaderLink &link, QWidget &window)
    : QObject(&window), link_(link), window_(window), source_([] { return SerialPorts::present(); })
{}

void PortChooser::addPort(CommPort port, QWidget *option, QWidget *label)
{
    ports_.push_back({port, option, label});
    for (QWidget *widget : {option, label}) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this,
                [this, port, widget](const QPoint &position) {
                    openMenu(port, widget->mapToGlobal(position));
                });
    }
    showDevice(port);
}

void PortChooser::setChoices(PortChoices *choices)
{
    choices_ = choices;
}

void PortChooser::setPortSource(PortSource source)
{
    // openMenu calls the source without testing it, so it must hold a function.
    source_ = std::move(source);
}

void PortChooser::setLastEntry(QAction *entry)
{
    lastEntry_ = entry;
}

QMenu *PortChooser::openMenu(CommPort port, QPoint globalPosition)
{
    auto *menu = new QMenu(&window_);
    menu->setObjectName(kMenuName);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    const QString current = link_.device(port);
    const QString fallback = CommPorts::defaultDevice(port);
    const QList<SerialPorts::Port> present = source_();

    // Exactly one entry is checked: the default when the port is on it, else the port in the
    // list that is the device, else the emulator's entry or an entry of the device's own.
    const bool onDefault = current == fallback;
    const auto listed =
        onDefault ? present.end()
                  : std::find_if(present.begin(), present.end(), [&](const SerialPorts::Port &p) {
                        return sameDevice(current, p.stableName());
                    });

    // The entries that are always there come first and stay in their places whatever the port is
    // on, so that a click where one was the last time lands on it again; what only some states
    // have goes below them.
    QAction *standard = menu->addAction(QStringLiteral("&Default: %1").arg(menuText(fallback)));
    standard->setData(fallback);
    standard->setCheckable(true);
    standard->setChecked(onDefault);
    connect(standard, &QAction::triggered, this, [this, port] { chooseDefault(port); });
    menu->addSeparator();

    if (present.isEmpty())
        menu->addAction(QStringLiteral("No serial ports found"))->setEnabled(false);
    for (auto found = present.begin(); found != present.end(); ++found) {
        QAction *entry = menu->addAction(entryText(*found));
        const QString device = found->stableName();
        entry->setData(device);
        entry->setCheckable(true);
        entry->setChecked(found == listed);
        connect(entry, &QAction::triggered, this, [this, port, device] { choose(port, device); });
    }
    menu->addSeparator();

    QAction *other = menu->addAction(QStringLiteral("&Other device..."));
    other->setToolTip(QStringLiteral("Any device path, a pseudo-terminal included"));
    connect(other, &QAction::triggered, this, [this, port] { askForDevice(port); });

    bool shown = onDefault || listed != present.end();
    if (!emulator_.isEmpty()) {
        QAction *entry = menu->addAction(menuText(deviceText(emulator_)));
        entry->setObjectName(kEmulatorName);
        entry->setData(emulator_);
        entry->setCheckable(true);
        entry->setChecked(!shown && sameDevice(current, emulator_));
        entry->setToolTip(
            QStringLiteral("The reader emulator this run started, for this run only"));
        shown = shown || entry->isChecked();
        connect(entry, &QAction::triggered, this, [this, port] { choose(port, emulator_); });
    }
    if (!shown) {
        // The device in use already: taking it again changes nothing.
        QAction *entry = menu->addAction(menuText(current));
        entry->setObjectName(kCurrentDeviceName);
        entry->setData(current);
        entry->setCheckable(true);
        entry->setChecked(true);
        entry->setToolTip(QStringLiteral("In use; not among the ports the system reports"));
    }

    if (lastEntry_) {
        menu->addSeparator();
        menu->addAction(lastEntry_);
    }

    menu->popup(globalPosition);
    return menu;
}

QMenu *PortChooser::shownMenu()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(widget);
        // A closed menu may still await its deletion, so visibility is tested too.
        if (menu && menu->objectName() == kMenuName && menu->isVisible())
            return menu;
    }
    return nullptr;
}

void PortChooser::choose(CommPort port, const QString &device)
{
    if (device.isEmpty())
        return;
    link_.setDevice(port, device);
    showDevice(port);
    // The emulator's line is gone when the run ends: what was chosen before stays for the next.
    if (isEmulator(device))
        return;
    if (choices_ && !choices_->remember(port, device))
        reportUnsaved(port);
}

void PortChooser::chooseDefault(CommPort port)
{
    link_.setDevice(port, CommPorts::defaultDevice(port));
    showDevice(port);
    if (choices_ && !choices_->forget(port))
        reportUnsaved(port);
}

QString PortChooser::howToChoose(CommPort port)
{
    return QStringLiteral("Right-click \"%1\" to choose another device.")
        .arg(CommPorts::name(port));
}

void PortChooser::askForDevice(CommPort port)
{
    // Window-modal and not waited for: the window's events go on, and the operator can still
    // close it.
    auto *dialog = new QInputDialog(&window_);
    dialog->setObjectName(kOtherDeviceName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(CommPorts::name(port));
    dialog->setLabelText(QStringLiteral("Device behind \"%1\" (any path, a pseudo-terminal "
                                        "included):")
                             .arg(CommPorts::name(port)));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextValue(link_.device(port));
    connect(dialog, &QInputDialog::textValueSelected, this,
            [this, port](const QString &device) { choose(port, device.trimmed()); });
    if (auto *edit = dialog->findChild<QLineEdit *>()) {
        auto *completer = new DeviceCompleter(dialog);
        connect(completer, &DeviceCompleter::typedPathTaken, dialog, &QInputDialog::accept);
        completer->attachTo(edit);
    }
    dialog->open();
    // The path typed replaces the one there, as soon as the operator types.
    if (auto *edit = dialog->findChild<QLineEdit *>())
        edit->selectAll();
}

void PortChooser::setBuiltInEmulator(const QString &device)
{
    emulator_ = device;
    for (const PortControls &controls : ports_)
        showDevice(controls.port);
}

bool PortChooser::isEmulator(const QString &device) const
{
    return !emulator_.isEmpty() && sameDevice(device, emulator_);
}

QString PortChooser::deviceText(const QString &device) const
{
    return isEmulator(device) ? QStringLiteral("built-in emulator, %1").arg(device) : device;
}

void PortChooser::showDevice(CommPort port)
{
    const QString tip =
        QStringLiteral("%1: %2\n%3")
            .arg(CommPorts::name(port), deviceText(link_.device(port)), howToChoose(port));
    for (const PortControls &controls : ports_) {
        if (controls.port != port)
            continue;
        controls.option->setToolTip(tip);
        controls.label->setToolTip(tip);
    }
}

void PortChooser::reportUnsaved(CommPort port)
{
    QMessageBox box(&window_);
    box.setWindowTitle(QString());
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("%1 uses %2 for now, but the choice could not be remembered.")
                    .arg(CommPorts::name(port), link_.device(port)));
    InformativeText::set(box, choices_->error());
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
