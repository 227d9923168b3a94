#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// Where bytes read from a memory are not the bytes expected there, and how many are not.
struct ByteDifference
{
    int address = 0;
    uchar expected = 0;
    uchar found = 0;
    int count = 0;

    // How the bytes found differ from those expected; nothing when they are alike. Both are
    // taken from the same first address, from.
    static std::optional<ByteDifference> between(int from, const QByteArray &expected,
                                                 const QByteArray &found);
};
