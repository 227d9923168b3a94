// The help's layout for a terminal, as pure functions: no program, no window.

#include "helptext.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks three HelpText functions by table. Each _data function adds rows of inputs with the
// expected text; Qt Test then runs the slot of the same name once per row, and that slot fetches
// the columns and compares a single result. A column's name and type must agree between addColumn
// and QFETCH, or the row fails at run time. The metatype declaration is what lets a list of
// entries be a column at all.
Q_DECLARE_METATYPE(QList<HelpText::Entry>)

class TestHelpText : public QObject
{
    Q_OBJECT

private slots:
    void wrapped_data();
    void wrapped();
    void list_data();
    void list();
    void names_data();
    void names();
};

void TestHelpText::wrapped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("indent");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("lines");

    QTest::newRow("fits") << "one two three" << 0 << 20 << "one two three\n";
    QTest::newRow("exactly the width") << "one two three" << 0 << 13 << "one two three\n";
    // The text is 13 characters long, so at 12 the last word moves down and the space before it is
    // dropped.
    QTest::newRow("one over the width") << "one two three" << 0 << 12 << "one two\nthree\n";
    // The indent counts towards the width: 4 + 7 for "one two" makes 11, while adding " three"
    // would make 17.
    QTest::newRow("indented") << "one two three" << 4 << 12 << "    one two\n    three\n";
    // Width 6 less indent 2 leaves four places. The ten letters are cut into abcd, efgh and ij,
    // and the rest, ij, still shares its line with the next word.
    QTest::newRow("word longer than a line")
        << "abcdefghij k" << 2 << 6 << "  abcd\n  efgh\n  ij k\n";
    QTest::newRow("newline starts a line") << "one\ntwo" << 0 << 20 << "one\ntwo\n";
    // The blank line gets no indent, so no trailing spaces are written.
    QTest::newRow("blank line stays blank") << "one\n\ntwo" << 2 << 20 << "  one\n\n  two\n";
    QTest::newRow("runs of spaces") << "one   two" << 0 << 20 << "one two\n";
    QTest::newRow("empty") << "" << 0 << 20 << "\n";
}

void TestHelpText::wrapped()
{
    QFETCH(QString, text);
    QFETCH(int, indent);
    QFETCH(int, width);
    QFETCH(QString, lines);
    QCOMPARE(HelpText::wrapped(text, indent, width), lines);
}

void TestHelpText::list_data()
{
    using Entries = QList<HelpText::Entry>;
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("lines");

    QTest::newRow("column after the longest term")
        << Entries{{u"-a"_s, u"first"_s}, {u"--bb"_s, u"second"_s}} << 40
        << "  -a    first\n  --bb  second\n";
    QTest::newRow("description wraps in its column")
        << Entries{{u"-a"_s, u"one two three four"_s}} << 16 << "  -a  one two\n      three four\n";
    QTest::newRow("no description")
        << Entries{{u"-a"_s, u""_s}, {u"-b"_s, u"two"_s}} << 40 << "  -a\n  -b  two\n";
    // One long term does not push every description to the right.
    QTest::newRow("long term on a line of its own")
        << Entries{{u"-a"_s, u"first"_s}, {QString(40, u'x'), u"second"_s}} << 80
        << u"  -a  first\n  "_s + QString(40, u'x') + u"\n      second\n"_s;
}

void TestHelpText::list()
{
    using Entries = QList<HelpText::Entry>;
    QFETCH(Entries, entries);
    QFETCH(int, width);
    QFETCH(QString, lines);
    QCOMPARE(HelpText::list(entries, width), lines);
}

void TestHelpText::names_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QString>("shown");

    QTest::newRow("long") << QStringList{u"dump"_s} << ""
                          << "--dump";
    QTest::newRow("short and long") << QStringList{u"h"_s, u"help"_s} << ""
                                    << "-h, --help";
    QTest::newRow("with a value") << QStringList{u"port1"_s} << "DEVICE"
                                  << "--port1 <DEVICE>";
}

void TestHelpText::names()
{
    QFETCH(QStringList, names);
    QFETCH(QString, valueName);
    QFETCH(QString, shown);
    // An empty value name makes an option without a value, so nothing may follow its names.
    // One-letter names take one dash, longer ones two.
    QCOMPARE(HelpText::names(QCommandLineOption(names, QStringLiteral("description"), valueName)),
             shown);
}

QTEST_GUILESS_MAIN(TestHelpText)
#include "tst_helptext.moc"
