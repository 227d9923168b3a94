// Bytes as the operator types them for the line window's find and own command, and a command
// of the operator's own as it goes to the line: no window, no line.

#include "owncommand.h"
#include "typedbytes.h"

#include <QTest>

using Form = TypedBytes::Form;

// Makes the enum known to Qt's metatype system, so that it can be a column of the data table and
// be fetched again by type.
Q_DECLARE_METATYPE(TypedBytes::Form)

class TestTypedBytes : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void commandLine_data();
    void commandLine();
};

void TestTypedBytes::parse_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("typed");
    // Null for text that must be refused.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");

    // Default-constructed and so null, which is how parse() tells a refusal from a result of no
    // bytes: QByteArray("") is empty but not null.
    const QByteArray refused;
    QTest::newRow("nothing") << Form::Text << "" << QByteArray("") << "";
    QTest::newRow("a command") << Form::Text << "x0012" << QByteArray("x0012") << "";
    QTest::newRow("spaces are bytes") << Form::Text << " a b " << QByteArray(" a b ") << "";
    // The length is given because the fifth byte is NUL; without it the expected array would end
    // after four bytes.
    QTest::newRow("the escapes") << Form::Text << R"(\r\n\t\e\0\\)"
                                 << QByteArray("\r\n\t\x1b\0\\", 6) << "";
    // The escape takes two digits and no more, so the hyphen after \xff stays a byte of its own.
    QTest::newRow("hex escapes, either case")
        << Form::Text << R"(\x0D\x0a\xff-)" << QByteArray("\r\n\xff-") << "";
    QTest::newRow("Latin-1 as its bytes")
        << Form::Text << QStringLiteral("\u00e9\u00ff") << QByteArray("\xe9\xff") << "";
    // U+20AC lies above 0xFF. The "a" before it would do, but one bad character refuses the whole
    // text.
    QTest::newRow("a character of more than one byte")
        << Form::Text << QStringLiteral("a\u20ac") << refused << "\"\u20ac\" is not one byte";
    QTest::newRow("an escape that is none")
        << Form::Text << R"(\q)" << refused << "\\q is no escape";
    QTest::newRow("a backslash at the end") << Form::Text << R"(V\)" << refused << "at the end";
    QTest::newRow("a hex escape of one digit")
        << Form::Text << R"(\x0)" << refused << "two hex digits";
    QTest::newRow("a hex escape that is not hex")
        << Form::Text << R"(\x0g)" << refused << "two hex digits";

    QTest::newRow("hex, spaced") << Form::Hex << "78 30 30 31 32" << QByteArray("x0012") << "";
    QTest::newRow("hex, run together, lower case")
        << Form::Hex << "0d0a ff" << QByteArray("\r\n\xff") << "";
    QTest::newRow("hex, spaces around") << Form::Hex << "  0D \t 0A " << QByteArray("\r\n") << "";
    QTest::newRow("hex, nothing") << Form::Hex << "   " << QByteArray("") << "";
    QTest::newRow("hex, an odd digit at the end")
        << Form::Hex << "0D 0" << refused << "two digits each";
    QTest::newRow("hex, a digit alone between")
        << Form::Hex << "0D 1 0A" << refused << "two digits each";
    QTest::newRow("hex, not a digit") << Form::Hex << "0G" << refused << "\"G\" is not a hex digit";
    // The 0 passes as a digit, so the complaint names the x.
    QTest::newRow("hex, a prefix") << Form::Hex << "0x0D" << refused << "\"x\" is not a hex digit";
}

// A null expected array selects the refusal branch, where the failure need only contain the row's
// fragment and no bytes read before the fault may be left over.
void TestTypedBytes::parse()
{
    QFETCH(Form, form);
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const TypedBytes::Parsed parsed = TypedBytes::parse(typed, form);
    if (bytes.isNull()) {
        QVERIFY2(parsed.failure, parsed.bytes.toHex(' ').constData());
        // The check above leaves the function when failure is unset, so it holds a value here.
        QVERIFY2(parsed.failure->contains(why), qPrintable(*parsed.failure));
        QVERIFY(parsed.bytes.isEmpty());
        return;
    }
    QVERIFY2(!parsed.failure, qPrintable(parsed.failure.value_or(QString())));
    QCOMPARE(parsed.bytes, bytes);
}

void TestTypedBytes::commandLine_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("why");

    QTest::newRow("its carriage return added") << QByteArray("V") << QByteArray("V\r") << "";
    QTest::newRow("a carriage return of its own stays, another follows")
        << QByteArray("V\r") << QByteArray("V\r\r") << "";
    // The limit counts the command without its carriage return, so the longest line has kMostBytes
    // + 1 bytes.
    QTest::newRow("the longest") << QByteArray(OwnCommand::kMostBytes, 'A')
                                 << QByteArray(OwnCommand::kMostBytes, 'A') + '\r' << "";
    QTest::newRow("empty") << QByteArray() << QByteArray() << OwnCommand::kEmpty;
    QTest::newRow("a byte too long")
        << QByteArray(OwnCommand::kMostBytes + 1, 'A') << QByteArray() << OwnCommand::kTooLong;
}

// Here a row's reason, not a null array, marks a refusal, and it must match in full. A refusal
// that is missing compares as an empty string and so fails.
void TestTypedBytes::commandLine()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, line);
    QFETCH(QString, why);
    const OwnCommand::Line made = OwnCommand::line(command);
    if (!why.isEmpty()) {
        QCOMPARE(made.refusal.value_or(QString()), why);
        QVERIFY(made.bytes.isEmpty());
        return;
    }
    QVERIFY2(!made.refusal, qPrintable(made.refusal.value_or(QString())));
    QCOMPARE(made.bytes, line);
}

// No application object is made: both functions under test are called directly and need no event
// loop.
QTEST_APPLESS_MAIN(TestTypedBytes)

#include "tst_typedbytes.moc"
