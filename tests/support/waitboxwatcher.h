#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

// Records every wait box as it comes on screen: its texts, its window, and what the test wants
// to know of the moment (through the probe).
class WaitBoxWatcher : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString caption;
        QString text;
        QRect geometry;
        Qt::WindowFlags flags;
        Qt::WindowModality modality;
        bool probe;
    };

    explicit WaitBoxWatcher(std::function<bool()> probe = {});
    ~WaitBoxWatcher() override;

    const QList<Seen> &seen() const { return seen_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<Seen> seen_;
    std::function<bool()> probe_;
};
