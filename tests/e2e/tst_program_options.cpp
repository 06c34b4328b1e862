/*
 * Runs the built program as a child process with no display variables and a scratch home. It
 * checks that malformed command lines exit with status 2 and print the usage on standard error,
 * leaving the working folder and the scratch user folder as they were. It also checks that each
 * command-line tool finishes with its expected status and output. withoutDisplay builds the
 * environment for every run, run starts the binary with it and collects status and output, and
 * entries lists a folder's contents to show nothing was written. Each data row gets a folder of
 * its own named after its data tag.
 */
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using morva::test::binaryDir;
using morva::test::writeFile;

namespace {

// Lists every entry under root, hidden and system files included, as paths relative to root,
// sorted so a comparison does not depend on the order the file system returns them.
QStringList entries(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

// The program's command line as a user types it, on a machine without a display: a window that
// started here would abort inside Qt's platform plugin.
class TestProgramOptions : public QObject {
    Q_OBJECT
private:
    // QTemporaryDir removes itself with its contents when the test object is destroyed, so all
    // test functions and rows share it for the whole run.
    QTemporaryDir m_scratch; // working folder, home and data folders: a start would leave files here

    // Starts from this process's environment and drops the display and platform variables so no
    // window system can be reached, and drops MORVA_HOME so the caller's shell cannot choose the
    // data folder. HOME, the XDG data and runtime folders and the key file are all pointed under
    // the scratch user folder, which badCommandLinesStartNothing then expects to stay empty.
    QProcessEnvironment withoutDisplay() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MORVA_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_scratch.filePath(QStringLiteral("user")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_scratch.filePath(QStringLiteral("user/data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_scratch.filePath(QStringLiteral("user/run")));
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_scratch.filePath(QStringLiteral("user/secret.key")));
        return env;
    }

    // Outcome of one run; the defaults -1 and CrashExit remain when the program had to be killed,
    // so a timeout fails the status checks of both test functions.
    struct Run {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QByteArray out;
        QByteArray err;
    };

    // Starts the build tree's binary in folder with the headless environment and waits up to 20
    // seconds. A program still running then is taken to have really started: it is killed and
    // reported through err with the failing defaults. Both channels are read only after exit, so
    // everything written is captured.
    Run run(const QString& folder, const QStringList& args)
    {
        QProcess morva;
        morva.setProcessEnvironment(withoutDisplay());
        morva.setWorkingDirectory(folder);
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"), args);
        morva.closeWriteChannel(); // a headless start that slipped through reads no commands
        Run r;
        if (!morva.waitForFinished(20000)) {
            morva.kill();
            morva.waitForFinished();
            r.err = "still running: it started";
            return r;
        }
        r.exitCode = morva.exitCode();
        r.status = morva.exitStatus();
        r.out = morva.readAllStandardOutput();
        r.err = morva.readAllStandardError();
        return r;
    }

private Q_SLOTS:
    // An unknown option, a value left out or a stray word ends with status 2 and the usage on
    // standard error, before anything starts: no window, no data folder, no file.
    void badCommandLinesStartNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("says"); // what the first line of standard error names

        // The expected text is the rest of the first error line after the "morva: " prefix that
        // the test function prepends.
        QTest::newRow("typo of a tool") << QStringList{"--chek-config"} << QByteArray("unknown option --chek-config");
        QTest::newRow("typo beside --headless")
            << QStringList{"--headless", "--hme", "data"} << QByteArray("unknown option --hme");
        QTest::newRow("typo after a tool")
            << QStringList{"--version", "--verbose"} << QByteArray("unknown option --verbose");
        QTest::newRow("single dash") << QStringList{"-headless"} << QByteArray("unknown option -headless");
        QTest::newRow("stray word") << QStringList{"--headless", "data"} << QByteArray("unexpected argument \"data\"");
        QTest::newRow("--home without its folder") << QStringList{"--home"} << QByteArray("--home needs DIR");
        // A following option is not taken as the folder: this row expects --headless to leave
        // --home without its DIR.
        QTest::newRow("--home before another option")
            << QStringList{"--home", "--headless"} << QByteArray("--home needs DIR");
        QTest::newRow("--home= empty") << QStringList{"--headless", "--home="} << QByteArray("--home needs DIR");
        QTest::newRow("--check-config with a value")
            << QStringList{"--check-config=yes"} << QByteArray("--check-config takes no value");
        QTest::newRow("--check-script without its file")
            << QStringList{"--check-script"} << QByteArray("--check-script needs FILE");
        QTest::newRow("--check-script, --event without its name")
            << QStringList{"--check-script", "s.txt", "--event"} << QByteArray("--event needs NAME");
        // Likewise --set right after --event is not taken as the event's name.
        QTest::newRow("--try-script, --event before --set")
            << QStringList{"--try-script", "s.txt", "--event", "--set", "X=1"} << QByteArray("--event needs NAME");
        QTest::newRow("--try-script, --set without its value")
            << QStringList{"--try-script", "s.txt", "--event", "OnLoad", "--set"}
            << QByteArray("--set needs VAR=VALUE");
        QTest::newRow("--import-logs, --home without its folder")
            << QStringList{"--import-logs", "--home"} << QByteArray("--home needs DIR");
        QTest::newRow("--copy-history without its target")
            << QStringList{"--copy-history", "a.db"} << QByteArray("--copy-history needs FROM TO");
        // Here the option after a.db is not accepted as the copy's target.
        QTest::newRow("--copy-history, an option for its target")
            << QStringList{"--copy-history", "a.db", "--home", "h"} << QByteArray("--copy-history needs FROM TO");
        QTest::newRow("--add-user without its name")
            << QStringList{"--add-user", "--role", "owner"} << QByteArray("--add-user needs NAME");
        QTest::newRow("--add-token, --role without its value")
            << QStringList{"--add-token", "bot", "--role"} << QByteArray("--role needs ROLE");
        QTest::newRow("--totp, --off with a value")
            << QStringList{"--totp", "anna", "--off=1"} << QByteArray("--off takes no value");
    }
    // Each row runs in a folder named after its data tag that holds the script s.txt, so rows
    // naming s.txt find it.
    void badCommandLinesStartNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, says);
        const QString folder = m_scratch.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/s.txt"), "/say hi\r\n");

        const Run r = run(folder, args);
        // The error text is the failure message, which also carries the timeout note from run.
        QVERIFY2(r.status == QProcess::NormalExit && r.exitCode == 2, r.err.constData());
        QCOMPARE(r.out, QByteArray());
        const QList<QByteArray> err = r.err.split('\n');
        QCOMPARE(err.value(0), "morva: " + says);
        QCOMPARE(err.value(1), QByteArray("Usage: morva [--headless] [--home DIR]"));
        // Each tool must appear in the usage as a line indented by two spaces and followed by a
        // space; the option itself is the failure message.
        for (const char* option : {"--check-config", "--import-logs", "--check-script FILE", "--help"})
            QVERIFY2(r.err.contains("\n  " + QByteArray(option) + ' '), option);
        // Nothing started: no data folder, no lock, no file in the working folder.
        QCOMPARE(entries(folder), QStringList{QStringLiteral("s.txt")});
        // HOME and the XDG folders lie under user, so any file the program made there would show
        // up; a folder that was never created gives an empty list.
        QCOMPARE(entries(m_scratch.filePath(QStringLiteral("user"))), QStringList());
    }

