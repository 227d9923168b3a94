// Every message box of the window on a real X server under a real window manager (openbox),
// with the longest device names users have and with a short one: each shows the whole of its
// text, wrapped where it must be, and a title the window manager need not shorten.
//
// With ZEM_SCREENSHOT_DIR set, each box is also saved there as a PNG, frame and all, to be looked
// at.

#include "mainwindow.h"
#include "messageboxroom.h"
#include "metatypes.h"
#include "operatortexts.h"
#include "readersim.h"
#include "responders.h"
#include "virtualdisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <utility>

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

using namespace OperatorTexts;

namespace {

// The device the reader is on: under a name as long as the system gives an FTDI adapter in
// /dev/serial/by-id, the longest names users have; under its pseudo-terminal's name, a short
// one; under a name longer than a line of a message, which may then break after a slash.
enum class Name { ById, Pty, LongerThanLine };

// As the system names an FTDI adapter: the longest names users have.
const QString kByIdName = QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K4ZXX-if00-port0");
const QString kByIdDevice = QStringLiteral("/dev/serial/by-id/") + kByIdName;
// No pseudo-terminal has this number: the kernel hands out at most 4096 of them by default.
const QString kMissingPty = QStringLiteral("/dev/pts/9999");
const QString kProgramName = QStringLiteral("zem-cardtest");

// The box, from the moment it shows, until the window manager has framed it and the frame is
// drawn; long on a loaded machine.
constexpr milliseconds kFramed(20000);
constexpr milliseconds kSoon(30);
// The title bar's buttons beside the title (openbox: the window menu, iconify, maximise and
// close), each about as wide as the bar is high.
constexpr int kTitleBarButtons = 4;

} // namespace

Q_DECLARE_METATYPE(Name)

namespace {

SimReply silenceThenHangUp()
{
    return SimReply::silence().thenHangUp(kSoon);
}

QString fileNameOf(QString row)
{
    row.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    return row + QStringLiteral(".png");
}

} // namespace

class TestRealMessages : public QObject
{
    Q_OBJECT

public:
    TestRealMessages(VirtualDisplay *display, QString why) : display_(display), why_(std::move(why))
    {}

private slots:
    void initTestCase();
    void readable_data();
    void readable();

private:
    // Looks at the box once the window manager has framed it, then presses OK.
    void inspect(QMessageBox *box);

    VirtualDisplay *display_;
    QString why_;
    QStringList seenTexts_;
    QStringList problems_;
    QString screenshot_;
};

void TestRealMessages::initTestCase()
{
    if (!display_)
        QSKIP(qPrintable(QStringLiteral("no X server or window manager here: ") + why_));
}

