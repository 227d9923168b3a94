// The picture of a long run, read back from its file: a valid SVG with its series, the axes'
// titles with their units and the marks, a valid PNG, and a run of 100,000 rounds drawn with
// every time-out and failed round still marked.

#include "replyplot.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>
#include <random>

using Kind = ReplyTimes::Kind;
using Ending = ExchangeRecord::Ending;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

ExchangeRecord exchange(Kind kind, Reply::Clock::duration at, std::optional<double> ms,
                        Ending ending = Ending::Answer)
{
    ExchangeRecord record;
    record.kind = kind;
    record.sinceStart = at;
    if (ms)
        record.replyTime = microseconds(static_cast<long long>(*ms * 1000));
    record.ending = ending;
    return record;
}

// A round of a check as a reader at 9600 baud answers it, starting at start: an
// identification, a dump and three reads.
Reply::Clock::duration addRound(ReplyPlot &plot, Reply::Clock::duration start, bool timeOut)
{
    Reply::Clock::duration at = start;
    plot.add(exchange(Kind::Identify, at, 21.5));
    at += milliseconds(25);
    plot.add(exchange(Kind::DumpFirstByte, at, 1.2));
    at += milliseconds(270);
    for (int read = 0; read < 3; ++read) {
        const bool lost = timeOut && read == 1;
        plot.add(exchange(Kind::ReadStatus, at, lost ? std::nullopt : std::optional(1.1),
                          lost ? Ending::TimeOut : Ending::Answer));
        at += milliseconds(lost ? 250 : 2);
        if (!lost)
            plot.add(exchange(Kind::ReadData, at, 2.2 + read * 0.01));
        at += milliseconds(2);
    }
    return at;
}

// Every text of an SVG, in the order it stands; empty with the parser's error when it is not
// well-formed XML with an svg root.
QStringList svgTexts(const QByteArray &svg, QString *error)
{
    QXmlStreamReader reader(svg);
    QStringList texts;
    bool root = true;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root && reader.name() != QStringLiteral("svg")) {
            *error = QStringLiteral("the root is %1").arg(reader.name());
            return {};
        }
        root = false;
        if (reader.name() == QStringLiteral("text"))
            texts.append(reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
    }
    if (reader.hasError()) {
        *error = reader.errorString();
        return {};
    }
    return texts;
}

// Each time is within a span of one of the marks.
bool allMarked(const std::vector<double> &times, const std::vector<double> &marks,
               double spanSeconds)
{
    for (const double time : times) {
        const bool marked = std::any_of(marks.begin(), marks.end(), [&](double mark) {
            return std::abs(mark - time) <= spanSeconds;
        });
        if (!marked)
            return false;
    }
    return true;
}

} // namespace

class TestReplyPlot : public QObject
{
    Q_OBJECT

private slots:
    void formatOf_data();
    void formatOf();
    void svgOfShortRun_data();
    void svgOfShortRun();
    void png();
    void longRunKeepsEveryMark();
};

void TestReplyPlot::formatOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");

    QTest::newRow("svg") << "run.svg" << int(ReplyPlot::Format::Svg);
    QTest::newRow("PNG in capitals") << "/tmp/RUN.PNG" << int(ReplyPlot::Format::Png);
    QTest::newRow("csv") << "run.csv" << -1;
    QTest::newRow("no suffix") << "svg" << -1;
}

void TestReplyPlot::formatOf()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    const std::optional<ReplyPlot::Format> found = ReplyPlot::formatOf(path);
    QCOMPARE(found ? int(*found) : -1, format);
}

void TestReplyPlot::svgOfShortRun_data()
{
    QTest::addColumn<bool>("faults");
    QTest::newRow("ten rounds with a time-out and a failed round") << true;
    QTest::newRow("ten clean rounds") << false;
}

