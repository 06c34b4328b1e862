#include "support/test_files.h"
#include "support/test_paths.h"

#include "soldat-sim/sim_server.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using morva::test::binaryDir;
using morva::test::writeFile;

namespace {

int mode(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString octal(int m)
{
    return QString::number(m, 8);
}

// Every entry below root whose mode is not owner-only (0700 folders, 0600 files), but those in `made`.
QStringList openToOthers(const QString& root, const QStringList& made = {})
{
    QStringList open;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (made.contains(QDir(root).relativeFilePath(path)))
            continue;
        const int expected = QFileInfo(path).isDir() ? 0700 : 0600;
        if (mode(path) != expected)
            open << QDir(root).relativeFilePath(path) + QLatin1Char(' ') + octal(mode(path));
    }
    return open;
}

} // namespace

// Chat, addresses and the history in the data folder are the owner's alone, whatever umask the
// program is started with.
class TestPrivateFiles : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_base;
    mode_t m_umask = 0;
    QByteArray m_out;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("MORVA_HOME"));
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_base.filePath(QStringLiteral("key/secret.key")));
        env.insert(QStringLiteral("HOME"), m_base.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_base.filePath(QStringLiteral("xdg")));
        return env;
    }

    void start(QProcess& morva, const QStringList& args)
    {
        m_out.clear();
        morva.setProcessEnvironment(environment());
        connect(&morva, &QProcess::readyReadStandardOutput, this, [&] { m_out += morva.readAllStandardOutput(); });
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"), args);
        QVERIFY(morva.waitForStarted(10000));
    }

    void quit(QProcess& morva)
    {
        morva.write("#quit\n");
        QVERIFY(morva.waitForFinished(30000));
        QCOMPARE(morva.exitStatus(), QProcess::NormalExit);
        QCOMPARE(morva.exitCode(), 0);
    }

private Q_SLOTS:
    // A desktop's usual umask: without a rule of its own the program would make 0755 and 0644.
    void initTestCase() { m_umask = ::umask(022); }
    void cleanupTestCase() { ::umask(m_umask); }

    void aNewDataFolderIsOwnerOnly()
    {
        const QString home = m_base.filePath(QStringLiteral("fresh/data"));
        QProcess morva;
        start(morva, {QStringLiteral("--headless"), QStringLiteral("--home"), home});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home), 10000);
        quit(morva);
        QCOMPARE(octal(mode(m_base.filePath(QStringLiteral("fresh")))), octal(0700));
        QCOMPARE(octal(mode(home)), octal(0700));
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/morva.ini")));
        QCOMPARE(openToOthers(home), QStringList());

        // The import makes the folder and the history when they are not there yet.
        const QString imported = m_base.filePath(QStringLiteral("imported"));
        QProcess import;
        start(import, {QStringLiteral("--import-logs"), QStringLiteral("--home"), imported});
        QVERIFY(import.waitForFinished(30000));
        QCOMPARE(import.exitCode(), 0);
        QCOMPARE(octal(mode(imported)), octal(0700));
        QVERIFY(QFileInfo::exists(imported + QStringLiteral("/history.db")));
        QCOMPARE(openToOthers(imported), QStringList());
    }

    // A folder the admin made and named keeps its mode and the files put there; what MORVA creates
    // in it (logs, the history and its journal, files scripts write, saved lists) is owner-only.
    void whatMorvaCreatesInAGivenFolderIsOwnerOnly()
    {
        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        soldatsim::SimPlayer bob;
        bob.name = "Bob";
        bob.number = 3;
        sim.addPlayer(bob, 1);
        const QString home = m_base.filePath(QStringLiteral("given"));
        const QStringList made{QStringLiteral("morva.ini"), QStringLiteral("script"),
                               QStringLiteral("script/speak.txt")};
        writeFile(home + QStringLiteral("/morva.ini"),
                  "[ADMIN]\r\nRefresh=0\r\n[TAB0]\r\nSavePass=1\r\nLogging=1\r\nName=Main\r\nHost=127.0.0.1\r\nPort=" +
                      QByteArray::number(sim.port()) +
                      "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n[EVENTS0]\r\nEventFile7=script\\speak."
                      "txt\r\nEventOn7=1\r\n");
        writeFile(home + QStringLiteral("/script/speak.txt"), "WRITEFILE said.txt $MESSAGE\r\n");
        QCOMPARE(octal(mode(home)), octal(0755));

        QProcess morva;
        start(morva, {QStringLiteral("--headless"), QStringLiteral("--home"), home});
        QTRY_VERIFY_WITH_TIMEOUT(m_out.contains("Succesfully logged in."), 10000);
        sim.chat("Bob", "hello");
        const QString said = home + QStringLiteral("/said.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(said), 10000);
        // The journal of the history exists only while it runs.
        for (const char* name : {"history.db", "history.db-wal", "history.db-shm"}) {
            const QString path = home + QLatin1Char('/') + QLatin1String(name);
            QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(path), name, 10000);
            QCOMPARE(octal(mode(path)), octal(0600));
        }
        quit(morva);
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/logs/Main.txt")));
        QCOMPARE(openToOthers(home, made), QStringList());
        QCOMPARE(octal(mode(home)), octal(0755));
    }

    // An earlier version made the per-user data folder with the umask: MORVA's own folder is closed
    // to others at the next start, so the files it made then cannot be reached either.
    void theOwnPerUserFolderIsClosedToOthers()
    {
        const QString own = m_base.filePath(QStringLiteral("xdg/MORVA"));
        writeFile(own + QStringLiteral("/logs/Old.txt"), "an old log\r\n");
        QCOMPARE(octal(mode(own)), octal(0755));
        QProcess morva;
        start(morva, {QStringLiteral("--headless")});
        quit(morva);
        QVERIFY(QFileInfo::exists(own + QStringLiteral("/morva.ini"))); // it was the folder used
        QCOMPARE(octal(mode(own)), octal(0700));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
