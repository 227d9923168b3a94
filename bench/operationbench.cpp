#include "operationbench.h"

#include "commandset.h"
#include "linetap.h"
#include "rawclient.h"
#include "reporttable.h"

#include <QCoreApplication>
#include <QLockFile>
#include <functional>
#include <iomanip>
#include <sstream>
#include <vector>

namespace {

using Field = OperatorPanel::Field;
using Call = BenchPanel::Call;
using Reply = ReaderSim::Reply;

constexpr int kPort1 = 1;
constexpr int kBaud = 9600;
// Start bit, eight data bits, stop bit: 9600 baud carries 960 bytes a second.
constexpr int kBitsPerByte = 10;
constexpr double kMsPerSecond = 1000.0;
constexpr double kByteMs = kMsPerSecond * kBitsPerByte / kBaud;
constexpr double kPercent = 100.0;

const QString kStartAddress = QStringLiteral("0");
const QString kWriteData = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
const QString kOneCharacter = QStringLiteral("A");
// Three characters are the shortest identification the program still shows when the reader
// falls silent before its carriage return.
const std::string kCutOffIdentification = "ABC";
// The 8-bit card's letters.
constexpr char kReadLetter = 'x';
constexpr char kWriteLetter = 'y';
constexpr char kDumpLetter = '-';
const std::string kIdentifyCommand = CommandSet::identifyCommand().toStdString();
const std::string kReadCommand =
    CommandSet::readCommand(kReadLetter, CommandSet::kLowestAddress).toStdString();
constexpr std::size_t kIdentifyReplyLength = CommandSet::kIdentifyReply.numchars;
constexpr std::size_t kReadReplyLength =
    CommandSet::kReadStatus.numchars + CommandSet::kReadData.numchars;

// QSerialPort makes a read notifier as it opens and a write notifier for the first bytes sent.
constexpr std::size_t kNotifiersByOpenAndSend = 2;

// Where QSerialPort keeps its lock files on Linux.
const QString kLockDirectory = QStringLiteral("/var/lock");

// A reply that never comes must not hang the bench.
constexpr std::chrono::milliseconds kRawLimit{2000};

const double kShortTimeoutMs =
    std::chrono::duration<double, std::milli>(CommandSet::kReadStatus.timeout).count();
const double kLongTimeoutMs =
    std::chrono::duration<double, std::milli>(CommandSet::kWriteStatus.timeout).count();

// Targets.
constexpr double kLineRatioTarget = 1.05;
constexpr double kWaitCpuTargetMs = 0.3;
constexpr double kDumpCpuTargetPercent = 1.0;
constexpr double kTimeoutOverTargetMs = 3.0;
constexpr double kExchangeTargetMs = 0.3;

constexpr int kRatioDecimals = 3;
constexpr int kMsDecimals = 3;
constexpr int kPercentDecimals = 2;

ReaderSim::Options pacedOptions()
{
    ReaderSim::Options options;
    options.baud = kBaud;
    return options;
}

std::string lineLabel(const std::string &what, std::size_t out, std::size_t in)
{
    std::ostringstream label;
    label << what << ": " << out << " out + " << in << " in = " << std::fixed
          << std::setprecision(1) << double(out + in) * kByteMs << " ms";
    return label.str();
}

} // namespace

OperationBench::OperationBench(int runs)
    : runs_(runs), programThread_(Moment::currentThreadClock()), link_(panel_),
      operations_(link_, panel_), paced_(pacedOptions())
{
    panel_.fill(Field::Text2, kStartAddress);
    panel_.fill(Field::Text3, kWriteData);
    panel_.fill(Field::Text5, kStartAddress);
}

bool OperationBench::start(std::string &error)
{
    return paced_.start(&error) && instant_.start(&error);
}

bool OperationBench::measure()
{
    measureLine();
    measureRawLine();
    measureSilentIdentification();
    measureCutOffIdentification();
    measureSilentCommands();
    measureExchanges();
    measureRawExchanges();
    measureLockFile();
    return error_.empty();
}

OperationBench::Run OperationBench::run(ReaderSim &sim, Operation operation)
{
    link_.comm1.setPortDevice(kPort1, QString::fromStdString(sim.devicePath()));
    panel_.clearLog();
    sim.clearReceived();
    const std::size_t sentBefore = sim.bytesSent();
    Run result;
    result.before = Moment::now();
    (operations_.*operation)();
    result.after = Moment::now();
    result.programBytes = sim.received().size();
    result.readerBytes = sim.bytesSent() - sentBefore;
    settle();
    return result;
}

void OperationBench::settle()
{
    // What the window's event loop would handle between two clicks.
    QCoreApplication::processEvents();
}

bool OperationBench::expect(bool condition, const std::string &what)
{
    if (!condition && error_.empty())
        error_ = what;
    return condition;
}

