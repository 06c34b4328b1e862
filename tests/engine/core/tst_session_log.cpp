#include "config/data_dir.h"
#include "core/session_log.h"
#include "core/slot_table.h"
#include "core/text_codec.h"
#include "core/virtual_time.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;

class TestSessionLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    VirtualTime m_time;
    SlotTable m_slots{m_time};

    TServerList& slot(const QByteArray& name, bool logging = true)
    {
        if (m_slots.count() == 0)
            m_slots.create();
        TServerList& s = m_slots.at(0);
        s.Name = name;
        s.Logging = logging;
        return s;
    }
    QString logs() const { return m_home.filePath(QStringLiteral("logs")); }
    QByteArray read(const QString& file) const
    {
        QFile f(logs() + QLatin1Char('/') + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init() { QDir(logs()).removeRecursively(); }

    void firstLineMakesFolderAndFileLaterLinesAppend()
    {
        const DataDir dir(m_home.path());
        TServerList& s = slot("Alpha one");
        QVERIFY(!QFileInfo::exists(logs()));
        WriteToLog(dir, s, "(12:00:00) first");
        WriteToLog(dir, s, QByteArray());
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
        QCOMPARE(toServer(lodz), QByteArray("Serwer \xa3\xf3\x64\x9f"));
        WriteToLog(dir, slot(toServer(lodz)), "first server");
        WriteToLog(dir, slot(toServer(sodz)), "second server");
        QCOMPARE(read(lodz + QStringLiteral(".txt")), QByteArray("first server\r\n"));
        QCOMPARE(read(sodz + QStringLiteral(".txt")), QByteArray("second server\r\n"));
    }

    void loggingOffWritesNothing()
    {
        WriteToLog(DataDir(m_home.path()), slot("Quiet", false), "line");
        QVERIFY(!QFileInfo::exists(logs()));
    }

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
        WriteToLog(dir, slot(name), "lost");
        QVERIFY(!QFileInfo::exists(logs()));
        QVERIFY(!QFileInfo::exists(m_home.filePath(QStringLiteral("escape.txt"))));
        // Logging goes on for a later, usable name.
        WriteToLog(dir, slot("fine"), "kept");
        QCOMPARE(read("fine.txt"), QByteArray("kept\r\n"));
    }

    // No handle stays open between lines: a file moved away is recreated by the next line, a
    // renamed tab writes to its new file, and a line that cannot be written costs only that line.
    void eachLineOpensAndClosesTheFile()
    {
        const DataDir dir(m_home.path());
        TServerList& s = slot("Moving");
        WriteToLog(dir, s, "one");
        QVERIFY(QFile::rename(logs() + "/Moving.txt", logs() + "/archived.txt"));
        WriteToLog(dir, s, "two");
        QCOMPARE(read("archived.txt"), QByteArray("one\r\n"));
        QCOMPARE(read("Moving.txt"), QByteArray("two\r\n"));

        s.Name = "Renamed";
        WriteToLog(dir, s, "three");
        QCOMPARE(read("Renamed.txt"), QByteArray("three\r\n"));
        QCOMPARE(read("Moving.txt"), QByteArray("two\r\n"));

        QVERIFY(QDir().mkdir(logs() + "/Blocked.txt"));
        s.Name = "Blocked";
        WriteToLog(dir, s, "cannot be written");
        QVERIFY(QDir().rmdir(logs() + "/Blocked.txt"));
        WriteToLog(dir, s, "four");
        QCOMPARE(read("Blocked.txt"), QByteArray("four\r\n"));
    }

    void aFailedWriteSaysWhyOnlyWhenAsked()
    {
        static QStringList said;
        said.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                said.append(QString::fromLatin1(context.category) + QLatin1Char(' ') + text);
            });
        const DataDir dir(m_home.path());
        TServerList& s = slot("Blocked");
        QVERIFY(QDir().mkpath(logs() + "/Blocked.txt"));
        WriteToLog(dir, s, "cannot be written");
        QVERIFY(said.isEmpty());
        QLoggingCategory::setFilterRules(QStringLiteral("morva.files.info=true"));
        WriteToLog(dir, s, "cannot be written");
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        QVERIFY(QDir().rmdir(logs() + "/Blocked.txt"));
        QVERIFY2(!said.isEmpty() && said.first().startsWith(QLatin1String("morva.files ")) &&
                     said.first().contains(QLatin1String("Blocked.txt")) &&
                     said.first().contains(QLatin1String("Is a directory")),
                 qPrintable(said.join(QLatin1Char('|'))));
    }
};

QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_session_log.moc"
