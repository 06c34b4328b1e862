// The history store at size: fills a database with N console lines over 101 servers (chat from a
// vocabulary of 5,000 words, joins, kills), P player records and admin actions, then reports the
// fill rate, the file size per million lines, word searches (newest 100 hits and the count of all)
// and player lookups (a name with its aliases), each the median of repeated runs.
//
//   bench_history [--lines 10000000] [--players 200000] [--dir DIR] [--keep]
//   bench_history --backend postgresql --uri postgresql://... [--writers 4] [--lines ...] [--keep]
//
// On PostgreSQL the lines are written by several services at once (--writers, each its own
// connection and instance, as a fleet writes), and the size is the database's.
#include "history/postgres_history_store.h"
#include "history/postgres_uri.h"
#include "history/sqlite_history_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace morva;

namespace {

// Builds a vocabulary word as "w", four base-36 digits padded with '0', then "x": 40 is 1·36 + 4,
// so word(40) is "w0014x"; every index below Vocabulary fits in four digits, so no word is a
// prefix of another.
QString word(quint32 i)
{
    return QStringLiteral("w%1x").arg(i, 4, 36, QLatin1Char('0'));
}

QString playerName(quint32 i)
{
    return QStringLiteral("Player%1").arg(i);
}

QString playerIp(quint32 i)
{
    return QStringLiteral("10.%1.%2.%3").arg((i / 65536) % 256).arg((i / 256) % 256).arg(i % 256);
}

// Runs f once per run with the run index, so a lookup can vary its input per run, and returns the
// middle time after sorting; with an even count it takes the upper of the two middle values.
template <typename F> double medianMs(int runs, F f)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f(r);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Sums the SQLite database with its write-ahead log and shared-memory file, since after a long
// fill much of the data may still sit in the log; a file that is absent counts as 0 bytes.
qint64 fileBytes(const QString& path)
{
    qint64 n = 0;
    for (const char* part : {"", "-wal", "-shm"})
        n += QFileInfo(path + QLatin1String(part)).size();
    return n;
}

// Each line's server is its number modulo Servers, so the lines rotate over all 101 servers.
constexpr int Servers = 101;
constexpr quint32 Vocabulary = 5000;

// The lines of numbers first, first + step, ... below `lines`, in batches: what one writer adds.
bool fill(HistoryStore& store, qint64 first, qint64 step, qint64 lines, quint32 players, qint64 start,
          std::atomic<qint64>& written, QString& error)
{
    // A seed per writer makes each writer draw its own sequence while keeping every run of the
    // benchmark reproducible.
    QRandomGenerator rng(20 + quint32(first));
    constexpr int Batch = 20000;
    qint64 done = first;
    while (done < lines) {
        HistoryBatch b;
        // Writer w of W takes the numbers w, w + W, w + 2W, …: with 4 writers, writer 1 writes 1,
        // 5, 9, …, so together the writers cover 0 to lines − 1 once each.
        for (int i = 0; i < Batch && done < lines; ++i, done += step) {
            const HistoryServer server{QStringLiteral("Server %1").arg(done % Servers),
                                       QStringLiteral("10.0.0.1:%1").arg(23073 + done % Servers)};
            const qint64 t = start + done * 80LL * 86400 / std::max<qint64>(lines, 1);
            const quint32 p = rng.bounded(players);
            const quint32 kind = rng.bounded(10);
            // kind is 0 to 9: 0 to 5 give chat (60 %), 6 a join (10 %), 7 and 8 a kill (20 %), 9
            // an admin action (10 %).
            if (kind < 6) {
                QString text = QLatin1Char('[') + playerName(p) + QStringLiteral("] ");
                // Zipf-like: a few words are common, most are rare.
                for (int w = 0, n = 3 + int(rng.bounded(6)); w < n; ++w)
                    text += word(quint32(std::pow(rng.generateDouble(), 3) * Vocabulary)) + QLatin1Char(' ');
                b.lines.append(LineRecord{t, server, LineKind::Chat, text});
            } else if (kind < 7) {
                b.lines.append(LineRecord{t, server, LineKind::JoinLeave,
                                          playerName(p) + QStringLiteral(" joining game (") +
                                              playerIp(p % (players / 2 + 1)) + QStringLiteral(":23073)")});
                b.players.append(PlayerSighting{t, server, playerName(p), playerIp(p % (players / 2 + 1)), true});
            } else if (kind < 9) {
                b.lines.append(LineRecord{t, server, LineKind::Kill,
                                          QStringLiteral("(1) %1 killed (2) %2 with Ak-74")
                                              .arg(playerName(p), playerName(rng.bounded(players)))});
            } else {
                b.lines.append(LineRecord{t, server, LineKind::Admin, QStringLiteral("/say next map soon")});
                b.actions.append(
                    ActionRecord{t, server, QStringLiteral("timer adverts"), QStringLiteral("/say next map soon")});
            }
        }
        if (!store.write(b)) {
            error = store.lastError();
            return false;
        }
        // fetch_add returns the total before this batch, so a million boundary crossed by this
        // batch is reported exactly once, even with several writer threads adding at the same
        // time.
        const qint64 before = written.fetch_add(b.lines.size());
        if ((before + b.lines.size()) / 1000000 != before / 1000000)
            std::fprintf(stderr, "bench_history: %lld lines\n", static_cast<long long>(before + b.lines.size()));
    }
    return true;
}

// ANALYZE over a connection of its own.
QString analyze(const QString& uri)
{
    QString why;
    const std::optional<PostgresUri> u = PostgresUri::parse(uri, &why);
    if (!u)
        return why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-analyze"));
        db.setHostName(u->host);
        db.setPort(u->port);
        db.setDatabaseName(u->database);
        db.setUserName(u->user);
        db.setPassword(u->password);
        QSqlQuery q(db);
        if (!db.open())
            why = db.lastError().text();
        else if (!q.exec(QStringLiteral("ANALYZE")))
            why = q.lastError().text();
    }
    // The database and query objects live in the block above and are gone by this point, as Qt
    // expects before a connection is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-analyze"));
    return why;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"lines", "Console lines to store.", "n", "10000000"});
    parser.addOption({"players", "Distinct players.", "n", "200000"});
    parser.addOption({"dir", "Folder for the database (default: a temporary one).", "path"});
    parser.addOption({"keep", "Keep an existing database and only measure it."});
    parser.addOption({"backend", "sqlite or postgresql.", "name", "sqlite"});
    parser.addOption({"uri", "The PostgreSQL database (postgresql://user@host:port/dbname).", "uri"});
    parser.addOption({"writers", "Services writing at once (PostgreSQL).", "n", "4"});
    parser.process(app);
    const qint64 lines = parser.value("lines").toLongLong();
    // At least 1, because fill draws rng.bounded(players) and the cases below divide players.
    const quint32 players = std::max(1u, parser.value("players").toUInt());
    const bool postgres = parser.value("backend") == QLatin1String("postgresql");
    // SQLite always gets one writer; only PostgreSQL spreads the fill over several connections.
    const int writers = postgres ? std::max(1, parser.value("writers").toInt()) : 1;
    const QString uri = parser.value("uri");
    if (postgres && uri.isEmpty()) {
        std::fprintf(stderr, "bench_history: --backend postgresql needs --uri\n");
        return 2;
    }

    QTemporaryDir temp;
    const QString dir = parser.isSet("dir") ? parser.value("dir") : temp.path();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/history.db");
    // Starts from an empty file unless --keep asks to measure the database already there.
    if (!postgres && !parser.isSet("keep"))
        for (const char* part : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(part));

    // The writer number names the PostgreSQL instance: "bench-0" is the store that is measured,
    // and the threads use 1 and up.
    auto makeStore = [&](int writer) -> std::unique_ptr<HistoryStore> {
        if (postgres)
            return std::make_unique<PostgresHistoryStore>(uri, QStringLiteral("bench-%1").arg(writer));
        return std::make_unique<SqliteHistoryStore>(path);
    };
    std::unique_ptr<HistoryStore> measured = makeStore(0);
    HistoryStore& store = *measured;
    if (!store.open()) {
        std::fprintf(stderr, "bench_history: %s\n", qPrintable(store.lastError()));
        return 1;
    }
    // Timestamps run from 80 days ago up to about now, since fill spreads lines over 80 days from
    // start.
    const qint64 start = QDateTime::currentSecsSinceEpoch() - 80LL * 86400;
    if (!parser.isSet("keep")) {
        QElapsedTimer fillTime;
        fillTime.start();
        std::atomic<qint64> written{0};
        std::atomic<bool> ok{true};
        QString error;
        if (writers == 1) {
            ok = fill(store, 0, 1, lines, players, start, written, error);
        } else {
            // Each writer a service of its own: its own connection, on its own thread.
            std::vector<std::thread> threads;
            std::vector<QString> errors(static_cast<size_t>(writers));
            for (int w = 0; w < writers; ++w)
                threads.emplace_back([&, w] {
                    std::unique_ptr<HistoryStore> own = makeStore(w + 1);
                    if (!own->open() || !fill(*own, w, writers, lines, players, start, written, errors[size_t(w)])) {
                        // An empty slot means open() failed before fill could report, so the
                        // store's own error is taken.
                        if (errors[size_t(w)].isEmpty())
                            errors[size_t(w)] = own->lastError();
                        ok = false;
                    }
                });
            for (std::thread& t : threads)
                t.join();
            // When several writers failed, the error reported is that of the highest-numbered one.
            for (const QString& e : errors)
                if (!e.isEmpty())
                    error = e;
        }
        if (!ok) {
            std::fprintf(stderr, "bench_history: %s\n", qPrintable(error));
            return 1;
        }
        // The elapsed time is taken as at least 1 ms, so a fill faster than that does not divide
        // by zero.
        std::printf("fill: %lld lines in %.1f s (%.0f lines/s, %d writer%s)\n", static_cast<long long>(lines),
                    double(fillTime.elapsed()) / 1000, double(lines) * 1000 / std::max<qint64>(fillTime.elapsed(), 1),
                    writers, writers == 1 ? "" : "s");
    }
    if (postgres && !parser.isSet("keep")) {
        // What autovacuum does on a live database within minutes: the planner's statistics of the new
        // rows, which its choice of plan and its estimate of a common word's count rest on.
        QElapsedTimer analyzeTime;
        analyzeTime.start();
        const QString problem = analyze(uri);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "bench_history: ANALYZE: %s\n", qPrintable(problem));
            return 1;
        }
        std::printf("ANALYZE: %.1f s\n", double(analyzeTime.elapsed()) / 1000);
    }
    // The cast holds because makeStore builds a PostgresHistoryStore whenever postgres is set.
    const qint64 bytes = postgres ? static_cast<PostgresHistoryStore&>(store).usedBytes() : fileBytes(path);
    std::printf("%s: %.1f MB, %.1f MB per million lines\n", postgres ? "database" : "file", double(bytes) / 1e6,
                double(bytes) / 1e6 / std::max(double(lines) / 1e6, 1e-9));

    struct Case {
        const char* name;
        QString words;
    };
    // Because words are drawn as u³·Vocabulary, index 4993 is among the rarest, while index 1000
    // is drawn with probability 0.2^(1/3) ≈ 58 % of being below it, and index 2 is among the most
    // frequent.
    const Case cases[] = {{"rare word", word(Vocabulary - 7)},
                          {"middling word", word(Vocabulary / 5)},
                          {"common word", word(2)},
                          // In every kill line: a fifth of all lines.
                          {"kill lines", QStringLiteral("killed")},
                          {"two words", word(40) + QLatin1Char(' ') + word(900)},
                          {"player name", playerName(players / 3)}};
    for (const Case& c : cases) {
        SearchQuery q;
        q.words = c.words;
        SearchResult r;
        // r keeps the last run's result, whose totals are printed.
        const double ms = medianMs(7, [&](int) { r = store.search(q); });
        std::printf("search %-14s %8.1f ms median (%s%lld hits)\n", c.name, ms, r.totalEstimated ? "about " : "",
                    static_cast<long long>(r.total));
        // When the store gives only an estimate of the total, the same query is timed again with
        // an exact count.
        if (r.totalEstimated) {
            q.exactTotal = true;
            const double exact = medianMs(3, [&](int) { r = store.search(q); });
            std::printf("  counted exactly %8.1f ms median (%lld hits), as a headless #search asks\n", exact,
                        static_cast<long long>(r.total));
        }
    }
    SearchQuery filtered;
    filtered.words = word(Vocabulary / 5);
    filtered.server = QStringLiteral("Server 7");
    std::printf("search %-14s %8.1f ms median\n", "on one server", medianMs(7, [&](int) { store.search(filtered); }));

    int found = 0;
    // Stepping by 977 modulo players spreads the 101 lookups across the whole range of names;
    // found adds up the records of all runs.
    const double exact =
        medianMs(101, [&](int r) { found += int(store.players(playerName(quint32(r) * 977 % players), 1000).size()); });
    std::printf("player lookup, exact name     %6.2f ms median (%d records in 101 lookups)\n", exact, found);
    // The trailing '*' makes a prefix search; run 1 asks for "player977*".
    const double prefix =
        medianMs(101, [&](int r) { store.players(QStringLiteral("player%1*").arg(quint32(r) * 977 % players), 1000); });
    std::printf("player lookup, name prefix*   %6.2f ms median\n", prefix);
    return 0;
}
