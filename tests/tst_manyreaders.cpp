// A bench of readers: one --check-reader process per reader, each on its own emulator and port,
// all at once, as a plain user. Each must find what it finds alone: the same bytes to its reader,
// its own report, its memories as they were; a port that one holds is refused to another, and a
// reader that fails fails only its own check.

#include "filecontent.h"
#include "headlessprocess.h"
#include "imagebytes.h"
#include "junitschema.h"
#include "programrun.h"
#include "readersim.h"
#include "unprivileged.h"
#include "wireletters.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Memory = ReaderSim::Memory;
using Outcome = HeadlessProcess::Outcome;

namespace {

using namespace ProgramRun;

// A check takes a few seconds here; on a loaded machine, beside the others and started as
// another user, many times that.
constexpr std::chrono::milliseconds kProgramDeadline{60000};
// For a program refused at the lock to end: a refusal is at once, a check that runs would not be.
constexpr std::chrono::milliseconds kRefusalDeadline{20000};
constexpr mode_t kOpenToAll = 0666;
// What the program says of a port another process holds, and of which process.
const QString kInUse = QStringLiteral("is in use by another program (process %1, zem-cardtest)");
// Where serial programs put their lock files; the program's port puts its own in the first of them
// it may write to.
const QStringList kLockFolders{QStringLiteral("/var/lock"), QStringLiteral("/run/lock"),
                               QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};

// How each station's memories differ from the others': each starts its cycle of every byte
// value this far on, so that a byte that went to the wrong reader shows.
constexpr int kStationShift = 37;

enum class Reader {
    Normal,
    Silent,    // answers nothing, as one switched off
    Failing16, // code 1 to every read and dump of the 16-bit card, as a broken slot answers
    NoCard,    // no card inserted
};

// The checks of every run, before any scratch area.
const QStringList kBaseChecks{
    QStringLiteral("reader/open port"), QStringLiteral("reader/identification"),
    QStringLiteral("8bit/dump"),        QStringLiteral("8bit/read"),
    QStringLiteral("16bit/dump"),       QStringLiteral("16bit/read"),
    QStringLiteral("eeprom/dump"),      QStringLiteral("eeprom/read")};

// Each verdict by its check, "suite/check".
using Verdicts = QMap<QString, QString>;

Verdicts allPass(const QStringList &checks)
{
    Verdicts verdicts;
    for (const QString &check : checks)
        verdicts[check] = QStringLiteral("PASS");
    return verdicts;
}

// The scratch area each station writes: every station in a memory of its own, at addresses of
// its own.
struct Scratch
{
    const char *memory;
    int from;
    int length;
};
constexpr Scratch kScratches[] = {{"8bit", 5, 16}, {"16bit", 300, 20}, {"eeprom", 1000, 8}};

QStringList scratchArguments(const Scratch &scratch)
{
    return {QStringLiteral("--scratch"), QString::number(scratch.from),
            QStringLiteral("--length"),  QString::number(scratch.length),
            QStringLiteral("--device"),  QLatin1String(scratch.memory)};
}

QStringList scratchChecks(const Scratch &scratch)
{
    return {QLatin1String(scratch.memory) + QStringLiteral("/scratch"),
            QLatin1String(scratch.memory) + QStringLiteral("/restore")};
}

QProcessEnvironment headless()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    return environment;
}

// Empty when the programs can run as a plain user here; otherwise why not, for a skip.
QString noPlainUser()
{
    if (!Unprivileged::asRoot())
        return QString();
    const QString unavailable = Unprivileged::unavailable();
    if (!unavailable.isEmpty())
        return unavailable;
    const QStringList probe =
        Unprivileged::command(QStringLiteral(ZEM_CARDTEST_PATH), {QStringLiteral("--version")});
    const Outcome outcome = HeadlessProcess::run(probe.first(), probe.mid(1));
    if (outcome.exitCode != kSuccess)
        return QStringLiteral("nobody cannot run the built program: ") +
               QString::fromLocal8Bit(outcome.err);
    return QString();
}

