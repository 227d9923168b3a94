// What the lock files serial programs leave for a port say of their holder, form by form, and the
// name such a file has: no line, no process. And what a look at a folder of them finds, whatever
// stands under a lock's name, without waiting on any of it.

#include "portlockfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<pid_t>)
Q_DECLARE_METATYPE(PortLockFiles::Finding::Verdict)
Q_DECLARE_METATYPE(PortLockFiles::Node)

namespace {

constexpr pid_t kHolder = 4321;
const QString kDevice = QStringLiteral("/dev/ttyUSB7");
constexpr mode_t kFifoMode = 0644;

// What the test puts under the lock's name.
enum class Planted {
    Nothing,
    Fifo,
    Folder,
    Socket,
    LinkNowhere,
    LinkLoop,
    LinkToLiveLock, // a link to a file that names a live process
    Empty,
    LiveHolder, // ten columns naming a process that runs: the test's parent
    GoneHolder, // ten columns naming a process that has ended
    OwnNumber,  // the test's own number, as QSerialPort's own lock has it
};

// As the oldest programs wrote it: the number as the machine holds it.
QByteArray binary(pid_t number)
{
    // The constructor copies the bytes, so the result outlives the parameter. They come in the
    // machine's own order: 4321 is E1 10 00 00 on a little-endian one.
    return QByteArray(reinterpret_cast<const char *>(&number), sizeof number);
}

} // namespace

Q_DECLARE_METATYPE(Planted)

class TestPortLockFiles : public QObject
{
    Q_OBJECT

private slots:
    void holderIn_data();
    void holderIn();
    void qtNamesIn_data();
    void qtNamesIn();
    void fileName_data();
    void fileName();
    void look_data();
    void look();
};

void TestPortLockFiles::holderIn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<std::optional<pid_t>>("holder");

    const std::optional<pid_t> none;
    const std::optional<pid_t> holder = kHolder;
    const pid_t largest = std::numeric_limits<pid_t>::max();

    QTest::newRow("Qt's three lines") << QByteArray("4321\nsleep\nworkstation\n") << holder;
    QTest::newRow("Qt's, with the machine's and the boot's ids after")
        << QByteArray("4321\nportholder\nvm\n3d1219c7c4c5404aaa1f6d2a48adfda4\n"
                      "758b2905-d936-4154-a017-fca36acc5ce0\n")
        << holder;
    QTest::newRow("ten columns, as UUCP and lockdev write it")
        << QByteArray("      4321\n") << holder;
    QTest::newRow("the largest number, which fills the ten columns")
        << QByteArray::number(largest).append('\n') << std::optional<pid_t>(largest);
    QTest::newRow("ten columns, then the program and its user, as older minicoms write it")
        << QByteArray("      4321 minicom operator\n") << holder;
    // The leading zero is padding and does not mean octal: the answer is 4321, not 2257.
    QTest::newRow("five columns, then the program and its user, as the oldest minicoms write it")
        << QByteArray("04321 minicom operator\n") << holder;
    QTest::newRow("bare decimal") << QByteArray("4321") << holder;
    QTest::newRow("bare decimal between spaces") << QByteArray("  4321  ") << holder;
    QTest::newRow("bare decimal and a newline") << QByteArray("4321\n") << holder;
    QTest::newRow("binary, four bytes") << binary(kHolder) << holder;
    // Three of this number's bytes are the digits 1, 2 and 3; the fourth is a zero byte.
    const pid_t digitBytes = 0x00313233;
    QTest::newRow("binary, whose bytes are nearly all digits")
        << binary(digitBytes) << std::optional<pid_t>(digitBytes);
    // As long as a four-byte pid, so length alone cannot decide the form.
    QTest::newRow("four digits and no newline: decimal, not binary")
        << QByteArray("1234") << std::optional<pid_t>(1234);
    QTest::newRow("four characters of spaces and digits: decimal")
        << QByteArray("  12") << std::optional<pid_t>(12);

    QTest::newRow("empty") << QByteArray() << none;
    // Four bytes again: taken as binary they would make a positive number, 0x0A202020 on a
    // little-endian machine, so blank text has to be ruled out too.
    QTest::newRow("only spaces and a newline") << QByteArray("   \n") << none;
    QTest::newRow("garbage") << QByteArray("not a lock at all\n") << none;
    // The number must end at a space or at the end of its line; the minicom rows pass because a
    // space follows it.
    QTest::newRow("a number run into letters") << QByteArray("4321abc\nsleep\n") << none;
    QTest::newRow("a number on the second line only") << QByteArray("\n4321\n") << none;
    QTest::newRow("negative") << QByteArray("     -4321\n") << none;
    QTest::newRow("zero") << QByteArray("         0\n") << none;
    QTest::newRow("binary zero") << binary(0) << none;
    QTest::newRow("binary negative") << binary(-kHolder) << none;
    // Widening to qint64 before the addition keeps it from overflowing pid_t; with 32 bits the row
    // holds 2147483648.
    QTest::newRow("one more than a pid holds")
        << QByteArray::number(qint64(largest) + 1).append('\n') << none;
    QTest::newRow("too large for any integer") << QByteArray("99999999999999999999999\n") << none;
}