void OperationBench::measureLine()
{
    struct Case
    {
        LineFigure &figure;
        const char *what;
        Operation operation;
        std::function<bool()> ended;
    };
    const std::string identification = ReaderSim::Options().identification;
    const Case cases[] = {
        {identifyLine_, "identification", &ReaderOperations::identify,
         [&] {
             return panel_.value(Field::Text1).toStdString() == identification;
         }},
        {writeLine_, "write of 20 characters", &ReaderOperations::write,
         [&] {
             return paced_.commands().size() == std::size_t(kWriteData.size());
         }},
        {readLine_, "read of 10 characters", &ReaderOperations::read,
         [&] {
             return panel_.value(Field::Text4) == kWriteData.left(CommandSet::kReadCount);
         }},
        {dumpLine_, "dump of 256 characters", &ReaderOperations::dump,
         [&] {
             return panel_.value(Field::Text7) == kWriteData;
         }},
    };
    for (const Case &item : cases) {
        item.figure.what = item.what;
        for (int i = 0; i <= runs_; ++i) {
            const Run result = run(paced_, item.operation);
            if (!expect(panel_.messages().isEmpty() && item.ended(),
                        std::string("paced ") + item.what + " did not end as it should"))
                return;
            if (i == 0)
                continue; // warm-up
            item.figure.programBytes = result.programBytes;
            item.figure.readerBytes = result.readerBytes;
            const double lineMs = double(result.programBytes + result.readerBytes) * kByteMs;
            const double wallMs = result.after.wallMsSince(result.before);
            item.figure.ratio.add(wallMs / lineMs);
            if (&item.figure == &dumpLine_) {
                dumpCpuPercent_.add(kPercent * result.after.threadCpuMsSince(result.before) /
                                    wallMs);
                dumpProcessCpuPercent_.add(kPercent *
                                           result.after.processCpuMsSince(result.before) / wallMs);
            }
        }
    }
}

void OperationBench::measureRawLine()
{
    // The same bytes the operations send, one exchange after the other.
    std::vector<Exchange> writes;
    std::vector<Exchange> reads;
    const QByteArray data = kWriteData.toLatin1();
    for (int address = 0; address < data.size(); ++address) {
        writes.push_back(
            {CommandSet::writeCommand(kWriteLetter, address, static_cast<uchar>(data.at(address)))
                 .toStdString(),
             std::size_t(CommandSet::kWriteStatus.numchars)});
    }
    for (int address = 0; address < CommandSet::kReadCount; ++address) {
        reads.push_back(
            {CommandSet::readCommand(kReadLetter, address).toStdString(), kReadReplyLength});
    }
    struct Case
    {
        LineFigure &figure;
        const LineFigure &program;
        std::vector<Exchange> exchanges;
    };
    const Case cases[] = {
        {rawIdentifyLine_, identifyLine_, {{kIdentifyCommand, kIdentifyReplyLength}}},
        {rawWriteLine_, writeLine_, writes},
        {rawReadLine_, readLine_, reads},
        {rawDumpLine_,
         dumpLine_,
         {{CommandSet::dumpCommand(kDumpLetter).toStdString(), ReaderSim::kDumpLength}}},
    };
    for (const Case &item : cases) {
        item.figure.what = "plain POSIX client, " + item.program.what;
        for (int i = 0; i <= runs_; ++i) {
            paced_.clearReceived();
            const std::size_t sentBefore = paced_.bytesSent();
            const Moment before = Moment::now();
            bool answered = true;
            {
                RawClient client(paced_.devicePath());
                for (const Exchange &exchange : item.exchanges)
                    answered = answered &&
                               client.exchange(exchange.command, exchange.replyLength, kRawLimit);
            }
            const Moment after = Moment::now();
            if (!expect(answered, "the paced emulator did not answer the plain client"))
                return;
            if (i == 0)
                continue;
            item.figure.programBytes = paced_.received().size();
            item.figure.readerBytes = paced_.bytesSent() - sentBefore;
            const double wallMs = after.wallMsSince(before);
            item.figure.ratio.add(
                wallMs / (double(item.figure.programBytes + item.figure.readerBytes) * kByteMs));
            if (&item.figure == &rawDumpLine_)
                rawDumpCpuPercent_.add(kPercent * after.threadCpuMsSince(before) / wallMs);
        }
    }
}

