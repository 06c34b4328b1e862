/*
 * Checks the per-server session logs that WriteToLog writes into a logs folder under the data
 * directory. Every test drives the single server at index 0 of a ServerTable. It renames the
 * server, toggles its Logging setting and writes lines, then reads the files back. The tests cover
 * CRLF line endings, file names decoded from the server code page, refused names and links, and
 * recovery after outside moves, deletions and renames. They also check owner-only permissions. A
 * message handler captures the morva.files category to check when a failure is reported and what
 * it says.
 */
#include "config/data_dir.h"
#include "core/server_table.h"
#include "core/session_log.h"
#include "core/text_codec.h"
#include "core/virtual_time.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace morva;

class TestSessionLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The table is built from this clock, so m_time must be declared before m_servers.
    VirtualTime m_time;
    ServerTable m_servers{m_time};

    // The server is created on first use and outlives each test, since init removes only the
    // folder. Every call renames it and sets Logging.
    Server& server(const QByteArray& name, bool logging = true)
    {
        if (m_servers.count() == 0)
            m_servers.create();
        Server& s = m_servers.at(0);
        s.rename(name);
        s.editSettings([&](ServerSettings& v) { v.Logging = logging; });
        return s;
    }
    QString logs() const { return m_home.filePath(QStringLiteral("logs")); }
    // Returns only the permission bits of the path itself (lstat does not follow links), or -1
    // when the path does not exist.
    static int mode(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    // A function-local static, so the capture-less record function can reach it.
    static QStringList& said()
    {
        static QStringList lines;
        return lines;
    }
    // Stores "category text", so checks can match both the category and the message.
    static void record(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        said().append(QString::fromLatin1(context.category) + QLatin1Char(' ') + text);
    }
    // Returns "<missing>" instead of failing, so an absent file shows up as a QCOMPARE mismatch.
    QByteArray read(const QString& file) const
    {
        QFile f(logs() + QLatin1Char('/') + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    // Runs before each test. The server and any log it still holds open are kept.
    void init() { QDir(logs()).removeRecursively(); }

    void firstLineMakesFolderAndFileLaterLinesAppend()
    {
        const DataDir dir(m_home.path());
        Server& s = server("Alpha one");
        // The folder does not exist until the first line is written.
        QVERIFY(!QFileInfo::exists(logs()));
        WriteToLog(dir, s, "(12:00:00) first");
        // An empty line still writes its line ending.
        WriteToLog(dir, s, QByteArray());
        // Bytes are written as given, with no re-encoding.
        WriteToLog(dir, s, "bytes \x81\xfe kept");
        QCOMPARE(read("Alpha one.txt"), QByteArray("(12:00:00) first\r\n\r\nbytes \x81\xfe kept\r\n"));
    }

    // Tab names are the servers' code page (Windows-1250): each accented name gets its own file,
    // found under the name the tab shows.
    void accentedNamesKeepTheirOwnFiles()
    {
        const DataDir dir(m_home.path());
        const QString lodz = QStringLiteral("Serwer \u0141\u00f3d\u017a"); // Łódź
        const QString sodz = QStringLiteral("Serwer \u015a\u00f3d\u017a"); // Śódź
        // toServer encodes into the server code page. The two names differ only in their first
        // accented letter.
        QCOMPARE(toServer(lodz), QByteArray("Serwer \xa3\xf3\x64\x9f"));
        WriteToLog(dir, server(toServer(lodz)), "first server");
        WriteToLog(dir, server(toServer(sodz)), "second server");
        // Files are found under the Unicode tab name, so the bytes are decoded back before naming
        // the file.
        QCOMPARE(read(lodz + QStringLiteral(".txt")), QByteArray("first server\r\n"));
        QCOMPARE(read(sodz + QStringLiteral(".txt")), QByteArray("second server\r\n"));
    }

    void loggingOffWritesNothing()
    {
        // With Logging off, not even the folder is created.
        WriteToLog(DataDir(m_home.path()), server("Quiet", false), "line");
        QVERIFY(!QFileInfo::exists(logs()));
    }

    // Names with characters a file name cannot hold, names that would climb out of the logs
    // folder, and the empty name are all refused.
    void namesThatCannotBeFilesLoseTheirLog_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("colon") << QByteArray("a:b");
        QTest::newRow("question mark") << QByteArray("what?");
        QTest::newRow("parent") << QByteArray("..");
        QTest::newRow("separator") << QByteArray("../escape");
        QTest::newRow("backslash") << QByteArray("..\\escape");
        QTest::newRow("empty") << QByteArray();
    }
    void namesThatCannotBeFilesLoseTheirLog()
    {
        QFETCH(QByteArray, name);
        const DataDir dir(m_home.path());
        // A server never takes an empty name (a rename to one is refused); the log itself refuses it too.
        Server& s = server(name);
        // A rename to an empty name is refused, so the server keeps its earlier non-empty name.
        QVERIFY(name.isEmpty() ? !s.name().isEmpty() : s.name() == name);
        // A standalone SessionLog carries the empty name, which no server can take.
        SessionLog log;
        log.write(dir, name, "lost");
        if (!name.isEmpty())
            WriteToLog(dir, s, "lost");
        QVERIFY(!QFileInfo::exists(logs()));
        // A "../escape" name joined unchecked would have put escape.txt in the home folder.
        QVERIFY(!QFileInfo::exists(m_home.filePath(QStringLiteral("escape.txt"))));
        // Logging goes on for a later, usable name.
        WriteToLog(dir, server("fine"), "kept");
        QCOMPARE(read("fine.txt"), QByteArray("kept\r\n"));
    }

    // The log stays open between lines, yet another program may move, delete or replace it, or move
    // the whole folder: the next line goes to a file at the log's own path again.
    void logChangedOutsideIsCreatedAgainByTheNextLine_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("aside");
        QTest::addColumn<QByteArray>("asideHolds");
        // Each row gives the outside change, what Moving.txt must hold after the second line, and
        // where the moved-aside copy should be with its content.
        QTest::newRow("moved") << "move" << QByteArray("two\r\n") << "logs/archived.txt" << QByteArray("one\r\n");
        QTest::newRow("deleted") << "delete" << QByteArray("two\r\n") << QString() << QByteArray();
        // A replacement file at the same path is appended to, not overwritten.
        QTest::newRow("replaced") << "replace" << QByteArray("edited\r\ntwo\r\n") << QString() << QByteArray();
        QTest::newRow("folder moved") << "move folder" << QByteArray("two\r\n") << "old logs/Moving.txt"
                                      << QByteArray("one\r\n");
    }
    void logChangedOutsideIsCreatedAgainByTheNextLine()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, expected);
        QFETCH(QString, aside);
        QFETCH(QByteArray, asideHolds);
        const DataDir dir(m_home.path());
        Server& s = server("Moving");
        const QString file = logs() + QStringLiteral("/Moving.txt");
        WriteToLog(dir, s, "one");
        // The handle stays open after a write, so a later line must notice that the path has
        // changed.
        QVERIFY(s.log().isOpen());
        QCOMPARE(read("Moving.txt"), QByteArray("one\r\n"));
        if (change == QLatin1String("move")) {
            QVERIFY(QFile::rename(file, logs() + QStringLiteral("/archived.txt")));
        } else if (change == QLatin1String("delete")) {
            QVERIFY(QFile::remove(file));
        } else if (change == QLatin1String("replace")) {
            QVERIFY(QFile::remove(file));
            QFile edited(file);
            QVERIFY(edited.open(QIODevice::WriteOnly));
            edited.write("edited\r\n");
        } else {
            // Clears what an earlier row left behind before the folder is renamed to "old logs".
            QDir(m_home.filePath(QStringLiteral("old logs"))).removeRecursively();
            QVERIFY(QDir().rename(logs(), m_home.filePath(QStringLiteral("old logs"))));
        }
        // The second line must reach logs/Moving.txt again, making the folder anew when it was
        // moved.
        WriteToLog(dir, s, "two");
        QCOMPARE(read("Moving.txt"), expected);
        if (!aside.isEmpty()) {
            QFile f(m_home.filePath(aside));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), asideHolds);
        }
    }

    // A renamed tab writes to its new file and leaves the old one; switching logging off closes the
    // file, and switching it on again appends; a line that cannot be written costs only that line.
    void renamedTabOrLoggingOffLeavesTheOldFile()
    {
        const DataDir dir(m_home.path());
        Server& s = server("Moving");
        WriteToLog(dir, s, "two");
        // After the rename, the next line goes to Renamed.txt.
        s.rename("Renamed");
        WriteToLog(dir, s, "three");
        QCOMPARE(read("Renamed.txt"), QByteArray("three\r\n"));
        QCOMPARE(read("Moving.txt"), QByteArray("two\r\n"));

        // With Logging off, the next WriteToLog closes the file instead of writing.
        s.editSettings([&](ServerSettings& v) { v.Logging = false; });
        WriteToLog(dir, s, "not logged");
        QVERIFY(!s.log().isOpen());
        s.editSettings([&](ServerSettings& v) { v.Logging = true; });
        WriteToLog(dir, s, "four");
        QCOMPARE(read("Renamed.txt"), QByteArray("three\r\nfour\r\n"));

        // A directory at the log's path makes the open fail. Only that line is lost, and the log
        // stays closed.
        QVERIFY(QDir().mkdir(logs() + "/Blocked.txt"));
        s.rename("Blocked");
        WriteToLog(dir, s, "cannot be written");
        QVERIFY(!s.log().isOpen());
        QVERIFY(QDir().rmdir(logs() + "/Blocked.txt"));
        // Once the directory is gone, the next line opens the file again.
        WriteToLog(dir, s, "five");
        QCOMPARE(read("Blocked.txt"), QByteArray("five\r\n"));
        QCOMPARE(read("Renamed.txt"), QByteArray("three\r\nfour\r\n"));
    }

    // The log holds chat and addresses: the folder and the file are owner-only whatever the umask.
    void logsAreOwnerOnly()
    {
        // Under umask 022 the folder and file would normally be 755 and 644. The logs must still
        // come out 700 and 600.
        const mode_t previous = ::umask(022);
        WriteToLog(DataDir(m_home.path()), server("Private"), "line");
        ::umask(previous);
        // mode returns permission bits, printed in base 8 for the comparison.
        QCOMPARE(QString::number(mode(logs()), 8), QStringLiteral("700"));
        QCOMPARE(QString::number(mode(logs() + "/Private.txt"), 8), QStringLiteral("600"));
    }

    // Whoever could write the folder may plant a link at a log's name, before the log is opened or in
    // its place while it is open: the file it points at is never written, the line is lost to the log
    // as for a log that cannot be written, and the log goes on once the link is gone.
    void aLinkAtTheLogsNameIsNotFollowed_data()
    {
        QTest::addColumn<bool>("whileOpen");
        QTest::newRow("planted before the first line") << false;
        QTest::newRow("put in place of the open log") << true;
    }
    void aLinkAtTheLogsNameIsNotFollowed()
    {
        QFETCH(bool, whileOpen);
        // The link target lies outside the home folder and holds known content, so any write to it
        // would show.
        QTemporaryDir outside;
        const QString victim = outside.filePath(QStringLiteral("victim.txt"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious\n");
        }
        const DataDir dir(m_home.path());
        Server& s = server("Linked");
        const QString log = logs() + QStringLiteral("/Linked.txt");
        // The folder is made by hand, so a link can be planted before any line is written.
        QVERIFY(QDir().mkpath(logs()));
        if (whileOpen) {
            WriteToLog(dir, s, "one");
            QVERIFY(s.log().isOpen());
            // Removing the open file frees its path, so the link takes the path while the log
            // still holds a handle.
            QVERIFY(QFile::remove(log));
        }
        QVERIFY(QFile::link(victim, log));

        // said() persists between tests, so it is cleared first.
        said().clear();
        const QtMessageHandler previous = qInstallMessageHandler(record);
        // morva.files info messages are enabled only around this write. Exactly one message is
        // expected, naming the file and the link.
        QLoggingCategory::setFilterRules(QStringLiteral("morva.files.info=true"));
        WriteToLog(dir, s, "planted");
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);

        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious\n"));
        // The log is left closed, and the link stays in place.
        QVERIFY(!s.log().isOpen());
        QVERIFY(QFileInfo(log).isSymLink());
        QVERIFY2(said().size() == 1 && said().first().contains(QLatin1String("Linked.txt")) &&
                     said().first().contains(QLatin1String("symbolic link")),
                 qPrintable(said().join(QLatin1Char('|'))));

        // Once the link is removed, the same name logs normally again.
        QVERIFY(QFile::remove(log));
        WriteToLog(dir, s, "two");
        QCOMPARE(read("Linked.txt"), QByteArray("two\r\n"));
    }

    // The first failed write says nothing. The second, with morva.files info enabled, names the
    // file and the system error.
    void aFailedWriteSaysWhyOnlyWhenAsked()
    {
        // Static, so the capture-less lambda that becomes a QtMessageHandler can reach it.
        static QStringList said;
        said.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                said.append(QString::fromLatin1(context.category) + QLatin1Char(' ') + text);
            });
        const DataDir dir(m_home.path());
        Server& s = server("Blocked");
        // A directory at the log's path makes the open fail with "Is a directory".
        QVERIFY(QDir().mkpath(logs() + "/Blocked.txt"));
        WriteToLog(dir, s, "cannot be written");
        QVERIFY(said.isEmpty());
        QLoggingCategory::setFilterRules(QStringLiteral("morva.files.info=true"));
        WriteToLog(dir, s, "cannot be written");
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        // The directory is removed before the checks, so a failing check does not leave it behind
        // for later tests.
        QVERIFY(QDir().rmdir(logs() + "/Blocked.txt"));
        QVERIFY2(!said.isEmpty() && said.first().startsWith(QLatin1String("morva.files ")) &&
                     said.first().contains(QLatin1String("Blocked.txt")) &&
                     said.first().contains(QLatin1String("Is a directory")),
                 qPrintable(said.join(QLatin1Char('|'))));
    }
};

// Supplies main with a non-GUI application object and runs every slot of the fixture.
QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_session_log.moc"