void TestPortLockFiles::holderIn()
{
    QFETCH(QByteArray, content);
    QFETCH(std::optional<pid_t>, holder);
    const std::optional<pid_t> read = PortLockFiles::holderIn(content);
    // A failed QCOMPARE returns from the slot, so the dereference below is reached only when both
    // sides hold a number.
    QCOMPARE(read.has_value(), holder.has_value());
    if (holder)
        QCOMPARE(*read, *holder);
}

void TestPortLockFiles::qtNamesIn_data()
{
    // Empty names: the form names no program.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("host");

    QTest::newRow("Qt's three lines") << QByteArray("4321\nsleep\nworkstation\n") << "sleep"
                                      << "workstation";
    QTest::newRow("Qt's, with the machine's and the boot's ids after")
        << QByteArray("4321\nportholder\nvm\n3d1219c7c4c5404aaa1f6d2a48adfda4\n") << "portholder"
        << "vm";
    // A missing host still yields names, with the host left empty.
    QTest::newRow("Qt's without the host") << QByteArray("4321\nsleep") << "sleep" << QString();
    QTest::newRow("ten columns") << QByteArray("      4321\n") << QString() << QString();
    QTest::newRow("older minicom's names on the number's line")
        << QByteArray("      4321 minicom root\n") << QString() << QString();
    QTest::newRow("bare decimal") << QByteArray("4321") << QString() << QString();
    QTest::newRow("binary") << binary(kHolder) << QString() << QString();
    QTest::newRow("a name after no number") << QByteArray("abc\nsleep\n") << QString() << QString();
}

void TestPortLockFiles::qtNamesIn()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, program);
    QFETCH(QString, host);
    const std::optional<PortLockFiles::QtNames> names = PortLockFiles::qtNamesIn(content);
    // An empty program column stands for no result at all, so the names are compared only where
    // some came back.
    QCOMPARE(names.has_value(), !program.isEmpty());
    if (names) {
        QCOMPARE(names->program, program);
        QCOMPARE(names->host, host);
    }
}

void TestPortLockFiles::fileName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("lockName");

    QTest::newRow("a device in /dev") << "/dev/ttyUSB0"
                                      << "LCK..ttyUSB0";
    // The /dev/ prefix goes and the slash that remains becomes an underscore, pts/9 giving pts_9,
    // which keeps the lock name a single path component.
    QTest::newRow("a pseudo-terminal, in a folder of /dev") << "/dev/pts/9"
                                                            << "LCK..pts_9";
    QTest::newRow("two folders down") << "/dev/usb/tts/0"
                                      << "LCK..usb_tts_0";
}

void TestPortLockFiles::fileName()
{
    QFETCH(QString, device);
    QFETCH(QString, lockName);
    QCOMPARE(PortLockFiles::fileName(device), lockName);
}

