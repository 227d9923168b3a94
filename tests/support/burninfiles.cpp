/*
 * Builds the commands a burn-in round is expected to send, and takes the program's text, CSV, XML
 * and pictures apart so that tests can compare them. roundCommands and commandOfRow draw on the
 * same identification and table of memories, so the bytes behind a logged row can be set beside
 * those of a round. csvRows, which splits what lines returns, supplies the rows commandOfRow
 * takes. Nothing is kept between calls.
 */
#include "burninfiles.h"

#include "imagebytes.h"
#include "responders.h"
#include "wireletters.h"

#include <QBuffer>
#include <QImageReader>
#include <QSvgRenderer>
#include <QXmlStreamReader>

namespace BurnInFiles {

namespace {

// Goes into both the length of a round and the reads asked for, which keeps the two in step: 1 + 3
// * (1 + 10) = 34 commands. The 3 has to equal the number of entries in kMemories, which
// roundCommands loops over.
constexpr int kReadCount = 10;
// The identification, and each memory's dump and reads.
constexpr int kCommandsARound = 1 + 3 * (1 + kReadCount);
// The 8-bit card's fourth read: after the identification, its dump and three reads.
constexpr int kFourthRead = 5;
const QByteArray kIdentify = QByteArrayLiteral("V\r");

} // namespace

QByteArray roundCommands()
{
    QByteArray commands = kIdentify;
    for (const WireLetters::Memory &each : WireLetters::kMemories)
        commands += QByteArray(1, each.dump) + '\r' + ImageBytes::reads(each.read, 0, kReadCount);
    return commands;
}

ReaderSim::Responder unansweredRead(int round)
{
    // The whole rounds before this one are skipped first: round 2 gives 1 * 34 + 5 = 39, the
    // number of commands sent before the one left unanswered.
    return atCommand((round - 1) * kCommandsARound + kFourthRead, ReaderSim::Reply::silence());
}

QStringList lines(const QByteArray &text)
{
    QStringList all = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // A final newline makes split() return an empty last piece: "a\nb\n" gives three pieces and
    // leaves two, and an empty text leaves none. At most one piece is dropped, so an earlier empty
    // line stays.
    if (!all.isEmpty() && all.constLast().isEmpty())
        all.removeLast();
    return all;
}

QList<QStringList> csvRows(const QByteArray &text)
{
    QList<QStringList> rows;
    for (const QString &line : lines(text))
        rows.append(line.split(QLatin1Char(',')));
    return rows;
}

QByteArray commandOfRow(const QStringList &row)
{
    // value() gives an empty string past the row's end, so a short row reaches the empty result
    // instead of an index out of range.
    const QString kind = row.value(2);
    if (kind == QLatin1String("identify"))
        return kIdentify;
    for (const WireLetters::Memory &each : WireLetters::kMemories) {
        if (row.value(3) != QLatin1String(each.name))
            continue;
        const int address = row.value(4).toInt();
        if (kind == QLatin1String("dump first byte"))
            return QByteArray(1, each.dump) + '\r';
        if (kind == QLatin1String("read status"))
            return ImageBytes::reads(each.read, address, 1);
        // The zero byte just gives writes() some data to send; cutting after 1 + 4 characters
        // keeps the letter and the address and drops it again.
        if (kind == QLatin1String("write status"))
            return ImageBytes::writes(each.write, address, QByteArray(1, '\0'))
                .left(1 + kAddressDigits);
    }
    return QByteArray();
}

Report readReport(const QByteArray &xml)
{
    Report report;
    QXmlStreamReader reader(xml);
    // Kept across elements, because a failure or skipped element does not name the case it stands
    // in.
    QString current;
    // atEnd() is also true after an XML error, so a broken report yields what was read up to
    // there.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("property")) {
            report.properties.insert(attributes.value(QLatin1String("name")).toString(),
                                     attributes.value(QLatin1String("value")).toString());
        } else if (reader.name() == QLatin1String("testcase")) {
            current = attributes.value(QLatin1String("classname")).toString() + QLatin1Char('/') +
                      attributes.value(QLatin1String("name")).toString();
            // Entered as passed; a failure or skipped element found later inside the case replaces
            // this value under the same key.
            report.cases.insert(current, QString());
        } else if (reader.name() == QLatin1String("failure")) {
            report.cases.insert(current, attributes.value(QLatin1String("message")).toString());
        } else if (reader.name() == QLatin1String("skipped")) {
            report.cases.insert(current, QStringLiteral("skipped"));
        }
    }
    return report;
}

std::optional<QString> pictureProblem(const QByteArray &bytes, bool png)
{
    if (png) {
        QBuffer buffer;
        buffer.setData(bytes);
        if (!buffer.open(QIODevice::ReadOnly))
            return buffer.errorString();
        QImageReader reader(&buffer);
        if (reader.format() != QByteArrayLiteral("png"))
            return QStringLiteral("not a PNG: %1").arg(reader.errorString());
        if (reader.read().isNull())
            return reader.errorString();
        return std::nullopt;
    }
    if (!QSvgRenderer(bytes).isValid())
        return QStringLiteral("not a valid SVG");
    QStringList texts;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        // Each run of text becomes one entry, trimmed, so the checks below compare whole labels:
        // "read data" does not count as "read status".
        if (reader.readNext() == QXmlStreamReader::Characters && !reader.isWhitespace())
            texts << reader.text().toString().trimmed();
    }
    // Comes before the labels are looked for, since a parse that broke off would otherwise be
    // reported as a missing label.
    if (reader.hasError())
        return reader.errorString();
    for (const QString &expected :
         {QStringLiteral("identify"), QStringLiteral("read status"), QStringLiteral("read data"),
          QStringLiteral("dump first byte"), QStringLiteral("time-out"),
          QStringLiteral("failed round"), QStringLiteral("time since start (s)"),
          QStringLiteral("reply time (ms, log scale)")}) {
        if (!texts.contains(expected))
            return expected + QStringLiteral(" not in ") + texts.join(QStringLiteral(" | "));
    }
    if (texts.contains(QStringLiteral("write status")))
        return QStringLiteral("a series of writes, where there were none");
    return std::nullopt;
}

} // namespace BurnInFiles
