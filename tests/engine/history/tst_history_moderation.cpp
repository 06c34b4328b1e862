/*
 * Tests that the history keeps moderation entries, their changes and watch hits, and turns each
 * change into an audit row. Each test function gets its own data directory from init and builds a
 * Rig over it. Records go in through History::recordModeration or the engine's ModerationStore.
 * Queries answer later through a callback on a receiver object, and Rig::answer waits for that
 * answer in the event loop. The first test also reopens the directory with a second engine, and
 * the last runs with no usable history.
 */
#include "core/moderation_json.h"
#include "core/virtual_time.h"
#include "history/history.h"
#include "root/engine.h"
#include "root/moderation_history.h"
#include "support/recording_prompter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace morva;
using morva::test::RecordingPrompter;

// QTest::addColumn and QFETCH need these metatypes to carry ModKind and ModEntry through data
// rows.
Q_DECLARE_METATYPE(morva::ModKind)
Q_DECLARE_METATYPE(morva::ModEntry)

namespace {

// Fixes admin, origin and rank 2 and derives the reason from the id (id "b" gives "reason of b"),
// so a test sets only the fields it varies; end, lifted, groups and placed keep their defaults.
ModEntry entry(const QString& id, ModKind kind, const QString& target, qint64 start)
{
    ModEntry e;
    e.id = id;
    e.kind = kind;
    e.target = target;
    e.reason = QStringLiteral("reason of ") + id;
    e.admin = QStringLiteral("alice");
    e.origin = QStringLiteral("web alice");
    e.rank = 2;
    e.start = start;
    return e;
}

// Id 0 because the store assigns ids itself; the tests zero them again before comparing. The last
// two fields stay empty, so a test that needs the entry's copy sets it afterwards.
ModChange change(const QString& entryId, qint64 t, const QString& action, const QString& why = QString())
{
    return ModChange{0, entryId, t, action, QStringLiteral("local"), QStringLiteral("command line"), why, {}, {}};
}

// The text embeds the time (hit("w", 5) reads "seen at 5"), so hits at different times differ in
// every field that varies.
WatchHit hit(const QString& entryId, qint64 t)
{
    return WatchHit{entryId,
                    t,
                    QStringLiteral("EU #1"),
                    QStringLiteral("Bob"),
                    QStringLiteral("10.0.0.1"),
                    QStringLiteral("seen at ") + QString::number(t)};
}

// An engine with its services (and so its history, in a real file) over a fresh data directory.
struct Rig {
    // The same VirtualTime goes to the engine for both of its time parameters.
    VirtualTime time;
    RecordingPrompter prompter;
    // Held by pointer so a test can reset it, closing the history file before a second Rig opens
    // the same directory.
    std::unique_ptr<Engine> engine;

    explicit Rig(const QString& home)
    {
        engine = std::make_unique<Engine>(DataDir(home), time, time, prompter);
        // Only with services enabled does the engine build its history; the last test shows a bare
        // engine's store keeping nothing.
        engine->enableServices();
    }

    // Dereferences without a check, so it relies on enableServices having built the history.
    History& history() { return *engine->history(); }