// The lock files that name the pseudo-terminal, wherever they are, and the process each names.
QMap<QString, qint64> locksOf(const QString &pty)
{
    const QString name =
        QStringLiteral("LCK..") +
        QString(pty).remove(QStringLiteral("/dev/")).replace(QLatin1Char('/'), QLatin1Char('_'));
    QMap<QString, qint64> locks;
    QStringList seen;
    for (const QString &folder : kLockFolders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen << canonical;
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            locks[path] = FileContent::read(path).split('\n').constFirst().trimmed().toLongLong();
    }
    return locks;
}

// A lock a killed run as root left for this pseudo-terminal's number would refuse the plain
// user, who may not remove root's file from the sticky lock folder: it goes first.
void removeStaleLocks(const QString &pty)
{
    const QMap<QString, qint64> locks = locksOf(pty);
    for (auto it = locks.cbegin(); it != locks.cend(); ++it) {
        if (*it > 0 && ::kill(static_cast<pid_t>(*it), 0) != 0 && errno == ESRCH)
            QFile::remove(it.key());
    }
}

// Whether the process has the device open, as its descriptors in /proc show.
bool hasOpen(qint64 pid, const QString &device)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList numbers = descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    return std::any_of(numbers.cbegin(), numbers.cend(), [&](const QString &number) {
        return QFile::symLinkTarget(descriptors.filePath(number)) == device;
    });
}

// A report as read back: each check's verdict, the failures' texts and the reader suite's own
// properties, and every way it breaks the schema importers check it against.
struct Report
{
    QStringList broken;
    Verdicts verdicts;
    QMap<QString, QString> failures;
    QMap<QString, QString> reader;
};

Report readReport(const QString &path)
{
    const QByteArray content = FileContent::read(path);
    Report report;
    report.broken = JUnitSchema::violations(content);
    if (content.isEmpty())
        report.broken << path + QStringLiteral(" is missing or empty");
    QXmlStreamReader xml(content);
    QString suite;
    QString check;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const auto value = [&attributes](const char *name) {
            return attributes.value(QLatin1String(name)).toString();
        };
        if (xml.name() == QStringLiteral("testsuite")) {
            suite = value("name");
        } else if (xml.name() == QStringLiteral("testcase")) {
            check = suite + QLatin1Char('/') + value("name");
            report.verdicts[check] = QStringLiteral("PASS");
        } else if (xml.name() == QStringLiteral("failure")) {
            report.verdicts[check] = QStringLiteral("FAIL");
            report.failures[check] = value("message");
        } else if (xml.name() == QStringLiteral("skipped")) {
            report.verdicts[check] = QStringLiteral("SKIP");
        } else if (xml.name() == QStringLiteral("property") && suite == QStringLiteral("reader") &&
                   !value("name").contains(QStringLiteral(": "))) {
            report.reader[value("name")] = value("value");
        }
    }
    if (xml.hasError())
        report.broken << xml.errorString();
    return report;
}

// A pipe for a program's standard output that is full before the program starts: the program's
// first line, the open port's, waits there with the port open and nothing sent yet, until the
// test makes room.
class HeldOutput
{
public:
    HeldOutput()
    {
        if (::pipe2(ends_, O_CLOEXEC) != 0)
            return;
        // Filled without waiting: whole chunks, then ever smaller ones into the last one's room.
        if (::fcntl(ends_[1], F_SETFL, O_NONBLOCK) != 0)
            return;
        const QByteArray chunk(PIPE_BUF, 'x');
        for (qsizetype size = chunk.size(); size > 0; size /= 2) {
            while (::write(ends_[1], chunk.constData(), static_cast<size_t>(size)) == size)
                filler_ += size;
        }
        // The program's writes wait for room, as on any pipe.
        full_ = errno == EAGAIN && ::fcntl(ends_[1], F_SETFL, 0) == 0 && !writable();
    }
    ~HeldOutput()
    {
        for (const int end : ends_) {
            if (end >= 0)
                ::close(end);
        }
    }
    HeldOutput(const HeldOutput &) = delete;
    HeldOutput &operator=(const HeldOutput &) = delete;

    bool isFull() const { return full_; }

