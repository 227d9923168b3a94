// Installing the programs, by hand or from the Debian package: every file where a desktop, a
// manual reader and a shell look for it, and programs that run from there.

#include "filecontent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

using namespace std::chrono_literals;

// Building the package strips and looks up every library: slow on a busy machine.
constexpr std::chrono::milliseconds kToolTimeout = 120s;
// For the --help runs. A program that kept running instead of printing its help counts as
// unfinished after ten seconds rather than two minutes.
constexpr std::chrono::milliseconds kProgramTimeout = 10s;

// These paths are relative to the install prefix. In the unpacked package the same tree lies under
// usr/.
constexpr char kDesktopFile[] = "share/applications/zem-cardtest.desktop";
constexpr char kIcon[] = "share/icons/hicolor/scalable/apps/zem-cardtest.svg";
// Sixteen characters include the closing zero, so a name may have up to 15; a longer one does not
// compile.
constexpr char kPrograms[][16] = {"zem-cardtest", "zem-reader-sim"};
constexpr char kCopyright[] = "share/doc/zem-cardtest/copyright";
constexpr char kChangelog[] = "share/doc/zem-cardtest/changelog.Debian.gz";

// The outcome of one child process. The defaults stand for failure, and a caller needs finished as
// well as exitCode to know that a run went well.
struct Run
{
    // Stays false when the program could not be started or did not end in time.
    bool finished = false;
    // -1 also stands for a crash, which has no exit code of its own.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and returns all it printed. The call blocks for at most about the
// timeout; if the child is still running then, the destructor of the local QProcess kills it, so
// it is not left behind.
Run run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
        std::chrono::milliseconds timeout = kToolTimeout)
{
    QProcess process;
    // Help needs no display; keep one from being looked for.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    // Closes the child's standard input once the queued input is written. A program that reads to
    // the end of its input, as groff does, would otherwise wait until the timeout.
    process.closeWriteChannel();
    Run result;
    // Output is collected while waiting, so a child that prints a lot does not block on a full
    // pipe.
    result.finished = process.waitForFinished(static_cast<int>(timeout.count()));
    // The exit code means something only after a normal exit. A child that ran out of time has
    // neither crashed nor set a code, so this value alone does not show success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString describe(const Run &result)
{
    // The two texts go in with one arg() call, which replaces both places in a single pass. Given
    // one after the other, a "%3" printed by the program would itself be replaced.
    return QStringLiteral("exit %1\n%2%3")
        .arg(result.exitCode)
        .arg(QString::fromLocal8Bit(result.out), QString::fromLocal8Bit(result.err));
}

// The keys of one group of a desktop entry file.
QMap<QString, QString> desktopGroup(const QByteArray &text, const QString &group)
{
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            // The whole line has to match, so "[Desktop Action simulate]" ends the group "Desktop
            // Entry". Both groups have an Exec key, and the two must not mix.
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
        } else if (inGroup && line.contains(QLatin1Char('='))) {
            // Split at the first equals sign, so a value may contain more of them: "Exec=tool
            // --mode=x" gives "Exec" and "tool --mode=x".
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    // Empty when the group is not there; each value looked up is then an empty string, and the
    // caller's comparison fails.
    return keys;
}

// One row for each installed program.
void programRows()
{
    // Has to be called from a test's _data function, since the column and rows go into the table
    // of the test being prepared.
    QTest::addColumn<QString>("program");
    for (const char *program : kPrograms)
        QTest::newRow(program) << program;
}

} // namespace

// initTestCase() installs the build tree once into a temporary prefix, and the tests of single
// files and programs look at that copy. The two package tests share a Debian package that
// package() builds when first asked. External tools do much of the checking through run(), and
// describe() puts their output into the failure message. A tool that is missing fails some tests
// and skips others, as each test decides.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void filesInPlace_data();
    void filesInPlace();
    void installedProgramsRun_data();
    void installedProgramsRun();
    void desktopEntry();
    void icon();
    void manualPages_data();
    void manualPages();

    void copyrightFile();
    void hardenedPrograms_data();
    void hardenedPrograms();

    void debianPackage();
    void lintianFindsNoError();

