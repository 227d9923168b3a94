#pragma once

#include <QCursor>

class QWidget;

// Shows the window busy for as long as it is on the stack, so that a click ignored meanwhile is
// not a mystery. One made during an operation (a click that is ignored) leaves the cursor as it
// found it, busy until the operation's own guard goes.
class BusyCursor
{
public:
    explicit BusyCursor(QWidget &window);
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    QWidget &window_;
    bool hadCursor_;
    QCursor previous_;
};
