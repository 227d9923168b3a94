// How scripted runs print the reader's bytes: as text and as a hexdump -C listing. Pure
// functions: no window, no line. Where hexdump itself is installed, the listing is checked
// against it byte for byte.

#include "resulttext.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTest>

namespace {

// The bytes of a literal, embedded NULs included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, static_cast<qsizetype>(N - 1));
}

QByteArray utf8(const char16_t *text)
{
    return QString::fromUtf16(text).toUtf8();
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
    void textIsValidUtf8WithoutControls();
    void hexDump_data();
    void hexDump();
    void hexDumpAsHexdumpPrintsIt_data();
    void hexDumpAsHexdumpPrintsIt();
};

void TestResultText::text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("ASCII stays") << bytes("Hello, card 7~") << bytes("Hello, card 7~");
    // A Latin-1 byte is the character of the same value, in UTF-8.
    QTest::newRow("e acute") << bytes("\xe9") << bytes("\xc3\xa9");
    QTest::newRow("blank memory") << bytes("\xff\xff") << bytes("\xc3\xbf\xc3\xbf");
    QTest::newRow("no-break space") << bytes("\xa0") << bytes("\xc2\xa0");
    // Bytes a terminal would act on show as pictures, never as themselves.
    QTest::newRow("NUL") << bytes("\x00") << utf8(u"\u2400");
    QTest::newRow("carriage return") << bytes("A\rB") << utf8(u"A\u240dB");
    QTest::newRow("line feed") << bytes("\n") << utf8(u"\u240a");
    QTest::newRow("escape sequence") << bytes("\x1b[2J") << utf8(u"\u241b[2J");
    QTest::newRow("delete") << bytes("\x7f") << utf8(u"\u2421");
    // C1 bytes are controls too (0x9B is a CSI): shown as the window shows them.
    QTest::newRow("CSI byte") << bytes("\x9b") << utf8(u"\u203a");
    QTest::newRow("euro place") << bytes("\x80") << utf8(u"\u20ac");
    QTest::newRow("unused C1 place") << bytes("\x81") << utf8(u"\u2591");
    QTest::newRow("soft hyphen") << bytes("\xad") << utf8(u"\u2010");
}

void TestResultText::text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(ResultText::text(bytes), text);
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
