#pragma once

#include "linelog.h"
#include "linemodel.h"
#include "owncommandbar.h"

#include <QStringList>
#include <QWidget>
#include <memory>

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
    // The link's ports are never taken for the file to save to. The recorder must outlive the
    // window.
    LineWindow(LineRecorder &recorder, const ReaderLink &link, QWidget *parent = nullptr);
    // The same with a recorder the window shares, which lasts as long as either holds it: the
    // window goes with its parent's children, after the parent's own members.
    LineWindow(std::shared_ptr<LineRecorder> recorder, const ReaderLink &link,
               QWidget *parent = nullptr);
    ~LineWindow() override;

    // Writes the trace text of every event kept to the file, whole or not at all, and only over
    // a regular file; false, with the reason in *error, when it cannot.
    bool saveTo(const QString &path, QString *error) const;

    LineModel &model() { return *model_; }

    // Logs every event from now on to the file, after what it holds, as --trace-file with
    // --trace-append writes them; false, after telling the user why, when the file cannot take
    // it. A log that fails later (a full disk) stops with a message, keeping what was written.
    bool startLog(const QString &path);
    void stopLog();
    bool isLogging() const { return log_.isRunning(); }

    // The size the window opens at: every column whole, as wide as a cell's bytes, where the
    // screen is wide enough.
    QSize defaultSize() const;

    // Who sends the operator's own commands; without one the window has no command line.
    void setCommandSender(OwnCommandBar::Sender sender);

    static const QString kName;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setUpView(const QFont &fixed);
    void connectControls();
    void sizeColumns();
    // How wide a cell must be for the widest of the texts, margins included.
    int cellWidth(const QStringList &texts) const;
    int whatWidth() const;
    // Every column whole, as wide as the screen may not be.
    int wantedWidth() const;
    void fitColumnsToScreen();
    void clear();
    void askWhereToSave();
    void save(const QString &path);
    void warn(const QString &text, const QString &reason);
    void startOrStopLog();
    void logFailed(const QString &reason);
    void copy();
    void beforeUpdate();
    void afterUpdate(int dropped);
    void showDropped();
    void updateButtons();
    bool atEnd() const;

    std::shared_ptr<LineRecorder> recorder_;
    const ReaderLink &link_;
    LineModel *model_;
    QTableView *view_;
    QPushButton *copyButton_;
    QComboBox *times_;
    QLabel *dropped_;
    QPushButton *logButton_;
    LineLog log_;

    LineFindBar *findBar_;
    LineFilterBar *filterBar_;
    OwnCommandBar *commandBar_;
    bool following_ = true;
    int topRow_ = 0;
    bool shownBefore_ = false;
};