    // Starts the program with this pipe as its standard output.
    void start(QProcess &process, const QStringList &command)
    {
        const int out = ends_[1];
        process.setProcessEnvironment(headless());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setChildProcessModifier([out] { ::dup2(out, STDOUT_FILENO); });
        process.start(command.first(), command.mid(1));
        // Only the program writes to it from now on, so that its end is the pipe's end.
        ::close(ends_[1]);
        ends_[1] = -1;
    }

    // Takes the filler out: the program's lines go in from here on, room enough for a check's.
    bool release()
    {
        QByteArray buffer(PIPE_BUF, Qt::Uninitialized);
        for (qsizetype left = filler_; left > 0;) {
            const ssize_t count =
                ::read(ends_[0], buffer.data(), static_cast<size_t>(std::min(left, buffer.size())));
            if (count <= 0)
                return false;
            left -= count;
        }
        return true;
    }

    // What the program wrote after the filler, once it has ended.
    QByteArray written()
    {
        QByteArray all;
        if (::fcntl(ends_[0], F_SETFL, O_NONBLOCK) != 0)
            return all;
        QByteArray buffer(PIPE_BUF, Qt::Uninitialized);
        ssize_t count = 0;
        while ((count = ::read(ends_[0], buffer.data(), static_cast<size_t>(buffer.size()))) > 0)
            all += buffer.left(count);
        return all;
    }

private:
    bool writable() const
    {
        pollfd room = {ends_[1], POLLOUT, 0};
        return ::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0;
    }

    int ends_[2] = {-1, -1};
    qsizetype filler_ = 0;
    bool full_ = false;
};

// One reader of the bench: an emulator on a pseudo-terminal of its own, reached by a link as a
// /dev/serial/by-id name is, with memories of its own; the folder its program writes its reports
// in; the program's arguments; and what its check found alone.
class Station
{
public:
    Station(int number, Reader reader, const QStringList &arguments)
        : number_(number), reader_(reader), sim_(options(number, reader, dir_)),
          arguments_(arguments)
    {
        if (reader == Reader::Silent)
            sim_.setResponder([](const std::string &) { return ReaderSim::Reply::silence(); });
    }

    // Empty when it is ready; otherwise why not.
    QString start()
    {
        if (!dir_.isValid())
            return QStringLiteral("no folder for station %1").arg(number_);
        // The program runs as the plain user, who writes the reports there.
        if (Unprivileged::asRoot() && ::chown(QFile::encodeName(dir_.path()).constData(),
                                              Unprivileged::uid(), Unprivileged::gid()) != 0)
            return QStringLiteral("cannot give station %1's folder to nobody").arg(number_);
        std::string error;
        if (!sim_.start(&error))
            return QString::fromStdString(error);
        if (::chmod(sim_.ptyPath().c_str(), kOpenToAll) != 0)
            return QStringLiteral("cannot open %1 to every user").arg(pty());
        removeStaleLocks(pty());
        const std::pair<Memory, std::size_t> sizes[] = {
            {Memory::Card8, ReaderSim::kCard8Size},
            {Memory::Card16, ReaderSim::kCard16Size},
            {Memory::IntEprom, ReaderSim::kIntEpromSize}};
        for (const auto &[memory, size] : sizes) {
            QByteArray cycle = ImageBytes::everyByte();
            std::rotate(cycle.begin(), cycle.begin() + (number_ * kStationShift) % cycle.size(),
                        cycle.end());
            QByteArray bytes;
            while (bytes.size() < qsizetype(size))
                bytes += cycle;
            sim_.setMemory(memory, ImageBytes::toMemory(bytes.left(qsizetype(size))));
        }
        before_ = memories();
        return QString();
    }

    QString name() const { return QStringLiteral("station %1").arg(number_); }
    // What its report names the reader by: nothing for one that answers nothing.
    QString identification() const
    {
        return reader_ == Reader::Silent
                   ? QString()
                   : QString::fromStdString(options(number_, reader_, dir_).identification);
    }
    QString device() const { return QString::fromStdString(sim_.devicePath()); }
    QString pty() const { return QString::fromStdString(sim_.ptyPath()); }
    QString report(const QString &run) const { return dir_.filePath(run + QStringLiteral(".xml")); }
    const ReaderSim &sim() const { return sim_; }

