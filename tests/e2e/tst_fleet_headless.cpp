// Two MORVA services (morva --headless) on one real PostgreSQL, each with its own simulated server:
// what one records the other finds with #search and #audit, and a ban made on one kicks the banned
// name joining the other's server.
#include "support/postgres_server.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include "soldat-sim/sim_server.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using morva::test::binaryDir;
using morva::test::PostgresServer;
using morva::test::writeFile;

namespace {

struct Service {
    QTemporaryDir home;
    // A password the headless service has to send to log in to this simulated server.
    soldatsim::SimServer sim{"topsecret"};
    QProcess morva;
    QByteArray out;

    // Starts one headless service with its own home directory and simulated server. The ini points
    // HistoryDatabase at the shared database URI, names the instance, and sets one tab that
    // connects on its own to the sim's port.
    bool start(const QString& uri, const QByteArray& instance, const QByteArray& tab)
    {
        // The sim listens first because its port is only known afterwards and goes into the ini.
        if (!sim.listen())
            return false;
        writeFile(home.path() + "/botlist.txt", "");
        writeFile(home.path() + "/maplist.txt", "");
        writeFile(home.path() + "/morva.ini", "[ADMIN]\r\nRefresh=0\r\nHistoryDatabase=" + uri.toUtf8() +
                                                  "\r\nInstanceName=" + instance + "\r\n[TAB0]\r\nSavePass=1\r\nName=" +
                                                  tab + "\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(sim.port()) +
                                                  "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n"); // "topsecret"
        // Each service gets a key file in its own home, and MORVA_HOME is removed, so only --home
        // decides where the service keeps its data.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_KEY_FILE"), home.path() + QStringLiteral("/secret.key"));
        env.remove(QStringLiteral("MORVA_HOME"));
        morva.setProcessEnvironment(env);
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"),
                    {QStringLiteral("--headless"), QStringLiteral("--home"), home.path()});
        // Start counts as done only once the login line shows, so the tab is connected before a
        // test sends anything.
        return morva.waitForStarted(10000) && shows(QStringLiteral("Succesfully logged in."));
    }

    // out keeps all output across calls, so a pattern seen once keeps matching later.
    // MultilineOption lets ^ and $ anchor each output row.
    bool shows(const QString& pattern, int ms = 20000)
    {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        const bool found = QTest::qWaitFor(
            [&] {
                out += morva.readAllStandardOutput();
                return re.match(QString::fromUtf8(out)).hasMatch();
            },
            ms);
        if (!found)
            qWarning("output so far:\n%s\nerrors:\n%s", out.constData(), morva.readAllStandardError().constData());
        return found;
    }

    // Asks the service to quit on standard input and kills it if it has not ended within 20
    // seconds.
    void quit()
    {
        morva.write("#quit\n");
        if (!morva.waitForFinished(20000))
            morva.kill();
    }
};

} // namespace

class TestFleetHeadless : public QObject {
    Q_OBJECT

    PostgresServer m_pg;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class.
        if (!PostgresServer::available())
            QSKIP(qPrintable(PostgresServer::unavailableReason()));
        QVERIFY2(m_pg.start(), qPrintable(m_pg.errorString()));
    }

    void twoServicesOnOneDatabase()
    {
        const QString db = m_pg.createDatabase();
        QVERIFY2(!db.isEmpty(), qPrintable(m_pg.errorString()));
        Service one;
        Service two;
        // One service connects by TCP and the other by socket, to the same database.
        QVERIFY(one.start(m_pg.tcpUri(db), "eu-1", "Alpha"));
        QVERIFY(two.start(m_pg.socketUri(db), "us-1", "Bravo"));

        // A chat line recorded by one, found on the other with its instance and server.
        one.sim.chat("Bob", "fleetwide hello");
        QVERIFY(one.shows(QStringLiteral("fleetwide hello")));
        one.morva.write("1 /say audited across\n");
        QTRY_VERIFY_WITH_TIMEOUT(one.sim.receivedLines().contains("/say audited across"), 10000);
        // Two finds the line only after one has written it to the database, so each try sends
        // #search again and waits up to 2 seconds for the row with the hit count.
        QVERIFY(QTest::qWaitFor(
            [&] {
                two.morva.write("#search fleetwide\n");
                return two.shows(QStringLiteral("^search\t\t\t1 hits$"), 2000);
            },
            30000));
        // The hit row carries the tab name, a time field, the line and the instance that recorded
        // it.
        QVERIFY(two.shows(QStringLiteral("^search\tAlpha\t[^\t\n]+\t\\[Bob\\] fleetwide hello\teu-1$")));
        two.morva.write("#audit 50\n");
        QVERIFY(two.shows(QStringLiteral("^audit\t[^\t\n]+\tAlpha\tcommand line\t/say audited across\teu-1$")));

        // A ban made on one kicks the name joining the other's server.
        one.morva.write("1 /mban name:Dutch aimbot\n");
        QVERIFY(one.shows(QStringLiteral("Dutch")));
        // As with the search, /mbans is asked again until the ban made on one shows on two.
        QVERIFY(QTest::qWaitFor(
            [&] {
                two.morva.write("1 /mbans\n");
                return two.shows(QStringLiteral("name:Dutch"), 2000);
            },
            30000));
        // The name joins two's server, which has never seen the ban command itself.
        two.sim.join("Dutch", "10.0.0.9", 23073, "HWDutch");
        QTRY_VERIFY_WITH_TIMEOUT(two.sim.receivedLines().contains("/kick Dutch"), 10000);

        one.quit();
        two.quit();
    }
};

QTEST_GUILESS_MAIN(TestFleetHeadless)
#include "tst_fleet_headless.moc"