void TestReplyPlot::svgOfShortRun()
{
    QFETCH(bool, faults);

    ReplyPlot plot;
    Reply::Clock::duration at{};
    for (int round = 1; round <= 10; ++round) {
        at = addRound(plot, at, faults && round == 4);
        if (faults && round == 4)
            plot.addFailedRound(at);
    }
    const std::optional<QByteArray> svg = plot.render(ReplyPlot::Format::Svg);
    QVERIFY(svg);
    QVERIFY(QSvgRenderer(*svg).isValid());
    QString error;
    const QStringList texts = svgTexts(*svg, &error);
    QVERIFY2(!texts.isEmpty(), qPrintable(error));

    for (const QString &expected :
         {QStringLiteral("Reply times over the run"), QStringLiteral("time since start (s)"),
          QStringLiteral("reply time (ms, log scale)"), QStringLiteral("reply time (ms)"),
          QStringLiteral("replies"), QStringLiteral("identify"), QStringLiteral("read status"),
          QStringLiteral("read data"), QStringLiteral("dump first byte")})
        QVERIFY2(texts.contains(expected), qPrintable(expected + QStringLiteral(" not in ") +
                                                      texts.join(QStringLiteral(" | "))));
    // No write in these rounds: no series and no histogram for it.
    QVERIFY(!texts.contains(QStringLiteral("write status")));
    // The marks' legend entries stand only where there are marks.
    QCOMPARE(texts.contains(QStringLiteral("time-out")), faults);
    QCOMPARE(texts.contains(QStringLiteral("failed round")), faults);
    QCOMPARE(plot.timeOutMarks().size(), std::size_t(faults ? 1 : 0));
    QCOMPARE(plot.failureMarks().size(), std::size_t(faults ? 1 : 0));
}

void TestReplyPlot::png()
{
    ReplyPlot plot;
    Reply::Clock::duration at{};
    for (int round = 1; round <= 10; ++round)
        at = addRound(plot, at, round == 2);
    const std::optional<QByteArray> png = plot.render(ReplyPlot::Format::Png);
    QVERIFY(png);
    QBuffer buffer;
    buffer.setData(*png);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer, "png");
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(1600, 1000));
}

// A hundred thousand rounds in the spans of the picture: the time-outs and failed rounds come
// at random, and each still has a mark within its span; the time axis is in minutes.
void TestReplyPlot::longRunKeepsEveryMark()
{
    ReplyPlot plot;
    std::mt19937 generator(32);
    std::uniform_int_distribution<int> draw(0, 4999);
    std::vector<double> timeOuts;
    std::vector<double> failures;
    Reply::Clock::duration at{};
    for (int round = 1; round <= 100000; ++round) {
        const bool fault = draw(generator) == 0;
        const Reply::Clock::duration start = at;
        at = addRound(plot, at, fault);
        if (fault) {
            // The time-out is the second read's status.
            timeOuts.push_back(
                std::chrono::duration<double>(start + milliseconds(25 + 270 + 4)).count());
            failures.push_back(std::chrono::duration<double>(at).count());
            plot.addFailedRound(at);
        }
    }
    QVERIFY(timeOuts.size() > 5);
    const double span = std::chrono::duration<double>(plot.spanLength()).count();
    QVERIFY(allMarked(timeOuts, plot.timeOutMarks(), span));
    QVERIFY(allMarked(failures, plot.failureMarks(), span));
    QVERIFY(plot.timeOutMarks().size() <= std::size_t(ReplyPlot::kSpans));

    QElapsedTimer timer;
    timer.start();
    const std::optional<QByteArray> svg = plot.render(ReplyPlot::Format::Svg);
    const qint64 svgMs = timer.restart();
    const std::optional<QByteArray> png = plot.render(ReplyPlot::Format::Png);
    const qint64 pngMs = timer.elapsed();
    qInfo("100,000 rounds drawn: SVG %lld ms (%lld KB), PNG %lld ms", svgMs,
          static_cast<long long>(svg ? svg->size() / 1024 : 0), pngMs);
    QVERIFY(svg && png);
    QString error;
    const QStringList texts = svgTexts(*svg, &error);
    QVERIFY2(!texts.isEmpty(), qPrintable(error));
    QVERIFY(texts.contains(QStringLiteral("time since start (min)")));
    QVERIFY(texts.contains(QStringLiteral("time-out")));
    QVERIFY(texts.contains(QStringLiteral("failed round")));
}

QTEST_MAIN(TestReplyPlot)
#include "tst_replyplot.moc"
