/*
 * Measures what the program adds to the line's own time: CPU used while waiting, accuracy of its
 * time-outs, and overhead per exchange against an emulator that answers at once. measure() starts
 * the rig, runs the line bench and then a series of steps that share the rig's observer, link and
 * instant emulator, so a step that alters one of them has to put it back for the next. Each step
 * loops runs_ + 1 times and drops the first pass as a warm-up. The samples stay in the object
 * until report() lays them out in sections.
 */
#include "operationbench.h"

#include "commandset.h"
#include "linetap.h"
#include "lockfilecost.h"
#include "rawclient.h"
#include "reporttable.h"

#include <vector>

namespace {

using Report = BenchObserver::Report;
using SimReply = ReaderSim::Reply;
using Access = CommandSet::Access;

constexpr CommPort kPort = OperationRig::kPort;
constexpr CommandSet::Device kDevice = OperationRig::kDevice;

const QString kOneCharacter = QStringLiteral("A");
// Three characters are the shortest identification the program still shows when the reader
// falls silent before its carriage return.
const std::string kCutOffIdentification = "ABC";
const char kReadLetter = CommandSet::reader().letter(Access::Read, kDevice);
const char kWriteLetter = CommandSet::reader().letter(Access::Write, kDevice);
const std::string kIdentifyCommand = CommandSet::identifyCommand().toStdString();
const std::string kReadCommand =
    CommandSet::readCommand(kReadLetter, CommandSet::kLowestAddress).toStdString();
constexpr std::size_t kIdentifyReplyLength = CommandSet::kIdentifyReply.limit;
// One read step brings back a status and then a data character, so the plain client has to wait
// for both lengths together to be comparable with the program's step.
constexpr std::size_t kReadReplyLength =
    CommandSet::kReadStatus.limit + CommandSet::kReadData.limit;

// QSerialPort makes a read notifier as it opens and a write notifier for the first bytes sent.
constexpr std::size_t kNotifiersByOpenAndSend = 2;

// A reply that never comes must not hang the bench.
constexpr std::chrono::milliseconds kRawLimit{2000};

// Nominal lengths, subtracted from the measured waits. This one also serves the cut-off
// identification, so it relies on that wait being as long as the one for a read's status. The row
// labels in reportTimeouts() spell the milliseconds out as text and do not follow these constants.
const double kShortTimeoutMs =
    std::chrono::duration<double, std::milli>(CommandSet::kReadStatus.timeout).count();
const double kLongTimeoutMs =
    std::chrono::duration<double, std::milli>(CommandSet::kWriteStatus.timeout).count();

// Targets.
constexpr double kWaitCpuTargetMs = 0.3;
// The target texts in the report, such as "0 .. 3, every run", are written out separately and have
// to be changed along with these numbers.
constexpr double kTimeoutOverTargetMs = 3.0;
constexpr double kExchangeTargetMs = 0.3;

constexpr int kMsDecimals = 3;

} // namespace

OperationBench::OperationBench(int runs) : runs_(runs), line_(rig_, runs) {}

bool OperationBench::measure()
{
    std::string error;
    if (!rig_.start(error)) {
        error_ = "cannot start the reader emulator: " + error;
        return false;
    }
    if (!line_.measure()) {
        error_ = line_.error();
        return false;
    }
    // report() stops at the same point, so the sections whose samples were never taken do not
    // appear in the table.
    if (lineOnly_)
        return true;
    // These steps return nothing: one that stops early does not keep the next from running, and
    // error_ decides the result at the end.
    measureSilentIdentification();
    measureCutOffIdentification();
    measureSilentCommands();
    measureIdentifyExchange();
    measureReadSteps();
    measureOpenClose();
    measureRawExchanges();
    measureLockFile();
    return error_.empty();
}

