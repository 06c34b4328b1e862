/*
 * Installs the build into a temporary prefix with cmake and checks the result from outside the
 * build. It checks that each expected file is there with the right executable bit, that the
 * desktop entry, icons and systemd units name the installed program, that systemd-analyze accepts
 * the units, and that the installed binary runs. initTestCase must run first, because every later
 * slot reads files through installed(). One slot starts the program, reads from /proc which Qt
 * plugins it has mapped, and asks dpkg which package owns each one. It then checks those packages
 * against the Depends field of a .deb that cpack builds once and caches in m_depends.
 */
#include "support/test_paths.h"

#include "soldat-sim/sim_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <csignal>

using morva::test::binaryDir;

namespace {

// Timeout in milliseconds for each waited step; packageDepends waits four times this long for
// cpack.
constexpr int Bound = 60000; // an install copies a few sanitizer-sized binaries

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened, so a missing file reads the same as
    // an empty one and fails the caller's comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, so a path below a folder that does not exist yet can still
    // be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Succeeds only when every byte was written; a short write counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The value of "Key=" in a desktop entry or unit file; the first one.
QByteArray valueOf(const QByteArray& file, const QByteArray& key)
{
    // Lines are split on LF only, so a CR left at a line's end is removed by trimmed(). Because
    // '=' must directly follow the key, a key that is only a prefix of another does not match:
    // "Exec=" does not match "ExecStart=...".
    for (const QByteArray& line : file.split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1).trimmed();
    // A missing key gives an empty array, which then fails the caller's comparison.
    return {};
}

// Width and height of a PNG file from its header chunk; 0 x 0 when it is not a PNG.
QSize pngSize(const QByteArray& png)
{
    // The 8-byte PNG signature comes first, then the IHDR chunk's length (bytes 8 to 11) and type
    // (12 to 15). Width and height follow as big-endian 32-bit values at offsets 16 and 20, so at
    // least 24 bytes are needed.
    if (!png.startsWith("\x89PNG\r\n\x1a\n") || png.size() < 24 || png.mid(12, 4) != "IHDR")
        return {};
    return QSize(int(qFromBigEndian<quint32>(png.constData() + 16)),
                 int(qFromBigEndian<quint32>(png.constData() + 20)));
}

// The Qt plugin files a running process has mapped, from /proc/PID/maps.
QStringList mappedPlugins(qint64 pid)
{
    // Only mappings under Qt's plugin folder count; the trailing slash keeps a sibling folder
    // whose name starts the same way from matching.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + u'/';
    QStringList found;
    // A maps line ends in the mapped file's path when there is one, and mappings without a path
    // have no slash and give an empty string. A library mapped in several segments appears on
    // several lines, hence the duplicate check.
    for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const int slash = line.indexOf('/');
        const QString path = slash < 0 ? QString() : QString::fromLocal8Bit(line.mid(slash));
        if (path.startsWith(plugins) && !found.contains(path))
            found << path;
    }
    return found;
}

// The Debian package that installed a file ("libqt6gui6" from "libqt6gui6:amd64: /usr/lib/..."), or the
// error dpkg gives.
QString owningPackage(const QString& file, QString* error)
{
    QProcess dpkg;
    // dpkg -S prints "package:arch: path" for a path it knows and exits non-zero otherwise.
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), file});
    if (!dpkg.waitForFinished(Bound) || dpkg.exitCode() != 0) {
        *error = file + QStringLiteral(": ") + QString::fromLocal8Bit(dpkg.readAllStandardError());
        return {};
    }
    const QByteArray out = dpkg.readAllStandardOutput();
    // Cuts at the first ": " to drop the path, then at ':' to drop the architecture.
    // "libqt6gui6:amd64: /usr/lib/x" gives "libqt6gui6:amd64" and then "libqt6gui6"; without an
    // architecture, indexOf returns -1 and left(-1) keeps the whole name.
    const QByteArray owner = out.left(out.indexOf(": "));
    return QString::fromLatin1(owner.left(owner.indexOf(':')));
}

