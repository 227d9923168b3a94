// How the reader's bytes are shown, by the window's fields and as the text scripted runs print,
// and how what is shown goes back to the bytes; and the hexdump -C listing. Pure functions: no
// window, no line. Where hexdump itself is installed, the listing is checked against it byte for
// byte.

#include "resulttext.h"
#include "shownbytes.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTest>

namespace {

// The bytes of a literal, embedded NULs included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, static_cast<qsizetype>(N - 1));
}

QByteArray everyByte()
{
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    return all;
}

} // namespace

class TestResultText : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void everyByteHasAStandInOfItsOwn();
    void textWithoutStandInsReadsBackAsItIs_data();
    void textWithoutStandInsReadsBackAsItIs();
    void textIsValidUtf8WithoutControls();
    void hexDump_data();
    void hexDump();
    void hexDumpAsHexdumpPrintsIt_data();
    void hexDumpAsHexdumpPrintsIt();
};

void TestResultText::text_data()
{
    // The bytes, and the characters the fields show them as; the text a scripted run prints is
    // those characters in UTF-8, and the characters go back to the bytes.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("nothing") << QByteArray() << QString();
    QTest::newRow("ASCII stays") << bytes("Hello, card 7~") << QStringLiteral("Hello, card 7~");
    QTest::newRow("space") << bytes(" ") << QStringLiteral(" ");
    // A Latin-1 byte is the character of the same value.
    QTest::newRow("e acute") << bytes("\xe9") << QStringLiteral("\u00e9");
    QTest::newRow("blank memory") << bytes("\xff\xff") << QStringLiteral("\u00ff\u00ff");
    // A blank, like the space, and itself.
    QTest::newRow("no-break space") << bytes("\xa0") << QStringLiteral("\u00a0");
    // Bytes a terminal would act on, or that would break a row, show as pictures.
    QTest::newRow("NUL") << bytes("\x00") << QStringLiteral("\u2400");
    QTest::newRow("code 5") << bytes("\x05") << QStringLiteral("\u2405");
    QTest::newRow("tab") << bytes("\t") << QStringLiteral("\u2409");
    QTest::newRow("carriage return") << bytes("A\rB") << QStringLiteral("A\u240dB");
    QTest::newRow("line feed") << bytes("\n") << QStringLiteral("\u240a");
    QTest::newRow("escape sequence") << bytes("\x1b[2J") << QStringLiteral("\u241b[2J");
    QTest::newRow("unit separator") << bytes("\x1f") << QStringLiteral("\u241f");
    QTest::newRow("delete") << bytes("\x7f") << QStringLiteral("\u2421");
    // C1 bytes are controls too (0x9B is a CSI): code page 1252's characters stand for them,
    // and the shades and blocks for the five places it leaves unused.
    QTest::newRow("CSI byte") << bytes("\x9b") << QStringLiteral("\u203a");
    QTest::newRow("euro place") << bytes("\x80") << QStringLiteral("\u20ac");
    QTest::newRow("0x81 unused there") << bytes("\x81") << QStringLiteral("\u2591");
    QTest::newRow("0x8D unused there") << bytes("\x8d") << QStringLiteral("\u2592");
    QTest::newRow("0x8F unused there") << bytes("\x8f") << QStringLiteral("\u2593");
    QTest::newRow("0x90 unused there") << bytes("\x90") << QStringLiteral("\u2588");
    QTest::newRow("0x9D unused there") << bytes("\x9d") << QStringLiteral("\u2584");
    QTest::newRow("0x9F") << bytes("\x9f") << QStringLiteral("\u0178");
    // Shown only where a line breaks, so a hyphen stands for it.
    QTest::newRow("soft hyphen") << bytes("\xad") << QStringLiteral("\u2010");
}

void TestResultText::text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString raw = QString::fromLatin1(bytes);
    QCOMPARE(ShownBytes::shown(raw), shown);
    QCOMPARE(ShownBytes::raw(shown), raw);
    QCOMPARE(ResultText::text(bytes), shown.toUtf8());
}

void TestResultText::everyByteHasAStandInOfItsOwn()
{
    const QString every = QString::fromLatin1(everyByte());
    const QString shown = ShownBytes::shown(every);
    QCOMPARE(shown.size(), every.size());
    QCOMPARE(ShownBytes::raw(shown), every);
    QSet<QChar> seen;
    for (int byte = 0; byte < every.size(); ++byte) {
        const QChar standIn = shown.at(byte);
        const QString what = QStringLiteral("byte %1 as U+%2")
                                 .arg(byte, 2, 16, QChar(u'0'))
                                 .arg(standIn.unicode(), 4, 16, QChar(u'0'));
        // Nothing that breaks a line, draws as nothing or shapes its neighbours.
        QVERIFY2(standIn.category() != QChar::Other_Control, qPrintable(what));
        QVERIFY2(standIn.category() != QChar::Other_Format, qPrintable(what));
        QVERIFY2(standIn.category() != QChar::Separator_Line, qPrintable(what));
        QVERIFY2(standIn.category() != QChar::Separator_Paragraph, qPrintable(what));
        QVERIFY2(!standIn.isMark(), qPrintable(what));
        QVERIFY2(!seen.contains(standIn), qPrintable(what));
        seen.insert(standIn);
    }
}