    // Turns a callback query into a return value: the stack receiver outlives the wait, the
    // callback fills the optional, and qWaitFor spins events for up to 10 s; qFatal stops the
    // whole run if nothing comes.
    template <typename R, typename Ask> R answer(Ask ask)
    {
        std::optional<R> r;
        QObject receiver;
        ask(&receiver, [&](const R& x) { r = x; });
        if (!QTest::qWaitFor([&] { return r.has_value(); }, 10000))
            qFatal("no answer from the history");
        return *r;
    }
    // A limit of 0 returns every match; the first test gets all three entries with it.
    QList<ModEntry> entries(ModKind kind, bool ended, int limit = 0)
    {
        return answer<QList<ModEntry>>(
            [&](QObject* o, auto done) { history().moderationEntries(kind, ended, limit, o, done); });
    }
    QList<ModChange> changes(const QString& id)
    {
        return answer<QList<ModChange>>([&](QObject* o, auto done) { history().moderationChanges(id, o, done); });
    }
    QList<WatchHit> hits(const QString& id, int limit)
    {
        return answer<QList<WatchHit>>([&](QObject* o, auto done) { history().watchHits(id, limit, o, done); });
    }
    QList<ActionRow> actions()
    {
        // 100 rows is well above what any test writes.
        ActionFilter f;
        f.limit = 100;
        return answer<QList<ActionRow>>([&](QObject* o, auto done) { history().actions(f, o, done); });
    }
};

QStringList ids(const QList<ModEntry>& entries)
{
    QStringList out;
    for (const ModEntry& e : entries)
        out.append(e.id);
    return out;
}

} // namespace

class TestHistoryModeration : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_home;
    int m_n = 0;