void OperationBench::measureSilentIdentification()
{
    instant_.setResponder([](const std::string &command) -> std::optional<Reply> {
        if (command == kIdentifyCommand)
            return Reply::silence();
        return std::nullopt;
    });
    // The emulator notes the program's CPU time when the command is in: from then on the
    // program has nothing to do but wait.
    instant_.setCommandObserver([this](const std::string &) {
        const Moment now = Moment::now(programThread_);
        const std::lock_guard<std::mutex> lock(commandMutex_);
        commandIn_ = now;
    });
    for (int i = 0; i <= runs_; ++i) {
        {
            const std::lock_guard<std::mutex> lock(commandMutex_);
            commandIn_.reset();
        }
        const Run result = run(instant_, &ReaderOperations::identify);
        const std::optional<BenchPanel::Event> told = panel_.first(Call::Message);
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
        silentWaitCpuMs_.add(told->at.threadCpuMsSince(*commandIn));
        silentWholeCpuMs_.add(result.after.threadCpuMsSince(result.before));
    }
    instant_.setCommandObserver(nullptr);
    instant_.setResponder(nullptr);
}

void OperationBench::measureCutOffIdentification()
{
    instant_.setResponder([](const std::string &command) -> std::optional<Reply> {
        if (command == kIdentifyCommand)
            return Reply::bytes(kCutOffIdentification);
        return std::nullopt;
    });
    LineTap tap(link_.comm1);
    if (!expect(tap.isValid(), "no serial port found inside the serial control"))
        return;
    for (int i = 0; i <= runs_; ++i) {
        tap.reset();
        run(instant_, &ReaderOperations::identify);
        const std::optional<BenchPanel::Event> shown = panel_.last(Call::SetText, Field::Text1);
        const std::optional<Moment> lastByte = tap.lastReceived();
        if (!expect(shown && lastByte && panel_.messages().isEmpty() &&
                        shown->text.toStdString() == kCutOffIdentification,
                    "the cut-off identification was not shown"))
            break;
        if (i > 0)
            afterByteOverMs_.add(shown->at.wallMsSince(*lastByte) - kShortTimeoutMs);
    }
    instant_.setResponder(nullptr);
}

void OperationBench::measureSilentCommand(const SilentCommand &silent)
{
    const char letter = silent.letter;
    instant_.setResponder([letter](const std::string &command) -> std::optional<Reply> {
        if (!command.empty() && command[0] == letter)
            return Reply::silence();
        return std::nullopt;
    });
    for (int i = 0; i <= runs_; ++i) {
        run(instant_, silent.operation);
        const std::optional<BenchPanel::Event> sent = panel_.last(silent.sentAfter, silent.field);
        const std::optional<BenchPanel::Event> told = panel_.first(Call::Message);
        if (!expect(sent && told && told->text == CommandSet::kCardErrorTimeout,
                    std::string("the silent ") + silent.what + " did not end with its message"))
            break;
        if (i > 0)
            silent.overMs.add(told->at.wallMsSince(sent->at) - silent.nominalMs);
    }
    instant_.setResponder(nullptr);
}

void OperationBench::measureSilentCommands()
{
    // The read shows its wait box right before it sends the first command; the write takes
    // each character from its field right before it sends the command for it.
    measureSilentCommand({"read", &ReaderOperations::read, kReadLetter, Call::ShowWaitBox,
                          std::nullopt, kShortTimeoutMs, afterReadCommandOverMs_});
    panel_.fill(Field::Text3, kOneCharacter);
    measureSilentCommand({"write", &ReaderOperations::write, kWriteLetter, Call::Text, Field::Text3,
                          kLongTimeoutMs, afterWriteCommandOverMs_});
    panel_.fill(Field::Text3, kWriteData);
}

