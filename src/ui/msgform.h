#pragma once

#include <QWidget>

class QLabel;

// The wait box shown beside the main window while a memory operation talks to the card.
// It has no close button: the operation that shows it closes it.
class msgform : public QWidget
{
    Q_OBJECT

public:
    explicit msgform(QWidget *parent = nullptr);

    QLabel *Label1;
};