private Q_SLOTS:
    // Runs before each test function and each data row; the counter gives every run a fresh
    // subdirectory, so no history file carries over.
    void init()
    {
        m_home = m_tmp.filePath(QString::number(++m_n));
        QDir().mkpath(m_home);
    }

    // Entries of every kind come back whole, by kind: those in force, or every one newest first; an
    // entry written again under its id replaces the first, wherever it stood.
    void entriesComeBackByKindInForceOrEvery_data()
    {
        QTest::addColumn<ModKind>("kind");
        QTest::addColumn<ModEntry>("first");
        // Groups, end and placed are set here to check they round-trip; placed lines hold tabs and
        // commas.
        ModEntry ban = entry(QStringLiteral("a"), ModKind::Ban, QStringLiteral("ip:10.0.0.0/8"), 100);
        ban.groups = {QStringLiteral("eu"), QStringLiteral("ctf")};
        ban.end = 7300;
        ban.placed = {QStringLiteral("127.0.0.1:23073\t/unban 10.0.0.1"), QStringLiteral("h:1\t/unbanhw X, y")};
        QTest::newRow("ban") << ModKind::Ban << ban;
        ModEntry watch = entry(QStringLiteral("a"), ModKind::Watch, QStringLiteral("chat:wall hack"), 100);
        // Non-ASCII letters and both quote kinds check that text survives storage unchanged.
        watch.reason = QStringLiteral("ŽLUŤOUČKÝ \"kůň\", said 'twice'");
        QTest::newRow("watch") << ModKind::Watch << watch;
        ModEntry exempt = entry(QStringLiteral("a"), ModKind::Exempt, QStringLiteral("name:Big Bob"), 100);
        exempt.exemptFrom = QStringLiteral("b-17");
        QTest::newRow("exempt") << ModKind::Exempt << exempt;
        ModEntry note = entry(QStringLiteral("a"), ModKind::Note, QStringLiteral("name:Bob"), 100);
        note.rank = 0;
        QTest::newRow("note") << ModKind::Note << note;
    }
    void entriesComeBackByKindInForceOrEvery()
    {
        QFETCH(ModKind, kind);
        QFETCH(ModEntry, first);
        Rig r(m_home);
        ModEntry ended = entry(QStringLiteral("b"), kind, QStringLiteral("name:Ann"), 200);
        ended.lifted = 250;
        const ModEntry newest = entry(QStringLiteral("c"), kind, QStringLiteral("hwid:ABCDEF"), 300);
        // The other kind is Watch when testing bans and Ban otherwise, so its entry must never
        // leak into this kind's lists.
        const ModKind other = kind == ModKind::Ban ? ModKind::Watch : ModKind::Ban;
        const ModEntry elsewhere = entry(QStringLiteral("x"), other, QStringLiteral("name:Zed"), 400);
        QVERIFY(r.history().recordModeration(ModerationBatch{{first, ended, newest, elsewhere}, {}, {}}));
        // In force excludes "b" because it is lifted; order is newest start first: c (300), then a
        // (100).
        QCOMPARE(r.entries(kind, false), (QList<ModEntry>{newest, first}));
        // With ended entries included: c 300, b 200, a 100.
        QCOMPARE(r.entries(kind, true), (QList<ModEntry>{newest, ended, first}));
        QCOMPARE(ids(r.entries(other, false)), QStringList{QStringLiteral("x")});

        // Replaced whole: lifted now, its reason and scope edited, its placed bans gone.
        ModEntry lifted = first;
        // The replacing copy keeps id "a" and start 100, so it drops out of the in-force list but
        // keeps its place in the full list.
        lifted.lifted = 500;
        lifted.reason = QStringLiteral("edited");
        lifted.groups.clear();
        lifted.placed.clear();
        QVERIFY(r.history().recordModeration(ModerationBatch{{lifted}, {}, {}}));
        QCOMPARE(r.entries(kind, false), QList<ModEntry>{newest});
        QCOMPARE(r.entries(kind, true), (QList<ModEntry>{newest, ended, lifted}));
        // Limit 2 keeps the two newest, c and b.
        QCOMPARE(ids(r.entries(kind, true, 2)), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));

        // And the same after a restart, from the file.
        r.engine.reset();
        Rig again(m_home);
        QCOMPARE(again.entries(kind, true), (QList<ModEntry>{newest, ended, lifted}));
    }

    // An entry's changes are its story, oldest first, whatever order they were written in and however
    // many share a second; a watch entry's hits come newest first, as many as asked.
    void changesOldestFirstHitsNewestFirst()
    {
        Rig r(m_home);
        const ModEntry w = entry(QStringLiteral("w"), ModKind::Watch, QStringLiteral("name:Bob*"), 10);
        ModChange made = change(QStringLiteral("w"), 10, QStringLiteral("made"));
        // Storing the entry's JSON as the change's after text lets the test check later that it
        // parses back to the same entry.
        made.after = entryJsonText(w);
        const ModChange edited = change(QStringLiteral("w"), 20, QStringLiteral("edited"), QStringLiteral("longer"));
        // Edited and lifted share second 20, so only the order they were written in can put edited
        // first.
        const ModChange lifted = change(QStringLiteral("w"), 20, QStringLiteral("lifted"), QStringLiteral("done"));
        const ModChange elsewhere = change(QStringLiteral("v"), 15, QStringLiteral("made"));
        // The batch mixes in a change and hits for "v" and writes hits out of time order, to check
        // filtering and sorting.
        QVERIFY(r.history().recordModeration(ModerationBatch{{w}, {made, elsewhere}, {hit("w", 3), hit("w", 1)}}));
        QVERIFY(r.history().recordModeration(
            ModerationBatch{{}, {edited, lifted}, {hit("w", 5), hit("v", 9), hit("w", 2), hit("w", 4)}}));

        const QList<ModChange> story = r.changes(QStringLiteral("w"));
        QCOMPARE(story.size(), 3);
        const QList<ModChange> expected{made, edited, lifted};
        for (int i = 0; i < 3; ++i) {
            // Ids must rise strictly, and the first must be above zero.
            QVERIFY(story[i].id > (i ? story[i - 1].id : 0)); // the store's ids, in the order written
            ModChange c = story[i];
            // Cleared because change() built the expected values with id 0.
            c.id = 0;
            QCOMPARE(c, expected[i]);
        }
        QCOMPARE(entryFromJsonText(story[0].after), std::optional<ModEntry>(w));
        QVERIFY(r.changes(QStringLiteral("nobody")).isEmpty());

        auto times = [](const QList<WatchHit>& hits) {
            QList<qint64> out;
            for (const WatchHit& h : hits)
                out.append(h.time);
            return out;
        };
        // Limit 3 spans both batches: 5 and 4 from the second, 3 from the first; v's hit at 9 is
        // excluded.
        QCOMPARE(r.hits(QStringLiteral("w"), 3), (QList<WatchHit>{hit("w", 5), hit("w", 4), hit("w", 3)}));
        QCOMPARE(times(r.hits(QStringLiteral("w"), 0)), (QList<qint64>{5, 4, 3, 2, 1}));
        QCOMPARE(times(r.hits(QStringLiteral("v"), 10)), QList<qint64>{9});
    }

    // Every change is an audit action too: the change's origin, the entry's groups as the server
    // ("morva" for every server) and one line saying what happened.
    void everyChangeIsInTheAuditWithItsOrigin_data()
    {
        QTest::addColumn<ModEntry>("e");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("line");
        ModEntry ban = entry(QStringLiteral("b1"), ModKind::Ban, QStringLiteral("ip:1.2.3.4"), 1000);
        ban.reason = QStringLiteral("cheating");
        ban.end = 1000 + 7200;
        // End is start plus 7200 seconds, and the expected line reads "for 2h".
        QTest::newRow("ban made") << ban << "made"
                                  << "web alice" << QString() << "morva"
                                  << "ban made ip:1.2.3.4 for 2h: cheating";
        ModEntry scoped = entry(QStringLiteral("b2"), ModKind::Ban, QStringLiteral("name:Bob*"), 1000);
        scoped.groups = {QStringLiteral("eu"), QStringLiteral("ctf")};
        // Lifted with no end, so its line has no duration; the groups are joined as "eu,ctf" for
        // the server.
        scoped.lifted = 1500;
        QTest::newRow("ban lifted") << scoped << "lifted"
                                    << "command line"
                                    << "appeal accepted"
                                    << "eu,ctf"
                                    << "ban lifted name:Bob*: appeal accepted";
        ModEntry longer = ban;
        longer.end = 1500 + 86400;
        QTest::newRow("ban edited") << longer << "edited"
                                    << "token bot"
                                    << "caught again"
                                    << "morva"
                                    << "ban edited ip:1.2.3.4 for 1d: caught again";
        ModEntry expired = entry(QStringLiteral("b3"), ModKind::Ban, QStringLiteral("ip:10.0.0.0/8"), 1000);
        // End equals lifted. With empty origin and why, the row's origin is expected as "morva"
        // and the line has no reason part.
        expired.end = expired.lifted = 1500;
        QTest::newRow("ban expired, no origin") << expired << "expired" << QString() << QString() << "morva"
                                                << "ban expired ip:10.0.0.0/8";
        ModEntry watch = entry(QStringLiteral("w1"), ModKind::Watch, QStringLiteral("chat:wall hack"), 1000);
        watch.groups = {QStringLiteral("eu")};
        QTest::newRow("watch made") << watch << "made"
                                    << "command line" << QString() << "eu"
                                    << "watch made chat:wall hack: reason of w1";
        ModEntry exempt = entry(QStringLiteral("x1"), ModKind::Exempt, QStringLiteral("name:Bob"), 1000);
        // The exempted entry's id appears in the line as "from b2".
        exempt.exemptFrom = QStringLiteral("b2");
        QTest::newRow("exempt made") << exempt << "made"
                                     << "web alice"
                                     << "a friend of the house"
                                     << "morva"
                                     << "exempt made name:Bob from b2: a friend of the house";
        ModEntry note = entry(QStringLiteral("n1"), ModKind::Note, QStringLiteral("name:Bob"), 1000);
        note.reason = QStringLiteral("often rude in chat");
        QTest::newRow("note made") << note << "made"
                                   << "web alice" << QString() << "morva"
                                   << "note made name:Bob: often rude in chat";
    }
    void everyChangeIsInTheAuditWithItsOrigin()
    {
        QFETCH(ModEntry, e);
        QFETCH(QString, action);
        QFETCH(QString, origin);
        QFETCH(QString, why);
        QFETCH(QString, server);
        QFETCH(QString, line);
        Rig r(m_home);
        ModerationStore& store = r.engine->moderationStore();
        // Services enabled over a usable directory, so the store keeps records.
        QVERIFY(store.keeps());
        // Time 1500 becomes the row's time; the last field carries the entry's JSON.
        ModChange c{0, e.id, 1500, action, QStringLiteral("alice"), origin, why, {}, entryJsonText(e)};
        // Without the entry in the batch (an expiry, say), the change's own copy names it.
        store.save(
            ModerationBatch{action == QLatin1String("expired") ? QList<ModEntry>{} : QList<ModEntry>{e}, {c}, {}});
        const QList<ActionRow> rows = r.actions();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].time, 1500);
        QCOMPARE(rows[0].server, server);
        // An empty change origin is reported as "morva".
        QCOMPARE(rows[0].origin, origin.isEmpty() ? QStringLiteral("morva") : origin);
        QCOMPARE(rows[0].line, line);

        // The records themselves, through the same store.
        std::optional<QList<ModChange>> story;
        QObject receiver;
        store.changes(e.id, &receiver, [&](const QList<ModChange>& x) { story = x; });
        QVERIFY(QTest::qWaitFor([&] { return story.has_value(); }, 10000));
        QCOMPARE(story->size(), 1);
        QCOMPARE(story->at(0).action, action);
        // For "expired" the entry was never written, so there is nothing to list.
        if (action != QLatin1String("expired"))
            QCOMPARE(r.entries(e.kind, true), QList<ModEntry>{e});
    }

    // Without a history (before the services are built, or when its file cannot be used) nothing is
    // kept and the store says so; every question is still answered, with nothing.
    void withoutAHistoryNothingIsKeptAndQuestionsAreAnswered()
    {
        VirtualTime time;
        RecordingPrompter prompter;
        {
            // A bare engine without services; the block scope ends it before the Rig opens the
            // same directory.
            Engine bare(DataDir(m_home), time, time, prompter);
            QVERIFY(!bare.moderationStore().keeps());
        }
        // A directory at the history file's path makes it unopenable; the Rig then waits up to 15
        // s for the history to go inactive.
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/history.db"))); // a folder: cannot be opened
        Rig r(m_home);
        QVERIFY(QTest::qWaitFor([&] { return !r.history().active(); }, 15000));
        ModerationStore& store = r.engine->moderationStore();
        QVERIFY(!store.keeps());
        const ModEntry e = entry(QStringLiteral("a"), ModKind::Ban, QStringLiteral("name:Bob"), 1);
        // An inactive history refuses the batch and returns false.
        QVERIFY(!r.history().recordModeration(ModerationBatch{{e}, {}, {}}));
        store.save(ModerationBatch{{e}, {change("a", 1, "made")}, {}});
        bool entries = false, changes = false, hits = false;
        QObject receiver;
        // Each flag becomes true only when an empty list arrives, so all three answers must come.
        store.entries(ModKind::Ban, false, &receiver, [&](const QList<ModEntry>& x) { entries = x.isEmpty(); });
        store.changes(QStringLiteral("a"), &receiver, [&](const QList<ModChange>& x) { changes = x.isEmpty(); });
        store.hits(QStringLiteral("a"), 5, &receiver, [&](const QList<WatchHit>& x) { hits = x.isEmpty(); });
        QVERIFY(QTest::qWaitFor([&] { return entries && changes && hits; }, 10000));
        // An answer never reaches a receiver that is gone.
        bool late = false;
        {
            QObject gone;
            store.entries(ModKind::Ban, true, &gone, [&](const QList<ModEntry>&) { late = true; });
        }
        // One pass of the event loop, after the receiver is destroyed, gives any pending answer a
        // chance to arrive.
        QCoreApplication::processEvents();
        QVERIFY(!late);
    }
};

QTEST_GUILESS_MAIN(TestHistoryModeration)
#include "tst_history_moderation.moc"
