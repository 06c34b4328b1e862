// What only the PostgreSQL store has: its URI, its layout's version, several services on one
// database, and a server that goes away.
#include "history/postgres_history_store.h"
#include "history/postgres_text_search.h"
#include "history/postgres_uri.h"
#include "support/postgres_server.h"

#include <QTest>

using namespace morva;
using morva::test::PostgresServer;

namespace {

const HistoryServer Alpha{QStringLiteral("Alpha"), QStringLiteral("127.0.0.1:23073")};

HistoryBatch chat(qint64 t, const char* text)
{
    HistoryBatch b;
    b.lines = {LineRecord{t, Alpha, LineKind::Chat, QString::fromUtf8(text)}};
    b.actions = {ActionRecord{t, Alpha, QStringLiteral("command line"), QString::fromUtf8(text)}};
    b.players = {PlayerSighting{t, Alpha, QStringLiteral("Bob"), QStringLiteral("10.0.0.1"), true}};
    b.commands = {CommandRecord{QStringLiteral("Alpha"), QString::fromUtf8(text)}};
    return b;
}

SearchQuery words(const char* w)
{
    SearchQuery q;
    q.words = QString::fromUtf8(w);
    return q;
}

} // namespace

class TestPostgresHistoryStore : public QObject {
    Q_OBJECT
    PostgresServer m_pg;

private Q_SLOTS:
    void initTestCase()
    {
        if (!PostgresServer::available())
            QSKIP(qPrintable(PostgresServer::unavailableReason()));
        QVERIFY2(m_pg.start(), qPrintable(m_pg.errorString()));
    }

