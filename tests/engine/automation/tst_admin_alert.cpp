/*
 * Tests AdminAlert only through its public calls. Each raise appends one line, sets the title from
 * that raise's server name and emits alertRaised with the title and every held line. The text
 * joins the lines with CRLF, and the oldest line gives way so the text stays within MaxTextLength;
 * clear empties the lines and emits cleared.
 */
#include "automation/admin_alert.h"

#include <QSignalSpy>
#include <QTest>

using morva::AdminAlert;

class TestAdminAlert : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void alertsAccumulateUnderTheLatestServer()
    {
        AdminAlert alert;
        QSignalSpy raised(&alert, &AdminAlert::alertRaised);
        alert.raise("Alpha", "one");
        alert.raise("Bravo", "two");
        alert.raise("Alpha", "three");
        QCOMPARE(alert.title(), QByteArray("Admin request from Alpha"));
        QCOMPARE(alert.lines(), (QList<QByteArray>{"one", "two", "three"}));
        QCOMPARE(alert.text(), QByteArray("one\r\ntwo\r\nthree\r\n"));
        QCOMPARE(raised.size(), 3);
        QCOMPARE(raised.last().at(0).toByteArray(), QByteArray("Admin request from Alpha"));
        QCOMPARE(raised.last().at(1).value<QList<QByteArray>>(), alert.lines());
    }

    void oldestLineMakesRoom_data()
    {
        QTest::addColumn<QList<QByteArray>>("before");
        QTest::addColumn<int>("messageLength");
        QTest::addColumn<int>("linesAfter");
        // Two lines of 100 take 204 with their line breaks.
        const QList<QByteArray> two{QByteArray(100, 'a'), QByteArray(100, 'b')};
        QTest::newRow("fits below the limit") << two << 50 << 3;
        // With 204 bytes held, a 50-byte message makes 254 and fits, while 51 makes 255 and costs
        // the first line.
        QTest::newRow("reaching 255 drops one") << two << 51 << 2;
        // One raise removes at most one old line, however long its message.
        QTest::newRow("a huge message drops only one") << two << 300 << 2;
        QTest::newRow("no line to drop") << QList<QByteArray>{} << 300 << 1;
    }

    void oldestLineMakesRoom()
    {
        QFETCH(QList<QByteArray>, before);
        QFETCH(int, messageLength);
        QFETCH(int, linesAfter);
        AdminAlert alert;
        for (const QByteArray& l : before)
            alert.raise("S", l);
        const QByteArray message(messageLength, 'm');
        alert.raise("S", message);
        QCOMPARE(alert.lines().size(), linesAfter);
        QCOMPARE(alert.lines().last(), message);
        // Only true when a line was dropped from two; the survivor must be the second, so the
        // oldest went first.
        if (linesAfter == before.size())
            QCOMPARE(alert.lines().first(), before.at(1));
        QVERIFY(alert.text().size() <= AdminAlert::MaxTextLength);
    }

    void clickClears()
    {
        AdminAlert alert;
        QSignalSpy cleared(&alert, &AdminAlert::cleared);
        alert.raise("S", "old");
        alert.clear();
        QCOMPARE(cleared.size(), 1);
        QVERIFY(alert.lines().isEmpty());
        // A raise after clear starts a fresh list instead of adding to the cleared lines.
        alert.raise("S", "new");
        QCOMPARE(alert.lines(), QList<QByteArray>{"new"});
    }
};

QTEST_GUILESS_MAIN(TestAdminAlert)
#include "tst_admin_alert.moc"
