// The charts' call, GET /api/charts/players, against a running WebConsole with a real history: two
// servers on soldat-sim record their counts as they refresh; every role reads them, an account limited
// to groups sees only its groups' servers, and bad spans or steps are refused.
#include "web_fixture.h"

#include "core/server_table.h"

#include <QJsonArray>

using namespace morva;
using morva::test::WebClient;

// Test object whose slots Qt runs in declaration order against one shared console, so the history
// recorded during the first test is still there for the later ones.
class TestWebCharts : public QObject {
    Q_OBJECT
private:
    // Built once in initTestCase and reset in cleanupTestCase, so every test reads the same
    // recorded history and the same fixture clock.
    std::unique_ptr<test::WebFixture> m;
    // Index that addServer returned for the second server; it stays -1 until initTestCase runs.
    int m_bravo = -1;

    // Returns the JSON object only when the status matches. Otherwise it logs the status and body
    // and returns {"status": actual}, so the caller's comparison fails with a visible difference
    // instead of quietly reading an empty object.
    QJsonObject players(WebClient& c, const QString& query, int status = 200)
    {
        const auto a = c.get(QStringLiteral("/api/charts/players") + query);
        if (a.status != status)
            qWarning() << a.status << a.body;
        // The default expected status is 200, so callers that expect success pass only a query.
        return a.status == status ? a.object() : QJsonObject{{"status", a.status}};
    }
    // "name: t=n ..." of each server in the answer.
    static QStringList lines(const QJsonObject& answer)
    {
        QStringList out;
        for (const QJsonValue& s : answer[QLatin1String("servers")].toArray()) {
            QString text = s[QLatin1String("name")].toString() + QLatin1Char(':');
            // Each point is a [time, count] pair; a server alpha with the single point [120, 2]
            // becomes "alpha: 120=2".
            for (const QJsonValue& p : s[QLatin1String("points")].toArray())
                text += QStringLiteral(" %1=%2").arg(p[0].toInteger()).arg(p[1].toInt());
            out.append(text);
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m = std::make_unique<test::WebFixture>();
        // Both players are added to the simulator before any server connects, so every count this
        // file expects is 2.
        for (quint8 n : {1, 2}) {
            soldatsim::SimPlayer p;
            p.name = "Player" + QByteArray::number(n);
            p.number = n;
            p.team = n;
            p.ip = {10, 0, 0, n};
            // The check only requires a non-zero result from addPlayer.
            QVERIFY(m->f.sim.addPlayer(p, n) != 0);
        }
        QVERIFY(m->connectServer());
        m_bravo = m->f.addServer();
        m->f.server(m_bravo).rename("bravo");
        // Only bravo is put in group eu, which is why eve, limited to eu, sees bravo's series and
        // is refused alpha's.
        m->f.server(m_bravo).setGroups({"eu"});
        QVERIFY(m->f.connectAndLogin(m_bravo));
        QVERIFY(m->addUser(QStringLiteral("vic"), WebRole::Viewer));
        QVERIFY(m->addUser(QStringLiteral("eve"), WebRole::Admin, {"eu"}));
        // An empty error text from start means the console is serving.
        QCOMPARE(m->start(), QString());
    }

    void cleanupTestCase() { m.reset(); }

    void everyRoleReadsTheCountsOfEachServer()
    {
        WebClient c = m->client();
        // Without a session the route answers 401, even for reading charts.
        QCOMPARE(c.get(QStringLiteral("/api/charts/players")).status, 401);
        QCOMPARE(c.login(QStringLiteral("vic"), QString::fromLatin1(test::WebFixture::Password)).status, 200);
        const qint64 now = m->f.time.now().toSecsSinceEpoch();
        // Start of the current minute bucket: with now = 1000, minute = 960.
        const qint64 minute = now - now % 60;
        const QStringList both{QStringLiteral("alpha: %1=2").arg(minute), QStringLiteral("bravo: %1=2").arg(minute)};
        // Counts are recorded only as the servers refresh, so the answer is polled for up to 10 s
        // until each server has a point at the current minute.
        QTRY_COMPARE_WITH_TIMEOUT(lines(players(c, QString())), both, 10000);
        const QJsonObject day = players(c, QStringLiteral("?range=24h"));
        QCOMPARE(day[QLatin1String("range")].toString(), QStringLiteral("24h"));
        // With no step given, a 24h span uses 60-second points.
        QCOMPARE(day[QLatin1String("step")].toInt(), 60);
        QCOMPARE(day[QLatin1String("to")].toInteger(), now);
        // from is the start of the bucket holding the window's first second: with now = 86500, now
        // - 86400 + 1 = 101, and 101 - 101 % 60 = 60.
        QCOMPARE(day[QLatin1String("from")].toInteger(), now - 86400 + 1 - (now - 86400 + 1) % 60);
        QCOMPARE(lines(day), both);
        // Coarser steps start at their own boundaries; a month is an hour a point.
        QCOMPARE(lines(players(c, QStringLiteral("?range=24h&step=900&server=bravo"))),
                 QStringList{QStringLiteral("bravo: %1=2").arg(now - now % 900)});
        // A 30d span defaults to 3600-second points, aligned to the hour: with now = 7300 the
        // single point is at 7200.
        const QJsonObject month = players(c, QStringLiteral("?range=30d&server=alpha"));
        QCOMPARE(month[QLatin1String("step")].toInt(), 3600);
        QCOMPARE(lines(month), QStringList{QStringLiteral("alpha: %1=2").arg(now - now % 3600)});
        // An unknown server name yields an empty list with status 200, not an error.
        QCOMPARE(lines(players(c, QStringLiteral("?server=nobody"))), QStringList{});
    }

    void anAccountLimitedToGroupsSeesOnlyTheirServers()
    {
        WebClient c = m->client();
        QCOMPARE(c.login(QStringLiteral("eve"), QString::fromLatin1(test::WebFixture::Password)).status, 200);
        // Polled for the same reason as in the first test; for a 7d span, eve's answer holds one
        // series because alpha is outside her groups.
        QTRY_COMPARE_WITH_TIMEOUT(lines(players(c, QStringLiteral("?range=7d"))).size(), 1, 10000);
        QVERIFY(lines(players(c, QStringLiteral("?range=7d"))).first().startsWith(QStringLiteral("bravo:")));
        // Naming a server outside the account's groups is refused with 403, while an unknown name
        // gives an empty list.
        QCOMPARE(c.get(QStringLiteral("/api/charts/players?server=alpha")).status, 403);
        QCOMPARE(lines(players(c, QStringLiteral("?server=bravo"))).size(), 1);
    }

    void badSpansAndStepsAreRefused_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("unknown span") << "?range=1y";
        // The 7d span refuses the 60-second step that 24h allows.
        QTest::newRow("a finer step than the span's") << "?range=7d&step=60";
        // 90000 seconds is longer than a day's 86400.
        QTest::newRow("a step longer than a day") << "?range=30d&step=90000";
        QTest::newRow("a step that is no number") << "?step=abc";
    }
    void badSpansAndStepsAreRefused()
    {
        QFETCH(QString, query);
        WebClient c = m->client();
        // The viewer may read charts, so each 400 here comes from checking the query, not from
        // rights.
        QCOMPARE(c.login(QStringLiteral("vic"), QString::fromLatin1(test::WebFixture::Password)).status, 200);
        const auto a = c.get(QStringLiteral("/api/charts/players") + query);
        QCOMPARE(a.status, 400);
        // Each refusal must carry a non-empty error text.
        QVERIFY(!a.object()[QLatin1String("error")].toString().isEmpty());
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestWebCharts)
#include "tst_web_charts.moc"