// The package names a Depends field names, alternatives included, versions and architectures left out.
QSet<QString> namedPackages(const QByteArray& depends)
{
    QSet<QString> names;
    // Alternatives separated by '|' become separate items, so each one counts as named, and
    // simplified() folds the line breaks of a wrapped field. For "a (>= 1.0), b:any | c" the items
    // give a, b and c.
    for (QByteArray item : depends.simplified().replace('|', ',').split(',')) {
        item = item.trimmed();
        const int end = item.indexOf(' ') < 0 ? item.size() : item.indexOf(' ');
        const QByteArray name = item.left(end);
        // Empty items, from a doubled or trailing separator, are skipped.
        if (!name.isEmpty())
            names << QString::fromLatin1(name.left(name.indexOf(':') < 0 ? name.size() : name.indexOf(':')));
    }
    return names;
}

} // namespace

// Installs this build into a temporary prefix, as `cmake --install` does for a package, and runs the
// installed program from there.
class TestInstall : public QObject {
    Q_OBJECT
private:
    // Prefix the build is installed into; it is removed together with the test object.
    QTemporaryDir m_prefix;

    // Output folder for cpack, so any .deb found there comes from this run's build.
    QTemporaryDir m_packageDir;
    // Empty both before a build and after a failed one.
    QByteArray m_depends; // the built package's Depends field, once it has been built

    // Absolute path of an installed file, given relative to the prefix, e.g. "bin/morva".
    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }

    // Builds the Debian package of this build as scripts/package does (uncompressed: only its control is
    // read) and returns its Depends field; empty when building failed.
    QByteArray packageDepends()
    {
        // The field is built at most once while building succeeds; after a failure it stays empty,
        // so the next call builds again.
        if (!m_depends.isEmpty())
            return m_depends;
        QProcess cpack;
        // Output is merged so that the warning below shows cpack's errors together with its
        // progress.
        cpack.setProcessChannelMode(QProcess::MergedChannels);
        cpack.setWorkingDirectory(binaryDir());
        cpack.start(QStringLiteral(MORVA_CPACK_COMMAND),
                    {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), m_packageDir.path(),
                     QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=none")});
        // Packaging builds and archives every binary, so it gets a longer wait than the other
        // steps.
        if (!cpack.waitForFinished(4 * Bound) || cpack.exitCode() != 0) {
            qWarning("%s", cpack.readAll().constData());
            return {};
        }
        const QStringList debs = QDir(m_packageDir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Zero or several packages leave it unclear which one was built, so no field is returned.
        if (debs.size() != 1)
            return {};
        QProcess field;
        field.start(QStringLiteral("dpkg-deb"),
                    {QStringLiteral("-f"), m_packageDir.filePath(debs.first()), QStringLiteral("Depends")});
        // On failure m_depends stays empty, and the empty return reports it to the caller.
        if (field.waitForFinished(Bound) && field.exitCode() == 0)
            m_depends = field.readAllStandardOutput().trimmed();
        return m_depends;
    }

private Q_SLOTS:
    // Runs once before the other slots, which all read files through installed(). It installs from
    // the same build folder that binaryDir() names.
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(MORVA_CMAKE_COMMAND),
                      {QStringLiteral("--install"), binaryDir(), QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY(install.waitForFinished(Bound));
        // The merged output of the install becomes the failure message.
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll());
    }

    void placesEveryFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        // Each row is one path; programs must be executable and data files must not be.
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
        // A size above zero rejects an empty file; the path is printed on failure.
        QVERIFY2(info.isFile() && info.size() > 0, qPrintable(info.filePath()));
        QCOMPARE(info.isExecutable(), executable);
    }

    void desktopEntryStartsTheInstalledProgramWithItsIcon()
    {
        const QByteArray entry = readFile(installed(QStringLiteral("share/applications/morva.desktop")));
        // The group header must be the very first line of the file.
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QCOMPARE(valueOf(entry, "Type"), QByteArray("Application"));
        QCOMPARE(valueOf(entry, "Name"), QByteArray("MORVA"));
        QCOMPARE(valueOf(entry, "Exec"), QByteArray("morva"));
        QCOMPARE(valueOf(entry, "Icon"), QByteArray("morva"));
        const QByteArray svg = readFile(installed(QStringLiteral("share/icons/hicolor/scalable/apps/morva.svg")));
        QVERIFY(svg.contains("<svg ") && svg.contains("viewBox=\"0 0 64 64\""));
        // Each raster size must hold a PNG of exactly that size: 48x48/apps/morva.png must read 48
        // by 48 from its header. A missing file reads as 0 x 0 and fails.
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QString png = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/morva.png").arg(size));
            QCOMPARE(pngSize(readFile(png)), QSize(size, size));
        }
    }

    void unitsRunTheInstalledProgram()
    {
        // ExecStart must name the absolute path of the program under this prefix, so the units are
        // configured from the install prefix and not from a fixed path.
        const QByteArray bin = installed(QStringLiteral("bin/morva")).toLocal8Bit();
        const QByteArray system = readFile(installed(QStringLiteral("lib/systemd/system/morva-headless.service")));
        QCOMPARE(valueOf(system, "ExecStart"), bin + " --headless --home %S/morva/data");
        QCOMPARE(valueOf(system, "User"), QByteArray("morva"));
        QCOMPARE(valueOf(system, "Environment"), QByteArray("MORVA_KEY_FILE=%S/morva/secret.key"));
        const QByteArray user = readFile(installed(QStringLiteral("lib/systemd/user/morva-headless.service")));
        QCOMPARE(valueOf(user, "ExecStart"), bin + " --headless");
        // Both units share the same stop, restart and logging rules.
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
        // Without systemd-analyze the row is skipped rather than failed.
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed; the unit files were not checked by systemd");
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        // The user scope wants a runtime folder even offline; a private one will do.
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        verify.setProcessEnvironment(env);
        // verify loads the unit file in the given scope and reports the problems it finds in it.
        verify.start(analyze, {scope, QStringLiteral("verify"), installed(unit)});
        QVERIFY(verify.waitForFinished(Bound));
        const QByteArray out = verify.readAll();
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, out);
        // The exit code and the text are checked separately, because a warning about the unit
        // shows up in the output even when the exit code is 0.
        QVERIFY2(!out.contains("morva-headless.service"), out); // no complaint about the unit itself
    }

    void installedProgramStartsAndPrintsItsVersion()
    {
        QProcess morva;
        morva.start(installed(QStringLiteral("bin/morva")), {QStringLiteral("--version")});
        QVERIFY(morva.waitForFinished(Bound));
        QCOMPARE(morva.exitCode(), 0);
        // The whole line is compared, newline included.
        QCOMPARE(morva.readAllStandardOutput(), QByteArray("MORVA v1.2.7 (Build 14)\n"));
    }

    // Plugins are loaded by name at run time, so no link names their packages: the package must. The
    // installed program runs as a user starts it, with its history on, and every Qt plugin it has mapped
    // must come from a package the .deb depends on.
    void dependsOnThePackageOfEveryPluginItLoads_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("kinds"); // plugin folders that must be among those loaded
        // Each row names the plugin folders that must be among the mapped ones, so a run that
        // loaded no plugin of a kind fails instead of passing with nothing to check.
        QTest::newRow("headless") << QStringList{QStringLiteral("--headless")}
                                  << QStringList{QStringLiteral("sqldrivers")};
