#pragma once

#include <QByteArray>
#include <QList>

// The emulator's memory file as documented, made by the test itself: to prepare a card, and to
// compare with what the emulator saved.
class MemoryText
{
public:
    // The memories in the order the file has them.
    static constexpr int kCard8 = 0;
    static constexpr int kCard16 = 1;
    static constexpr int kEprom = 2;

    // One byte that is not blank: memory (kCard8, kCard16, kEprom), address, byte.
    struct Poke
    {
        int memory;
        int address;
        char byte;
    };

    // The whole file, every byte blank but the ones given.
    static QByteArray of(const QList<Poke> &pokes = {});
};
