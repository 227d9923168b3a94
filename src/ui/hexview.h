#pragma once

#include "commandset.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The reader's bytes as hex, for the tooltips of the fields that show them: a field draws a
// control byte as its picture and 0xFF as ÿ, which says little of the byte that came.
class HexView
{
public:
    // Bytes from consecutive addresses, the first of them at address.
    struct Run
    {
        int address;
        QByteArray bytes;
    };

    // As many bytes to a line as a dump row holds: each row's tooltip is then one line, as are
    // the identification's and the read's, which are never longer.
    static constexpr int kLineLength = CommandSet::kDumpRowLength;

    // One line for each group of up to kLineLength bytes from consecutive addresses: the
    // address of the group's first byte in decimal as the commands write it (the dump rows'
    // labels and the typed addresses are decimal too), a colon, and each byte as two upper-case
    // hex digits after a space ("0040: 41 42 0D FF"). A run that does not go
    // on from the address after the one before starts a line of its own. Empty for no bytes.
    static QString text(const QList<Run> &runs);
    static QString text(int address, const QByteArray &bytes);

    // The same lines as a field's tooltip: rich text in the system's fixed-width font, so that
    // the bytes of one line stand under those of the line before (a tooltip is otherwise drawn
    // in a proportional font). Empty for no bytes, which leaves the field with no tooltip.
    static QString toolTip(const QList<Run> &runs);
    static QString toolTip(int address, const QByteArray &bytes);
};