void TestRealMessages::readable_data()
{
    QTest::addColumn<Name>("name");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("data");
    // The reader answers command atCommand (counted from 0) with reply, the others as its own;
    // all of them as its own for -1.
    QTest::addColumn<int>("atCommand");
    QTest::addColumn<SimReply>("reply");
    // The port the operation uses: 1 the reader, 2 a device that is not there; held when another
    // program has the reader's line open.
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("message");

    const SimReply own;
    const SimReply silent = SimReply::silence();
    const QString none;
    const std::pair<Name, const char *> names[] = {
        {Name::ById, "by-id name"},
        {Name::Pty, "pty name"},
        {Name::LongerThanLine, "name longer than a line"}};
    for (const auto &[name, described] : names) {
        const auto row = [name = name, described = described](const char *what) {
            return &(QTest::addRow("%s, %s", what, described) << name);
        };
        // The failures of the reader and of the line, as the operations meet them.
        *row("identification, silent")
            << "Command1"
            << "Option7" << none << none << 0 << silent << "Option1" << false << kReaderError;
        *row("identification, two characters")
            << "Command1"
            << "Option7" << none << none << 0 << SimReply::bytes("AB") << "Option1" << false
            << kReaderError;
        *row("identification, line lost") << "Command1"
                                          << "Option7" << none << none << 0 << silenceThenHangUp()
                                          << "Option1" << false << kReaderError;
        *row("write, silent at the fourth character")
            << "Command2"
            << "Option7"
            << "250"
            << "ABCDEFGHIJ" << 3 << silent << "Option1" << false << kCardErrorTimeout;
        *row("write, status code 2")
            << "Command2"
            << "Option7"
            << "250"
            << "ABCDEFGHIJ" << 6 << SimReply::bytes("\x02") << "Option1" << false << kWriteError;
        *row("write, status code 6, 16-bit card")
            << "Command2"
            << "Option6"
            << "5"
            << "AB" << 0 << SimReply::bytes("\x06") << "Option1" << false << kNoCard;
        *row("write, line lost") << "Command2"
                                 << "Option8"
                                 << "5"
                                 << "WXYZ" << 2 << silenceThenHangUp() << "Option1" << false
                                 << kCardErrorTimeout;
        *row("read, no status") << "Command3"
                                << "Option7"
                                << "12" << none << 0 << silent << "Option1" << false
                                << kCardErrorTimeout;
        *row("read, no data character") << "Command3"
                                        << "Option7"
                                        << "12" << none << 3 << SimReply::bytes("\x05") << "Option1"
                                        << false << kCardErrorTimeout;
        *row("read, status code 1") << "Command3"
                                    << "Option8"
                                    << "256" << none << 1 << SimReply::bytes("\x01") << "Option1"
                                    << false << kCardErrorStatus;
        *row("read, line lost for the status")
            << "Command3"
            << "Option7"
            << "21" << none << 0 << silenceThenHangUp() << "Option1" << false << kCardErrorTimeout;
        *row("read, line lost for the data character")
            << "Command3"
            << "Option7"
            << "12" << none << 0 << SimReply::bytes("\x05").thenHangUp(kSoon) << "Option1" << false
            << kCardErrorTimeout;
        *row("dump, silent") << "Command4"
                             << "Option7" << none << none << 0 << silent << "Option1" << false
                             << kReaderError;
        *row("dump, status code 6") << "Command4"
                                    << "Option8" << none << none << 0 << SimReply::bytes("\x06")
                                    << "Option1" << false << kNoCard;
        *row("dump, line lost") << "Command4"
                                << "Option7" << none << none << 0 << silenceThenHangUp()
                                << "Option1" << false << kReaderError;
        // The port cannot be opened: no such device, or another program has it.
        *row("unable to open, no such device")
            << "Command1"
            << "Option7" << none << none << -1 << own << "Option2" << false << kUnableToOpen;
        *row("unable to open, held")
            << "Command3"
            << "Option7"
            << "12" << none << -1 << own << "Option1" << true << kUnableToOpen;
        // The operator's own mistakes, which name no device.
        *row("no address") << "Command3"
                           << "Option7" << none << none << -1 << own << "Option1" << false
                           << kInsertAddress;
        *row("read address out of range")
            << "Command3"
            << "Option7"
            << "40000" << none << -1 << own << "Option1" << false
            << QStringLiteral("address must be a number from 0 to 32758");
        *row("a character that is not one byte")
            << "Command2"
            << "Option7"
            << "5" << QStringLiteral("A\u4E2DB") << -1 << own << "Option1" << false
            << QStringLiteral("data has a character that cannot be sent to the card");
    }
}

