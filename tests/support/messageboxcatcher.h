#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// Catches every modal message box from the moment it is made: records its text and presses
// OK, so an operation that shows one runs on to its end inside the test's click.
class MessageBoxCatcher : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString text;
        QString informativeText;
        QString title;
        qint64 elapsedMs;  // since the catcher was made
        bool waitBoxShown; // a wait box was on screen when the message came up
        bool plainText;
    };

    MessageBoxCatcher();
    ~MessageBoxCatcher() override;

    QStringList texts() const;
    // Now, on the clock of Seen::elapsedMs.
    qint64 elapsedMs() const { return clock_.elapsed(); }
    const QList<Seen> &seen() const { return seen_; }
    void clear();

    // Run when a box shows, before it is answered (to look at the window at that moment).
    void setOnShown(std::function<void()> onShown) { onShown_ = std::move(onShown); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<Seen> seen_;
    QElapsedTimer clock_;
    std::function<void()> onShown_;
};
