#pragma once

#include "burninrequest.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// The options of a reader check that goes on: --repeat N and --for DURATION, the rounds it
// runs, and --log and --plot, the files it leaves of its exchanges. All go with --check-reader.
class BurnInOptions
{
public:
    // The most rounds --repeat takes, and the longest --for: a year, far past any burn-in, and
    // far from what the clock's and the counts' types hold.
    static constexpr int kMostRounds = 100'000'000;
    static constexpr std::chrono::seconds kLongest = std::chrono::hours(24 * 366);

    BurnInOptions();

    // Every option, in the order the help lists them.
    QList<QCommandLineOption> options() const;
    bool anyGiven(const QCommandLineParser &parser) const;
    // The error of these options as parsed, or nothing; checking: whether --check-reader was
    // given.
    QString check(const QCommandLineParser &parser, bool checking) const;
    // The request of a command line that check() found right.
    BurnInRequest request(const QCommandLineParser &parser) const;

    // "100" rounds: a whole number from 1 to kMostRounds; none for anything else.
    static std::optional<int> rounds(const QString &text);
    // "90s", "30m", "8h": a whole number of seconds, minutes or hours, more than none and at
    // most kLongest; none for anything else.
    static std::optional<std::chrono::seconds> duration(const QString &text);

private:
    QCommandLineOption repeat_;
    QCommandLineOption for_;
    QCommandLineOption log_;
    QCommandLineOption plot_;
};
