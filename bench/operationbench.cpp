#include "operationbench.h"

#include "arrivallog.h"
#include "commandset.h"
#include "linetap.h"
#include "lockfilecost.h"
#include "pacedline.h"
#include "rawclient.h"
#include "reporttable.h"

#include <QCoreApplication>
#include <functional>
#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using Report = BenchObserver::Report;
using SimReply = ReaderSim::Reply;
using Access = CommandSet::Access;

constexpr CommPort kPort = CommPort::One;
constexpr CommandSet::Device kDevice = CommandSet::Device::Card8;
constexpr double kPercent = 100.0;

const QString kStartAddress = QStringLiteral("0");
const QString kWriteData = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
const QString kOneCharacter = QStringLiteral("A");
// Three characters are the shortest identification the program still shows when the reader
// falls silent before its carriage return.
const std::string kCutOffIdentification = "ABC";
const char kReadLetter = CommandSet::reader().letter(Access::Read, kDevice);
const char kWriteLetter = CommandSet::reader().letter(Access::Write, kDevice);
const char kDumpLetter = CommandSet::reader().letter(Access::Dump, kDevice);
const std::string kIdentifyCommand = CommandSet::identifyCommand().toStdString();
const std::string kReadCommand =
    CommandSet::readCommand(kReadLetter, CommandSet::kLowestAddress).toStdString();
constexpr std::size_t kIdentifyReplyLength = CommandSet::kIdentifyReply.limit;
constexpr std::size_t kReadReplyLength =
    CommandSet::kReadStatus.limit + CommandSet::kReadData.limit;
// After a reply that may go on the program takes what still comes until the line has been
// quiet this long, and so does the plain client.
constexpr std::chrono::milliseconds kQuiet = CommandSet::kReplyTail.timeout;
constexpr double kQuietMs = std::chrono::duration<double, std::milli>(kQuiet).count();
// An identification that fills the program's limit may go on; a shorter one ends at its
// carriage return.
const bool kIdentificationMayGoOn =
    ReaderSim::Options().identification.size() >= kIdentifyReplyLength;

// QSerialPort makes a read notifier as it opens and a write notifier for the first bytes sent.
constexpr std::size_t kNotifiersByOpenAndSend = 2;

// Where QSerialPort keeps its lock files on Linux.

// A reply that never comes must not hang the bench.
constexpr std::chrono::milliseconds kRawLimit{2000};

const double kShortTimeoutMs =
    std::chrono::duration<double, std::milli>(CommandSet::kReadStatus.timeout).count();
const double kLongTimeoutMs =
    std::chrono::duration<double, std::milli>(CommandSet::kWriteStatus.timeout).count();

// Targets.
constexpr double kClientRatioTarget = 1.02;
constexpr double kWaitCpuTargetMs = 0.3;
constexpr double kDumpCpuTargetPercent = 1.0;
constexpr double kTimeoutOverTargetMs = 3.0;
constexpr double kExchangeTargetMs = 0.3;

constexpr int kRatioDecimals = 3;
constexpr int kMsDecimals = 3;
constexpr int kPercentDecimals = 2;

std::string lineLabel(const std::string &what, std::size_t out, std::size_t in,
                      std::size_t quietWaits, double leastMs)
{
    std::ostringstream label;
    label << what << ": " << out << " out + " << in << " in";
    if (quietWaits > 0)
        label << " + " << (quietWaits > 1 ? std::to_string(quietWaits) + " x " : std::string())
              << std::fixed << std::setprecision(0) << kQuietMs << " ms quiet";
    label << " = " << std::fixed << std::setprecision(1) << leastMs << " ms";
    return label.str();
}

} // namespace

OperationBench::OperationBench(int runs)
    : runs_(runs), programThread_(Moment::currentThreadClock()), operations_(link_, observer_),
      paced_(PacedLine::options())
{
    observer_.setData(kWriteData);
}

bool OperationBench::start(std::string &error)
{
    return paced_.start(&error) && instant_.start(&error);
}

bool OperationBench::measure()
{
    measureLine();
    if (lineOnly_)
        return error_.empty();
    measureSilentIdentification();
    measureCutOffIdentification();
    measureSilentCommands();
    measureExchanges();
    measureRawExchanges();
    measureLockFile();
    return error_.empty();
}

OperationRequest OperationBench::request() const
{
    return {kPort, kDevice, kStartAddress, observer_.data()};
}

