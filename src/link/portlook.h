#pragma once

#include <QString>

// A look at a port's device before QSerialPort opens it: whether it is a serial line at all, and
// free. Everything that is no line to a reader (a file, a FIFO, a terminal on a screen, another
// session's terminal) and every port another program holds is refused here, before QSerialPort
// puts its settings on the line, so that a holder's line is left exactly as it set it.
class PortLook
{
public:
    PortLook() = default;
    // Closes the look's descriptor, when it still holds one.
    ~PortLook();
    PortLook(const PortLook &) = delete;
    PortLook &operator=(const PortLook &) = delete;

    // Looks at device (as the operator named it) by path (its links resolved); false, with
    // error(), when the port is refused. A look that finds the port free may hold a descriptor
    // on it until release(), so that the line is not dropped and raised again before the port
    // itself is open.
    bool look(const QString &device, const QString &path);
    // Why look() refused the port.
    QString error() const { return error_; }
    // Lets go of the look's descriptor; the port holds the line by then.
    void release();

    // Claims the port for this program with flock(), as terminal programs (picocom, tio,
    // minicom) claim one: true when one of them has it already. Any other failure (locks not
    // supported) leaves the port to the open.
    static bool lockedByAnother(int descriptor);

private:
    bool refuse(const QString &reason);
    bool lookAtNode(const QString &device, const QString &path);
    bool lookThroughDescriptor(const QString &device, const QString &path);

    static constexpr int kNoDescriptor = -1;
    int descriptor_ = kNoDescriptor;
    QString error_;
};