#if MORVA_INSTALLS_WINDOW
        // The platform the tests run on (offscreen); a desktop's comes from the same packages.
        QTest::newRow("window") << QStringList{}
                                << QStringList{QStringLiteral("sqldrivers"), QStringLiteral("platforms")};
#endif
    }

    void dependsOnThePackageOfEveryPluginItLoads()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, kinds);
        // Both skips keep the test from failing where no package can be built or where Qt's files
        // belong to no Debian package.
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg")).isEmpty())
            QSKIP("dpkg is not installed; the Debian package cannot be built here");
        QString error;
        // If dpkg does not know who owns Qt's core library, it could not name an owner for any
        // plugin either.
        if (owningPackage(QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6"), &error)
                .isEmpty())
            QSKIP("Qt was not installed from Debian packages");

        QTemporaryDir home;
        // AutoConnect=0 lets the program open its history without reaching a server.
        QVERIFY(writeFile(home.filePath(QStringLiteral("morva.ini")),
                          "[TAB0]\r\nName=Main\r\nHost=127.0.0.1\r\nPort=23073\r\nAutoConnect=0\r\n"));
        QProcess morva;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_HOME"), home.path());
        env.insert(QStringLiteral("MORVA_KEY_FILE"), home.filePath(QStringLiteral("secret.key")));
        morva.setProcessEnvironment(env);
        // Input comes from the null device, as it does for a service.
        morva.setStandardInputFile(QProcess::nullDevice());
        morva.setProcessChannelMode(QProcess::MergedChannels);
        morva.start(installed(QStringLiteral("bin/morva")), arguments);
        QVERIFY(morva.waitForStarted(Bound));
        // SQLite creates the file after its driver has been loaded.
        const bool open =
            QTest::qWaitFor([&] { return QFile::exists(home.filePath(QStringLiteral("history.db"))); }, Bound);
        // Read while the process still runs and after history.db exists, so the SQL driver has
        // been loaded and /proc still has the process's entry.
        const QStringList plugins = mappedPlugins(morva.processId());
        ::kill(pid_t(morva.processId()), SIGTERM);
        // SIGTERM comes first for an orderly close; the process is killed only if it has not ended
        // in time.
        if (!morva.waitForFinished(Bound))
            morva.kill();
        // Checked only after stopping the process, so a failed check does not leave it running;
        // its output is the failure message.
        QVERIFY2(open, morva.readAll());

        // Each required kind must appear as a folder in some mapped path, e.g. "/sqldrivers/" in
        // ".../plugins/sqldrivers/libqsqlite.so".
        for (const QString& kind : kinds)
            QVERIFY2(std::any_of(plugins.cbegin(), plugins.cend(),
                                 [&](const QString& plugin) { return plugin.contains(u'/' + kind + u'/'); }),
                     qPrintable(kind + QStringLiteral(" not among the loaded plugins: ") + plugins.join(u' ')));
        // The package is built only after the run, and it is reused for the other row.
        const QSet<QString> depends = namedPackages(packageDepends());
        QVERIFY2(!depends.isEmpty(), "the package was not built");
        QStringList missing;
        // Every mapped plugin must have an owner named in Depends, not only the required kinds.
        // Missing ones are gathered before failing, so the message lists them all.
        for (const QString& plugin : plugins) {
            const QString package = owningPackage(plugin, &error);
            QVERIFY2(!package.isEmpty(), qPrintable(error));
            if (!depends.contains(package))
                missing << package + QStringLiteral(" (") + plugin + u')';
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("Depends: ") + QString::fromLatin1(m_depends) +
                                               QStringLiteral("\nlacks ") + missing.join(QStringLiteral(", "))));
    }

    // What the user unit does: its ExecStart with no input, stopped by its KillSignal. The orderly close
    // must end with status 0, or Restart=on-failure would start it again.
    void installedHeadlessRunnerRunsAndStopsAsTheUnitDoes()
    {
        // The simulated server accepts this password, and the ini below stores it in the stored
        // form.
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
        // The command comes from the installed unit and is split on spaces: the program path, then
        // its arguments. The size check requires at least one argument after the program.
        QStringList command = QString::fromLocal8Bit(valueOf(unit, "ExecStart")).split(u' ');
        QVERIFY(command.size() >= 2);
        QProcess morva;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_HOME"), home.path()); // the user's data folder, as a user would set it
        env.insert(QStringLiteral("MORVA_KEY_FILE"), home.filePath(QStringLiteral("key/secret.key")));
        morva.setProcessEnvironment(env);
        morva.setStandardInputFile(QProcess::nullDevice()); // StandardInput=null
        QByteArray out;
        // Output is collected as it arrives, so the wait below can look for lines while the
        // program is still running.
        connect(&morva, &QProcess::readyReadStandardOutput, this, [&] { out += morva.readAllStandardOutput(); });
        morva.start(command.takeFirst(), command);
        QVERIFY(morva.waitForStarted(Bound));
        // The tab line and the login message show that the program connected with the stored
        // password.
        QVERIFY2(
            QTest::qWaitFor([&] { return out.contains("1\tMain\t") && out.contains("Succesfully logged in."); }, Bound),
            out);

        ::kill(pid_t(morva.processId()), SIGTERM);
        QVERIFY(morva.waitForFinished(Bound));
        // NormalExit means the program handled SIGTERM and returned, rather than being ended by
        // the signal.
        QCOMPARE(morva.exitStatus(), QProcess::NormalExit);
        QCOMPARE(morva.exitCode(), 0);
        const QByteArray log = readFile(home.filePath(QStringLiteral("logs/Main.txt")));
        // The session log must record the close, so logging has to finish on the way out.
        QVERIFY2(log.contains("Session Close: "), log);
        const QByteArray ini = readFile(home.filePath(QStringLiteral("morva.ini")));
        QVERIFY(ini.contains("[ADMIN]") && !ini.contains("topsecret")); // saved on the way out, protected
    }
};

// No GUI application object is needed; the program under test runs as a separate process.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