// Isolates the CPU cost of pure waiting by taking one moment when the emulator has the command and
// another when the program reports its error message.
void OperationBench::measureSilentIdentification()
{
    rig_.instant.setResponder([](const std::string &command) -> std::optional<SimReply> {
        if (command == kIdentifyCommand)
            return SimReply::silence();
        return std::nullopt;
    });
    // The emulator notes the program's CPU time when the command is in: from then on the
    // program has nothing to do but wait.
    rig_.instant.setCommandObserver([this](const std::string &) {
        // Read before the lock is taken, so that waiting for the mutex cannot shift the moment.
        // The program thread's clock is asked for by its id because this callback need not run on
        // that thread, and its own CPU time would say nothing about the program.
        const Moment now = Moment::now(rig_.programThread);
        const std::lock_guard<std::mutex> lock(commandMutex_);
        commandIn_ = now;
    });
    for (int i = 0; i <= runs_; ++i) {
        {
            // Cleared before each run, so that a run whose command never reaches the emulator
            // fails the check below instead of being measured from the previous run's moment.
            const std::lock_guard<std::mutex> lock(commandMutex_);
            commandIn_.reset();
        }
        const OperationRig::Run result = rig_.run(rig_.instant, Operation::Identify);
        const std::optional<BenchObserver::Event> told = rig_.observer.first(Report::Message);
        std::optional<Moment> commandIn;
        {
            const std::lock_guard<std::mutex> lock(commandMutex_);
            commandIn = commandIn_;
        }
        if (!expect(told && told->text == CommandSet::kReaderError && commandIn,
                    "the silent identification did not end with its message"))
            break;
        if (i == 0)
            continue;
        // Both moments must carry the CPU time of the same thread for this to mean anything. If
        // the thread had used 12.40 ms when the command was in and 12.55 ms at the message, the
        // sample is 0.15 ms. The whole figure also takes in the opening, sending and closing
        // around the wait.
        silentWaitCpuMs_.add(told->at.threadCpuMsSince(*commandIn));
        silentWholeCpuMs_.add(result.after.threadCpuMsSince(result.before));
    }
    // Later steps use the same emulator and need its identification answered, and the observer
    // would go on writing commandIn_.
    rig_.instant.setCommandObserver(nullptr);
    rig_.instant.setResponder(nullptr);
}

// The reply stops after ABC with no carriage return, so the program can only show it once its wait
// for a further byte has run out. The time from the last byte to the showing is therefore that
// time-out plus the program's lateness.
void OperationBench::measureCutOffIdentification()
{
    rig_.instant.setResponder([](const std::string &command) -> std::optional<SimReply> {
        if (command == kIdentifyCommand)
            return SimReply::bytes(kCutOffIdentification);
        return std::nullopt;
    });
    LineTap tap(rig_.link);
    if (!expect(tap.isValid(), "no serial port found inside the serial control"))
        return;
    for (int i = 0; i <= runs_; ++i) {
        // One tap serves all the runs, so it is reset each time to keep an earlier run's last byte
        // from being taken for this one's.
        tap.reset();
        rig_.run(rig_.instant, Operation::Identify);
        const std::optional<BenchObserver::Event> shown =
            rig_.observer.last(Report::IdentificationShown);
        const std::optional<Moment> lastByte = tap.lastReceived();
        if (!expect(shown && lastByte && rig_.observer.messages().isEmpty() &&
                        shown->bytes.toStdString() == kCutOffIdentification,
                    "the cut-off identification was not shown"))
            break;
        // Shown 250.8 ms after the last byte, against a nominal 250, gives 0.8. A negative sample
        // means that the program gave up too early.
        if (i > 0)
            afterByteOverMs_.add(shown->at.wallMsSince(*lastByte) - kShortTimeoutMs);
    }
    rig_.instant.setResponder(nullptr);
}

// Shared by the read and the write: the emulator ignores commands that begin with the given
// letter, and the wait is timed from the report named in sentAfter to the time-out message.
void OperationBench::measureSilentCommand(const SilentCommand &silent)
{
    // Copied so that the responder holds a character of its own and does not depend on the
    // caller's temporary.
    const char letter = silent.letter;
    rig_.instant.setResponder([letter](const std::string &command) -> std::optional<SimReply> {
        if (!command.empty() && command[0] == letter)
            return SimReply::silence();
        return std::nullopt;
    });
    for (int i = 0; i <= runs_; ++i) {
        rig_.run(rig_.instant, silent.operation);
        const std::optional<BenchObserver::Event> sent = rig_.observer.last(silent.sentAfter);
        const std::optional<BenchObserver::Event> told = rig_.observer.first(Report::Message);
        if (!expect(sent && told && told->text == CommandSet::kCardErrorTimeout,
                    std::string("the silent ") + silent.what + " did not end with its message"))
            break;
        // The starting report comes just before the command goes out, so the sample also holds the
        // short time spent handing the command over.
        if (i > 0)
            silent.overMs.add(told->at.wallMsSince(sent->at) - silent.nominalMs);
    }
    rig_.instant.setResponder(nullptr);
}

