/*
 * Checks that a console line gets a "(hh:mm:ss) " prefix with two-digit fields from the injected
 * clock, and that timePrefix() returns the same eleven characters. Each row builds an engine in a
 * temporary home directory on a VirtualTime fixed at the row's time.
 */
#include "core/engine_core.h"
#include "core/virtual_time.h"

#include <QTemporaryDir>
#include <QTest>

using namespace morva;

// Every console line starts with the time of day it was shown, two digits each.
class TestTimePrefix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void consoleLinesStartWithTheTime_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("midnight") << QTime(0, 0, 0) << QByteArray("(00:00:00) hello");
        QTest::newRow("single digits") << QTime(9, 5, 7) << QByteArray("(09:05:07) hello");
        QTest::newRow("each field differs") << QTime(12, 34, 56) << QByteArray("(12:34:56) hello");
        QTest::newRow("last second") << QTime(23, 59, 59) << QByteArray("(23:59:59) hello");
    }
    void consoleLinesStartWithTheTime()
    {
        QFETCH(QTime, time);
        QFETCH(QByteArray, expected);
        QTemporaryDir home;
        // The same VirtualTime serves as both clock arguments to the engine.
        VirtualTime clock(QDateTime(QDate(2026, 12, 15), time));
        DeclinePrompter prompter;
        EngineCore engine(DataDir(home.path()), clock, clock, prompter);
        const int server = engine.servers().create();
        engine.consoleLine(server, "hello");
        QCOMPARE(engine.servers().at(server).console().text(0), QByteArrayView(expected));
        // left(11) is the ten characters of "(hh:mm:ss)" plus the space, for example "(09:05:07)
        // ".
        QCOMPARE(engine.timePrefix(), expected.left(11));
    }
};

QTEST_GUILESS_MAIN(TestTimePrefix)
#include "tst_time_prefix.moc"
