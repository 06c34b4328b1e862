/*
 * Runs the morva binary headless against a simulated game server, and once against PostgreSQL,
 * then checks the history commands typed on standard input (#search, #player, #audit) and the
 * separate --import-logs run. Before each test, init empties the home directory. Each test then
 * writes a morva.ini that points at the simulator, starts morva with startMorva, polls standard
 * output through outputMatches, and ends with quit, which requires exit code 0. Output rows are
 * tab-separated, start with their kind word and close with a count row. m_out keeps growing across
 * calls until a test clears it, so a pattern can match output from earlier in the same run.
 */
#include "support/postgres_server.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include "soldat-sim/sim_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using morva::test::binaryDir;
using morva::test::PostgresServer;
using morva::test::writeFile;

namespace {

// Regular-expression text for a shown time: four digits, dash, two digits, dash, two digits, a
// space, then three colon-separated pairs of digits; tests insert it with arg().
const char* const Time = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d";

} // namespace

class TestHeadlessHistory : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // The headless morva under test; startMorva reuses this one object for every start within a
    // test.
    QProcess m_morva;
    // Standard output gathered only while outputMatches polls, since no readyRead signal is
    // connected here.
    QByteArray m_out;
    // Standard error gathered by the "h*" check, which polls it separately from outputMatches.
    QByteArray m_err;

    // Keeps the key file inside the temporary home and removes MORVA_HOME from the inherited
    // environment, so --home is the only home given; importLogs uses the same environment.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_home.path() + QStringLiteral("/key/secret.key"));
        env.remove(QStringLiteral("MORVA_HOME"));
        return env;
    }

    void startMorva()
    {
        // Clearing here keeps a pattern from matching the previous run's output after a restart.
        m_out.clear();
        m_morva.setProcessEnvironment(environment());
        m_morva.setProgram(binaryDir() + QStringLiteral("/src/app/morva"));
        m_morva.setArguments({QStringLiteral("--headless"), QStringLiteral("--home"), m_home.path()});
        m_morva.start();
        QVERIFY(m_morva.waitForStarted(10000));
    }

    // Each poll appends new output and re-matches the whole of m_out; MultilineOption lets ^ and $
    // match at each line's ends. It gives up after ten seconds and prints the output and errors
    // gathered so far.
    bool outputMatches(const QString& pattern)
    {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        const bool found = QTest::qWaitFor(
            [&] {
                m_out += m_morva.readAllStandardOutput();
                return re.match(QString::fromUtf8(m_out)).hasMatch();
            },
            10000);
        if (!found)
            qWarning("output so far:\n%s\nerrors:\n%s", m_out.constData(), m_morva.readAllStandardError().constData());
        return found;
    }

    void quit()
    {
        // #quit is typed like any command; quit also fails the test on a nonzero exit code.
        m_morva.write("#quit\n");
        QVERIFY(m_morva.waitForFinished(15000));
        QCOMPARE(m_morva.exitCode(), 0);
    }

    // Runs the import and returns its standard error.
    QByteArray importLogs(int& exitCode)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(binaryDir() + QStringLiteral("/src/app/morva"),
                {QStringLiteral("--import-logs"), QStringLiteral("--home"), m_home.path()});
        // On timeout exitCode is left untouched, so callers start it at -1 and their compare with
        // 0 fails.
        if (!p.waitForFinished(30000))
            return "timeout";
        exitCode = p.exitCode();
        return p.readAllStandardError();
    }