private:
    // The package built from this build tree, once for the tests that need it; empty when it
    // could not be built (the failure is the caller's).
    QString package();

    // Temporary folders, removed with the test object, so that neither the installation nor the
    // package touches the system's own directories.
    QTemporaryDir prefix_;
    QTemporaryDir packageFolder_;
    // Set after a successful build and not otherwise, so a second caller tries again after a
    // failure.
    QString package_;
};

void TestInstall::initTestCase()
{
    QVERIFY(prefix_.isValid());
    // The prefix given here overrides the configured one, so installing needs no special rights.
    // If this fails, Qt Test runs none of the other tests.
    const Run install =
        run(QStringLiteral(ZEM_CMAKE_COMMAND),
            {u"--install"_s, QStringLiteral(ZEM_BINARY_DIR), u"--prefix"_s, prefix_.path()});
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(describe(install)));
}

void TestInstall::filesInPlace_data()
{
    QTest::addColumn<QString>("path");
    // Checked both ways: a program without the execute permission fails, and so does a data file
    // that has it.
    QTest::addColumn<bool>("executable");
    QTest::newRow("test program") << "bin/zem-cardtest" << true;
    QTest::newRow("emulator") << "bin/zem-reader-sim" << true;
    QTest::newRow("desktop entry") << kDesktopFile << false;
    QTest::newRow("icon") << kIcon << false;
    QTest::newRow("manual page of the test program") << "share/man/man1/zem-cardtest.1.gz" << false;
    QTest::newRow("manual page of the emulator") << "share/man/man1/zem-reader-sim.1.gz" << false;
    QTest::newRow("copyright") << kCopyright << false;
}

