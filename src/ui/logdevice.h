#pragma once

#include <QIODevice>

// A file descriptor open for writing, as a QIODevice that writes every byte it is given at
// once or says why not with the system's own words ("No space left on device"). A QFile tells
// a short write on a full disk only as an "Unknown error".
class LogDevice : public QIODevice
{
    Q_OBJECT

public:
    // Takes the descriptor and closes it with the device.
    explicit LogDevice(int descriptor, QObject *parent = nullptr);
    ~LogDevice() override;

    bool isSequential() const override { return true; }
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    int descriptor_;
};
