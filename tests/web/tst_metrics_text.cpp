// The metrics' text on its own: every family in Prometheus' text format, server names that try to
// break out of their label, and promtool's own check of the whole text.
#include "web/metrics_text.h"
#include "web/web_api.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace morva;

namespace {

// Fills every per-server field with fixed values, so the expected lines can spell out each number;
// only the tab and the name change from call to call.
ServerMetrics serverNamed(const QByteArray& name, int tab = 1)
{
    ServerMetrics s;
    s.tab = tab;
    s.name = name;
    s.connected = true;
    s.players = 7;
    s.linesReceived = 1234;
    s.commandsSent = 5;
    s.reconnects = 2;
    s.lastRefreshAgeSeconds = 3;
    s.roundTripSeconds = 0.0125;
    return s;
}

// The sample lines of a family, in order.
QList<QByteArray> samples(const QByteArray& text, const QByteArray& family)
{
    // Matching the family followed by a brace or a space keeps out lines of any other family whose
    // name merely begins with this one.
    QList<QByteArray> out;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(family + '{') || line.startsWith(family + ' '))
            out.append(line);
    return out;
}

} // namespace

class TestMetricsText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFamilyWithItsTypeAndValues()
    {
        MetricsSnapshot m;
        m.servers = {serverNamed("alpha", 1), serverNamed("beta", 2)};
        // The second server is disconnected and down and has no refresh age or round trip, so
        // those two families carry only alpha's line.
        m.servers[1].connected = false;
        m.servers[1].down = true;
        m.servers[1].lastRefreshAgeSeconds.reset(); // never refreshed: no sample, not a made-up 0
        m.servers[1].roundTripSeconds.reset();
        m.historyQueue = 17;
        m.historyDropped = 4000;
        m.ircQueue = 3;
        m.ircDropped = 9;
        m.webhookQueue = 1;
        m.webhooksDelivered = 12;
        m.webhooksFailed = 2;
        m.webhooksDropped = 6;
        m.webClients = 2;
        m.cpuSeconds = 1.5;
        m.residentBytes = 52428800;
        const QByteArray text = metrics_text::render(m);

        // Lines are expected in server order with the values written as given, such as 0.0125 and
        // 52428800, not in exponent form.
        const QList<std::pair<QByteArray, QList<QByteArray>>> expected{
            {"morva_server_connected",
             {"morva_server_connected{tab=\"1\",server=\"alpha\"} 1",
              "morva_server_connected{tab=\"2\",server=\"beta\"} 0"}},
            {"morva_server_players",
             {"morva_server_players{tab=\"1\",server=\"alpha\"} 7",
              "morva_server_players{tab=\"2\",server=\"beta\"} 7"}},
            {"morva_server_lines_received_total",
             {"morva_server_lines_received_total{tab=\"1\",server=\"alpha\"} 1234",
              "morva_server_lines_received_total{tab=\"2\",server=\"beta\"} 1234"}},
            {"morva_server_commands_sent_total",
             {"morva_server_commands_sent_total{tab=\"1\",server=\"alpha\"} 5",
              "morva_server_commands_sent_total{tab=\"2\",server=\"beta\"} 5"}},
            {"morva_server_reconnects_total",
             {"morva_server_reconnects_total{tab=\"1\",server=\"alpha\"} 2",
              "morva_server_reconnects_total{tab=\"2\",server=\"beta\"} 2"}},
            {"morva_server_last_refresh_age_seconds",
             {"morva_server_last_refresh_age_seconds{tab=\"1\",server=\"alpha\"} 3"}},
            {"morva_server_command_round_trip_seconds",
             {"morva_server_command_round_trip_seconds{tab=\"1\",server=\"alpha\"} 0.0125"}},
            {"morva_server_down",
             {"morva_server_down{tab=\"1\",server=\"alpha\"} 0", "morva_server_down{tab=\"2\",server=\"beta\"} 1"}},
            {"morva_history_queue_records", {"morva_history_queue_records 17"}},
            {"morva_history_dropped_records_total", {"morva_history_dropped_records_total 4000"}},
            {"morva_irc_queue_lines", {"morva_irc_queue_lines 3"}},
            {"morva_irc_dropped_lines_total", {"morva_irc_dropped_lines_total 9"}},
            {"morva_webhook_queue_deliveries", {"morva_webhook_queue_deliveries 1"}},
            {"morva_webhook_delivered_total", {"morva_webhook_delivered_total 12"}},
            {"morva_webhook_failed_total", {"morva_webhook_failed_total 2"}},
            {"morva_webhook_dropped_total", {"morva_webhook_dropped_total 6"}},
            {"morva_web_clients", {"morva_web_clients 2"}},
            {"morva_process_cpu_seconds_total", {"morva_process_cpu_seconds_total 1.5"}},
            {"morva_process_resident_memory_bytes", {"morva_process_resident_memory_bytes 52428800"}},
        };
        for (const auto& [family, lines] : expected) {
            QCOMPARE(samples(text, family), lines);
            // The type is derived from the name: a family ending in _total must be declared a
            // counter and any other a gauge, and each family also needs its HELP line.
            const bool counter = family.endsWith("_total");
            QVERIFY2(text.contains("# TYPE " + family + (counter ? " counter\n" : " gauge\n")), family.constData());
            QVERIFY2(text.contains("# HELP " + family + ' '), family.constData());
        }
        // The text format requires the last line to end with a line feed.
        QVERIFY(text.endsWith('\n'));
    }

    void servicesNotThereAreLeftOut()
    {
        MetricsSnapshot m; // no history, no IRC bot, no servers
        const QByteArray text = metrics_text::render(m);
        // With the snapshot's defaults, the history, IRC and webhook families are absent
        // altogether; the "morva_webhook_" prefix covers all four webhook families.
        for (const char* family : {"morva_history_queue_records", "morva_history_dropped_records_total",
                                   "morva_irc_queue_lines", "morva_irc_dropped_lines_total", "morva_webhook_"})
            QVERIFY2(!text.contains(family), family);
        // The web clients family still appears, here with 0.
        QCOMPARE(samples(text, "morva_web_clients"), QList<QByteArray>{"morva_web_clients 0"});
    }

    void hostileServerNamesStayOneLabel_data()
    {
        // Each row pairs a raw server name with the exact label text expected: backslash, double
        // quote and line feed are escaped, while carriage return, tab, NUL, braces, equals signs
        // and commas pass through unchanged.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("plain") << QByteArray("alpha") << QByteArray("alpha");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("quotes") << QByteArray("say \"hi\"") << QByteArray("say \\\"hi\\\"");
        QTest::newRow("backslashes") << QByteArray("C:\\srv\\") << QByteArray("C:\\\\srv\\\\");
        QTest::newRow("escaped quote at the end") << QByteArray("x\\\"") << QByteArray("x\\\\\\\"");
        // The escaped line feed keeps the fake sample inside the label, so it never becomes a line
        // of its own.
        QTest::newRow("line break with a sample after it")
            << QByteArray("a\nmorva_server_down{tab=\"1\",server=\"x\"} 1")
            << QByteArray("a\\nmorva_server_down{tab=\\\"1\\\",server=\\\"x\\\"} 1");
        QTest::newRow("label injection") << QByteArray("a\",tab=\"9") << QByteArray("a\\\",tab=\\\"9");
        QTest::newRow("comment line") << QByteArray("\n# TYPE morva_server_down counter")
                                      << QByteArray("\\n# TYPE morva_server_down counter");
        QTest::newRow("carriage return and tab") << QByteArray("a\rb\tc") << QByteArray("a\rb\tc");
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << QByteArray("a\0b", 3);
        QTest::newRow("braces and equals") << QByteArray("}{=,") << QByteArray("}{=,");
        // The server's bytes are Windows-1252: é and the euro sign become UTF-8.
        QTest::newRow("Windows-1252 bytes") << QByteArray("caf\xe9 \x80") << QByteArray("caf\xc3\xa9 \xe2\x82\xac");
        // A 2000-byte name comes out whole, so the label is not truncated.
        QTest::newRow("long") << QByteArray(2000, 'x') << QByteArray(2000, 'x');
    }

    void hostileServerNamesStayOneLabel()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, label);
        MetricsSnapshot m;
        m.servers = {serverNamed(name, 3)};
        const QByteArray text = metrics_text::render(m);
        const QList<QByteArray> lines = samples(text, "morva_server_connected");
        // Exactly one connected line, carrying the whole name as one label.
        QCOMPARE(lines, QList<QByteArray>{"morva_server_connected{tab=\"3\",server=\"" + label + "\"} 1"});
        // Every family's one sample stays one line: nothing was added by the name.
        MetricsSnapshot plain;
        plain.servers = {serverNamed("x", 3)};
        // Comparing the line count with that of a plain name proves that no escape added a line
        // anywhere in the whole text.
        QCOMPARE(text.count('\n'), metrics_text::render(plain).count('\n'));
    }

    // promtool parses the whole text (hostile names and all) and lints the names, types and help.
    void promtoolFindsNoProblem()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (Debian package prometheus)");
        MetricsSnapshot m;
        int tab = 1;
        // The names hold quotes and backslashes, a line feed followed by comment text, a
        // Windows-1252 byte with CR, tab and NUL bytes, and a quote that ends the label early;
        // each server gets its own tab.
        for (const QByteArray& name : {QByteArray("alpha"), QByteArray("say \"hi\" \\ \n# HELP x"),
                                       QByteArray("caf\xe9\r\t\0", 8), QByteArray("a\",tab=\"9")})
            m.servers.append(serverNamed(name, tab++));
        // The history and IRC figures are set, here to zero, unlike the default snapshot that
        // leaves their families out, so promtool also lints those families.
        m.historyQueue = 0;
        m.historyDropped = 0;
        m.ircQueue = 0;
        m.ircDropped = 0;
        m.cpuSeconds = 0.25;
        m.residentBytes = 4096;
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        // check metrics reads the text from stdin, which is why the write channel is closed after
        // the text is written.
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(metrics_text::render(m));
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(60000));
        const QByteArray said = check.readAll();
        // The exit code and the empty output are checked separately, and promtool's output is
        // shown when the first check fails.
        QVERIFY2(check.exitCode() == 0, said.constData());
        QCOMPARE(said.trimmed(), QByteArray());
    }

    void aScrapeFromElsewhereNeedsTheToken_data()
    {
        // metricsRefusal returns 0 to serve, 403 for a caller off loopback when no token is
        // configured even if one is sent, and 401 when a token is configured but the header is not
        // exactly "Bearer " followed by it.
        QTest::addColumn<bool>("loopback");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("refusal");
        QTest::newRow("loopback, no token set") << true << QByteArray() << QByteArray() << 0;
        // Loopback is served whatever token is set or sent.
        QTest::newRow("loopback, a token set, none sent") << true << QByteArray("s3cret") << QByteArray() << 0;
        QTest::newRow("elsewhere, no token set") << false << QByteArray() << QByteArray() << 403;
        QTest::newRow("elsewhere, no token set, one sent") << false << QByteArray() << QByteArray("Bearer ") << 403;
        QTest::newRow("elsewhere, none sent") << false << QByteArray("s3cret") << QByteArray() << 401;
        QTest::newRow("elsewhere, the right one") << false << QByteArray("s3cret") << QByteArray("Bearer s3cret") << 0;
        // A prefix, a longer value, the Basic scheme and a bare token are all refused with 401.
        QTest::newRow("elsewhere, a wrong one") << false << QByteArray("s3cret") << QByteArray("Bearer s3cre") << 401;
        QTest::newRow("elsewhere, a longer one")
            << false << QByteArray("s3cret") << QByteArray("Bearer s3cret2") << 401;
        QTest::newRow("elsewhere, basic") << false << QByteArray("s3cret") << QByteArray("Basic s3cret") << 401;
        QTest::newRow("elsewhere, bare token") << false << QByteArray("s3cret") << QByteArray("s3cret") << 401;
    }

    void aScrapeFromElsewhereNeedsTheToken()
    {
        QFETCH(bool, loopback);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, authorization);
        QFETCH(int, refusal);
        // The refusal rule is called directly as a function, without an HTTP server.
        QCOMPARE(WebApi::metricsRefusal(loopback, token, authorization), refusal);
    }
};

QTEST_GUILESS_MAIN(TestMetricsText)
#include "tst_metrics_text.moc"
