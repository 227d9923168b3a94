#pragma once

#include "linemodel.h"
#include "owncommandbar.h"

#include <QWidget>

class LineFilterBar;
class LineFindBar;
class LineRecorder;
class ReaderLink;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

// The "Line" window: every event on the line as it happens, as --trace writes them, in a table
// with the bytes in hex and as the fields show them. Closed, it only hides: the recorder goes on
// keeping the history, and the window shows it again when it opens.
class LineWindow : public QWidget
{
    Q_OBJECT

public:
    // The link's ports are never taken for the file to save to.
    LineWindow(LineRecorder &recorder, const ReaderLink &link, QWidget *parent = nullptr);

    // Writes the trace text of every event kept to the file, whole or not at all, and only over
    // a regular file; false, with the reason in *error, when it cannot.
    bool saveTo(const QString &path, QString *error) const;

    LineModel &model() { return model_; }

    // Who sends the operator's own commands; without one the window has no command line.
    void setCommandSender(OwnCommandBar::Sender sender);

    static const QString kName;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void clear();
    void askWhereToSave();
    void save(const QString &path);
    void copy();
    void beforeUpdate();
    void afterUpdate(int dropped);
    void showDropped();
    void updateButtons();
    bool atEnd() const;

    LineRecorder &recorder_;
    const ReaderLink &link_;
    LineModel model_;
    QTableView *view_;
    QPushButton *copyButton_;
    QComboBox *times_;
    QLabel *dropped_;
    LineFindBar *findBar_;
    LineFilterBar *filterBar_;
    OwnCommandBar *commandBar_;
    bool following_ = true;
    int topRow_ = 0;
};
