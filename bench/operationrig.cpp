/*
 * Runs one operation at a time against a chosen emulator and hands back its start, its end and the
 * bytes each side sent. start() comes before run(), which needs the emulator's device path to
 * point the shared link at it.
 */
#include "operationrig.h"

#include "pacedline.h"

#include <QCoreApplication>

namespace {

const QString kStartAddress = QStringLiteral("0");

} // namespace

const QString &OperationRig::writeData()
{
    static const QString data = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    return data;
}

OperationRig::OperationRig()
    : programThread(Moment::currentThreadClock()), operations(link, observer),
      paced(PacedLine::options())
{
    observer.setData(writeData());
}

bool OperationRig::start(std::string &error)
{
    return paced.start(&error) && instant.start(&error);
}

OperationRig::Run OperationRig::run(ReaderSim &sim, Operation operation)
{
    link.setDevice(kPort, QString::fromStdString(sim.devicePath()));
    observer.clearLog();
    sim.clearReceived();
    // bytesSent() is not reset between runs, so a reply's size is a difference: 40 before and 59
    // after give 19.
    const std::size_t sentBefore = sim.bytesSent();
    Run result;
    result.before = Moment::now();
    operations.run(operation, {kPort, kDevice, kStartAddress, observer.data()});
    result.after = Moment::now();
    result.programBytes = sim.received().size();
    result.readerBytes = sim.bytesSent() - sentBefore;
    settle();
    return result;
}

void OperationRig::settle()
{
    QCoreApplication::processEvents();
}
