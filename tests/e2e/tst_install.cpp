#include "support/test_paths.h"

#include "soldat-sim/sim_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>

using morva::test::binaryDir;

namespace {

constexpr int Bound = 60000; // an install copies a few sanitizer-sized binaries

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The value of "Key=" in a desktop entry or unit file; the first one.
QByteArray valueOf(const QByteArray& file, const QByteArray& key)
{
    for (const QByteArray& line : file.split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

// Width and height of a PNG file from its header chunk; 0 x 0 when it is not a PNG.
QSize pngSize(const QByteArray& png)
{
    if (!png.startsWith("\x89PNG\r\n\x1a\n") || png.size() < 24 || png.mid(12, 4) != "IHDR")
        return {};
    return QSize(int(qFromBigEndian<quint32>(png.constData() + 16)),
                 int(qFromBigEndian<quint32>(png.constData() + 20)));
}

} // namespace

// Installs this build into a temporary prefix, as `cmake --install` does for a package, and runs the
// installed program from there.
class TestInstall : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_prefix;

    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(MORVA_CMAKE_COMMAND),
                      {QStringLiteral("--install"), binaryDir(), QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY(install.waitForFinished(Bound));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll());
    }

    void placesEveryFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        for (const char* program : {"morva", "morva-sign", "soldat-sim"})
            QTest::newRow(program) << QStringLiteral("bin/") + QLatin1String(program) << true;
        for (const char* file : {"share/applications/morva.desktop", "share/icons/hicolor/scalable/apps/morva.svg",
                                 "share/doc/morva/README.md", "share/doc/morva/screenshot.png",
                                 "lib/systemd/system/morva-headless.service", "lib/systemd/user/morva-headless.service",
                                 "lib/sysusers.d/morva.conf"})
            QTest::newRow(file) << QString::fromLatin1(file) << false;
    }

    void placesEveryFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile() && info.size() > 0, qPrintable(info.filePath()));
        QCOMPARE(info.isExecutable(), executable);
    }

    void desktopEntryStartsTheInstalledProgramWithItsIcon()
    {
        const QByteArray entry = readFile(installed(QStringLiteral("share/applications/morva.desktop")));
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QCOMPARE(valueOf(entry, "Type"), QByteArray("Application"));
        QCOMPARE(valueOf(entry, "Name"), QByteArray("MORVA"));
        QCOMPARE(valueOf(entry, "Exec"), QByteArray("morva"));
        QCOMPARE(valueOf(entry, "Icon"), QByteArray("morva"));
        const QByteArray svg = readFile(installed(QStringLiteral("share/icons/hicolor/scalable/apps/morva.svg")));
        QVERIFY(svg.contains("<svg ") && svg.contains("viewBox=\"0 0 64 64\""));
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QString png = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/morva.png").arg(size));
            QCOMPARE(pngSize(readFile(png)), QSize(size, size));
        }
    }

    void unitsRunTheInstalledProgram()
    {
        const QByteArray bin = installed(QStringLiteral("bin/morva")).toLocal8Bit();
        const QByteArray system = readFile(installed(QStringLiteral("lib/systemd/system/morva-headless.service")));
        QCOMPARE(valueOf(system, "ExecStart"), bin + " --headless --home %S/morva/data");
        QCOMPARE(valueOf(system, "User"), QByteArray("morva"));
        QCOMPARE(valueOf(system, "Environment"), QByteArray("MORVA_KEY_FILE=%S/morva/secret.key"));
        const QByteArray user = readFile(installed(QStringLiteral("lib/systemd/user/morva-headless.service")));
        QCOMPARE(valueOf(user, "ExecStart"), bin + " --headless");
        for (const QByteArray& unit : {system, user}) {
            QCOMPARE(valueOf(unit, "KillSignal"), QByteArray("SIGTERM"));
            QCOMPARE(valueOf(unit, "Restart"), QByteArray("on-failure"));
            QCOMPARE(valueOf(unit, "StandardOutput"), QByteArray("journal"));
            QCOMPARE(valueOf(unit, "StandardError"), QByteArray("journal"));
        }
    }

    void systemdAcceptsTheUnits_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("scope");
        QTest::newRow("system") << QStringLiteral("lib/systemd/system/morva-headless.service")
                                << QStringLiteral("--system");
        QTest::newRow("user") << QStringLiteral("lib/systemd/user/morva-headless.service") << QStringLiteral("--user");
    }

    void systemdAcceptsTheUnits()
    {
        QFETCH(QString, unit);
        QFETCH(QString, scope);
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed; the unit files were not checked by systemd");
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        // The user scope wants a runtime folder even offline; a private one will do.
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        verify.setProcessEnvironment(env);
        verify.start(analyze, {scope, QStringLiteral("verify"), installed(unit)});
        QVERIFY(verify.waitForFinished(Bound));
        const QByteArray out = verify.readAll();
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, out);
        QVERIFY2(!out.contains("morva-headless.service"), out); // no complaint about the unit itself
    }

    void installedProgramStartsAndPrintsItsVersion()
    {
        QProcess morva;
        morva.start(installed(QStringLiteral("bin/morva")), {QStringLiteral("--version")});
        QVERIFY(morva.waitForFinished(Bound));
        QCOMPARE(morva.exitCode(), 0);
        QCOMPARE(morva.readAllStandardOutput(), QByteArray("MORVA v1.2.7 (Build 14)\n"));
    }

    // What the user unit does: its ExecStart with no input, stopped by its KillSignal. The orderly close
    // must end with status 0, or Restart=on-failure would start it again.
    void installedHeadlessRunnerRunsAndStopsAsTheUnitDoes()
    {
        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        QTemporaryDir home;
        // Earlier releases stored the password UU-encoded: ")=&]P<V5C<F5T" is "topsecret".
        QVERIFY(writeFile(home.filePath(QStringLiteral("morva.ini")),
                          "[TAB0]\r\nLogging=1\r\nName=Main\r\nHost=127.0.0.1\r\nPort=" +
                              QByteArray::number(sim.port()) + "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n"));
        QVERIFY(writeFile(home.filePath(QStringLiteral("botlist.txt")), ""));
        QVERIFY(writeFile(home.filePath(QStringLiteral("maplist.txt")), ""));

        const QByteArray unit = readFile(installed(QStringLiteral("lib/systemd/user/morva-headless.service")));
        QStringList command = QString::fromLocal8Bit(valueOf(unit, "ExecStart")).split(u' ');
        QVERIFY(command.size() >= 2);
        QProcess morva;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_HOME"), home.path()); // the user's data folder, as a user would set it
        env.insert(QStringLiteral("MORVA_KEY_FILE"), home.filePath(QStringLiteral("key/secret.key")));
        morva.setProcessEnvironment(env);
        morva.setStandardInputFile(QProcess::nullDevice()); // StandardInput=null
        QByteArray out;
        connect(&morva, &QProcess::readyReadStandardOutput, this, [&] { out += morva.readAllStandardOutput(); });
        morva.start(command.takeFirst(), command);
        QVERIFY(morva.waitForStarted(Bound));
        QVERIFY2(
            QTest::qWaitFor([&] { return out.contains("1\tMain\t") && out.contains("Succesfully logged in."); }, Bound),
            out);

        ::kill(pid_t(morva.processId()), SIGTERM);
        QVERIFY(morva.waitForFinished(Bound));
        QCOMPARE(morva.exitStatus(), QProcess::NormalExit);
        QCOMPARE(morva.exitCode(), 0);
        const QByteArray log = readFile(home.filePath(QStringLiteral("logs/Main.txt")));
        QVERIFY2(log.contains("Session Close: "), log);
        const QByteArray ini = readFile(home.filePath(QStringLiteral("morva.ini")));
        QVERIFY(ini.contains("[ADMIN]") && !ini.contains("topsecret")); // saved on the way out, protected
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
