// GET /metrics on the console's server: off unless [WEB] Metrics, served to loopback callers, and
// what it tells of the engine: a server's lines, commands with their echo's round trip, reconnects,
// refresh age and down alarm, the history's and IRC bot's queues, the process' figures.
#include "web_fixture.h"

#include "automation/down_alarm.h"
#include "web/metrics_text.h"

#include <QTcpServer>

using namespace morva;
using morva::test::WebClient;

namespace {

// "name{labels}" -> value, for every sample line.
QHash<QByteArray, QByteArray> samplesOf(const QByteArray& text)
{
    // Splits each sample line at its last space, so a label value that contains spaces stays in
    // the key; for x{server="a b"} 1 the key is x{server="a b"} and the value is 1.
    QHash<QByteArray, QByteArray> out;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.lastIndexOf(' ');
        out.insert(line.left(space), line.mid(space + 1));
    }
    return out;
}

} // namespace

class TestMetricsRoute : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offUnlessSwitchedOn()
    {
        test::WebFixture m;
        // Default configuration: metrics are off, so /metrics answers 404 as if the route did not
        // exist.
        QCOMPARE(m.start(), QString());
        WebClient c = m.client();
        QCOMPARE(c.get(QStringLiteral("/metrics")).status, 404);
        TWebConfig on;
        on.Metrics = true;
        QCOMPARE(m.start(on), QString());
        c = m.client();
        const auto a = c.get(QStringLiteral("/metrics"));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.header("Content-Type"), QByteArray(metrics_text::ContentType));
        QCOMPARE(a.header("Cache-Control"), QByteArray("no-store"));
        // The newlines on both sides make this match a whole sample line, not a prefix of some
        // longer name.
        QVERIFY(a.body.contains("\nmorva_web_clients 0\n"));
        const auto head = c.call("HEAD", QStringLiteral("/metrics"));
        QCOMPARE(head.status, 200);
        // HEAD gives the same status as GET but no body; other methods get 405.
        QCOMPARE(head.body, QByteArray());
        QCOMPARE(c.call("POST", QStringLiteral("/metrics")).status, 405);
        // A token set does not shut out this machine, nor does a wrong one sent from it.
        on.MetricsToken = "s3cret";
        QCOMPARE(m.start(on), QString());
        c = m.client();
        c.bearer = "wrong";
        // Loopback callers are served whether or not a token is set and whatever they send,
        // matching the loopback rows of metricsRefusal.
        QCOMPARE(c.get(QStringLiteral("/metrics")).status, 200);
    }

    void theEnginesFiguresPerServerAndService()
    {
        test::WebFixture m;
        QVERIFY(m.connectServer());
        Server& alpha = m.f.server(m.tab);
        QVERIFY(QTest::qWaitFor([&] { return alpha.stats().refreshedSinceConnect(); }, 5000));
        // A command and its echo.
        QVERIFY(m.f.engine->sendToServer(m.tab, "/kick 9"));
        QVERIFY(QTest::qWaitFor([&] { return alpha.stats().lastRoundTrip().has_value(); }, 5000));
        QVERIFY(*alpha.stats().lastRoundTrip() >= 0);
        // Dropped by the server and connected again: one reconnect.
        m.f.sim.dropConnections();
        QVERIFY(QTest::qWaitFor([&] { return !alpha.connected(); }, 5000));
        // One drop followed by one new login should count as one reconnect.
        QVERIFY(m.f.connectAndLogin(m.tab));
        QVERIFY(QTest::qWaitFor([&] { return alpha.stats().refreshedSinceConnect(); }, 5000));
        // A second server set to connect at start that never answers: down after the alarm's time.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 deadPort = closed.serverPort();
        // Closes the listener right after it bound, leaving a loopback port that nothing listens
        // on, so every connection attempt to it fails.
        closed.close();
        const int hostile = m.f.engine->servers().create();
        Server& h = m.f.server(hostile);
        // The name holds a quote, a backslash and a line feed, so the route's output also proves
        // the label escaping.
        h.rename("say \"hi\"\\ \nx");
        h.setHost("127.0.0.1");
        h.setPort(deadPort);
        h.setAutoConnect(true);
        m.f.time.advance(1000);
        // The fixture clock advances one second and then the alarm's time, so alpha's last refresh
        // is DownAlarmSeconds + 1 seconds old, as checked below.
        m.f.time.advance(qint64(m.f.engine->config().DownAlarmSeconds) * 1000);
        QVERIFY(m.f.engine->downAlarm()->isDown(hostile));

        TWebConfig on;
        on.Metrics = true;
        QCOMPARE(m.start(on), QString());
        WebClient c = m.client();
        const auto a = c.get(QStringLiteral("/metrics"));
        QCOMPARE(a.status, 200);
        const auto s = samplesOf(a.body);
        const QByteArray one = "{tab=\"1\",server=\"alpha\"}";
        const QByteArray two = "{tab=\"2\",server=\"say \\\"hi\\\"\\\\ \\nx\"}";
        QCOMPARE(s.value("morva_server_connected" + one), QByteArray("1"));
        QCOMPARE(s.value("morva_server_connected" + two), QByteArray("0"));
        QCOMPARE(s.value("morva_server_players" + one), QByteArray::number(alpha.playerCount()));
        QVERIFY(alpha.stats().linesReceived() > 0);
        QCOMPARE(s.value("morva_server_lines_received_total" + one), QByteArray::number(alpha.stats().linesReceived()));
        QCOMPARE(s.value("morva_server_commands_sent_total" + one), QByteArray("1"));
        QCOMPARE(s.value("morva_server_reconnects_total" + one), QByteArray("1"));
        QCOMPARE(s.value("morva_server_reconnects_total" + two), QByteArray("0"));
        QCOMPARE(s.value("morva_server_last_refresh_age_seconds" + one),
                 QByteArray::number(m.f.engine->config().DownAlarmSeconds + 1));
        // The server that never connected has had no refresh, so it gets no age sample at all
        // rather than a 0.
        QVERIFY(!s.contains("morva_server_last_refresh_age_seconds" + two));
        // Compared as a number, because the text gives the round trip as decimal seconds.
        QCOMPARE(s.value("morva_server_command_round_trip_seconds" + one).toDouble(), *alpha.stats().lastRoundTrip());
        QCOMPARE(s.value("morva_server_down" + one), QByteArray("0"));
        QCOMPARE(s.value("morva_server_down" + two), QByteArray("1"));
        // Only its presence is checked, because the queue length depends on what the history is
        // writing at that moment.
        QVERIFY(s.contains("morva_history_queue_records"));
        QCOMPARE(s.value("morva_history_dropped_records_total"), QByteArray("0"));
        QCOMPARE(s.value("morva_irc_queue_lines"), QByteArray("0"));
        QCOMPARE(s.value("morva_irc_dropped_lines_total"), QByteArray("0"));
        QCOMPARE(s.value("morva_web_clients"), QByteArray("0"));
        QVERIFY(s.value("morva_process_cpu_seconds_total").toDouble() > 0);
        // Loose bounds only, because the process' CPU time and memory change from run to run.
        QVERIFY(s.value("morva_process_resident_memory_bytes").toLongLong() > 1024 * 1024);
    }
};

QTEST_GUILESS_MAIN(TestMetricsRoute)
#include "tst_metrics_route.moc"