void TestInstall::filesInPlace()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(QDir(prefix_.path()).filePath(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    QCOMPARE(info.isExecutable(), executable);
    // The Debian changelog is the package's alone.
    QVERIFY(!QFileInfo::exists(QDir(prefix_.path()).filePath(QLatin1String(kChangelog))));
}

void TestInstall::installedProgramsRun_data()
{
    programRows();
}

void TestInstall::installedProgramsRun()
{
    QFETCH(QString, program);
    // Started from the prefix and not from the build tree, so this also shows that the installed
    // copy finds the libraries it needs.
    const Run help = run(QDir(prefix_.path()).filePath(QStringLiteral("bin/") + program),
                         {u"--help"_s}, {}, kProgramTimeout);
    QVERIFY2(help.finished && help.exitCode == 0, qPrintable(describe(help)));
    // Looked for in the standard output: help printed as an error message would not pass.
    QVERIFY(help.out.contains("--help"));
}

void TestInstall::desktopEntry()
{
    const QString path = QDir(prefix_.path()).filePath(QLatin1String(kDesktopFile));
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Without the validator the test fails instead of being skipped.
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (desktop-file-utils, ./dev)");
    const Run validation = run(validator, {path});
    // The output has to be empty too, so a remark from the validator fails the test even when it
    // exits with 0.
    QVERIFY2(validation.finished && validation.exitCode == 0 && validation.out.isEmpty(),
             qPrintable(describe(validation)));

    const QByteArray text = FileContent::read(path);
    const QMap<QString, QString> entry = desktopGroup(text, QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QVERIFY(!entry.value(QStringLiteral("Name")).isEmpty());
    QCOMPARE(entry.value(QStringLiteral("Terminal")), QStringLiteral("false"));
    // With the development and the electronics tools.
    const QStringList categories =
        entry.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The list may end with a semicolon; the empty part after it was dropped when splitting.
    QVERIFY2(categories.contains(QLatin1String("Development")), qPrintable(categories.join(u';')));
    QVERIFY2(categories.contains(QLatin1String("Electronics")), qPrintable(categories.join(u';')));
    // Started from the menu with no option: the plain test program, found on the PATH.
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("zem-cardtest"));
    // The icon is looked up by the name of the installed file.
    QCOMPARE(entry.value(QStringLiteral("Icon")), QFileInfo(QString::fromLatin1(kIcon)).baseName());

    // The menu entry's extra action lives in a group of its own, with its own Exec.
    const QMap<QString, QString> simulate =
        desktopGroup(text, QStringLiteral("Desktop Action simulate"));
    QCOMPARE(simulate.value(QStringLiteral("Exec")), QStringLiteral("zem-cardtest --simulate"));
}

void TestInstall::icon()
{
    QXmlStreamReader svg(FileContent::read(QDir(prefix_.path()).filePath(QLatin1String(kIcon))));
    QVERIFY(svg.readNextStartElement());
    QCOMPARE(svg.name(), QStringLiteral("svg"));
    QCOMPARE(svg.namespaceUri(), QStringLiteral("http://www.w3.org/2000/svg"));
    // The four numbers are left, top, width and height: "0 0 64 64" splits into four parts, and
    // the last two must agree.
    const QStringList viewBox =
        svg.attributes().value(QStringLiteral("viewBox")).toString().split(QLatin1Char(' '));
    // Checked before the parts are indexed below, which would be out of range for a missing or
    // shorter viewBox.
    QCOMPARE(viewBox.size(), 4);
    // Scalable icons are square.
    QCOMPARE(viewBox[2], viewBox[3]);
    // Starts at 1 for the root element, which readNextStartElement() has already passed.
    int elements = 1;
    // Reads the whole document, so an error far down is found as well. Malformed XML also ends the
    // loop, and hasError() then tells the two endings apart.
    while (!svg.atEnd()) {
        if (svg.readNext() == QXmlStreamReader::StartElement)
            ++elements;
    }
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    // A root element with nothing in it would be valid XML but an empty picture.
    QVERIFY(elements > 1);
}

void TestInstall::manualPages_data()
{
    programRows();
}

void TestInstall::manualPages()
{
    QFETCH(QString, program);
    const QString page =
        QDir(prefix_.path()).filePath(QStringLiteral("share/man/man1/%1.1.gz").arg(program));
    // Unpacks to the standard output and leaves the installed file as it is.
    const Run unpacked = run(QStringLiteral("gzip"), {u"-dc"_s, page});
    QVERIFY2(unpacked.finished && unpacked.exitCode == 0, qPrintable(describe(unpacked)));
    const QString source = QString::fromUtf8(unpacked.out);
    // The title line has to be the first thing in the page, with the name in capitals: ".TH
    // ZEM-CARDTEST 1 ".
    QVERIFY(source.startsWith(QStringLiteral(".TH ") + program.toUpper() + QLatin1String(" 1 ")));

    // Formats without a single warning.
    const Run formatted =
        run(QStringLiteral("groff"), {u"-man"_s, u"-Tutf8"_s, u"-ww"_s, u"-z"_s}, unpacked.out);
    // groff can warn and still exit with 0, so the error output has to be empty as well. With -z
    // it prints no page, just its messages.
    QVERIFY2(formatted.finished && formatted.exitCode == 0 && formatted.err.isEmpty(),
             qPrintable(describe(formatted)));

    // Documents every option the program's own help names.
    const Run help = run(QDir(prefix_.path()).filePath(QStringLiteral("bin/") + program),
                         {u"--help"_s}, {}, kProgramTimeout);
    QVERIFY(help.finished);
    QString plain = source;
    // Manual pages write an option's dashes as "\-". Once replaced, "\-\-help" reads "--help", as
    // in the program's help.
    plain.replace(QLatin1String("\\-"), QLatin1String("-"));
    // One or two dashes and a lower-case letter, not preceded by a word character or a dash. So
    // "--help" is found once and whole, and the "-cardtest" in "zem-cardtest" is not taken for an
    // option.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z0-9-]*"));
    QStringList options;
    for (const QRegularExpressionMatch &match :
         option.globalMatch(QString::fromLocal8Bit(help.out)))
        options << match.captured();
    // Guards the loop below: if the expression found nothing, there would be nothing to look up
    // and the test would pass without checking.
    QVERIFY(options.contains(QLatin1String("--help")));
    for (const QString &name : options)
        QVERIFY2(plain.contains(name), qPrintable(name + QLatin1String(" is not in the page")));
}

void TestInstall::copyrightFile()
{
    // The machine-readable form of LICENSE: the same holder, year and text.
    const QStringList license =
        QString::fromUtf8(FileContent::read(QStringLiteral(ZEM_SOURCE_DIR "/LICENSE")))
            .split(u'\n');
    const QStringList copyright =
        QString::fromUtf8(
            FileContent::read(QDir(prefix_.path()).filePath(QLatin1String(kCopyright))))
            .split(u'\n');
    // value() gives an empty string for a missing line, so an empty file fails the comparison
    // instead of being read out of range.
    QCOMPARE(copyright.value(0),
             QStringLiteral(
                 "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    QVERIFY(copyright.contains(QStringLiteral("Files: *")));
    QCOMPARE(license.value(0), QStringLiteral("MIT License"));
    const QStringList holder =
        license.filter(QRegularExpression(QStringLiteral("^Copyright \\(c\\) ")));
    // Exactly one such line, because first() is used on this list from here on.
    QCOMPARE(holder.size(), 1);
    QVERIFY2(copyright.contains(QStringLiteral("Copyright: ") + holder.first().mid(14)),
             qPrintable(holder.first()));
    // Debian calls this licence Expat; its text is LICENSE's, one space in, "." for a blank line.
    const qsizetype text = copyright.lastIndexOf(QStringLiteral("License: Expat"));
    // The licence is named twice: with the files it covers and above its full text. Named once,
    // both searches give the same position; not at all, both give -1. Either way this fails.
    QVERIFY(text > copyright.indexOf(QStringLiteral("License: Expat")));
    QStringList unfolded;
    // Takes everything from the line after the last "License: Expat" to the end of the file, so
    // the licence text has to come last.
    for (const QString &line : copyright.mid(text + 1)) {
        if (!line.isEmpty())
            unfolded << (line == QLatin1String(" .") ? QString() : line.mid(1));
    }
    QStringList terms = license.mid(license.indexOf(holder.first()) + 2);
    // The newline at the end of the file leaves an empty last part after splitting, which the
    // unfolded text does not have.
    while (!terms.isEmpty() && terms.constLast().isEmpty())
        terms.removeLast();
    QCOMPARE(unfolded, terms);
}

void TestInstall::hardenedPrograms_data()
{
    programRows();
}

void TestInstall::hardenedPrograms()
{
    QFETCH(QString, program);
    // A build without these flags has nothing to show here, so the test is skipped instead of
    // failing.
    if (!ZEM_HARDENING)
        QSKIP("built without the hardening flags (ZEM_HARDENING=OFF)");
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    QVERIFY2(!readelf.isEmpty(), "readelf is missing (binutils, build-essential)");
    const QString path = QDir(prefix_.path()).filePath(QStringLiteral("bin/") + program);

    // Position-independent, so it loads at a random address.
    const Run header = run(readelf, {u"-h"_s, u"-W"_s, path});
    QVERIFY2(header.finished && header.exitCode == 0, qPrintable(describe(header)));
    // An executable linked for a fixed address has the type EXEC instead.
    QVERIFY2(QRegularExpression(QStringLiteral("Type:\\s+DYN "))
                 .match(QString::fromLatin1(header.out))
                 .hasMatch(),
             header.out.constData());
    // Full RELRO: every symbol bound at start, then the table made read-only.
    const Run dynamic = run(readelf, {u"-d"_s, u"-W"_s, path});
    QVERIFY2(dynamic.finished && dynamic.exitCode == 0, qPrintable(describe(dynamic)));
    QVERIFY2(dynamic.out.contains("BIND_NOW"), dynamic.out.constData());
    // The underscore counts as a word character, so "BIND_NOW" does not match here; the NOW flag
    // has to be listed under FLAGS_1 itself.
    QVERIFY2(QRegularExpression(QStringLiteral("FLAGS_1\\)\\s+Flags:.*\\bNOW\\b"))
                 .match(QString::fromLatin1(dynamic.out))
                 .hasMatch(),
             dynamic.out.constData());
    // This segment alone would also be there with partial RELRO. Together with the immediate
    // binding checked above it makes the full form.
    const Run segments = run(readelf, {u"-l"_s, u"-W"_s, path});
    QVERIFY2(segments.out.contains("GNU_RELRO"), segments.out.constData());
    // The stack protector, and for the test program, which opens files with flags the compiler
    // cannot see through, fortified libc calls.
    const Run symbols = run(readelf, {u"--dyn-syms"_s, u"-W"_s, path});
    // The wide format (-W) keeps readelf from cutting long symbol names, which the searches below
    // need whole.
    QVERIFY2(symbols.finished && symbols.exitCode == 0, qPrintable(describe(symbols)));
    QVERIFY2(symbols.out.contains("__stack_chk_fail"), qPrintable(program));
    if (program == QLatin1String("zem-cardtest")) {
        // Matches names such as "__open_2@" or "__memcpy_chk@", where the "@" begins the symbol's
        // version.
        QVERIFY2(
            QRegularExpression(QStringLiteral("\\b__(open_2|\\w+_chk)@"))
                .match(QString::fromLatin1(symbols.out).remove(QStringLiteral("__stack_chk_fail")))
                .hasMatch(),
            "no fortified libc call");
    }
}

QString TestInstall::package()
{
    // Building is slow, so a package that was built once is handed out again.
    if (!package_.isEmpty())
        return package_;
    if (!packageFolder_.isValid())
        return QString();
    const Run cpack = run(QStringLiteral(ZEM_CPACK_COMMAND),
                          {u"--config"_s, QStringLiteral(ZEM_BINARY_DIR "/CPackConfig.cmake"),
                           u"-G"_s, u"DEB"_s, u"-B"_s, packageFolder_.path()});
    if (!cpack.finished || cpack.exitCode != 0) {
        // A warning and an empty result instead of QVERIFY, which returns without a value and so
        // cannot be used in a function that returns a string. The calling test fails on the empty
        // path.
        qWarning("%s", qPrintable(describe(cpack)));
        return QString();
    }
    // Files alone, so working folders that CPack leaves beside the package are not considered.
    const QStringList debs = QDir(packageFolder_.path()).entryList({u"*.deb"_s}, QDir::Files);
    // With none or several packages it is not clear which to test, so the path stays empty and the
    // caller fails.
    if (debs.size() == 1)
        package_ = QDir(packageFolder_.path()).filePath(debs.first());
    return package_;
}

void TestInstall::debianPackage()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
        QSKIP("not a Debian system: dpkg-deb is missing");
    const QString deb = package();
    // On a system with dpkg-deb, a package that cannot be built is a failure and not a reason to
    // skip.
    QVERIFY(!deb.isEmpty());
    QTemporaryDir out;
    QVERIFY(out.isValid());

    const Run fields = run(QStringLiteral("dpkg-deb"), {u"-f"_s, deb});
    QVERIFY2(fields.finished && fields.exitCode == 0, qPrintable(describe(fields)));
    const QString control = QString::fromUtf8(fields.out);
    QVERIFY2(control.contains(QLatin1String("Package: zem-cardtest\n")), qPrintable(control));
    QVERIFY2(control.contains(QLatin1String("Maintainer: ")), qPrintable(control));
    QVERIFY2(control.contains(QLatin1String("Description: ")), qPrintable(control));
    // Searched for as part of the text, because a dependency can carry more after the name, such
    // as a version condition.
    for (const char *library : {"libqt6widgets6", "libqt6serialport6", "libqt6gui6"})
        QVERIFY2(control.contains(QLatin1String(library)), qPrintable(control));

    // The listing names paths from "./", the root of the package, hence the leading dot in the
    // names below.
    const Run contents = run(QStringLiteral("dpkg-deb"), {u"-c"_s, deb});
    QVERIFY(contents.finished && contents.exitCode == 0);
    for (const char *path :
         {"./usr/bin/zem-cardtest", "./usr/bin/zem-reader-sim",
          "./usr/share/applications/zem-cardtest.desktop",
          "./usr/share/icons/hicolor/scalable/apps/zem-cardtest.svg",
          "./usr/share/man/man1/zem-cardtest.1.gz", "./usr/share/man/man1/zem-reader-sim.1.gz",
          "./usr/share/doc/zem-cardtest/copyright",
          "./usr/share/doc/zem-cardtest/changelog.Debian.gz"})
        QVERIFY2(contents.out.contains(path), path);

    // Unpacked into a scratch root, the programs run from there.
    const QString root = QDir(out.path()).filePath(QStringLiteral("root"));
    // With -x the files are just extracted: nothing is registered with the system and no package
    // script runs.
    const Run unpack = run(QStringLiteral("dpkg-deb"), {u"-x"_s, deb, root});
    QVERIFY2(unpack.finished && unpack.exitCode == 0, qPrintable(describe(unpack)));
    for (const char *program : kPrograms) {
        const Run help = run(root + QStringLiteral("/usr/bin/") + QLatin1String(program),
                             {u"--help"_s}, {}, kProgramTimeout);
        QVERIFY2(help.finished && help.exitCode == 0, qPrintable(describe(help)));
    }

    // The changelog's latest entry is this very version, packed as Debian packs it (-9n: no
    // name, no time, so the same text always packs the same).
    const QString changelog = root + QStringLiteral("/usr/") + QLatin1String(kChangelog);
    const Run entries = run(QStringLiteral("gzip"), {u"-dc"_s, changelog});
    QVERIFY2(entries.finished && entries.exitCode == 0, qPrintable(describe(entries)));
    // The fields are lines of one text, so "^" and "$" have to match at each line. "Version:
    // 1.2-1" would give "1.2-1".
    const QRegularExpression versionField(QStringLiteral("^Version: (\\S+)$"),
                                          QRegularExpression::MultilineOption);
    const QString version = versionField.match(control).captured(1);
    QVERIFY2(!version.isEmpty(), qPrintable(control));
    // The version comes from the package itself, so a changelog that was not brought up to date
    // with it fails here.
    QVERIFY2(entries.out.startsWith(
                 QStringLiteral("zem-cardtest (%1) unstable; urgency=").arg(version).toUtf8()),
             entries.out.constData());
    const QByteArray packed = FileContent::read(changelog);
    // gzip's header: no name flag (byte 3) and a zero time (bytes 4 to 7).
    QVERIFY(packed.size() > 10);
    // Bit 0x08 of the flags says that a file name follows the header.
    QCOMPARE(packed.at(3) & 0x08, 0);
    QCOMPARE(packed.mid(4, 4), QByteArray(4, '\0'));
}

void TestInstall::lintianFindsNoError()
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    // Unlike a missing dpkg-deb, which says that this is no Debian system, a missing lintian just
    // means that the tool was not installed.
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (./dev installs it)");
    const QString deb = package();
    QVERIFY(!deb.isEmpty());
    // Asks for the minor remarks too. They appear in the report without failing the test, which
    // looks for error lines.
    const Run check = run(lintian, {u"--pedantic"_s, u"--display-info"_s, deb});
    QVERIFY2(check.finished, qPrintable(describe(check)));
    const QString report = QString::fromUtf8(check.out);
    // Lintian starts each error line with "E: ". Looked at before the exit code, so a failure
    // shows the report itself.
    QVERIFY2(!QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)
                  .match(report)
                  .hasMatch(),
             qPrintable(report));
    // Lintian exits 1 only for an error (or its own failure), whatever else it says.
    QVERIFY2(check.exitCode == 0, qPrintable(describe(check)));
}

// Runs without a display; starting processes needs no more than a core application.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