void TestRealMessages::readable()
{
    QFETCH(Name, name);
    QFETCH(QString, button);
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QString, data);
    QFETCH(int, atCommand);
    QFETCH(SimReply, reply);
    QFETCH(QString, port);
    QFETCH(bool, held);
    QFETCH(QString, message);

    // The reader behind a by-id name, in a folder of the test's own (a short one, so that the
    // whole name is about as long as in /dev/serial/by-id); or on its pseudo-terminal, by the
    // terminal's own name. Comm Port 2 is a device of the same kind that is not there.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zXXXXXX"));
    QVERIFY(dir.isValid());
    ReaderSim::Options options;
    QString missing = kMissingPty;
    if (name != Name::Pty) {
        QString byId = QStringLiteral("serial/by-id/") + kByIdName;
        missing = kByIdDevice;
        if (name == Name::LongerThanLine) {
            byId += QLatin1Char('/') + kByIdName;
            missing += QLatin1Char('/') + kByIdName;
        }
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(byId).path()));
        options.linkPath = dir.filePath(byId).toStdString();
    }
    ReaderSim sim(options);
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());
    if (atCommand >= 0)
        sim.setResponder(::atCommand(atCommand, reply));
    MainWindow window(QString::fromStdString(sim.devicePath()), missing);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSerialPort other;
    if (held) {
        other.setPortName(QString::fromStdString(sim.ptyPath()));
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    }
    const auto find = [&window](const QString &objectName) {
        return window.findChild<QWidget *>(objectName);
    };
    QTest::mouseClick(find(device), Qt::LeftButton);
    QTest::mouseClick(find(port), Qt::LeftButton);
    qobject_cast<QLineEdit *>(find(QStringLiteral("Text2")))->setText(address);
    qobject_cast<QLineEdit *>(find(QStringLiteral("Text3")))->setText(data);
    qobject_cast<QLineEdit *>(find(QStringLiteral("Text5")))->setText(address);

    seenTexts_.clear();
    problems_.clear();
    const QDir shots(qEnvironmentVariable("ZEM_SCREENSHOT_DIR"));
    screenshot_ = qEnvironmentVariableIsEmpty("ZEM_SCREENSHOT_DIR")
                      ? QString()
                      : shots.filePath(fileNameOf(QString::fromLatin1(QTest::currentDataTag())));
    class ShowFilter : public QObject
    {
    public:
        explicit ShowFilter(TestRealMessages &test) : test_(test)
        {
            qApp->installEventFilter(this);
        }
        ~ShowFilter() override { qApp->removeEventFilter(this); }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show) {
                if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                    // Once the box has laid itself out for showing.
                    QPointer<QMessageBox> shown(box);
                    QTimer::singleShot(0, box, [this, shown] {
                        if (shown)
                            test_.inspect(shown);
                    });
                }
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        TestRealMessages &test_;
    } filter(*this);

    QTest::mouseClick(find(button), Qt::LeftButton);

    QCOMPARE(seenTexts_, QStringList{message});
    QVERIFY2(problems_.isEmpty(), qPrintable(problems_.join(QStringLiteral("; "))));
}

void TestRealMessages::inspect(QMessageBox *box)
{
    QPointer<QMessageBox> alive(box);
    const auto answer = [&alive] {
        if (alive && alive->button(QMessageBox::Ok))
            alive->button(QMessageBox::Ok)->click();
    };
    seenTexts_ << box->text();
    const xcb_window_t id = static_cast<xcb_window_t>(box->winId());
    VirtualDisplay::Window framed;
    const bool managed = QTest::qWaitFor(
        [&] {
            if (!alive)
                return true;
            framed = display_->window(id);
            return framed.mapped && framed.frame.height() > framed.geometry.height();
        },
        int(kFramed.count()));
    if (!alive)
        return;
    if (!managed) {
        problems_ << QStringLiteral("the window manager did not frame the box");
        answer();
        return;
    }
    problems_ << MessageBoxRoom::unreadable(*box);

    // The title as the window manager got it, in the bold face window managers draw titles in,
    // beside the title bar's buttons.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int barHeight = framed.geometry.top() - framed.frame.top();
    const int titleNeeds =
        QFontMetrics(titleFont).horizontalAdvance(framed.netWmName) + kTitleBarButtons * barHeight;
    if (framed.frame.width() < titleNeeds)
        problems_ << QStringLiteral("the title \"%1\" needs %2 px, the frame is %3 px wide")
                         .arg(framed.netWmName)
                         .arg(titleNeeds)
                         .arg(framed.frame.width());
    if (framed.netWmName.isEmpty())
        problems_ << QStringLiteral("the box has no title");

    if (!screenshot_.isEmpty()) {
        // Once the frame and the box are drawn: two grabs alike.
        QImage last;
        QImage now;
        const bool drawn = QTest::qWaitFor(
            [&] {
                last = now;
                now = box->screen()
                          ->grabWindow(0, framed.frame.x(), framed.frame.y(), framed.frame.width(),
                                       framed.frame.height())
                          .toImage();
                return !last.isNull() && last == now;
            },
            int(kFramed.count()));
        if (!drawn)
            problems_ << QStringLiteral("the box did not stop changing on the screen");
        if (alive && !now.save(screenshot_))
            problems_ << QStringLiteral("could not save ") + screenshot_;
    }
    answer();
}

int main(int argc, char *argv[])
{
    // The server and the window manager come first: the application connects as it is made.
    VirtualDisplay display;
    QString why;
    const bool started = display.start(&why) && display.startWindowManager(&why);
    if (started)
        display.useInThisProcess();
    QApplication app(argc, argv);
    // As the program names itself: the title the boxes get.
    QCoreApplication::setApplicationName(kProgramName);
    TestRealMessages test(started ? &display : nullptr, why);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realmessages.moc"