OperationBench::Run OperationBench::run(ReaderSim &sim, Operation operation)
{
    link_.setDevice(kPort, QString::fromStdString(sim.devicePath()));
    observer_.clearLog();
    sim.clearReceived();
    const std::size_t sentBefore = sim.bytesSent();
    Run result;
    result.before = Moment::now();
    operations_.run(operation, request());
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

std::vector<OperationBench::Exchange> OperationBench::exchangesOf(Operation operation) const
{
    std::vector<Exchange> exchanges;
    const QByteArray data = kWriteData.toLatin1();
    switch (operation) {
    case Operation::Identify:
        exchanges.push_back({kIdentifyCommand, kIdentifyReplyLength, true, kIdentificationMayGoOn});
        break;
    case Operation::Write:
        for (int address = 0; address < data.size(); ++address) {
            exchanges.push_back({CommandSet::writeCommand(kWriteLetter, address,
                                                          static_cast<uchar>(data.at(address)))
                                     .toStdString(),
                                 std::size_t(CommandSet::kWriteStatus.limit)});
        }
        break;
    case Operation::Read:
        for (int address = 0; address < CommandSet::kReadCount; ++address) {
            exchanges.push_back(
                {CommandSet::readCommand(kReadLetter, address).toStdString(), kReadReplyLength});
        }
        break;
    case Operation::Dump:
        // Whether a carriage return or its 256th byte ends it, more may follow.
        exchanges.push_back({CommandSet::dumpCommand(kDumpLetter).toStdString(),
                             ReaderSim::kDumpLength, true, true});
        break;
    }
    return exchanges;
}

std::optional<double> OperationBench::runRaw(const std::vector<Exchange> &exchanges,
                                             LineFigure &figure, Moment *start, Moment *end)
{
    paced_.clearReceived();
    const std::size_t sentBefore = paced_.bytesSent();
    const Moment before = Moment::now();
    // The end of the last reply that the line's quiet followed.
    std::optional<Moment> replied;
    bool answered = true;
    {
        // Opened and closed inside the timing, as the program opens and closes its port.
        RawClient client(paced_.devicePath());
        for (const Exchange &exchange : exchanges) {
            answered = answered && client.reply(exchange, kRawLimit);
            if (exchange.thenQuiet)
                replied = Moment::now();
            answered = answered && client.quietAfter(exchange, kQuiet);
        }
    }
    const Moment after = Moment::now();
    if (start)
        *start = before;
    if (end)
        *end = after;
    if (!answered)
        return std::nullopt;
    figure.programBytes = paced_.received().size();
    figure.readerBytes = paced_.bytesSent() - sentBefore;
    figure.quietWaits = RawClient::quietWaits(exchanges);
    const double wallMs = after.wallMsSince(before);
    figure.ratio.add(wallMs / leastMs(figure));
    // Up to the dump's last byte, as for the program: the quiet after it costs a single wake-up.
    if (&figure == &rawDumpLine_ && replied)
        rawDumpCpuPercent_.add(kPercent * replied->threadCpuMsSince(before) /
                               replied->wallMsSince(before));
    return wallMs;
}

double OperationBench::leastMs(const LineFigure &figure)
{
    return double(figure.programBytes + figure.readerBytes) * PacedLine::kByteMs +
           double(figure.quietWaits) * kQuietMs;
}

void OperationBench::addArrivalFigures(ClientFigure &figure, const Run &program,
                                       const Arrivals &ours, const Moment &clientStart,
                                       const Moment &clientEnd, const Arrivals &theirs)
{
    if (ours.empty() || ours.size() != theirs.size())
        return;
    auto ms = [](Moment::Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    };
    figure.firstCommandExtraMs.add(ms(ours.front() - program.before.wall) -
                                   ms(theirs.front() - clientStart.wall));
    figure.lastCommandExtraMs.add(ms(program.after.wall - ours.back()) -
                                  ms(clientEnd.wall - theirs.back()));
    if (ours.size() < 2)
        return;
    const double gaps = double(ours.size() - 1);
    figure.exchangeExtraMs.add(ms(ours.back() - ours.front()) / gaps -
                               ms(theirs.back() - theirs.front()) / gaps);
}

void OperationBench::measureLine()
{
    struct Case
    {
        LineFigure &figure;
        LineFigure &raw;
        ClientFigure &client;
        const char *what;
        Operation operation;
        std::function<bool()> ended;
    };
    const QByteArray identification =
        QByteArray::fromStdString(ReaderSim::Options().identification);
    const Case cases[] = {
        {identifyLine_, rawIdentifyLine_, identifyClient_, "identification", Operation::Identify,
         [&] {
             const std::optional<BenchObserver::Event> shown =
                 observer_.last(Report::IdentificationShown);
             return shown && shown->bytes == identification;
         }},
        {writeLine_, rawWriteLine_, writeClient_, "write of 20 characters", Operation::Write,
         [&] {
             return paced_.commands().size() == std::size_t(kWriteData.size());
         }},
        {readLine_, rawReadLine_, readClient_, "read of 10 characters", Operation::Read,
         [&] {
             return observer_.readData() == kWriteData.left(CommandSet::kReadCount).toLatin1();
         }},
        {dumpLine_, rawDumpLine_, dumpClient_, "dump of 256 characters", Operation::Dump,
         [&] {
             const std::optional<BenchObserver::Event> shown = observer_.last(Report::RowsShown);
             return shown && !shown->rows.isEmpty() && shown->rows.first() == kWriteData.toLatin1();
         }},
    };
    const ArrivalLog::Listening listening(arrivals_, paced_);
    for (const Case &item : cases) {
        item.figure.what = item.what;
        item.raw.what = item.what;
        const std::vector<Exchange> exchanges = exchangesOf(item.operation);
        for (int i = 0; i <= runs_; ++i) {
            // The program, then the plain client on the same exchanges: each run's two figures
            // are taken under the same load on the machine. For the identification, where the
            // open and close weigh most, a lock file like QSerialPort's is made and removed right
            // before and right after the program's run, and their mean is that run's lock cost.
            const bool identifying = item.operation == Operation::Identify;
            const std::optional<double> lockBefore =
                identifying ? LockFileCost::measureMs() : std::nullopt;
            arrivals_.clear();
            const Run result = run(paced_, item.operation);
            const Arrivals ours = arrivals_.take();
            const std::optional<double> lockAfter =
                identifying ? LockFileCost::measureMs() : std::nullopt;
            const std::optional<double> lookMs =
                identifying ? LockFileCost::lookMs(QString::fromStdString(paced_.devicePath()))
                            : std::nullopt;
            if (!expect(observer_.messages().isEmpty() && item.ended(),
                        std::string("paced ") + item.what + " did not end as it should"))
                return;
            Moment clientStart;
            Moment clientEnd;
            const std::optional<double> rawMs =
                runRaw(exchanges, item.raw, &clientStart, &clientEnd);
            const Arrivals theirs = arrivals_.take();
            if (!expect(rawMs.has_value(), "the paced emulator did not answer the plain client"))
                return;
            if (i == 0)
                continue; // warm-up
            item.figure.programBytes = result.programBytes;
            item.figure.readerBytes = result.readerBytes;
            item.figure.quietWaits = RawClient::quietWaits(exchanges);
            const double lineMs = leastMs(item.figure);
            const double wallMs = result.after.wallMsSince(result.before);
            item.figure.ratio.add(wallMs / lineMs);
            item.client.ratio.add(wallMs / *rawMs);
            addArrivalFigures(item.client, result, ours, clientStart, clientEnd, theirs);
            if (lockBefore && lockAfter) {
                const double lockMs = (*lockBefore + *lockAfter) / 2;
                item.client.lockMs.add(lockMs);
                item.client.ratioLessLock.add((wallMs - lockMs) / *rawMs);
            }
            if (lookMs)
                item.client.lookMs.add(*lookMs);
            if (&item.figure == &dumpLine_) {
                // The wait box goes when the 256th byte is in: up to there the program takes the
                // dump byte by byte, and the quiet after it is a wait of its own (section 11).
                const std::optional<BenchObserver::Event> replied =
                    observer_.last(Report::WaitBoxClosed);
                if (!expect(replied.has_value(), "the paced dump took no wait box down"))
                    return;
                const double replyMs = replied->at.wallMsSince(result.before);
                dumpCpuPercent_.add(kPercent * replied->at.threadCpuMsSince(result.before) /
                                    replyMs);
                dumpProcessCpuPercent_.add(kPercent * replied->at.processCpuMsSince(result.before) /
                                           replyMs);
                dumpWholeCallCpuPercent_.add(kPercent *
                                             result.after.threadCpuMsSince(result.before) / wallMs);
            }
        }
    }
}

void OperationBench::measureSilentIdentification()
{
    instant_.setResponder([](const std::string &command) -> std::optional<SimReply> {
        if (command == kIdentifyCommand)
            return SimReply::silence();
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
        const Run result = run(instant_, Operation::Identify);
        const std::optional<BenchObserver::Event> told = observer_.first(Report::Message);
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
    instant_.setResponder([](const std::string &command) -> std::optional<SimReply> {
        if (command == kIdentifyCommand)
            return SimReply::bytes(kCutOffIdentification);
        return std::nullopt;
    });
    LineTap tap(link_);
    if (!expect(tap.isValid(), "no serial port found inside the serial control"))
        return;
    for (int i = 0; i <= runs_; ++i) {
        tap.reset();
        run(instant_, Operation::Identify);
        const std::optional<BenchObserver::Event> shown =
            observer_.last(Report::IdentificationShown);
        const std::optional<Moment> lastByte = tap.lastReceived();
        if (!expect(shown && lastByte && observer_.messages().isEmpty() &&
                        shown->bytes.toStdString() == kCutOffIdentification,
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
    instant_.setResponder([letter](const std::string &command) -> std::optional<SimReply> {
        if (!command.empty() && command[0] == letter)
            return SimReply::silence();
        return std::nullopt;
    });
    for (int i = 0; i <= runs_; ++i) {
        run(instant_, silent.operation);
        const std::optional<BenchObserver::Event> sent = observer_.last(silent.sentAfter);
        const std::optional<BenchObserver::Event> told = observer_.first(Report::Message);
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
    // each character from its data as it stands right before it sends the command for it.
    measureSilentCommand({"read", Operation::Read, kReadLetter, Report::WaitBoxShown,
                          kShortTimeoutMs, afterReadCommandOverMs_});
    observer_.setData(kOneCharacter);
    measureSilentCommand({"write", Operation::Write, kWriteLetter, Report::DataAsItStands,
                          kLongTimeoutMs, afterWriteCommandOverMs_});
    observer_.setData(kWriteData);
}

void OperationBench::measureExchanges()
{
    const QByteArray identification =
        QByteArray::fromStdString(ReaderSim::Options().identification);
    {
        LineTap tap(link_);
        for (int i = 0; i <= runs_ && tap.isValid(); ++i) {
            tap.reset();
            const Run result = run(instant_, Operation::Identify);
            const std::optional<BenchObserver::Event> shown =
                observer_.last(Report::IdentificationShown);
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
            identifyMs_.add(shown->at.wallMsSince(*sent));
            identifyWholeMs_.add(result.after.wallMsSince(result.before));
        }
        if (!expect(tap.isValid(), "no serial port found inside the serial control"))
            return;
    }

    for (int i = 0; i <= runs_; ++i) {
        run(instant_, Operation::Read);
        // Each step ends when its status and data character are reported; the first starts
        // when the wait box goes up, right before the first command.
        const std::vector<BenchObserver::Event> read = observer_.all(Report::BytesRead);
        const std::optional<BenchObserver::Event> first = observer_.last(Report::WaitBoxShown);
        if (!expect(first && observer_.first(Report::ReadCleared) &&
                        observer_.messages().isEmpty() &&
                        read.size() == std::size_t(CommandSet::kReadCount),
                    "the instant read did not make ten steps"))
            return;
        if (i == 0)
            continue;
        Moment stepStart = first->at;
        for (const BenchObserver::Event &step : read) {
            readStepMs_.add(step.at.wallMsSince(stepStart));
            stepStart = step.at;
        }
    }

    link_.setDevice(kPort, QString::fromStdString(instant_.devicePath()));
    for (int i = 0; i <= runs_; ++i) {
        const Moment before = Moment::now();
        const bool opened = link_.open(kPort);
        link_.close();
        const Moment after = Moment::now();
        settle();
        if (!expect(opened, "the port did not open: " + link_.error().toStdString()))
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
    for (int i = 0; i <= runs_; ++i) {
        const std::optional<double> ms = LockFileCost::measureMs();
        if (!ms)
            return; // no lock directory to write to: the figure stays empty
        if (i > 0)
            lockFileMs_.add(*ms);
    }
    const QString device = QString::fromStdString(instant_.devicePath());
    for (int i = 0; i <= runs_; ++i) {
        const std::optional<double> ms = LockFileCost::lookMs(device);
        if (!expect(ms.has_value(), "the look before the open refused the emulator's line"))
            return;
        if (i > 0)
            lockLookMs_.add(*ms);
    }
}

void OperationBench::report(ReportTable &table) const
{
    using T = ReportTable;
    const T::Target ratio = T::medianAtMost(kClientRatioTarget, "<= 1.02");

    table.section("Line efficiency at 9600 baud: wall time / the plain POSIX client's, same "
                  "exchanges, same run");
    const std::pair<const LineFigure *, const ClientFigure *> figures[] = {
        {&identifyLine_, &identifyClient_},
        {&writeLine_, &writeClient_},
        {&readLine_, &readClient_},
        {&dumpLine_, &dumpClient_},
    };
    for (const auto &[line, client] : figures) {
        table.add(lineLabel(line->what, line->programBytes, line->readerBytes, line->quietWaits,
                            leastMs(*line)),
                  "x", client->ratio, ratio, kRatioDecimals);
        if (client == &identifyClient_) {
            table.add("    same, less the lock file's cost in the same run", "x",
                      client->ratioLessLock, T::reference(), kRatioDecimals);
            table.add("    that lock file alone (made, synced, removed)", "ms", client->lockMs,
                      T::reference(), kMsDecimals);
            table.add("    the look before the open alone (lock paths, sessions' terminals)", "ms",
                      client->lookMs, T::reference(), kMsDecimals);
        }
        table.add("    program - client, start to the first command in (open)", "ms",
                  client->firstCommandExtraMs, T::reference(), kMsDecimals);
        if (!client->exchangeExtraMs.empty())
            table.add("    program - client, per exchange (command to command)", "ms",
                      client->exchangeExtraMs, T::reference(), kMsDecimals);
        table.add("    program - client, last command to the end (close)", "ms",
                  client->lastCommandExtraMs, T::reference(), kMsDecimals);
    }
    for (const LineFigure *figure : {&identifyLine_, &writeLine_, &readLine_, &dumpLine_}) {
        table.add("program / least time on the line, " + figure->what, "x", figure->ratio,
                  T::reference(), kRatioDecimals);
    }
    for (const LineFigure *figure :
         {&rawIdentifyLine_, &rawWriteLine_, &rawReadLine_, &rawDumpLine_})
        table.add("plain client / least time on the line, " + figure->what, "x", figure->ratio,
                  T::reference(), kRatioDecimals);
    if (lineOnly_)
        return;

    table.section("Waiting cost: CPU time of the program's thread");
    table.add("inside the 250 ms time-out of a silent identification", "ms", silentWaitCpuMs_,
              T::medianBelow(kWaitCpuTargetMs, "< 0.3"), kMsDecimals);
    table.add("whole silent identification (open, wait, close)", "ms", silentWholeCpuMs_,
              T::reference(), kMsDecimals);
    table.add("per second of wall time, paced dump to its 256th byte", "%", dumpCpuPercent_,
              T::medianBelow(kDumpCpuTargetPercent, "< 1"), kPercentDecimals);
    table.add("same, whole bench process (emulator thread too)", "%", dumpProcessCpuPercent_,
              T::reference(), kPercentDecimals);
    table.add("same, the whole call (the wait for quiet and the close too)", "%",
              dumpWholeCallCpuPercent_, T::reference(), kPercentDecimals);
    table.add("plain POSIX client, per second of wall time, to the 256th byte", "%",
              rawDumpCpuPercent_, T::reference(), kPercentDecimals);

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
    table.add("identification: V CR handed to the port -> reply shown", "ms", identifyMs_, exchange,
              kMsDecimals);
    table.add("read, one step: command out -> status and data reported", "ms", readStepMs_,
              exchange, kMsDecimals);
    table.add("plain POSIX client, identification exchange", "ms", rawIdentifyMs_, T::reference(),
              kMsDecimals);
    table.add("plain POSIX client, read exchange", "ms", rawReadStepMs_, T::reference(),
              kMsDecimals);
    table.add("identification, whole operation (open, exchange, close)", "ms", identifyWholeMs_,
              T::reference(), kMsDecimals);
    table.add("port open + close alone (ReaderLink open, close)", "ms", openCloseMs_,
              T::reference(), kMsDecimals);
    table.add("QSerialPort's lock file alone (made, synced, removed)", "ms", lockFileMs_,
              T::reference(), kMsDecimals);
    table.add("the look before the open alone (lock paths, sessions' terminals)", "ms", lockLookMs_,
              T::reference(), kMsDecimals);
}
