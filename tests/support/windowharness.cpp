/*
 * Drives the main window against an emulated reader. The constructor starts the emulator, makes
 * the window on its device and shows it; a test then clicks or sets text by a control's object
 * name, and reads results from the window or from what the emulator received. settle() belongs
 * between an operation and the next one, as the line can stay busy after a click's handler has
 * returned. The click and text functions end the run through qFatal() when no control has the
 * name.
 */
#include "windowharness.h"

#include "lineopencount.h"
#include "programrun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

namespace {

constexpr std::chrono::milliseconds kLongestSettle{60000};

// Starts the emulator, for the window to be made on its line.
QString startedDevice(ReaderSim &sim)
{
    std::string error;
    if (!sim.start(&error))
        qFatal("cannot start the reader emulator: %s", error.c_str());
    return QString::fromStdString(sim.devicePath());
}

ReaderSim::Options withLink(ReaderSim::Options options, const QTemporaryDir &dir)
{
    // A path the test has chosen itself stays as it is.
    if (options.linkPath.empty())
        options.linkPath = dir.filePath(QStringLiteral("reader")).toStdString();
    return options;
}

} // namespace

const QString WindowHarness::kMissingDevice = ProgramRun::kMissingDevice;

WindowHarness::WindowHarness(const QString &port2Device)
    : WindowHarness(ReaderSim::Options(), port2Device)
{}

// Members are made in the header's order: linkDir exists before withLink() takes a path in it, and
// sim before startedDevice() starts it for the window. That start must come first, as devicePath()
// is handed to the window's constructor.
WindowHarness::WindowHarness(ReaderSim::Options options, const QString &port2Device)
    : sim(withLink(std::move(options), linkDir)), waitBoxes([this] { return portOpen(); }),
      window(startedDevice(sim), port2Device)
{
    // Set before show(), so that a message raised while the window comes up is recorded too.
    catcher.setOnShown([this] { portOpenAtMessage << portOpen(); });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qWarning("the main window was not exposed");
}

// The window goes first, the last member, and then the emulator stops.
WindowHarness::~WindowHarness() = default;

void WindowHarness::click(const char *name)
{
    clickNow(name);
    settle();
}

void WindowHarness::clickNow(const char *name)
{
    QWidget *widget = find(name);
    if (!widget)
        qFatal("no control named %s", name);
    QTest::mouseClick(widget, Qt::LeftButton);
}

void WindowHarness::settle()
{
    // A reader that never stops sending is cut off by the link's own bound, well within this.
    if (!QTest::qWaitFor([this] { return !window.lineIsSettling(); },
                         static_cast<int>(kLongestSettle.count())))
        qFatal("the line was still settling %d s after the operation",
               static_cast<int>(
                   std::chrono::duration_cast<std::chrono::seconds>(kLongestSettle).count()));
    // And what the window does once the line has settled, such as telling of a reader that
    // would not stop sending.
    QCoreApplication::processEvents();
}

QString WindowHarness::text(const char *name) const
{
    if (!find<QLineEdit>(name) && !find<QPlainTextEdit>(name))
        qFatal("no text box named %s", name);
    return window.fieldText(QString::fromLatin1(name));
}

QString WindowHarness::shown(const char *name) const
{
    if (auto *line = find<QLineEdit>(name))
        return line->text();
    if (auto *rows = find<QPlainTextEdit>(name)) {
        // Raw, as toPlainText() turns a no-break space into a space.
        QString raw = rows->document()->toRawText();
        // Rows A and B are held as A, U+2029, B; they are returned with a line feed between them.
        return raw.replace(QChar::ParagraphSeparator, QChar::LineFeed);
    }
    qFatal("no text box named %s", name);
}

void WindowHarness::setText(const char *name, const QString &text)
{
    if (auto *line = find<QLineEdit>(name))
        line->setText(text);
    else if (auto *rows = find<QPlainTextEdit>(name))
        rows->setPlainText(text);
    else
        qFatal("no text box named %s", name);
}

void WindowHarness::select(const char *name)
{
    auto *option = find<QAbstractButton>(name);
    if (!option)
        qFatal("no option named %s", name);
    QTest::mouseClick(option, Qt::LeftButton);
}

QWidget *WindowHarness::waitBox() const
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // A box of that name may exist but be hidden; only a visible one counts.
        if (top->objectName() == QLatin1String("msgform") && top->isVisible())
            return top;
    }
    return nullptr;
}

bool WindowHarness::portOpen() const
{
    return openCountInProcess(sim) > 0;
}

QString WindowHarness::received() const
{
    const std::string bytes = sim.received();
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QStringList WindowHarness::commands() const
{
    QStringList commands;
    for (const std::string &command : sim.commands())
        commands << QString::fromLatin1(command.data(), static_cast<qsizetype>(command.size()));
    return commands;
}

std::string lineBytes(const QString &text)
{
    // Characters above U+00FF have no Latin-1 byte and do not survive. The size is passed along so
    // that a zero byte inside the text does not end the string.
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<std::size_t>(latin1.size()));
}
