#pragma once

#include "operatorpanel.h"
#include "readerlink.h"
#include "readeroperations.h"

#include <QWidget>
#include <memory>
#include <optional>

class msgform;

// The main window: port and device selection, the four operations' fields and buttons, the
// serial control and the timer the reader link uses.
class TOVEK1 : public QWidget, public OperatorPanel
{
    Q_OBJECT

public:
    // The devices behind "Comm Port 1" and "Comm Port 2".
    TOVEK1(const QString &port1Device, const QString &port2Device, QWidget *parent = nullptr);
    ~TOVEK1() override;

    // The field behind a text box's objectName ("Text1" to "Text13").
    static std::optional<Field> fieldNamed(const QString &objectName);

    // The raw bytes of the fields that show the reader's bytes (ShownBytes), as Latin-1.
    QString text(Field field) const override;
    void setText(Field field, const QString &text) override;
    Flag choice(Choice choice) const override;
    void showWaitBox(const QString &text, const QString &caption) override;
    void closeWaitBox() override;
    void message(const QString &text, const QString &detail = QString()) override;
    void operationRunning(bool running) override;

    // A trace of the line for every operation from now on; nullptr for none (the default).
    void setLinkTrace(LinkTrace *trace);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    // True when the key is swallowed.
    bool Text2_KeyPress(const QKeyEvent &event);

    QWidget *control(const char *name) const;

    ReaderLink link_;
    ReaderOperations operations_;
    std::unique_ptr<msgform> waitBox_;
    bool closeRequested_ = false;
};