void TestPortLockFiles::look_data()
{
    using Verdict = PortLockFiles::Finding::Verdict;
    using Node = PortLockFiles::Node;
    QTest::addColumn<Planted>("planted");
    QTest::addColumn<bool>("onlyQtUsesIt"); // in QSerialPort's folder, which no list names
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<Node>("node");
    QTest::addColumn<bool>("kept"); // the name is still there after the look

    QTest::newRow("nothing") << Planted::Nothing << false << Verdict::Free << Node::Other << false;
    QTest::newRow("a FIFO, which a read would wait on")
        << Planted::Fifo << false << Verdict::NotAFile << Node::Fifo << true;
    QTest::newRow("a FIFO where only QSerialPort puts its lock")
        << Planted::Fifo << true << Verdict::NotAFile << Node::Fifo << true;
    QTest::newRow("a folder") << Planted::Folder << false << Verdict::NotAFile << Node::Folder
                              << true;
    QTest::newRow("a socket") << Planted::Socket << false << Verdict::NotAFile << Node::Socket
                              << true;
    QTest::newRow("a link that leads nowhere")
        << Planted::LinkNowhere << false << Verdict::NotAFile << Node::Missing << true;
    QTest::newRow("a link in a loop")
        << Planted::LinkLoop << false << Verdict::NotAFile << Node::LinkLoop << true;
    QTest::newRow("a link to a live holder's lock")
        << Planted::LinkToLiveLock << false << Verdict::Held << Node::Other << true;
    QTest::newRow("an empty file")
        << Planted::Empty << false << Verdict::NoNumber << Node::Other << true;
    QTest::newRow("a live holder")
        << Planted::LiveHolder << false << Verdict::Held << Node::Other << true;
    QTest::newRow("a live holder where only QSerialPort puts its lock")
        << Planted::LiveHolder << true << Verdict::Held << Node::Other << true;
    QTest::newRow("a holder that is gone: removed")
        << Planted::GoneHolder << false << Verdict::Free << Node::Other << false;
    QTest::newRow("our own number: QSerialPort's own, left to it")
        << Planted::OwnNumber << false << Verdict::Free << Node::Other << true;
}

void TestPortLockFiles::look()
{
    using Verdict = PortLockFiles::Finding::Verdict;
    QFETCH(Planted, planted);
    QFETCH(bool, onlyQtUsesIt);
    QFETCH(Verdict, verdict);
    QFETCH(PortLockFiles::Node, node);
    QFETCH(bool, kept);

    QTemporaryDir listed;
    QTemporaryDir qtOwn;
    QVERIFY(listed.isValid() && qtOwn.isValid());
    const QString name = PortLockFiles::fileName(kDevice);
    const QString path = (onlyQtUsesIt ? qtOwn : listed).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    const auto write = [&](const QString &file, const QByteArray &content) {
        QFile lock(file);
        return lock.open(QIODevice::WriteOnly) && lock.write(content) == content.size();
    };
    const auto tenColumns = [](pid_t process) {
        return QString::asprintf("%10d\n", static_cast<int>(process)).toLatin1();
    };
    const QString target = listed.filePath(QStringLiteral("elsewhere"));
    bool made = true;
    switch (planted) {
    case Planted::Nothing:
        break;
    case Planted::Fifo:
        made = ::mkfifo(native.constData(), kFifoMode) == 0;
        break;
    case Planted::Folder:
        made = QDir().mkdir(path);
        break;
    case Planted::Socket: {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, native.constData(), sizeof address.sun_path);
        made = socket >= 0 &&
               ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(socket);
        break;
    }
    case Planted::LinkNowhere:
        made = QFile::link(target, path);
        break;
    case Planted::LinkLoop:
        made = QFile::link(target, path) && QFile::link(path, target);
        break;
    case Planted::LinkToLiveLock:
        made = write(target, tenColumns(::getppid())) && QFile::link(target, path);
        break;
    case Planted::Empty:
        made = write(path, QByteArray());
        break;
    case Planted::LiveHolder:
        made = write(path, tenColumns(::getppid()));
        break;
    case Planted::GoneHolder:
        // Beyond the largest number the system gives out, so never a process's.
        made = write(path, tenColumns(std::numeric_limits<pid_t>::max()));
        break;
    case Planted::OwnNumber:
        made = write(path, tenColumns(::getpid()));
        break;
    }
    QVERIFY2(made, qPrintable(QStringLiteral("cannot plant the lock at ") + path));

    const PortLockFiles::Finding found =
        PortLockFiles::look(kDevice, {listed.path()}, qtOwn.filePath(name));
    QCOMPARE(found.verdict, verdict);
    if (verdict != Verdict::Free)
        QCOMPARE(found.path, path);
    if (verdict == Verdict::NotAFile)
        QCOMPARE(found.node, node);
    if (verdict == Verdict::Held)
        QCOMPARE(found.holder, ::getppid());
    if (planted == Planted::LinkNowhere)
        QCOMPARE(found.linkTarget, target);
    struct stat status = {};
    QCOMPARE(::lstat(native.constData(), &status) == 0, kept);
}

QTEST_APPLESS_MAIN(TestPortLockFiles)
#include "tst_portlockfiles.moc"