void OperationBench::measureSilentCommands()
{
    // The read shows its wait box right before it sends the first command; the write takes
    // each character from its data as it stands right before it sends the command for it.
    measureSilentCommand({"read", Operation::Read, kReadLetter, Report::WaitBoxShown,
                          kShortTimeoutMs, afterReadCommandOverMs_});
    // With a single character there is one write command to leave unanswered, so the last report
    // of the data belongs to it.
    rig_.observer.setData(kOneCharacter);
    measureSilentCommand({"write", Operation::Write, kWriteLetter, Report::DataAsItStands,
                          kLongTimeoutMs, afterWriteCommandOverMs_});
    // Keeps the one-character data from leaking into whatever uses the shared observer next.
    rig_.observer.setData(OperationRig::writeData());
}

void OperationBench::measureIdentifyExchange()
{
    // The emulator's default identification is what must come back, so this holds only while the
    // rig's instant emulator keeps that default.
    const QByteArray identification =
        QByteArray::fromStdString(ReaderSim::Options().identification);
    LineTap tap(rig_.link);
    for (int i = 0; i <= runs_ && tap.isValid(); ++i) {
        // The check on the number of notifiers below is meant for one open and one send, so what
        // the tap saw in the previous run has to go first.
        tap.reset();
        const OperationRig::Run result = rig_.run(rig_.instant, Operation::Identify);
        const std::optional<BenchObserver::Event> shown =
            rig_.observer.last(Report::IdentificationShown);
        if (!expect(shown && shown->bytes == identification,
                    "the instant identification did not come back"))
            return;
        // The port makes one notifier as it opens and one more as the command is handed to
        // it; without the second the exchange cannot be told from the open.
        const std::optional<Moment> sent = tap.lastChildBefore(shown->at);
        if (!expect(sent && tap.childrenMade() >= kNotifiersByOpenAndSend,
                    "the serial port did not show when the command was handed to it"))
            return;
        if (i == 0)
            continue;
        // The first figure starts at the send and leaves out the opening and closing of the port;
        // the second covers the whole operation.
        identifyMs_.add(shown->at.wallMsSince(*sent));
        identifyWholeMs_.add(result.after.wallMsSince(result.before));
    }
    // An invalid tap ends the loop without a word, so the failure is recorded here.
    expect(tap.isValid(), "no serial port found inside the serial control");
}

void OperationBench::measureReadSteps()
{
    for (int i = 0; i <= runs_; ++i) {
        rig_.run(rig_.instant, Operation::Read);
        // Each step ends when its status and data character are reported; the first starts
        // when the wait box goes up, right before the first command.
        const std::vector<BenchObserver::Event> read = rig_.observer.all(Report::BytesRead);
        const std::optional<BenchObserver::Event> first = rig_.observer.last(Report::WaitBoxShown);
        // A message or a missing step would mean that the read took another path, and its times
        // would not be those of a normal exchange.
        if (!expect(first && rig_.observer.first(Report::ReadCleared) &&
                        rig_.observer.messages().isEmpty() &&
                        read.size() == std::size_t(CommandSet::kReadCount),
                    "the instant read did not make ten steps"))
            return;
        if (i == 0)
            continue;
        // Each step starts where the one before ended, so the samples cover the read without gaps.
        // With the wait box at 0 ms and reports at 0.20 and 0.41 ms, the first two samples are
        // 0.20 and 0.21. A run adds one sample per step, so 15 runs of ten steps give 150.
        Moment stepStart = first->at;
        for (const BenchObserver::Event &step : read) {
            readStepMs_.add(step.at.wallMsSince(stepStart));
            stepStart = step.at;
        }
    }
}

void OperationBench::measureOpenClose()
{
    // This step drives the link directly and not through rig_.run(), so it has to name the device
    // itself.
    rig_.link.setDevice(kPort, QString::fromStdString(rig_.instant.devicePath()));
    for (int i = 0; i <= runs_; ++i) {
        const Moment before = Moment::now();
        const bool opened = rig_.link.open(kPort);
        // Closed whether or not the open worked; the result is judged only after the clock has
        // been read and the link has settled.
        rig_.link.close();
        const Moment after = Moment::now();
        OperationRig::settle();
        if (!expect(opened, "the port did not open: " + rig_.link.error().toStdString()))
            return;
        if (i > 0)
            openCloseMs_.add(after.wallMsSince(before));
    }
}