private Q_SLOTS:
    // Runs after every test function: a failed check can return early with morva still running,
    // and it is killed here.
    void cleanup()
    {
        if (m_morva.state() != QProcess::NotRunning) {
            m_morva.kill();
            m_morva.waitForFinished(10000);
        }
    }

    void init()
    {
        // Starts each test from an empty home, then writes empty bot and map lists.
        QDir(m_home.path()).removeRecursively();
        writeFile(m_home.path() + "/botlist.txt", "");
        writeFile(m_home.path() + "/maplist.txt", "");
    }

    void searchPlayerAndAuditAnswerOnStandardOutput()
    {
        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        writeFile(m_home.path() + "/morva.ini",
                  "[ADMIN]\r\nRefresh=0\r\n[TAB0]\r\nSavePass=1\r\nLogging=1\r\nName=Main\r\nHost=127.0.0.1\r\nPort=" +
                      QByteArray::number(sim.port()) +
                      "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n"); // "topsecret", UU-encoded
        startMorva();
        // Nothing is sent before login, so the later join and chat reach a logged-in session.
        QVERIFY(outputMatches(QStringLiteral("Succesfully logged in.")));
        sim.join("Bob", "10.0.0.1", 23073);
        sim.chat("Bob", "hello history \x9elu\x9d"); // "žluť" in the servers' code page
        sim.join("Robert", "10.0.0.1", 23073);
        QVERIFY(outputMatches(QStringLiteral("Robert joining")));
        m_morva.write("1 /say typed here\n");
        // Waiting for the simulator to receive the line means the /say was sent before the audit
        // is asked.
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/say typed here"), 10000);

        m_morva.write("#search HELLO history\n");
        // The typed words "HELLO history" find the lower-case chat line. Expected row: kind, tab
        // name, time, then the chat text, followed by a count row with three empty fields.
        QVERIFY(outputMatches(QStringLiteral("^search\tMain\t%1\t\\[Bob\\] hello history žluť\nsearch\t\t\t1 hits$")
                                  .arg(QLatin1String(Time))));
        m_morva.write("#search nothing-like-this\n");
        QVERIFY(outputMatches(QStringLiteral("^search\t\t\t0 hits$")));
        // A one-letter start of a word: the reason on standard error, no hits.
        m_out.clear();
        m_morva.write("#search h*\n");
        QVERIFY(outputMatches(QStringLiteral("^search\t\t\t0 hits$")));
        // The reason goes to standard error, which outputMatches does not read, so it is polled
        // here.
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_err += m_morva.readAllStandardError();
                return m_err.contains("morva: error: A word ending in \"*\" needs at least two letters or digits");
            },
            10000));

        m_morva.write("#player b?B\n");
        // Both rows share the address 10.0.0.1. The fields are name, address, tab, two times, the
        // number 1, and an empty last field.
        QVERIFY(outputMatches(QStringLiteral("^player\tBob\t10\\.0\\.0\\.1\tMain\t%1\t%1\t1\t\n"
                                             "player\tRobert\t10\\.0\\.0\\.1\tMain\t%1\t%1\t1\t\n"
                                             "player\t2 records$")
                                  .arg(QLatin1String(Time))));

        m_morva.write("#audit\n");
        QVERIFY(outputMatches(QStringLiteral("^audit\t%1\tMain\tcommand line\t/say typed here\naudit\t1 actions$")
                                  .arg(QLatin1String(Time))));
        // The password read from morva.ini must not appear anywhere in the output gathered so far.
        QVERIFY(!m_out.contains("topsecret"));

        // Notes on a player: the last field of its rows, newest first, one per line inside the field.
        m_morva.write("1 /mnote bob kicked twice\n");
        // The note's identifier is eight word characters; the name echoes as typed, lower case
        // here.
        QVERIFY(outputMatches(QStringLiteral("Note \\w{8} on bob kept$")));
        m_morva.write("1 /mnote \"Bob\" calm now\n");
        QVERIFY(outputMatches(QStringLiteral("Note \\w{8} on Bob kept$")));
        m_morva.write("#player b?B\n");
        // The notes on "bob" and "Bob" both land on Bob's row, newest first, and are joined by a
        // literal backslash and n, so the row stays one line.
        QVERIFY(outputMatches(QStringLiteral("^player\tBob\t10\\.0\\.0\\.1\tMain\t%1\t%1\t1\t%1 local: calm now\\\\n%1 "
                                             "local: kicked twice\n"
                                             "player\tRobert\t10\\.0\\.0\\.1\tMain\t%1\t%1\t1\t\n"
                                             "player\t2 records$")
                                  .arg(QLatin1String(Time))));
        quit();
    }

    // A TAB in a player's name, a line feed in a chat line, a TAB typed in a command: every row keeps
    // its fields, each written with "\t", "\n", "\r" and "\\" for those bytes.
    void rowsCannotBeForged()
    {
        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        writeFile(m_home.path() + "/morva.ini",
                  "[ADMIN]\r\nRefresh=0\r\n[TAB0]\r\nSavePass=1\r\nLogging=1\r\nName=Main\r\nHost=127.0.0.1\r\nPort=" +
                      QByteArray::number(sim.port()) + "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n");
        startMorva();
        QVERIFY(outputMatches(QStringLiteral("Succesfully logged in.")));
        sim.join("Tab\tBob", "10.0.0.7", 23073);
        // The chat carries a line feed, a TAB and a backslash, each of which could split or forge
        // a field if written raw.
        sim.chat("Tab\tBob", "one\nfake\trow \\ end");
        m_morva.write("1 /say x\ty\n");
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/say x\ty"), 10000);
        // All three queries go in at once; the audit count row comes last, so it is the one
        // awaited.
        m_morva.write("#search fake\n#player tab*\n#audit\n");
        QVERIFY(outputMatches(QStringLiteral("^audit\t1 actions$")));
        quit();
        // Output written between the last poll and exit is collected before the rows are split.
        m_out += m_morva.readAllStandardOutput();

        // The expected stored form: TAB as backslash-t, backslash doubled, and the line feed
        // written as <LF>.
        const QByteArray chat = "[Tab\\tBob] one<LF>fake\\trow \\\\ end";
        QList<QList<QByteArray>> search, player, audit, console;
        for (const QByteArray& line : m_out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> f = line.split('\t');
            const QByteArray& kind = f[0];
            const qsizetype fields = kind == "search"   ? 4
                                     : kind == "player" ? (f.size() == 2 ? 2 : 8)
                                     : kind == "audit"  ? (f.size() == 2 ? 2 : 5)
                                                        : 3;
            QVERIFY2(f.size() == fields, line.constData());
            (kind == "search" ? search : kind == "player" ? player : kind == "audit" ? audit : console).append(f);
        }
        // One hit row plus the count row; the same holds for player and audit below.
        QCOMPARE(search.size(), 2);
        QCOMPARE(search[0][3], chat);
        QCOMPARE(player.size(), 2);
        QCOMPARE(player[0][1], QByteArray("Tab\\tBob"));
        QCOMPARE(player[0][2], QByteArray("10.0.0.7"));
        QCOMPARE(audit.size(), 2);
        QCOMPARE(audit[0][4], QByteArray("/say x\\ty"));
        // Tab 1's console line shows the chat with the same escaping as the search row.
        QVERIFY(std::any_of(console.begin(), console.end(),
                            [&](const QList<QByteArray>& f) { return f[0] == "1" && f[2].endsWith(" " + chat); }));
        QVERIFY(std::any_of(console.begin(), console.end(), [](const QList<QByteArray>& f) {
            return f[2].endsWith(" Tab\\tBob joining game (10.0.0.7:23073)");
        }));
    }

    // A history in PostgreSQL, chosen by HistoryDatabase: the rows gain the instance as their last
    // field, the password typed into the URI is kept encrypted once saved, and the next start
    // connects with it.
    void aSharedStoreNamesTheInstanceInEveryRow()
    {
        if (!PostgresServer::available())
            QSKIP(qPrintable(PostgresServer::unavailableReason()));
        PostgresServer pg;
        QVERIFY2(pg.start(), qPrintable(pg.errorString()));
        const QString db = pg.createDatabase();
        QVERIFY2(!db.isEmpty(), qPrintable(pg.errorString()));
        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        // The URI from tcpUri(db) carries the password in plain text; InstanceName becomes the
        // extra last field of every row.
        writeFile(m_home.path() + "/morva.ini",
                  "[ADMIN]\r\nRefresh=0\r\nHistoryDatabase=" + pg.tcpUri(db).toUtf8() +
                      "\r\nInstanceName=eu-1\r\n[TAB0]\r\nSavePass=1\r\nName=Main\r\nHost=127.0.0.1\r\nPort=" +
                      QByteArray::number(sim.port()) + "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n");
        startMorva();
        QVERIFY(outputMatches(QStringLiteral("Succesfully logged in.")));
        sim.join("Bob", "10.0.0.1", 23073);
        sim.chat("Bob", "hello fleet");
        m_morva.write("1 /say typed here\n");
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/say typed here"), 10000);
        // Written within the history's flush interval; asked until there.
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_morva.write("#search fleet\n");
                return outputMatches(QStringLiteral("^search\tMain\t%1\t\\[Bob\\] hello fleet\teu-1\n"
                                                    "search\t\t\t1 hits$")
                                         .arg(QLatin1String(Time)));
            },
            20000));
        m_morva.write("#player bob\n#audit\n");
        QVERIFY(outputMatches(QStringLiteral("^player\tBob\t10\\.0\\.0\\.1\tMain\t%1\t%1\t1\t\teu-1\n"
                                             "player\t1 records$")
                                  .arg(QLatin1String(Time))));
        QVERIFY(outputMatches(QStringLiteral("^audit\t%1\tMain\tcommand line\t/say typed here\teu-1\naudit\t1 actions$")
                                  .arg(QLatin1String(Time))));
        quit();

        QFile ini(m_home.path() + "/morva.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray saved = ini.readAll();
        ini.close();
        QVERIFY2(!saved.contains(PostgresServer::Password), saved.constData());
        // Once saved, the URI is kept without its password, and the password moves to
        // HistoryDatabasePass with the $MORVA1$ prefix.
        QVERIFY2(saved.contains("HistoryDatabase=" + pg.tcpUri(db, false).toUtf8() + "\r\n"), saved.constData());
        QVERIFY2(saved.contains("HistoryDatabasePass=$MORVA1$"), saved.constData());
        QByteArray instances;
        // Every server row written to the shared store names this instance, and only this one.
        QVERIFY(pg.sql(db, QStringLiteral("SELECT DISTINCT instance FROM servers"), &instances));
        QCOMPARE(instances, QByteArray("eu-1\n"));

        // Old session logs go to the same database, with the stored password.
        const QDate day = QDate::currentDate().addDays(-1);
        // The file's name, without .txt, becomes the tab name. The session date uses English day
        // and month names from the C locale.
        writeFile(m_home.path() + "/logs/Old Tab.txt",
                  "Session Start: " + QLocale::c().toString(day, QStringLiteral("ddd MMM dd")).toLatin1() +
                      " 10:00:00 " + QByteArray::number(day.year()) + "\r\n(10:00:05) [Ann] archived fleet words\r\n");
        int code = -1;
        const QByteArray err = importLogs(code);
        QCOMPARE(code, 0);
        // The import reaches the same database with the password decrypted from morva.ini.
        QVERIFY2(err.contains("imported 1 lines from 1 files"), err.constData());

        // Started again, it connects with the decrypted password and finds what it recorded before.
        m_out.clear();
        // No login wait is needed: the earlier lines come from the database, not from the
        // simulator.
        startMorva();
        m_morva.write("#search fleet\n");
        QVERIFY(
            outputMatches(QStringLiteral("^search\tMain\t%1\t\\[Bob\\] hello fleet\teu-1\n").arg(QLatin1String(Time))));
        m_morva.write("#search archived\n");
        // Imported rows show the session date in ISO form followed by the line's own time.
        QVERIFY(outputMatches(QStringLiteral("^search\tOld Tab\t%1 10:00:05\t\\[Ann\\] archived fleet words\teu-1\n")
                                  .arg(day.toString(Qt::ISODate))));
        quit();
    }

    void importLogsReadsEachFileOnce()
    {
        // Yesterday, so the retention of 90 days keeps it.
        const QDate day = QDate::currentDate().addDays(-1);
        const QByteArray date = QLocale::c().toString(day, QStringLiteral("ddd MMM dd")).toLatin1();
        const QByteArray year = QByteArray::number(day.year());
        // Three lines lie between Session Start and Session Close: the connect, the chat and the
        // join; the expected count of 3 lines matches them.
        writeFile(m_home.path() + "/logs/Old Tab.txt", "Session Start: " + date + " 10:00:00 " + year +
                                                           "\r\n"
                                                           "(10:00:00) Connecting to 10.9.9.9:23073...\r\n"
                                                           "(10:00:05) [Ann] archived words\r\n"
                                                           "(10:00:06) Ann joining game (10.0.0.5:23073)\r\n"
                                                           "Session Close: " +
                                                           date + " 11:00:00 " + year + "\r\n\r\n");
        // An empty file still counts as imported, so the first run reports two files and the
        // second run skips both.
        writeFile(m_home.path() + "/logs/Empty.txt", "");
        int code = -1;
        QByteArray err = importLogs(code);
        QCOMPARE(code, 0);
        QVERIFY2(err.contains("(2/2) Old Tab.txt: 3 lines"), err.constData());
        QVERIFY2(err.contains("imported 3 lines from 2 files"), err.constData());

        // The second run finds both files recorded and imports nothing.
        err = importLogs(code);
        QCOMPARE(code, 0);
        QVERIFY2(err.contains("(2/2) Old Tab.txt: imported before, skipped"), err.constData());
        QVERIFY2(err.contains("imported 0 lines from 0 files (2 imported before"), err.constData());

        startMorva();
        const QString iso = day.toString(Qt::ISODate);
        m_morva.write("#search archived\n");
        QVERIFY(outputMatches(
            QStringLiteral("^search\tOld Tab\t%1 10:00:05\t\\[Ann\\] archived words\nsearch\t\t\t1 hits$").arg(iso)));
        m_morva.write("#player ann\n");
        QVERIFY(outputMatches(
            QStringLiteral("^player\tAnn\t10\\.0\\.0\\.5\tOld Tab\t%1 10:00:06\t%1 10:00:06\t1\t\nplayer\t1 records$")
                .arg(iso)));
        quit();
    }
};

QTEST_GUILESS_MAIN(TestHeadlessHistory)
#include "tst_headless_history.moc"