void OperationBench::measureExchanges()
{
    const std::string identification = ReaderSim::Options().identification;
    {
        LineTap tap(link_.comm1);
        for (int i = 0; i <= runs_ && tap.isValid(); ++i) {
            tap.reset();
            const Run result = run(instant_, &ReaderOperations::identify);
            const std::optional<BenchPanel::Event> shown = panel_.last(Call::SetText, Field::Text1);
            if (!expect(shown && shown->text.toStdString() == identification,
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
            identifyMs_.add(shown->at.wallMsSince(*sent));
            identifyWholeMs_.add(result.after.wallMsSince(result.before));
        }
        if (!expect(tap.isValid(), "no serial port found inside the serial control"))
            return;
    }

    for (int i = 0; i <= runs_; ++i) {
        run(instant_, &ReaderOperations::read);
        // Each step ends when its character is appended to the read field; the first starts
        // when the wait box goes up, right before the first command.
        const std::vector<BenchPanel::Event> appended = panel_.all(Call::SetText, Field::Text4);
        const std::optional<BenchPanel::Event> first = panel_.last(Call::ShowWaitBox);
        if (!expect(first && panel_.messages().isEmpty() &&
                        appended.size() == std::size_t(CommandSet::kReadCount) + 1,
                    "the instant read did not make ten steps"))
            return;
        if (i == 0)
            continue;
        Moment stepStart = first->at;
        for (std::size_t step = 1; step < appended.size(); ++step) {
            readStepMs_.add(appended[step].at.wallMsSince(stepStart));
            stepStart = appended[step].at;
        }
    }

    link_.comm1.setPortDevice(kPort1, QString::fromStdString(instant_.devicePath()));
    for (int i = 0; i <= runs_; ++i) {
        const Moment before = Moment::now();
        Flag okflag = kFalse;
        link_.opencomm(okflag);
        link_.closecomm();
        const Moment after = Moment::now();
        settle();
        if (!expect(okflag == kTrue, "the port did not open"))
            return;
        if (i > 0)
            openCloseMs_.add(after.wallMsSince(before));
    }
}

void OperationBench::measureRawExchanges()
{
    struct Case
    {
        Samples &samples;
        std::string command;
        std::size_t replyLength;
    };
    const Case cases[] = {
        {rawIdentifyMs_, kIdentifyCommand, kIdentifyReplyLength},
        {rawReadStepMs_, kReadCommand, kReadReplyLength},
    };
    RawClient client(instant_.devicePath());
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
    // What QSerialPort does on every open and close: a lock file named after the device, made,
    // written, synced to disk, and removed again.
    const QString path = kLockDirectory + QStringLiteral("/LCK..zem-bench");
    for (int i = 0; i <= runs_; ++i) {
        const Moment before = Moment::now();
        bool locked = false;
        {
            QLockFile lock(path);
            locked = lock.tryLock();
        }
        const Moment after = Moment::now();
        if (!locked)
            return; // no lock directory to write to: the figure stays empty
        if (i > 0)
            lockFileMs_.add(after.wallMsSince(before));
    }
}

void OperationBench::report(ReportTable &table) const
{
    using T = ReportTable;
    const T::Target ratio = T::medianAtMost(kLineRatioTarget, "<= 1.05");

    table.section("Line efficiency at 9600 baud: wall time / least time on the line");
    for (const LineFigure *figure : {&identifyLine_, &writeLine_, &readLine_, &dumpLine_}) {
        table.add(lineLabel(figure->what, figure->programBytes, figure->readerBytes), "x",
                  figure->ratio, ratio, kRatioDecimals);
    }
    for (const LineFigure *figure :
         {&rawIdentifyLine_, &rawWriteLine_, &rawReadLine_, &rawDumpLine_})
        table.add(figure->what, "x", figure->ratio, T::reference(), kRatioDecimals);

    table.section("Waiting cost: CPU time of the program's thread");
    table.add("inside the 250 ms time-out of a silent identification", "ms", silentWaitCpuMs_,
              T::medianBelow(kWaitCpuTargetMs, "< 0.3"), kMsDecimals);
    table.add("whole silent identification (open, wait, close)", "ms", silentWholeCpuMs_,
              T::reference(), kMsDecimals);
    table.add("per second of wall time, paced dump", "%", dumpCpuPercent_,
              T::medianBelow(kDumpCpuTargetPercent, "< 1"), kPercentDecimals);
    table.add("same, whole bench process (emulator thread too)", "%", dumpProcessCpuPercent_,
              T::reference(), kPercentDecimals);
    table.add("plain POSIX client, per second of wall time, paced dump", "%", rawDumpCpuPercent_,
              T::reference(), kPercentDecimals);

    table.section("Time-out accuracy: measured length - nominal, from the last byte");
    const T::Target over = T::allWithin(0.0, kTimeoutOverTargetMs, "0 .. 3, every run");
    table.add("250 ms after a received byte (identification ABC)", "ms", afterByteOverMs_, over,
              kMsDecimals);
    table.add("250 ms after the command (read, reader silent)", "ms", afterReadCommandOverMs_, over,
              kMsDecimals);
    table.add("500 ms after the command (write, reader silent)", "ms", afterWriteCommandOverMs_,
              over, kMsDecimals);

    table.section("Software overhead, emulator answering at once: time per exchange");
    const T::Target exchange = T::medianBelow(kExchangeTargetMs, "< 0.3");
    table.add("identification: V CR handed to the port -> reply in Text1", "ms", identifyMs_,
              exchange, kMsDecimals);
    table.add("read, one step: command out -> status and data in Text4", "ms", readStepMs_,
              exchange, kMsDecimals);
    table.add("plain POSIX client, identification exchange", "ms", rawIdentifyMs_, T::reference(),
              kMsDecimals);
    table.add("plain POSIX client, read exchange", "ms", rawReadStepMs_, T::reference(),
              kMsDecimals);
    table.add("identification, whole operation (open, exchange, close)", "ms", identifyWholeMs_,
              T::reference(), kMsDecimals);
    table.add("port open + close alone (opencomm, closecomm)", "ms", openCloseMs_, T::reference(),
              kMsDecimals);
    table.add("QSerialPort's lock file alone (made, synced, removed)", "ms", lockFileMs_,
              T::reference(), kMsDecimals);
}