// Gives the program's exchanges something to be compared with: the same commands to the same
// emulator from a bare client. One client serves every run, so its construction is in none of the
// samples.
void OperationBench::measureRawExchanges()
{
    struct Case
    {
        // A reference, so that each case fills the object's own samples and not a copy.
        Samples &samples;
        std::string command;
        std::size_t replyLength;
    };
    const Case cases[] = {
        {rawIdentifyMs_, kIdentifyCommand, kIdentifyReplyLength},
        {rawReadStepMs_, kReadCommand, kReadReplyLength},
    };
    RawClient client(rig_.instant.devicePath());
    for (const Case &item : cases) {
        for (int i = 0; i <= runs_; ++i) {
            const Moment before = Moment::now();
            const bool answered = client.exchange(item.command, item.replyLength, kRawLimit);
            const Moment after = Moment::now();
            if (!expect(answered, "the instant emulator did not answer the plain client"))
                return;
            if (i > 0)
                item.samples.add(after.wallMsSince(before));
        }
    }
}

void OperationBench::measureLockFile()
{
    for (int i = 0; i <= runs_; ++i) {
        const std::optional<double> ms = LockFileCost::measureMs();
        // Not a failure of the bench: error_ is left alone, and the look below is skipped too, so
        // its row has no samples either.
        if (!ms)
            return; // no lock directory to write to: the figure stays empty
        if (i > 0)
            lockFileMs_.add(*ms);
    }
    const QString device = QString::fromStdString(rig_.instant.devicePath());
    for (int i = 0; i <= runs_; ++i) {
        const std::optional<double> ms = LockFileCost::lookMs(device);
        // Unlike a missing lock directory, a refusal here is an error: the emulator's line should
        // be free by now, and the time of a refused look would not be that of a normal open.
        if (!expect(ms.has_value(), "the look before the open refused the emulator's line"))
            return;
        if (i > 0)
            lockLookMs_.add(*ms);
    }
}

void OperationBench::report(ReportTable &table) const
{
    line_.report(table);
    if (lineOnly_)
        return;
    reportWaiting(table);
    reportTimeouts(table);
    reportExchanges(table);
}

void OperationBench::reportWaiting(ReportTable &table) const
{
    using T = ReportTable;
    table.section("Waiting cost: CPU time of the program's thread");
    table.add("inside the 250 ms time-out of a silent identification", "ms", silentWaitCpuMs_,
              T::medianBelow(kWaitCpuTargetMs, "< 0.3"), kMsDecimals);
    table.add("whole silent identification (open, wait, close)", "ms", silentWholeCpuMs_,
              T::reference(), kMsDecimals);
    // Adds to the section opened above, so it has to come after table.section() and before the
    // next section begins.
    line_.reportDumpCpu(table);
}

void OperationBench::reportTimeouts(ReportTable &table) const
{
    using T = ReportTable;
    table.section("Time-out accuracy: measured length - nominal, from the last byte");
    // The limits hold for every run and not for the median, so a single wait of 3.4 ms over misses
    // the target, and so does one that ended 0.1 ms early.
    const T::Target over = T::allWithin(0.0, kTimeoutOverTargetMs, "0 .. 3, every run");
    table.add("250 ms after a received byte (identification ABC)", "ms", afterByteOverMs_, over,
              kMsDecimals);
    table.add("250 ms after the command (read, reader silent)", "ms", afterReadCommandOverMs_, over,
              kMsDecimals);
    table.add("500 ms after the command (write, reader silent)", "ms", afterWriteCommandOverMs_,
              over, kMsDecimals);
}

void OperationBench::reportExchanges(ReportTable &table) const
{
    using T = ReportTable;
    table.section("Software overhead, emulator answering at once: time per exchange");
    const T::Target exchange = T::medianBelow(kExchangeTargetMs, "< 0.3");
    table.add("identification: V CR handed to the port -> reply shown", "ms", identifyMs_, exchange,
              kMsDecimals);
    table.add("read, one step: command out -> status and data reported", "ms", readStepMs_,
              exchange, kMsDecimals);
    // The plain client's rows have no target: they show how much of the program's figures above is
    // due to the emulator and the system.
    table.add("plain POSIX client, identification exchange", "ms", rawIdentifyMs_, T::reference(),
              kMsDecimals);
    table.add("plain POSIX client, read exchange", "ms", rawReadStepMs_, T::reference(),
              kMsDecimals);
    // This and the rows below help to break the whole operation down: opening and closing is one
    // part of it, and the lock file is in turn a part of that.
    table.add("identification, whole operation (open, exchange, close)", "ms", identifyWholeMs_,
              T::reference(), kMsDecimals);
    table.add("port open + close alone (ReaderLink open, close)", "ms", openCloseMs_,
              T::reference(), kMsDecimals);
    table.add("QSerialPort's lock file alone (made, synced, removed)", "ms", lockFileMs_,
              T::reference(), kMsDecimals);
    table.add("the look before the open alone (lock paths, sessions' terminals)", "ms", lockLookMs_,
              T::reference(), kMsDecimals);
}
