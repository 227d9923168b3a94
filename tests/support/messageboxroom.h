#pragma once

#include <QObject>
#include <QStringList>

class QMessageBox;

// Whether message boxes show the whole of their texts as they are laid out for the screen.
// Watches every message box from the moment it is made (make it after a MessageBoxCatcher, so
// that it looks before the catcher answers), and records what unreadable() finds in each.
class MessageBoxRoom : public QObject
{
    Q_OBJECT

public:
    MessageBoxRoom();
    ~MessageBoxRoom() override;

    // A sentence for each text of the box that does not fit: its text laid out at its label's
    // width needs more room than the label has, it wraps into a column a few words wide though
    // it need not, or its label is not wholly inside the box. Empty when all is readable.
    static QStringList unreadable(const QMessageBox &box);

    // How many boxes were looked at, and what was found in them.
    int boxesSeen() const { return boxesSeen_; }
    const QStringList &problems() const { return problems_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int boxesSeen_ = 0;
    QStringList problems_;
};