    // The program's command line for a check on this station's reader, as the plain user.
    QStringList command(const QString &reportFile, const QString &device = QString()) const
    {
        return Unprivileged::command(
            QStringLiteral(ZEM_CARDTEST_PATH),
            QStringList{QStringLiteral("--port1"), device.isEmpty() ? this->device() : device,
                        QStringLiteral("--check-reader"), QStringLiteral("--report"), reportFile} +
                arguments_);
    }

    // Runs the check with nothing beside it and keeps what the reader received and the report;
    // the emulator then forgets what it received, for the run beside the others.
    Outcome runAlone()
    {
        const QStringList line = command(report(QStringLiteral("alone")));
        const Outcome outcome = HeadlessProcess::run(line.first(), line.mid(1), kProgramDeadline);
        alone_ = sim_.received();
        aloneReport_ = readReport(report(QStringLiteral("alone")));
        sim_.clearReceived();
        return outcome;
    }
    const std::string &receivedAlone() const { return alone_; }
    const Report &aloneReport() const { return aloneReport_; }

    QMap<Memory, QByteArray> memories() const
    {
        QMap<Memory, QByteArray> all;
        for (const WireLetters::Memory &each : WireLetters::kMemories)
            all[each.simMemory] = ImageBytes::fromMemory(sim_.memory(each.simMemory));
        return all;
    }
    const QMap<Memory, QByteArray> &memoriesBefore() const { return before_; }

private:
    static ReaderSim::Options options(int number, Reader reader, const QTemporaryDir &dir)
    {
        ReaderSim::Options options;
        options.identification = QStringLiteral("ZEM BENCH READER %1").arg(number).toStdString();
        options.cardInserted = reader != Reader::NoCard;
        if (reader == Reader::Failing16)
            options.failingMemories = {Memory::Card16};
        options.linkPath = dir.filePath(QStringLiteral("reader")).toStdString();
        return options;
    }

    int number_;
    Reader reader_;
    // Before the emulator, whose link is in it.
    QTemporaryDir dir_;
    ReaderSim sim_;
    QStringList arguments_;
    std::string alone_;
    Report aloneReport_;
    QMap<Memory, QByteArray> before_;
};

using Stations = std::vector<std::unique_ptr<Station>>;

