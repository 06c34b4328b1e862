// A real Prometheus (Debian's package) scrapes the console's /metrics on loopback every second and
// answers a query for a series MORVA exported; promtool checks the text it scraped.
#include "web_fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace morva;
using morva::test::WebClient;

namespace {

// Starts a throwaway listener on loopback at a port the system picks and returns that port's
// number; the listener is closed when s goes out of scope, so Prometheus can bind the port for its
// own API.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

} // namespace

class TestMetricsPrometheus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void prometheusScrapesAndAnswersForAMorvaSeries()
    {
        const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        // Skips rather than fails when either binary is missing from the search path, because both
        // the scrape and the format check need them.
        if (prometheus.isEmpty() || promtool.isEmpty())
            QSKIP("prometheus and promtool are not installed (Debian package prometheus)");

        test::WebFixture m;
        QVERIFY(m.connectServer());
        // Waits for a refresh since connecting, so the server's series already exist with "alpha"
        // connected when Prometheus first scrapes.
        QVERIFY(QTest::qWaitFor([&] { return m.f.server(m.tab).stats().refreshedSinceConnect(); }, 5000));
        TWebConfig on;
        on.Metrics = true;
        // Restarts the console with metrics on; an empty string from start means it started
        // without error.
        QCOMPARE(m.start(on), QString());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Scrapes every second with a one-second timeout from the console's own port, under the
        // job name morva, which is the job label the queries below match on.
        config.write("global:\n"
                     "  scrape_interval: 1s\n"
                     "  evaluation_interval: 1s\n"
                     "scrape_configs:\n"
                     "  - job_name: morva\n"
                     "    scrape_timeout: 1s\n"
                     "    static_configs:\n"
                     "      - targets: ['127.0.0.1:" +
                     QByteArray::number(m.web->port()) + "']\n");
        config.close();
        // Prometheus' own HTTP API listens on this separate port, not on the console's.
        const quint16 apiPort = freePort();
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        // The time-series storage goes inside the temporary directory, so it is removed with it;
        // the warn log level keeps the merged output short for the failure messages below.
        server.start(prometheus, {QStringLiteral("--config.file=") + config.fileName(),
                                  QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(apiPort),
                                  QStringLiteral("--log.level=warn")});
        QVERIFY2(server.waitForStarted(), qPrintable(server.errorString()));
        // Stops Prometheus on every way out of the test, including an early return from a failed
        // check; terminate asks it to shut down, and kill follows if it has not exited after 20
        // seconds.
        auto stop = qScopeGuard([&] {
            server.terminate();
            if (!server.waitForFinished(20000))
                server.kill();
        });

        // Asked until the first scrapes are in (the event loop serves them meanwhile).
        WebClient api(QStringLiteral("http://127.0.0.1:%1").arg(apiPort));
        // Sends the PromQL as a URL-encoded query parameter to the instant-query endpoint and
        // returns the reply's JSON object.
        const auto query = [&](const QString& promql) {
            QUrlQuery q;
            q.addQueryItem(QStringLiteral("query"), promql);
            return api.get(QStringLiteral("/api/v1/query?") + q.toString(QUrl::FullyEncoded)).object();
        };
        // The job label comes from the scrape configuration above; the server and tab labels come
        // from the console's own output.
        const QString series = QStringLiteral("morva_server_connected{job=\"morva\",server=\"alpha\",tab=\"1\"}");
        QJsonArray result;
        const bool answered = QTest::qWaitFor(
            [&] {
                // Ends the wait at once if Prometheus has exited, so its output is reported
                // instead of waiting the full minute; qWaitFor keeps the event loop running so the
                // console can serve scrapes in the meantime.
                if (server.state() != QProcess::Running)
                    return true;
                result = query(series).value(QLatin1String("data")).toObject().value(QLatin1String("result")).toArray();
                return !result.isEmpty();
            },
            60000);
        // Checked before answered, because an exited process also makes the wait return true.
        QVERIFY2(server.state() == QProcess::Running, server.readAll().constData());
        QVERIFY2(answered, server.readAll().constData());
        QCOMPARE(result.size(), 1);
        const QJsonObject sample = result.first().toObject();
        QCOMPARE(sample.value(QLatin1String("metric")).toObject().value(QLatin1String("server")).toString(),
                 QStringLiteral("alpha"));
        // Each value is a [timestamp, "value"] pair with the number as a string, so the second
        // element "1" means connected.
        QCOMPARE(sample.value(QLatin1String("value")).toArray().at(1).toString(), QStringLiteral("1"));
        // The scrape itself went well.
        const QJsonArray up = query(QStringLiteral("up{job=\"morva\"}"))
                                  .value(QLatin1String("data"))
                                  .toObject()
                                  .value(QLatin1String("result"))
                                  .toArray();
        QCOMPARE(up.size(), 1);
        // up is 1 only when Prometheus' last scrape of the target succeeded.
        QCOMPARE(up.first().toObject().value(QLatin1String("value")).toArray().at(1).toString(), QStringLiteral("1"));

        // promtool on what Prometheus scraped.
        WebClient own = m.client();
        // Fetches /metrics again through the fixture's client, so promtool sees the same text that
        // Prometheus was served.
        const auto scraped = own.get(QStringLiteral("/metrics"));
        QCOMPARE(scraped.status, 200);
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(scraped.body);
        // Closing stdin marks the end of the text, which lets promtool finish.
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(60000));
        const QByteArray said = check.readAll();
        // Passes only with exit code 0 and no output at all, so any lint warning also fails the
        // test.
        QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    }
};

QTEST_GUILESS_MAIN(TestMetricsPrometheus)
#include "tst_metrics_prometheus.moc"
