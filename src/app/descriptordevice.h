#pragma once

#include <QIODevice>

// Writes straight to a file descriptor, without a buffer in between: every write reaches the
// system at once (a trace shows everything up to a hang) and every failure is seen by the
// write that met it (a full disk, a pipe whose reader has gone). Only for writing.
class DescriptorDevice : public QIODevice
{
    Q_OBJECT

public:
    enum class Ownership { Borrowed, Owned };

    // An owned descriptor is closed with the device.
    DescriptorDevice(int descriptor, Ownership ownership, QObject *parent = nullptr);
    ~DescriptorDevice() override;

    // Every write fails with this reason, for a descriptor that cannot be written at all (a
    // standard stream that was closed when the program started).
    void refuseWrites(const QString &reason);

    int descriptor() const { return descriptor_; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    // Until the descriptor takes bytes or a stop has come; false, with the error, when the wait
    // itself fails.
    bool waitForRoom();

    int descriptor_;
    Ownership ownership_;
    QString refusal_;
};