// The programs of every station started at once, each held at its first line until all of them
// are.
class Bench
{
public:
    explicit Bench(const Stations &stations) : stations_(stations)
    {
        for (std::size_t i = 0; i < stations.size(); ++i) {
            outputs_.push_back(std::make_unique<HeldOutput>());
            processes_.push_back(std::make_unique<QProcess>());
        }
    }
    ~Bench()
    {
        for (const std::unique_ptr<QProcess> &process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(int(kProgramDeadline.count()));
            }
        }
    }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    // Empty when every program has started; otherwise why not.
    QString start()
    {
        for (std::size_t i = 0; i < stations_.size(); ++i) {
            if (!outputs_[i]->isFull())
                return QStringLiteral("no full pipe for %1's program").arg(stations_[i]->name());
        }
        for (std::size_t i = 0; i < stations_.size(); ++i)
            outputs_[i]->start(*processes_[i], stations_[i]->command(report(i)));
        for (std::size_t i = 0; i < stations_.size(); ++i) {
            if (!processes_[i]->waitForStarted(int(kProgramDeadline.count())))
                return QStringLiteral("%1's program did not start: %2")
                    .arg(stations_[i]->name(), processes_[i]->errorString());
            pids_.push_back(processes_[i]->processId());
        }
        return QString();
    }

    // Whether every program holds its port at this moment: its lock file names it, it has the
    // line open, and its reader has yet to receive a byte. How each stands, in state.
    bool allHeld(QString *state) const
    {
        bool all = true;
        QStringList each;
        for (std::size_t i = 0; i < stations_.size(); ++i) {
            const Station &station = *stations_[i];
            const QMap<QString, qint64> locks = locksOf(station.pty());
            const bool locked = std::find(locks.cbegin(), locks.cend(), pid(i)) != locks.cend();
            const bool open = hasOpen(pid(i), station.pty());
            all = all && locked && open && station.sim().received().empty();
            QStringList lockText;
            for (auto it = locks.cbegin(); it != locks.cend(); ++it)
                lockText << QStringLiteral("%1 names %2").arg(it.key()).arg(*it);
            each << QStringLiteral("%1's program (process %2, %3): %4; %5; %6 bytes received")
                        .arg(station.name())
                        .arg(pid(i))
                        .arg(processes_[i]->state() == QProcess::Running
                                 ? QStringLiteral("running")
                                 : QStringLiteral("ended with %1").arg(exitCode(i)))
                        .arg(lockText.isEmpty() ? QStringLiteral("no lock file")
                                                : lockText.join(QStringLiteral(", ")))
                        .arg(open ? QStringLiteral("the line open")
                                  : QStringLiteral("the line not open"))
                        .arg(station.sim().received().size());
        }
        *state = QStringLiteral("waited for every program to hold its port at once: ") +
                 each.join(QStringLiteral("; "));
        return all;
    }

    // Lets every program go on, and waits for them all to end; false, with why, when one does
    // not end in time.
    bool finish(QString *why)
    {
        for (const std::unique_ptr<HeldOutput> &output : outputs_) {
            if (!output->release()) {
                *why = QStringLiteral("the filler could not be read back from a program's pipe");
                return false;
            }
        }
        for (std::size_t i = 0; i < stations_.size(); ++i) {
            if (!processes_[i]->waitForFinished(int(kProgramDeadline.count()))) {
                *why = QStringLiteral("%1's program did not end within %2 ms")
                           .arg(stations_[i]->name())
                           .arg(kProgramDeadline.count());
                return false;
            }
        }
        return true;
    }

    bool anyEnded() const
    {
        return std::any_of(processes_.cbegin(), processes_.cend(),
                           [](const std::unique_ptr<QProcess> &process) {
                               return process->state() == QProcess::NotRunning;
                           });
    }

    // Its process number, kept once it had started.
    qint64 pid(std::size_t station) const { return pids_[station]; }
    QString report(std::size_t station) const
    {
        return stations_[station]->report(QStringLiteral("bench"));
    }
    int exitCode(std::size_t station) const
    {
        return processes_[station]->exitStatus() == QProcess::NormalExit
                   ? processes_[station]->exitCode()
                   : -1;
    }
    QByteArray out(std::size_t station) { return outputs_[station]->written(); }
    QByteArray err(std::size_t station) { return processes_[station]->readAllStandardError(); }

private:
    const Stations &stations_;
    std::vector<std::unique_ptr<HeldOutput>> outputs_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::vector<qint64> pids_;
};

} // namespace

Q_DECLARE_METATYPE(Reader)

class TestManyReaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sideBySide_data();
    void sideBySide();
    void aHeldPortIsRefused();
    void aFailingReaderFailsAlone_data();
    void aFailingReaderFailsAlone();

private:
    // Adds a station and runs its check alone; what it finds then is what it must find beside
    // the others.
    void addStation(Reader reader, const QStringList &arguments, int exitCode);
    // Starts every station's program at once and waits until all of them hold their ports; then
    // whileHeld, if any; then lets them go on and waits until they have ended.
    void runSideBySide(Bench &bench, const std::function<void()> &whileHeld = {});
    // What one station's check must have found beside the others, as it found alone: exitCode,
    // and these verdicts.
    void checkStation(Bench &bench, std::size_t index, int exitCode, const Verdicts &verdicts);

    Stations stations_;
    QString noPlainUser_;
};

void TestManyReaders::initTestCase()
{
    noPlainUser_ = noPlainUser();
}

void TestManyReaders::init()
{
    // Root passes over the exclusive mode that keeps a port to its holder.
    if (!noPlainUser_.isEmpty())
        QSKIP(qPrintable(noPlainUser_));
    stations_.clear();
}

