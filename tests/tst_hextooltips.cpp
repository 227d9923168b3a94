// The hex view of the reader's bytes in the tooltips of Text1, Text4 and the dump rows, through
// the real window: set by each operation, emptied with the field by the next one.

#include "responders.h"
#include "windowharness.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

using SimReply = ReaderSim::Reply;
using Memory = ReaderSim::Memory;

namespace {

// Bytes that a field draws as pictures, as a code page character or as ÿ.
const std::string kAwkward("\x00\x01\x1B\x7F\x80\xFF", 6);

// The dump's rows, first bytes first, and their offsets as the tooltips show them.
const char *const kRows[] = {"Text7",  "Text6",  "Text9",  "Text8",
                             "Text11", "Text10", "Text13", "Text12"};
const char *const kRowOffsets[] = {
    "0000:", "0020:", "0040:", "0060:", "0080:", "0100:", "0120:", "0140:"};

// A tooltip's lines as the operator reads them, rich text or plain.
QString linesOf(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

QString toolTip(const WindowHarness &h, const char *name)
{
    return linesOf(h.find(name)->toolTip());
}

// Whether every character of the tooltip is drawn in a font whose characters are all as wide:
// then the bytes of one line stand under those of the line before.
bool fixedWidth(const QString &toolTip, QString *why)
{
    if (!Qt::mightBeRichText(toolTip)) {
        // Plain text goes out in the tooltips' own font, a proportional one.
        *why = QStringLiteral("plain text: ") + toolTip;
        return false;
    }
    QTextDocument document;
    document.setHtml(toolTip);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QFontInfo font(fragment.fragment().charFormat().font());
            if (!font.fixedPitch()) {
                *why =
                    QStringLiteral("\"%1\" in %2").arg(fragment.fragment().text(), font.family());
                return false;
            }
        }
    }
    return true;
}

// What the tooltip shows when the mouse rests on the widget.
QString shownToolTip(QWidget *widget)
{
    const QPoint middle = widget->rect().center();
    QHelpEvent event(QEvent::ToolTip, middle, widget->mapToGlobal(middle));
    QApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? linesOf(QToolTip::text()) : QString();
}

} // namespace

class TestHexToolTips : public QObject
{
    Q_OBJECT

private slots:
    void identification();
    void read();
    void dump();
    void fixedWidthFont();
};

void TestHexToolTips::identification()
{
    WindowHarness h;
    h.sim.setResponder(inTurn({SimReply::bytes(kAwkward + "ID\r"), SimReply::silence()}));
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList());
    const QString hex = QStringLiteral("0000: 00 01 1B 7F 80 FF 49 44");
    QCOMPARE(toolTip(h, "Text1"), hex);
    QTRY_COMPARE(shownToolTip(h.find("Text1")), hex);

    // The next identification empties the field, and its tooltip with it, before it fails.
    h.click("Command1");
    QCOMPARE(h.catcher.texts().size(), 1);
    QCOMPARE(h.text("Text1"), QString());
    QCOMPARE(toolTip(h, "Text1"), QString());
}

void TestHexToolTips::read()
{
    // A carriage return is never a data byte: it ends the reply, so its
    // address shows nothing and the hex starts a new line at the address after it.
    std::vector<std::uint8_t> card(ReaderSim::kCard8Size, ReaderSim::kBlank);
    const std::string bytes = std::string("AB\r") + kAwkward + "\x0D";
    std::copy(bytes.begin(), bytes.end(), card.begin() + 64);
    WindowHarness h;
    h.sim.setMemory(Memory::Card8, card);
    h.setText("Text5", QStringLiteral("64"));
    h.click("Command3");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(h.text("Text4"), QString::fromLatin1("AB") + QString::fromLatin1(kAwkward.data(), 6));
    const QString hex = QStringLiteral("0064: 41 42\n0067: 00 01 1B 7F 80 FF");
    QCOMPARE(toolTip(h, "Text4"), hex);
    QTRY_COMPARE(shownToolTip(h.find("Text4")), hex);

    // A read whose port cannot be opened leaves the field as it was, tooltip and all.
    h.select("Option2");
    h.click("Command3");
    QCOMPARE(h.catcher.texts().size(), 1);
    QCOMPARE(toolTip(h, "Text4"), hex);

    // A read that fails at its third address keeps what it read, in the hex as in the field.
    h.catcher.clear();
    h.select("Option1");
    h.setText("Text5", QStringLiteral("200"));
    h.sim.setResponder(atCommand(2, SimReply::silence()));
    h.click("Command3");
    QCOMPARE(h.catcher.texts().size(), 1);
    QCOMPARE(toolTip(h, "Text4"), QStringLiteral("0200: FF FF"));

    // One that fails at once leaves an empty field with no tooltip.
    h.catcher.clear();
    h.sim.setResponder(always(SimReply::silence()));
    h.click("Command3");
    QCOMPARE(h.catcher.texts().size(), 1);
    QCOMPARE(h.text("Text4"), QString());
    QCOMPARE(toolTip(h, "Text4"), QString());
}

