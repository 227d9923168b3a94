#pragma once

#include "flag.h"
#include "linkhost.h"

#include <QString>

// What the reader operations need from the main window: its fields, its option buttons, its
// messages and the wait box. The window implements it; tests and runs without a window can too.
class OperatorPanel : public LinkHost
{
public:
    enum class Field {
        Text1, // reader identification
        Text2, // write address
        Text3, // write data
        Text4, // read data
        Text5, // read address
        Text6,
        Text7,
        Text8,
        Text9,
        Text10,
        Text11,
        Text12,
        Text13, // dump rows
    };

    enum class Choice {
        Option1, // Comm Port 1
        Option2, // Comm Port 2
        Option6, // 16 Bit Card
        Option7, // 8 Bit Card
        Option8, // Int. Eprom
    };

    virtual QString text(Field field) const = 0;
    virtual void setText(Field field, const QString &text) = 0;
    virtual Flag choice(Choice choice) const = 0;

    virtual void showWaitBox(const QString &text, const QString &caption) = 0;
    virtual void closeWaitBox() = 0;

    // Told when an operation starts and when it has ended.
    virtual void operationRunning(bool running);

    Flag portOption(int commPort) const override;
};
