// The login rate limit on its own: failures per account and per address within the window, the
// lock-out and its end, and its bounded memory.
#include "web/login_guard.h"

#include <QTest>

using morva::LoginGuard;

class TestLoginGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anAccountIsLockedAfterItsFailuresInTheWindow()
    {
        LoginGuard g;
        const qint64 t0 = 1'000'000;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!g.failed("alice", "10.0.0." + QByteArray::number(i), t0 + i));
            QCOMPARE(g.retryAfter("alice", "10.0.0.9", t0 + i), 0);
        }
        // The fifth, from yet another address, locks the account whatever the address.
        QVERIFY(g.failed("alice", "10.0.0.5", t0 + 10));
        QCOMPARE(g.retryAfter("alice", "10.0.0.77", t0 + 10), 15 * 60);
        QCOMPARE(g.retryAfter("bob", "10.0.0.5", t0 + 10), 0);
        QCOMPARE(g.retryAfter("alice", "10.0.0.77", t0 + 10 + 15 * 60 - 1), 1);
        QCOMPARE(g.retryAfter("alice", "10.0.0.77", t0 + 10 + 15 * 60), 0);
    }

    void failuresOutsideTheWindowDoNotCount()
    {
        LoginGuard g;
        qint64 t = 0;
        for (int i = 0; i < 20; ++i, t += 4 * 60) // one every 4 minutes: never 5 within 15 minutes
            QVERIFY(!g.failed("alice", "10.0.0." + QByteArray::number(i), t));
        QCOMPARE(g.retryAfter("alice", "10.0.0.1", t), 0);
    }

    void anAddressIsLockedAfterItsFailuresOverAnyAccounts()
    {
        LoginGuard g;
        for (int i = 0; i < 19; ++i)
            QVERIFY(!g.failed("user" + QByteArray::number(i), "192.0.2.7", 100 + i));
        QCOMPARE(g.retryAfter("someone", "192.0.2.7", 200), 0);
        QVERIFY(g.failed("user19", "192.0.2.7", 120));
        QVERIFY(g.retryAfter("someone", "192.0.2.7", 200) > 0);
        QCOMPARE(g.retryAfter("someone", "192.0.2.8", 200), 0);
    }

    void aSuccessForgetsTheAccountsFailuresNotTheAddresses()
    {
        LoginGuard g;
        for (int i = 0; i < 4; ++i)
            g.failed("alice", "192.0.2.1", i);
        g.succeeded("alice");
        QVERIFY(!g.failed("alice", "192.0.2.1", 10)); // counting starts again
        QCOMPARE(g.retryAfter("alice", "192.0.2.1", 11), 0);
    }

    void manyAddressesStayBounded()
    {
        LoginGuard g;
        // More distinct names and addresses than the tables hold: the lock of one still holds while
        // it is recent, the tables do not grow past their bound.
        for (int i = 0; i < 5; ++i)
            g.failed("victim", "198.51.100.1", 0);
        for (int i = 0; i < LoginGuard::MaxEntries + 100; ++i)
            g.failed("n" + QByteArray::number(i), "a" + QByteArray::number(i), 1);
        QVERIFY(g.entries() <= 2 * LoginGuard::MaxEntries);
        QVERIFY(g.retryAfter("victim", "203.0.113.1", 2) > 0);
    }
};

QTEST_GUILESS_MAIN(TestLoginGuard)
#include "tst_login_guard.moc"