void TestHexToolTips::dump()
{
    // The awkward bytes and an A in turn, from offset 0 on.
    const std::string pattern = kAwkward + "A";
    std::vector<std::uint8_t> card(ReaderSim::kCard8Size);
    for (std::size_t i = 0; i < card.size(); ++i)
        card[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    WindowHarness h;
    h.sim.setMemory(Memory::Card8, card);
    h.click("Command4");
    QCOMPARE(h.catcher.texts(), QStringList());

    QCOMPARE(toolTip(h, "Text7"),
             QStringLiteral("0000: 00 01 1B 7F 80 FF 41 00 01 1B 7F 80 FF 41 00 01 1B 7F 80 FF"));
    QCOMPARE(toolTip(h, "Text6"),
             QStringLiteral("0020: 41 00 01 1B 7F 80 FF 41 00 01 1B 7F 80 FF 41 00 01 1B 7F 80"));
    QCOMPARE(toolTip(h, "Text12"),
             QStringLiteral("0140: 00 01 1B 7F 80 FF 41 00 01 1B 7F 80 FF 41 00 01 1B 7F 80 FF"));
    for (std::size_t row = 0; row < std::size(kRows); ++row) {
        const QString tip = toolTip(h, kRows[row]);
        QVERIFY2(tip.startsWith(QLatin1String(kRowOffsets[row])), qPrintable(tip));
        // One line of twenty bytes: the address, then three places a byte.
        QCOMPARE(tip.size(), 5 + 20 * 3);
    }
    auto *firstRow = h.find<QPlainTextEdit>("Text7");
    QTRY_COMPARE(shownToolTip(firstRow->viewport()), toolTip(h, "Text7"));

    // A dump of 45 bytes fills two rows and five bytes of the third; the rest have no tooltip.
    h.sim.setResponder(
        [](const std::string &) { return SimReply::bytes(std::string(45, '\x80')); });
    h.click("Command4");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(toolTip(h, "Text9"), QStringLiteral("0040: 80 80 80 80 80"));
    for (const char *row : {"Text8", "Text11", "Text10", "Text13", "Text12"})
        QCOMPARE(toolTip(h, row), QString());

    // A dump the reader does not answer empties every row and its tooltip.
    h.sim.setResponder(always(SimReply::silence()));
    h.click("Command4");
    QCOMPARE(h.catcher.texts().size(), 1);
    for (const char *row : kRows)
        QCOMPARE(toolTip(h, row), QString());
}

void TestHexToolTips::fixedWidthFont()
{
    // Lines of bytes that a proportional font sets at different widths: 1 and F, 5 and 8; a
    // carriage return at 17 starts the read's hex on a second line.
    std::vector<std::uint8_t> card(ReaderSim::kCard8Size, 0x11);
    std::fill(card.begin() + 20, card.begin() + 40, std::uint8_t(0xFF));
    WindowHarness h;
    h.sim.setMemory(Memory::Card8, card);
    h.click("Command4");
    card.at(17) = '\r';
    h.sim.setMemory(Memory::Card8, card);
    h.setText("Text5", QStringLiteral("15"));
    h.click("Command3");
    h.sim.setResponder(inTurn({SimReply::bytes("WWW\r"), SimReply::silence()}));
    h.click("Command1");
    QCOMPARE(h.catcher.texts(), QStringList());
    QCOMPARE(toolTip(h, "Text4"), QStringLiteral("0015: 11 11\n0018: 11 11 FF FF FF FF FF"));

    for (const char *field : {"Text1", "Text4", "Text7", "Text6"}) {
        QString why;
        QVERIFY2(fixedWidth(h.find(field)->toolTip(), &why),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(field), why)));
    }
}

QTEST_MAIN(TestHexToolTips)
#include "tst_hextooltips.moc"
