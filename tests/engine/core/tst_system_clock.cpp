#include "core/timers.h"

#include <QTest>

using namespace morva;

// The production clock works the local time out once per second; what it returns must still be
// the local time of the current second, in the same form as before.
class TestSystemClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void localTimeOfTheCurrentSecond()
    {
        const SystemClock clock;
        for (int i = 0; i < 3; ++i) {
            QDateTime before = QDateTime::currentDateTime();
            before.setTime(QTime(before.time().hour(), before.time().minute(), before.time().second()));
            const QDateTime now = clock.now();
            const QDateTime after = QDateTime::currentDateTime();
            QVERIFY2(before <= now && now <= after, qPrintable(now.toString(Qt::ISODateWithMs)));
            QCOMPARE(now.time().msec(), 0);
            QCOMPARE(now.timeSpec(), Qt::LocalTime);
            QCOMPARE(now.toString(Qt::ISODate), now.toLocalTime().toString(Qt::ISODate));
        }
    }
};

QTEST_GUILESS_MAIN(TestSystemClock)
#include "tst_system_clock.moc"