void TestManyReaders::addStation(Reader reader, const QStringList &arguments, int exitCode)
{
    const int number = int(stations_.size()) + 1;
    stations_.push_back(std::make_unique<Station>(number, reader, arguments));
    Station &station = *stations_.back();
    const QString why = station.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const Outcome alone = station.runAlone();
    QVERIFY2(alone.exitCode == exitCode,
             qPrintable(QStringLiteral("%1 alone: exit %2, expected %3; %4")
                            .arg(station.name())
                            .arg(alone.exitCode)
                            .arg(exitCode)
                            .arg(QString::fromUtf8(alone.out + alone.err))));
    QVERIFY2(!station.receivedAlone().empty(), qPrintable(station.name()));
    QCOMPARE(station.memories(), station.memoriesBefore());
}

void TestManyReaders::runSideBySide(Bench &bench, const std::function<void()> &whileHeld)
{
    const QString why = bench.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // A program that ended never will: the wait stops there and says how each stood.
    QString state;
    QTRY_VERIFY2_WITH_TIMEOUT(bench.allHeld(&state) || bench.anyEnded(), qPrintable(state),
                              int(kProgramDeadline.count()));
    QVERIFY2(bench.allHeld(&state), qPrintable(state));
    if (whileHeld)
        whileHeld();
    if (QTest::currentTestFailed())
        return;
    QString unfinished;
    QVERIFY2(bench.finish(&unfinished), qPrintable(unfinished));
}

void TestManyReaders::checkStation(Bench &bench, std::size_t index, int exitCode,
                                   const Verdicts &verdicts)
{
    const Station &station = *stations_[index];
    const QByteArray out = bench.out(index);
    const QByteArray err = bench.err(index);
    QVERIFY2(bench.exitCode(index) == exitCode,
             qPrintable(QStringLiteral("%1: exit %2, expected %3; %4")
                            .arg(station.name())
                            .arg(bench.exitCode(index))
                            .arg(exitCode)
                            .arg(QString::fromUtf8(out + err))));
    QVERIFY2(err.isEmpty(), err.constData());
    // Its lines came through the held pipe, and name its own port.
    const QRegularExpression openLine(QStringLiteral("^PASS +reader +open port +Comm Port 1 is ") +
                                      QRegularExpression::escape(station.device()) +
                                      QStringLiteral("\n"));
    QVERIFY2(openLine.match(QString::fromUtf8(out)).hasMatch(), out.constData());

    // Its reader received what it receives when the check runs alone, byte for byte, and its
    // memories are as they were.
    QCOMPARE(QByteArray::fromStdString(station.sim().received()),
             QByteArray::fromStdString(station.receivedAlone()));
    QCOMPARE(station.memories(), station.memoriesBefore());

    // Its report is its own: its reader, its device, its checks and only those.
    const Report report = readReport(bench.report(index));
    QVERIFY2(report.broken.isEmpty(), qPrintable(report.broken.join(QStringLiteral("; "))));
    QCOMPARE(report.verdicts, verdicts);
    QCOMPARE(report.verdicts, station.aloneReport().verdicts);
    QCOMPARE(report.failures, station.aloneReport().failures);
    QCOMPARE(report.reader.value(QStringLiteral("identification")), station.identification());
    QCOMPARE(report.reader.value(QStringLiteral("device")), station.device());
    QCOMPARE(report.reader.value(QStringLiteral("device path")),
             QFileInfo(station.pty()).canonicalFilePath());
    // Its port is given back with its lock.
    QCOMPARE(locksOf(station.pty()).key(bench.pid(index)), QString());
}

void TestManyReaders::sideBySide_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("two readers") << 2;
    QTest::newRow("three readers") << 3;
}