void TestResultText::textWithoutStandInsReadsBackAsItIs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Hello 123";
    QTest::newRow("latin-1 letters") << QString::fromUtf8("Z\xc3\xbcrich \xc3\xa9t\xc3\xa9");
    QTest::newRow("beyond a byte, standing for none") << QString::fromUtf8("\xce\xa9\xe2\x98\x83");
    QTest::newRow("empty") << QString();
}

void TestResultText::textWithoutStandInsReadsBackAsItIs()
{
    QFETCH(QString, text);
    QCOMPARE(ShownBytes::raw(text), text);
    QCOMPARE(ShownBytes::shown(text), text);
}

void TestResultText::textIsValidUtf8WithoutControls()
{
    const QByteArray text = ResultText::text(everyByte());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(text);
    QVERIFY(!decoder.hasError());
    // One character for each byte, and none that a terminal takes as a control.
    QCOMPARE(decoded.size(), 256);
    for (const QChar character : decoded) {
        QVERIFY2(character.category() != QChar::Other_Control,
                 qPrintable(QString::number(character.unicode(), 16)));
    }
}

void TestResultText::hexDump_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("listing");

    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("one byte") << bytes("A")
                              << bytes(
                                     "00000000  41                                                "
                                     "|A|\n00000001\n");
    QTest::newRow("one full line")
        << bytes("ABCDEFGHIJKLMNOP")
        << bytes("00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  |ABCDEFGHIJKLMNOP|\n"
                 "00000010\n");
    QTest::newRow("nine bytes, past the middle")
        << bytes("ABCDEFGHI")
        << bytes("00000000  41 42 43 44 45 46 47 48  49                       |ABCDEFGHI|\n"
                 "00000009\n");
    QTest::newRow("not printable as dots")
        << bytes("\x00\x1f \x7e\x7f\x80\xe9\xff")
        << bytes("00000000  00 1f 20 7e 7f 80 e9 ff                           |.. ~....|\n"
                 "00000008\n");
    // A line the same as the one before stands as one star, however many there are.
    QTest::newRow("repeated lines")
        << QByteArray(48, '\xff') + "xy"
        << bytes("00000000  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n"
                 "*\n"
                 "00000030  78 79                                             |xy|\n"
                 "00000032\n");
    QTest::newRow("dump of 160 blank bytes")
        << QByteArray(160, '\xff')
        << bytes("00000000  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n"
                 "*\n"
                 "000000a0\n");
    QTest::newRow("a line again after another")
        << QByteArray(16, 'a') + QByteArray(16, 'b') + QByteArray(16, 'a')
        << bytes("00000000  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n"
                 "00000010  62 62 62 62 62 62 62 62  62 62 62 62 62 62 62 62  |bbbbbbbbbbbbbbbb|\n"
                 "00000020  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n"
                 "00000030\n");
}

void TestResultText::hexDump()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, listing);
    QCOMPARE(ResultText::hexDump(bytes), listing);
}

void TestResultText::hexDumpAsHexdumpPrintsIt_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("every byte") << everyByte();
    QTest::newRow("a dump with text") << QByteArray(40, '\xff') + "Hello" + QByteArray(115, '\xff');
    QTest::newRow("short last line") << QByteArray(33, '\x05');
    QTest::newRow("repeats then a change")
        << QByteArray(64, '\0') + everyByte().mid(16, 20) + QByteArray(32, '\0');
    QTest::newRow("one byte") << bytes("\n");
}

void TestResultText::hexDumpAsHexdumpPrintsIt()
{
    QFETCH(QByteArray, bytes);

    const QString hexdump = QStandardPaths::findExecutable(QStringLiteral("hexdump"));
    if (hexdump.isEmpty())
        QSKIP("hexdump is not installed (bsdextrautils, ./dev)");
    QProcess process;
    process.start(hexdump, {QStringLiteral("-C")});
    QVERIFY(process.waitForStarted());
    process.write(bytes);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(ResultText::hexDump(bytes), process.readAllStandardOutput());
}

QTEST_GUILESS_MAIN(TestResultText)
#include "tst_resulttext.moc"
