#pragma once

#include "commandset.h"
#include "hexview.h"
#include "linerecorder.h"
#include "operationobserver.h"
#include "operationrequest.h"
#include "portchooser.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "tracefanout.h"

#include <QList>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class LineWindow;
class LinkTrace;
class PortChoices;
class QAbstractButton;
class QAction;
class QLineEdit;
class QPlainTextEdit;
class WaitBox;

// The main window: port and memory selection, the four operations' fields and buttons. It
// turns what the operator set into a request for the reader operations and draws what they
// report.
class MainWindow : public QWidget, private OperationObserver
{
    Q_OBJECT

public:
    // The devices behind "Comm Port 1" and "Comm Port 2".
    MainWindow(const QString &port1Device, const QString &port2Device, QWidget *parent = nullptr);
    ~MainWindow() override;

    // What the program reads back from the text box with this objectName: for the boxes that
    // show the reader's bytes, those bytes as Latin-1 rather than what the box draws.
    QString fieldText(const QString &objectName) const;

    // A trace of the line for every operation from now on, beside the window's own line window;
    // nullptr for none (the default).
    void setLinkTrace(LinkTrace *trace);

    // The "Line" window, opened (made the first time) and raised; what Ctrl+L and the "Line"
    // entry of the right-click menus do.
    LineWindow *showLineWindow();
    // The line window once it was first opened; nullptr before.
    LineWindow *lineWindow() const { return lineWindow_; }
    // The rest of the last reply is still being set aside, with the port open; an operation
    // clicked meanwhile starts at once.
    bool lineIsSettling() const { return link_->isSettling(); }
    // The events the line window shows, kept from the start whether it is open or not.
    LineRecorder &lineHistory() { return *lineRecorder_; }

    // Where the devices chosen from the ports' menus are remembered; nullptr (the default) for
    // this run only.
    void setPortChoices(PortChoices *choices);
    // Where those menus find the serial ports; the system's own by default.
    void setPortSource(PortChooser::PortSource source);
    // The line of the reader emulator this run started (--simulate), which the menus and
    // tooltips name as such; empty (the default) for none.
    void setBuiltInEmulator(const QString &device);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void selectDefaults();
    void onIdentifyClicked();
    void onWriteClicked();
    void onReadClicked();
    void onDumpClicked();
    // Runs it, with the window shown busy meanwhile, unless the window is closing.
    void runOperation(Operation operation, const OperationRequest &request);
    void onLineSettled(const ReaderLink::SetAside &rest);
    // True when the key is swallowed.
    bool writeAddressKeyPress(const QKeyEvent &event) const;
    // A command of the operator's own from the line window, on the port the options choose.
    OwnCommand::Result sendOwnCommand(const QByteArray &command);

    // The port as the options choose it, and for a memory access the memory and the fields too.
    OperationRequest portRequest() const;
    OperationRequest request(CommandSet::Access access) const;

    void addressTrimmed(Operation operation, const QString &address) override;
    void identificationShown(const QByteArray &identification) override;
    void readCleared() override;
    void readStartsAt(int address) override;
    void bytesRead(const QByteArray &bytes) override;
    void dumpCleared() override;
    void rowsShown(const QList<QByteArray> &rows) override;
    void waitBoxShown(const QString &text, const QString &caption) override;
    void waitBoxClosed() override;
    void message(MessageKind kind, const QString &text, const QString &detail) override;
    QString howToChooseDevice(CommPort port) const override;
    void finished(Operation operation) override;
    QString dataAsItStands() const override;

    template <class T = QWidget> T *control(const char *name) const;

    // The link tells them of every exchange. The line window shares the recorder: it goes with
    // the window's children, after the window's own members.
    std::shared_ptr<LineRecorder> lineRecorder_;
    TraceFanOut traces_;
    LinkTrace *trace_ = nullptr;
    ReaderLink *link_;
    ReaderOperations operations_;
    // The one QObject here that does not live as long as its parent: the box goes the moment its
    // operation ends, before the event loop runs again, which neither the parent nor
    // deleteLater() would do.
    std::unique_ptr<WaitBox> waitBox_;
    PortChooser *portChooser_ = nullptr;
    QAction *lineEntry_ = nullptr;
    LineWindow *lineWindow_ = nullptr;
    bool closeRequested_ = false;

    QLineEdit *identificationEdit_ = nullptr;
    QLineEdit *writeAddressEdit_ = nullptr;
    QLineEdit *writeDataEdit_ = nullptr;
    QLineEdit *readDataEdit_ = nullptr;
    QLineEdit *readAddressEdit_ = nullptr;
    // The dump's rows, first bytes first.
    std::vector<QPlainTextEdit *> dumpRows_;
    // The bytes of the read so far, for the hex view of Text4, and where the next one comes
    // from: a carriage return in place of a data byte leaves its address out.
    QList<HexView::Run> readBytes_;
    int nextReadAddress_ = 0;
    std::vector<std::pair<QAbstractButton *, CommPort>> portOptions_;
    std::vector<std::pair<QAbstractButton *, CommandSet::Device>> deviceOptions_;
};