void TestManyReaders::sideBySide()
{
    QFETCH(int, count);
    for (int i = 0; i < count; ++i)
        addStation(Reader::Normal, scratchArguments(kScratches[i]), kSuccess);
    if (QTest::currentTestFailed())
        return;

    Bench bench(stations_);
    runSideBySide(bench);
    if (QTest::currentTestFailed())
        return;
    for (int i = 0; i < count; ++i) {
        checkStation(bench, std::size_t(i), kSuccess,
                     allPass(kBaseChecks + scratchChecks(kScratches[i])));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestManyReaders::aHeldPortIsRefused()
{
    // The second station runs beside it, untouched by the refusal.
    for (int i = 0; i < 2; ++i)
        addStation(Reader::Normal, scratchArguments(kScratches[i]), kSuccess);
    if (QTest::currentTestFailed())
        return;

    // A third program asks for the first station's port while its own program holds it, and
    // under the device's other name, which shares the lock.
    Bench bench(stations_);
    const Station &held = *stations_[0];
    runSideBySide(bench, [&] {
        for (const QString &device : {held.device(), held.pty()}) {
            const QString reportFile = held.report(QStringLiteral("refused"));
            const QStringList line = held.command(reportFile, device);
            const Outcome refused =
                HeadlessProcess::run(line.first(), line.mid(1), kRefusalDeadline);
            QVERIFY2(refused.exitCode != -1,
                     "the refused check did not end: it waits for the port");
            QVERIFY2(refused.exitCode == kFailure, refused.out.constData());
            const QString inUse = kInUse.arg(bench.pid(0));
            QVERIFY2(QString::fromUtf8(refused.out).startsWith(QStringLiteral("FAIL")) &&
                         QString::fromUtf8(refused.out).contains(inUse),
                     refused.out.constData());
            const Report report = readReport(reportFile);
            QVERIFY2(report.broken.isEmpty(), qPrintable(report.broken.join(QStringLiteral("; "))));
            QCOMPARE(report.verdicts,
                     Verdicts({{QStringLiteral("reader/open port"), QStringLiteral("FAIL")}}));
            QVERIFY2(report.failures.value(QStringLiteral("reader/open port")).contains(inUse),
                     qPrintable(report.failures.value(QStringLiteral("reader/open port"))));
            // Nothing went to the reader, and the holder still holds it.
            QString state;
            QVERIFY2(bench.allHeld(&state), qPrintable(state));
        }
    });
    if (QTest::currentTestFailed())
        return;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        checkStation(bench, i, kSuccess, allPass(kBaseChecks + scratchChecks(kScratches[i])));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestManyReaders::aFailingReaderFailsAlone_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QStringList>("arguments");
    // The failing reader's verdicts.
    QTest::addColumn<Verdicts>("verdicts");

    Verdicts silent;
    for (const QString &check : kBaseChecks)
        silent[check] = QStringLiteral("FAIL");
    silent[QStringLiteral("reader/open port")] = QStringLiteral("PASS");
    QTest::newRow("a reader that answers nothing") << Reader::Silent << QStringList() << silent;

    Verdicts broken = allPass(kBaseChecks);
    broken[QStringLiteral("16bit/dump")] = broken[QStringLiteral("16bit/read")] =
        QStringLiteral("FAIL");
    QTest::newRow("a reader whose 16-bit slot answers code 1")
        << Reader::Failing16 << QStringList() << broken;

    Verdicts noCard = allPass(kBaseChecks);
    for (const char *check : {"8bit/dump", "8bit/read", "16bit/dump", "16bit/read"})
        noCard[QLatin1String(check)] = QStringLiteral("FAIL");
    QTest::newRow("a card missing where one is required")
        << Reader::NoCard << QStringList{QStringLiteral("--require-card")} << noCard;
}

void TestManyReaders::aFailingReaderFailsAlone()
{
    QFETCH(Reader, reader);
    QFETCH(QStringList, arguments);
    QFETCH(Verdicts, verdicts);

    addStation(reader, arguments, kFailure);
    // The other reader writes in its scratch area all the while.
    const Scratch &scratch = kScratches[1];
    addStation(Reader::Normal, scratchArguments(scratch), kSuccess);
    if (QTest::currentTestFailed())
        return;

    Bench bench(stations_);
    runSideBySide(bench);
    if (QTest::currentTestFailed())
        return;
    checkStation(bench, 0, kFailure, verdicts);
    if (QTest::currentTestFailed())
        return;
    checkStation(bench, 1, kSuccess, allPass(kBaseChecks + scratchChecks(scratch)));
    if (QTest::currentTestFailed())
        return;
    // The failures are of the failing reader's own device, nothing of the other's.
    for (const QString &failure : readReport(bench.report(0)).failures)
        QVERIFY2(!failure.contains(stations_[1]->device()) &&
                     !failure.contains(stations_[1]->pty()),
                 qPrintable(failure));
}

QTEST_GUILESS_MAIN(TestManyReaders)
#include "tst_manyreaders.moc"
