#include "scriptedrun.h"

#include "carriagereturnwatch.h"

#include <QCoreApplication>

namespace {

using Field = OperatorPanel::Field;
using Choice = OperatorPanel::Choice;
using Device = CommandSet::Device;
using Operation = ScriptRequest::Operation;

constexpr int kPort1 = 1;
constexpr int kPort2 = 2;
constexpr char kNewline = '\n';
constexpr char kSeparator = ' ';
constexpr int kWholeLine = 0;

struct DeviceOption
{
    Device device;
    Choice option;
};

// The option buttons the window has for each memory.
constexpr DeviceOption kDeviceOptions[] = {
    {Device::Card8, Choice::Option7},
    {Device::Card16, Choice::Option6},
    {Device::IntEprom, Choice::Option8},
};

} // namespace

ScriptedRun::ScriptedRun(const QString &port1Device, const QString &port2Device, LinkTrace *trace)
    : trace_(trace), link_(panel_), operations_(link_, panel_)
{
    link_.comm1.setPortDevice(kPort1, port1Device);
    link_.comm1.setPortDevice(kPort2, port2Device);
}

int ScriptedRun::run(const ScriptRequest &request, QIODevice &out, QIODevice &err)
{
    const CarriageReturnWatch::Watch watched =
        request.operation == Operation::Read   ? CarriageReturnWatch::Watch::ReadData
        : request.operation == Operation::Dump ? CarriageReturnWatch::Watch::Dump
                                               : CarriageReturnWatch::Watch::Nothing;
    CarriageReturnWatch watch(watched, trace_);
    link_.setTrace(&watch);
    select(request);
    operate(request);
    link_.setTrace(trace_);

    // Output that cannot be written is a failure like any other.
    bool written = true;
    for (const QString &warning : watch.warnings())
        written = tell(err, warning) && written;

    // A failure already: a message that cannot be written changes nothing more.
    if (!panel_.messages().isEmpty()) {
        for (const HeadlessPanel::Message &message : panel_.messages()) {
            static_cast<void>(err.write(message.text.toUtf8() + kNewline));
            if (!message.detail.isEmpty())
                static_cast<void>(err.write(message.detail.toUtf8() + kNewline));
        }
        return kFailure;
    }

    if (request.operation != Operation::Write) {
        // Everything shown came from the line one byte per character, so Latin-1 gives the
        // bytes.
        const QByteArray bytes = result(request.operation).toLatin1();
        const QByteArray text = request.hex ? hex(bytes, request.operation == Operation::Dump
                                                             ? CommandSet::kDumpRowLength
                                                             : kWholeLine)
                                            : bytes + kNewline;
        if (out.write(text) != text.size()) {
            static_cast<void>(
                tell(err, QStringLiteral("cannot write the result to standard output: %1")
                              .arg(out.errorString())));
            return kFailure;
        }
    }
    return written ? kSuccess : kFailure;
}

void ScriptedRun::operate(const ScriptRequest &request)
{
    switch (request.operation) {
    case Operation::Identify:
        operations_.identify();
        break;
    case Operation::Write:
        panel_.setText(Field::Text2, request.address);
        panel_.setText(Field::Text3, request.data);
        operations_.write();
        break;
    case Operation::Read:
        panel_.setText(Field::Text5, request.address);
        operations_.read();
        break;
    case Operation::Dump:
        operations_.dump();
        break;
    }
}

bool ScriptedRun::tell(QIODevice &err, const QString &text)
{
    const QByteArray line =
        (QCoreApplication::applicationName() + QStringLiteral(": ") + text).toUtf8() + kNewline;
    return err.write(line) == line.size();
}

QByteArray ScriptedRun::hex(const QByteArray &bytes, int lineLength)
{
    if (bytes.isEmpty())
        return QByteArray(1, kNewline);
    QByteArray text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        text += bytes.mid(i, 1).toHex().toUpper();
        const bool lineEnds =
            i + 1 == bytes.size() || (lineLength > 0 && (i + 1) % lineLength == 0);
        text += lineEnds ? kNewline : kSeparator;
    }
    return text;
}

void ScriptedRun::select(const ScriptRequest &request)
{
    // As the window starts: exactly one port and one memory selected.
    panel_.setChoice(Choice::Option1, request.commPort == kPort1);
    panel_.setChoice(Choice::Option2, request.commPort == kPort2);
    for (const DeviceOption &entry : kDeviceOptions)
        panel_.setChoice(entry.option, entry.device == request.device);
}

QString ScriptedRun::result(Operation operation) const
{
    switch (operation) {
    case Operation::Identify:
        return panel_.text(Field::Text1);
    case Operation::Read:
        return panel_.text(Field::Text4);
    case Operation::Dump:
        return ReaderOperations::dumpShown(panel_);
    case Operation::Write:
        break;
    }
    return QString();
}