    void uriIsParsedOrRefusedWithTheReason_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("parsed"); // user|password|host|port|database|sslmode, or "error: ..."
        QTest::addColumn<QString>("display");
        QTest::newRow("full") << "postgresql://ann:s%40cret@db.example:6543/morva?sslmode=require"
                              << "ann|s@cret|db.example|6543|morva|require"
                              << "postgresql://ann@db.example:6543/morva?sslmode=require";
        QTest::newRow("default port, short scheme") << "postgres://ann@10.0.0.5/hist"
                                                    << "ann||10.0.0.5|5432|hist|"
                                                    << "postgresql://ann@10.0.0.5:5432/hist";
        QTest::newRow("socket directory") << "postgresql://ann@localhost:5433/hist?host=/run/postgresql"
                                          << "ann||/run/postgresql|5433|hist|"
                                          << "postgresql://ann@localhost:5433/hist?host=/run/postgresql";
        QTest::newRow("no database") << "postgresql://ann@db.example/"
                                     << "error: no database named (postgresql://user@host/DBNAME)"
                                     << "";
        QTest::newRow("no user") << "postgresql://db.example/hist"
                                 << "error: no user named (postgresql://USER@host/dbname)"
                                 << "";
        QTest::newRow("another scheme") << "mysql://ann@db/hist"
                                        << "error: not a PostgreSQL URI (it starts with postgresql://)"
                                        << "";
        QTest::newRow("bad sslmode") << "postgresql://ann@db/hist?sslmode=maybe"
                                     << "error: sslmode \"maybe\" is not one of disable, allow, prefer, require, "
                                        "verify-ca, verify-full"
                                     << "";
        QTest::newRow("unknown parameter") << "postgresql://ann@db/hist?options=-c%20x"
                                           << "error: the parameter \"options\" is not known (host, port, "
                                              "sslmode, connect_timeout are)"
                                           << "";
    }
    void uriIsParsedOrRefusedWithTheReason()
    {
        QFETCH(QString, uri);
        QFETCH(QString, parsed);
        QFETCH(QString, display);
        QString error;
        const auto u = PostgresUri::parse(uri, &error);
        if (parsed.startsWith(QLatin1String("error: "))) {
            QVERIFY(!u);
            QCOMPARE(error, parsed.mid(7));
            return;
        }
        QVERIFY2(u, qPrintable(error));
        QCOMPARE(QStringList({u->user, u->password, u->host, QString::number(u->port), u->database, u->sslMode})
                     .join(QLatin1Char('|')),
                 parsed);
        QCOMPARE(u->display(), display);
        QVERIFY(!PostgresUri::withoutPassword(uri).contains(QLatin1String("cret")));
        QCOMPARE(PostgresUri::passwordOf(PostgresUri::withPassword(PostgresUri::withoutPassword(uri), u->password)),
                 u->password);
    }

    // What is typed is quoted words, never query syntax; a word of separators only is none.
    void typedWordsBecomeQuotedWords_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("read"); // as PostgreSQL prints it back
        QTest::newRow("words") << "Hello WORLD"
                               << "'hello' & 'world'"
                               << "'hello' & 'world'";
        QTest::newRow("prefix") << "kill*"
                                << "'kill':*"
                                << "'kill':*";
        QTest::newRow("words in a row") << "10.0.0.1"
                                        << "('10' <-> '0' <-> '0' <-> '1')"
                                        << "'10' <-> '0' <-> '0' <-> '1'";
        QTest::newRow("quote and backslash separate words") << "it's a\\b"
                                                            << "('it' <-> 's') & ('a' <-> 'b')"
                                                            << "'it' <-> 's' & 'a' <-> 'b'";
        QTest::newRow("operators") << "! & | <-> ( ) :*"
                                   << ""
                                   << "";
        QTest::newRow("a word inside operators") << "!(x)|"
                                                 << "'x'"
                                                 << "'x'";
    }
    void typedWordsBecomeQuotedWords()
    {
        QFETCH(QString, typed);
        QFETCH(QString, query);
        QFETCH(QString, read);
        QCOMPARE(PostgresTextSearch::queryOf(typed), query);
        // PostgreSQL reads it as the same words.
        if (!query.isEmpty()) {
            const QString db = m_pg.createDatabase();
            QVERIFY(!db.isEmpty());
            QByteArray out;
            QString literal = query;
            literal.replace(QLatin1Char('\''), QStringLiteral("''"));
            QVERIFY2(m_pg.sql(db, QStringLiteral("SELECT CAST('%1' AS tsquery)").arg(literal), &out),
                     qPrintable(m_pg.errorString()));
            QCOMPARE(QString::fromUtf8(out).trimmed(), read);
        }
    }

    // PostgreSQL refuses a NUL in text: a line or name carrying one is kept with U+FFFD instead of
    // failing its whole batch.
    void aNulCharacterDoesNotFailTheBatch()
    {
        PostgresHistoryStore store(m_pg.socketUri(m_pg.createDatabase()), QStringLiteral("a"));
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        const QString nul = QStringLiteral("bad") + QChar(0) + QStringLiteral("name");
        HistoryBatch b = chat(100, "hello");
        b.lines.first().text = QStringLiteral("[") + nul + QStringLiteral("] hello");
        b.players.first().name = nul;
        QVERIFY2(store.write(b), qPrintable(store.lastError()));
        const QString shown = QStringLiteral("bad\uFFFDname");
        const SearchResult r = store.search(words("name hello"));
        QCOMPARE(r.hits.size(), 1);
        QCOMPARE(r.hits[0].text, QStringLiteral("[") + shown + QStringLiteral("] hello"));
        QCOMPARE(store.players(QStringLiteral("bad*"), 10).value(0).name, shown);
    }

    void aDatabaseOfANewerLayoutIsLeftAlone()
    {
        const QString db = m_pg.createDatabase();
        {
            PostgresHistoryStore store(m_pg.socketUri(db), QStringLiteral("a"));
            QVERIFY2(store.open(), qPrintable(store.lastError()));
            QVERIFY(store.write(chat(100, "kept words")));
        }
        QVERIFY(m_pg.sql(
            db, QStringLiteral("UPDATE schema_version SET version = %1").arg(PostgresHistoryStore::SchemaVersion + 1)));
        PostgresHistoryStore store(m_pg.socketUri(db), QStringLiteral("a"));
        QVERIFY(!store.open());
        QVERIFY2(store.lastError().contains(QStringLiteral("laid out by a newer version of MORVA (layout %1")
                                                .arg(PostgresHistoryStore::SchemaVersion + 1)),
                 qPrintable(store.lastError()));
        QByteArray out;
        QVERIFY(m_pg.sql(db, QStringLiteral("SELECT version FROM schema_version"), &out));
        QCOMPARE(out.trimmed().toInt(), PostgresHistoryStore::SchemaVersion + 1);
        QVERIFY(m_pg.sql(db, QStringLiteral("SELECT count(*) FROM lines"), &out));
        QCOMPARE(out.trimmed(), QByteArray("1"));
    }

    // Two services on one database: each finds the other's lines, players and actions with the
    // instance that made them; command lines, imported logs and "live since" stay each one's own.
    void servicesShareRecordsButNotTheirOwnState()
    {
        const QString db = m_pg.createDatabase();
        // Both open at once: the layout is made once.
        PostgresHistoryStore eu(m_pg.socketUri(db), QStringLiteral("eu"));
        PostgresHistoryStore us(m_pg.tcpUri(db), QStringLiteral("us"));
        QVERIFY2(eu.open(), qPrintable(eu.lastError()));
        QVERIFY2(us.open(), qPrintable(us.lastError()));
        QVERIFY(eu.write(chat(100, "hello from eu")));
        QVERIFY(us.write(chat(200, "hello from us")));
        HistoryBatch imported;
        imported.importKey = QStringLiteral("logs/a.txt");
        QVERIFY(eu.write(imported));

        for (PostgresHistoryStore* store : {&eu, &us}) {
            QStringList hits;
            for (const SearchHit& h : store->search(words("hello")).hits)
                hits.append(h.instance + QLatin1Char('/') + h.server + QLatin1Char(' ') + h.text);
            QCOMPARE(hits, (QStringList{"us/Alpha hello from us", "eu/Alpha hello from eu"}));
            QStringList seen;
            for (const PlayerRecord& p : store->players(QStringLiteral("bob"), 10))
                seen.append(p.instance + QLatin1Char('/') + p.name);
            QCOMPARE(seen, (QStringList{"us/Bob", "eu/Bob"}));
            QStringList done;
            for (const ActionRow& a : store->actions({}))
                done.append(a.instance + QLatin1Char(' ') + a.line);
            QCOMPARE(done, (QStringList{"us hello from us", "eu hello from eu"}));
        }
        QCOMPARE(eu.commands(QString(), 10), QStringList{"hello from eu"});
        QCOMPARE(us.commands(QString(), 10), QStringList{"hello from us"});
        QVERIFY(eu.wasImported(QStringLiteral("logs/a.txt")));
        QVERIFY(!us.wasImported(QStringLiteral("logs/a.txt")));
        QCOMPARE(eu.liveSince(), 100);
        QCOMPARE(us.liveSince(), 200);
        // The ban list is one for the fleet.
        ModerationBatch ban;
        ModEntry e;
        e.id = QStringLiteral("b1");
        e.target = QStringLiteral("name:Cheater");
        ban.entries = {e};
        QVERIFY(eu.writeModeration(ban));
        QCOMPARE(us.moderationEntries(ModKind::Ban, false, 0), ban.entries);
    }

    // A server restarted under a running store: the write that meets the dead connection fails, with
    // the reason; the store connects again for the next one, and nothing is half written.
    void aRestartedServerIsConnectedToAgain()
    {
        const QString db = m_pg.createDatabase();
        PostgresHistoryStore store(m_pg.socketUri(db), QStringLiteral("a"));
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        QVERIFY(store.write(chat(100, "before restart")));
        m_pg.stop();
        QVERIFY(!store.write(chat(200, "while down")));
        QVERIFY(!store.lastError().isEmpty());
        QVERIFY2(!store.lastError().contains(QLatin1String(PostgresServer::Password)), qPrintable(store.lastError()));
        QVERIFY(store.search(words("restart")).hits.isEmpty());
        QVERIFY2(m_pg.start(), qPrintable(m_pg.errorString()));
        QVERIFY2(store.write(chat(300, "after restart")), qPrintable(store.lastError()));
        QStringList texts;
        for (const SearchHit& h : store.search(words("restart")).hits)
            texts.append(h.text);
        QCOMPARE(texts, (QStringList{"after restart", "before restart"}));
        QVERIFY(store.search(words("down")).hits.isEmpty());
    }

    void anUnreachableOrRefusingDatabaseFailsToOpenWithTheReason_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such database") << "$SOCKET$/none"
                                          << "database \"none\" does not exist";
        QTest::newRow("wrong password") << "postgresql://morva:nope@127.0.0.1:$PORT$/postgres"
                                        << "password authentication failed for user \"morva\"";
        QTest::newRow("bad URI") << "postgresql://morva@127.0.0.1/"
                                 << "HistoryDatabase: no database named";
    }
    void anUnreachableOrRefusingDatabaseFailsToOpenWithTheReason()
    {
        QFETCH(QString, uri);
        QFETCH(QString, reason);
        uri.replace(QLatin1String("$SOCKET$/none"), m_pg.socketUri(QStringLiteral("none")))
            .replace(QLatin1String("$PORT$"), QString::number(m_pg.port()));
        PostgresHistoryStore store(uri, {});
        QVERIFY(!store.open());
        QVERIFY2(store.lastError().contains(reason), qPrintable(store.lastError()));
        QVERIFY2(!store.lastError().contains(QLatin1String("nope")), qPrintable(store.lastError()));
        QCOMPARE(store.instance(), PostgresHistoryStore::defaultInstance());
    }
};

QTEST_GUILESS_MAIN(TestPostgresHistoryStore)
#include "tst_postgres_history_store.moc"