    // The command-line tools need no display: each runs with only Qt's core.
    void toolsRunWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args"); // HOME stands for an empty data folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");

        // Output need only contain the expected bytes; for --import-logs the expectation is empty,
        // which any output contains, so only its status is checked.
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage: morva [--headless] [--home DIR]\n");
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("MORVA");
        QTest::newRow("--help-scripts") << QStringList{"--help-scripts"} << 0 << QByteArray("## Cookbook");
        QTest::newRow("--check-script") << QStringList{"--check-script", "s.txt"} << 0
                                        << QByteArray("s.txt: no findings\n");
        QTest::newRow("--try-script, values with =")
            << QStringList{"--try-script=s.txt", "--event=OnLoad"} << 0 << QByteArray("server   /say hi");
        // The HOME folder is never created, so --check-config ends with status 1 and says the
        // folder does not exist.
        QTest::newRow("--check-config") << QStringList{"--check-config", "--home", "HOME"} << 1
                                        << QByteArray("does not exist");
        QTest::newRow("--import-logs") << QStringList{"--import-logs", "--home", "HOME"} << 0 << QByteArray();
        QTest::newRow("--list-users") << QStringList{"--list-users", "--home", "HOME"} << 0
                                      << QByteArray("No accounts.\n");
        QTest::newRow("--make-cert") << QStringList{"--make-cert", "--home", "HOME"} << 0 << QByteArray("CertFile=");
    }
    // args is the row's own copy, so replacing HOME with the row's home folder changes only this
    // run; the "tool " prefix keeps these folders apart from those of badCommandLinesStartNothing.
    void toolsRunWithoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        const QString folder =
            m_scratch.filePath(QStringLiteral("tool ") + QString::fromLatin1(QTest::currentDataTag()));
        writeFile(folder + QStringLiteral("/s.txt"), "/say hi\r\n");
        args.replaceInStrings(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
        const Run r = run(folder, args);
        QVERIFY2(r.status == QProcess::NormalExit && r.exitCode == exitCode, r.err.constData());
        QVERIFY2(r.out.contains(out), r.out.constData());
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication, so the test process needs no display
// either.
QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_program_options.moc"
