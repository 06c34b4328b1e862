// The ban list without a server: its commands, the actor's rules, bounds, expiry on the fake clock,
// the store, and the index that checks a player against every ban.
#include "support/memory_moderation_store.h"
#include "support/scripted_prompter.h"

#include "admin/ban_index.h"
#include "admin/ban_list.h"
#include "admin/command_line.h"
#include "admin/duration_text.h"
#include "core/moderation_json.h"
#include "core/virtual_time.h"
#include "root/engine.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::MemoryModerationStore;
using morva::test::ScriptedPrompter;

namespace {

// An engine with one tab and no server; the ban list over a store in memory, on the command line.
struct Offline {
    // The engine's data directory lives here and is removed with the fixture; it is declared
    // before the engine because members are built in declaration order and the engine's
    // initializer uses it, the clock and the prompter.
    QTemporaryDir home;
    VirtualTime time;
    ScriptedPrompter prompter;
    // The one VirtualTime is passed for both of the engine's time arguments, so a single advance()
    // in a test moves every clock the engine and the ban list read.
    Engine engine{DataDir(home.path()), time, time, prompter};
    // Declared after the engine and before the ban list, so on destruction the command line goes
    // first, then the ban list, then the store it points to.
    MemoryModerationStore store;
    std::unique_ptr<BanList> bans;
    CommandLine cmd{engine};

    Offline()
    {
        // Tab 0 must exist: commands are submitted to index 0 and lastLine() reads the console of
        // servers().at(0).
        engine.servers().create();
        bans = std::make_unique<BanList>(engine, &store);
        cmd.addLocalCommand(bans.get());
    }
    bool ready()
    {
        // The store answers on the event loop, so the list is not loaded right after construction;
        // qWaitFor spins the loop until it is, giving up after 5 seconds.
        return QTest::qWaitFor([&] { return bans->loaded(); }, 5000);
    }
    QByteArray lastLine() const
    {
        const auto& c = engine.servers().at(0).console();
        // An empty console yields an empty array, which makes any contains() check fail; otherwise
        // the fixed 11-byte start of each console line is dropped and the rest compared.
        return c.count() == 0 ? QByteArray() : c.text(c.count() - 1).toByteArray().mid(11);
    }
    qint64 now() const { return time.now().toSecsSinceEpoch(); }
    // "target duration reason" of each ban in force, oldest first.
    QStringList inForce() const
    {
        // entries() gives newest first, so walking it backwards gives oldest first; a ban with no
        // end (end 0) shows "none", and one made for 7200 seconds shows formatDuration(7200),
        // "2h". An empty reason leaves a trailing space, as in "hwid:ABC123 1w ".
        QStringList out;
        const QList<ModEntry> list = bans->entries(ModKind::Ban, {});
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            out.append(it->target + QLatin1Char(' ') +
                       (it->end == 0 ? QStringLiteral("none") : formatDuration(it->end - it->start)) +
                       QLatin1Char(' ') + it->reason);
        return out;
    }
    QList<ModChange> changesOf(const QString& id)
    {
        QList<ModChange> got;
        bool done = false;
        // The answer comes later on the event loop with the ban list as receiver, so the lambda
        // only fills the locals; after 5 seconds without it, an empty list is returned.
        bans->changes(id, bans.get(), [&](const QList<ModChange>& c) {
            got = c;
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }, 5000) ? got : QList<ModChange>{};
    }
};

// The id defaults to the target, so rows that build several bans with different targets get
// distinct ids without naming any.
ModEntry entry(const QString& target, const QStringList& groups = {}, const QString& id = {})
{
    ModEntry e;
    e.id = id.isEmpty() ? target : id;
    e.target = target;
    e.groups = groups;
    return e;
}

ModEntry exemption(const QString& name, const QString& from, const QStringList& groups = {})
{
    // The "x-" id keeps exemptions apart from bans, whose ids here default to their targets; an
    // empty "from" exempts from pattern and range bans, while a ban id exempts from that ban only
    // (see the index rows).
    ModEntry e = entry(QStringLiteral("name:") + name, groups, QStringLiteral("x-") + name);
    e.kind = ModKind::Exempt;
    e.exemptFrom = from;
    return e;
}

} // namespace

class TestBanList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row types its lines in turn, then checks that the last console line holds the answer
    // and that the bans in force are exactly the listed ones.
    void commands_data()
    {
        QTest::addColumn<QList<QByteArray>>("typed");
        QTest::addColumn<QByteArray>("answer"); // the last console line holds it
        QTest::addColumn<QStringList>("inForce");
        using L = QList<QByteArray>;
        QTest::newRow("address for 2h with a reason") << L{"/mban 1.2.3.4 2h cheating a lot"} << QByteArray("Banned: [")
                                                      << QStringList{"ip:1.2.3.4 2h cheating a lot"};
        QTest::newRow("quoted pattern until lifted, any case")
            << L{"/MBan \"Big Bob*\" spam"}
            << QByteArray("name:Big Bob* everywhere until lifted, by local (command line): spam")
            << QStringList{"name:Big Bob* none spam"};
        QTest::newRow("hwid for a week") << L{"/mban hwid:ABC123 1w"} << QByteArray("hwid:ABC123")
                                         << QStringList{"hwid:ABC123 1w "};
        QTest::newRow("range for 30s") << L{"/mban 10.0.0.0/8 30s"} << QByteArray("ip:10.0.0.0/8")
                                       << QStringList{"ip:10.0.0.0/8 30s "};
        // Bits set past the prefix are refused, and the answer gives the canonical form rather
        // than banning the widened range.
        QTest::newRow("host bits") << L{"/mban 10.1.0.0/8"} << QByteArray("the range is written 10.0.0.0/8")
                                   << QStringList{};
        QTest::newRow("a number meant as a duration")
            << L{"/mban bob 3y x"} << QByteArray("'3y' is not a duration") << QStringList{};
        QTest::newRow("every player") << L{"/mban *"} << QByteArray("matches every player") << QStringList{};
        QTest::newRow("chat") << L{"/mban chat:hi"} << QByteArray("for the watchlist only") << QStringList{};
        QTest::newRow("no target") << L{"/mban"} << QByteArray("Usage: /mban TARGET") << QStringList{};
        QTest::newRow("reason over the bound")
            << L{"/mban bob " + QByteArray(501, 'x')} << QByteArray("longer than 500") << QStringList{};
        // Names compare without case, so BOB hits the ban on bob; the first ban stays as typed,
        // with no end.
        QTest::newRow("twice") << L{"/mban bob", "/mban BOB 2h"} << QByteArray("name:BOB is banned already")
                               << QStringList{"name:bob none "};
        QTest::newRow("lifted by target")
            << L{"/mban 1.2.3.4", "/munban 1.2.3.4 appeal"} << QByteArray("Lifted: [") << QStringList{};
        // Another spelling of the same address, here with an explicit /32, finds and lifts the
        // ban.
        QTest::newRow("lifted by another form")
            << L{"/mban 1.2.3.4", "/munban ip:1.2.3.4/32"} << QByteArray("ip:1.2.3.4 everywhere") << QStringList{};
        QTest::newRow("lift of nothing") << L{"/munban bob"} << QByteArray("No ban in force for name:bob")
                                         << QStringList{};
        QTest::newRow("exemption needs a reason") << L{"/mexempt Bob"} << QByteArray("Say why") << QStringList{};
        QTest::newRow("exemption of a pattern")
            << L{"/mexempt Bo* friend"} << QByteArray("holds wildcards") << QStringList{};
        QTest::newRow("exemption") << L{"/mexempt \"Big Bob\" a friend"}
                                   << QByteArray("Big Bob from every pattern ban: a friend") << QStringList{};
        QTest::newRow("list matching") << L{"/mban bob 2h spam", "/mban 1.2.3.4 hacks", "/mbans HACK"}
                                       << QByteArray("ip:1.2.3.4 everywhere until lifted")
                                       << QStringList{"name:bob 2h spam", "ip:1.2.3.4 none hacks"};
        // On a classic tab /tempban is passed on as typed, so the last console line echoes it and
        // nothing is added to the ban list.
        QTest::newRow("tempban on a classic tab goes as typed")
            << L{"/tempban 5 1.2.3.4"} << QByteArray("/tempban 5 1.2.3.4") << QStringList{};
        QTest::newRow("drift offline") << L{"/mdrift"} << QByteArray("Drift: not connected") << QStringList{};
    }
    void commands()
    {
        QFETCH(QList<QByteArray>, typed);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, inForce);
        // A fresh engine and store for each row, and no command is typed before the stored bans
        // have loaded.
        Offline o;
        QVERIFY(o.ready());
        for (const QByteArray& t : typed)
            QVERIFY(o.cmd.submitTo(0, t));
        QVERIFY2(o.lastLine().contains(answer), o.lastLine().constData());
        QCOMPARE(o.inForce(), inForce);
        // What was typed is remembered like any command.
        QCOMPARE(o.cmd.history().first(), typed.last());
    }

    // Who may do what: rank, groups and the longest ban, for making, lifting and editing.
    void actorRules_data()
    {
        // With makerRank -1 nothing exists beforehand; otherwise a 2h ban on Bob is made by that
        // rank in madeIn, and the lift or edit acts on it.
        QTest::addColumn<int>("makerRank"); // -1: the action is the ban itself
        QTest::addColumn<QStringList>("madeIn");
        QTest::addColumn<int>("rank");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<qint64>("maxSeconds");
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("seconds"); // the ban's length, or the edit's new length (0: none)
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<QString>("refusal"); // empty: done
        const QStringList none, eu{"eu"};
        const qint64 day = 86400;
        // maxSeconds 0 sets no limit, so an owner may ban with no end (seconds 0).
        QTest::newRow("owner") << -1 << none << Actor::Owner << none << qint64(0) << "ban" << qint64(0) << none << "";
        QTest::newRow("moderator within the limit")
            << -1 << none << Actor::Moderator << none << day << "ban" << qint64(3600) << none << "";
        QTest::newRow("moderator at the limit")
            << -1 << none << Actor::Moderator << none << day << "ban" << day << none << "";
        QTest::newRow("moderator past the limit")
            << -1 << none << Actor::Moderator << none << day << "ban" << day + 1 << none << "Your bans last at most 1d";
        // Under a limit, a ban with no end counts as longer than any limit and is refused.
        QTest::newRow("moderator without an end") << -1 << none << Actor::Moderator << none << day << "ban" << qint64(0)
                                                  << none << "Your bans last at most 1d";
        QTest::newRow("viewer") << -1 << none << Actor::Viewer << none << qint64(0) << "ban" << qint64(60) << none
                                << "viewer";
        QTest::newRow("group moderator in the group")
            << -1 << none << Actor::Moderator << eu << qint64(0) << "ban" << qint64(60) << QStringList{"EU"} << "";
        QTest::newRow("group moderator elsewhere") << -1 << none << Actor::Moderator << eu << qint64(0) << "ban"
                                                   << qint64(60) << QStringList{"ctf"} << "You may act on @eu only";
        // A moderator bound to groups may not make a ban without a scope, since it would reach
        // every group.
        QTest::newRow("group moderator everywhere") << -1 << none << Actor::Moderator << eu << qint64(0) << "ban"
                                                    << qint64(60) << none << "You may act on @eu only";
        QTest::newRow("lift a higher role's") << Actor::Admin << none << Actor::Moderator << none << qint64(0) << "lift"
                                              << qint64(0) << none << "made by a higher role";
        QTest::newRow("lift a lower role's")
            << Actor::Moderator << none << Actor::Admin << none << qint64(0) << "lift" << qint64(0) << none << "";
        // The ban was made in eu, and a lifter whose groups are only ctf cannot reach it.
        QTest::newRow("lift in another group") << Actor::Moderator << eu << Actor::Moderator << QStringList{"ctf"}
                                               << qint64(0) << "lift" << qint64(0) << none << "beyond the groups";
        QTest::newRow("shorten a higher role's") << Actor::Owner << none << Actor::Admin << none << qint64(0) << "edit"
                                                 << qint64(60) << none << "made by a higher role";
        // An equal rank counts as not higher, so an admin may edit another admin's ban.
        QTest::newRow("shorten one's own rank's")
            << Actor::Admin << none << Actor::Admin << none << qint64(0) << "edit" << qint64(60) << none << "";
        QTest::newRow("lengthen past the limit") << Actor::Moderator << none << Actor::Moderator << none << day
                                                 << "edit" << qint64(0) << none << "Your bans last at most 1d";
    }
    void actorRules()
    {
        QFETCH(int, makerRank);
        QFETCH(QStringList, madeIn);
        QFETCH(int, rank);
        QFETCH(QStringList, groups);
        QFETCH(qint64, maxSeconds);
        QFETCH(QString, action);
        QFETCH(qint64, seconds);
        QFETCH(QStringList, scope);
        QFETCH(QString, refusal);
        Offline o;
        QVERIFY(o.ready());
        QString id;
        if (makerRank >= 0) {
            Actor maker;
            maker.name = QStringLiteral("maker");
            maker.rank = makerRank;
            // The ban made while this ActingAdmin is in scope is credited to "maker" with
            // makerRank, as the checks below show; the block closes before the actor's ActingAdmin
            // is made.
            const ActingAdmin as(maker);
            const ModOutcome made = o.bans->ban(QStringLiteral("Bob"), 7200, QStringLiteral("spam"), madeIn);
            QVERIFY2(made.ok, qPrintable(made.message));
            QCOMPARE(made.entry.rank, makerRank);
            QCOMPARE(made.entry.admin, QStringLiteral("maker"));
            id = made.entry.id;
        }
        Actor actor;
        actor.name = QStringLiteral("actor");
        actor.rank = rank;
        actor.groups = groups;
        actor.maxBanSeconds = maxSeconds;
        const ActingAdmin as(actor);
        ModOutcome out;
        if (action == QLatin1String("ban"))
            out = o.bans->ban(QStringLiteral("1.2.3.4"), seconds, QStringLiteral("x"), scope);
        else if (action == QLatin1String("lift"))
            out = o.bans->lift(id, QStringLiteral("appeal"));
        else
            out = o.bans->edit(id, seconds == 0 ? 0 : o.now() + seconds, std::nullopt, std::nullopt,
                               QStringLiteral("why"));
        QCOMPARE(out.ok, refusal.isEmpty());
        QVERIFY2(out.message.contains(refusal), qPrintable(out.message));
        // For example, a lift that succeeds leaves 1 + 0 - 1 = 0 bans in force, and a refused lift
        // leaves the maker's 1.
        const int expected = (makerRank >= 0 ? 1 : 0) + (action == QLatin1String("ban") && out.ok ? 1 : 0) -
                             (action == QLatin1String("lift") && out.ok ? 1 : 0);
        QCOMPARE(o.bans->entries(ModKind::Ban, {}).size(), expected);
        if (out.ok && action == QLatin1String("ban")) {
            QCOMPARE(out.entry.admin, QStringLiteral("actor"));
            QCOMPARE(out.entry.rank, rank);
            // A scope is stored as its first item lowercased, so a ban scoped to "EU" carries
            // {"eu"}.
            QCOMPARE(out.entry.groups,
                     QStringList(scope.isEmpty() ? QStringList() : QStringList{scope.front().toLower()}));
        }
    }

    // A timed ban ends by itself on the engine's clock, recorded as "expired" by MORVA, and nothing is
    // deleted: the store keeps the entry, lifted at its end, and every change.
    void expiryOnTheClock()
    {
        Offline o;
        QVERIFY(o.ready());
        QSignalSpy changed(o.bans.get(), &BanList::changed);
        const ModOutcome made = o.bans->ban(QStringLiteral("1.2.3.4"), 600, QStringLiteral("spam"), {});
        QVERIFY(made.ok);
        QCOMPARE(made.entry.end, made.entry.start + 600);
        // advance() takes milliseconds: at 599 seconds the 600-second ban still holds, and 2
        // seconds later, past its end, it is gone.
        o.time.advance(599 * 1000);
        QCOMPARE(o.bans->entries(ModKind::Ban, {}).size(), 1);
        o.time.advance(2 * 1000);
        QCOMPARE(o.bans->entries(ModKind::Ban, {}).size(), 0);
        // Two changes: one when the ban was made and one when it expired.
        QCOMPARE(changed.size(), 2);
        const QList<ModChange> changes = o.changesOf(made.entry.id);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0].action, QStringLiteral("made"));
        QVERIFY(changes[0].before.isEmpty());
        QCOMPARE(changes[1].action, QStringLiteral("expired"));
        // An expiry is recorded under the name "morva", not under any admin.
        QCOMPARE(changes[1].admin, QStringLiteral("morva"));
        const std::optional<ModEntry> before = entryFromJsonText(changes[1].before);
        const std::optional<ModEntry> after = entryFromJsonText(changes[1].after);
        QVERIFY(before && after);
        QCOMPARE(before->lifted, qint64(0));
        // lifted is set to the ban's own end, not to the moment the clock was seen past it (601
        // seconds in).
        QCOMPARE(after->lifted, made.entry.end);
        // The memory store replaces entries by id, so the expiry updates the one saved entry
        // instead of adding a second.
        QCOMPARE(o.store.saved.size(), 1);
        QCOMPARE(o.store.saved[0].lifted, made.entry.end);
        QList<ModEntry> ended;
        // ended() answers on the event loop, hence QTRY_COMPARE.
        o.bans->ended(ModKind::Ban, o.bans.get(), [&](const QList<ModEntry>& e) { ended = e; });
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended[0].id, made.entry.id);
    }

    // What the store holds comes back in a new run: bans and exemptions in force, and a ban whose
    // end passed while MORVA was away ends at once, as expired.
    void storeAcrossRuns()
    {
        // Kept outside the first run's scope so it outlives that engine and feeds the second.
        MemoryModerationStore store;
        qint64 start = 0;
        {
            Offline o;
            QVERIFY(o.ready());
            start = o.now();
            QVERIFY(o.bans->ban(QStringLiteral("bob"), 0, QStringLiteral("spam"), {}).ok);
            QVERIFY(o.bans->ban(QStringLiteral("1.2.3.4"), 60, {}, {}).ok);
            QVERIFY(o.bans->exempt(QStringLiteral("Alice"), {}, QStringLiteral("friend")).ok);
            const ModOutcome lifted = o.bans->ban(QStringLiteral("carl"), 0, {}, {});
            QVERIFY(o.bans->lift(lifted.entry.id, QStringLiteral("appeal")).ok);
            // Only the entries are copied into the outer store, not the changes, so the second run
            // starts with an empty change log.
            for (const ModEntry& e : o.store.saved)
                store.save(ModerationBatch{{e}, {}, {}});
        }
        QTemporaryDir home;
        // One hour after the first run started, the 60-second address ban is long past its end.
        VirtualTime later(QDateTime::fromSecsSinceEpoch(start + 3600));
        ScriptedPrompter prompter;
        Engine engine(DataDir(home.path()), later, later, prompter);
        engine.servers().create();
        BanList bans(engine, &store);
        // The load is answered on the event loop, so right after construction the list is not yet
        // loaded.
        QVERIFY(!bans.loaded());
        QTRY_VERIFY(bans.loaded());
        const QList<ModEntry> inForce = bans.entries(ModKind::Ban, {});
        // Only bob remains: the address ban expired at load and carl had been lifted.
        QCOMPARE(inForce.size(), 1);
        QCOMPARE(inForce[0].target, QStringLiteral("name:bob"));
        QCOMPARE(bans.entries(ModKind::Exempt, {}).size(), 1);
        QCOMPARE(store.changeLog.size(), 1);
        QCOMPARE(store.changeLog[0].action, QStringLiteral("expired"));
        // The stored ban on bob blocks a new one on BOB, since names compare without case.
        QVERIFY(!bans.ban(QStringLiteral("BOB"), 0, {}, {}).ok); // known across runs
    }

    // The ban list is bounded, and says why past it; a lifted ban makes room again.
    void boundOfTenThousand()
    {
        Offline o;
        QVERIFY(o.ready());
        for (int i = 0; i < BanList::MaxInForce; ++i) {
            const ModOutcome out = o.bans->ban(QStringLiteral("ip:10.%1.%2.1").arg(i / 256).arg(i % 256), 0, {}, {});
            if (!out.ok)
                QFAIL(qPrintable(QStringLiteral("ban %1: %2").arg(i).arg(out.message)));
        }
        const ModOutcome full = o.bans->ban(QStringLiteral("bob"), 0, {}, {});
        QVERIFY(!full.ok);
        QCOMPARE(full.message, QStringLiteral("The ban list is full (10,000 bans in force): lift some first"));
        QVERIFY(o.bans->lift(QStringLiteral("10.0.0.1"), {}).ok);
        QVERIFY(o.bans->ban(QStringLiteral("bob"), 0, {}, {}).ok);
        QVERIFY(o.bans->banFor(0, "x", "10.38.15.1", {}));
        QVERIFY(!o.bans->banFor(0, "x", "10.0.0.1", {}));
        QVERIFY(o.bans->banFor(0, "BOB", "9.9.9.9", {}));
    }

    void index_data()
    {
        QTest::addColumn<QList<ModEntry>>("bans");
        QTest::addColumn<QList<ModEntry>>("exemptions");
        QTest::addColumn<QStringList>("serverGroups");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("ip");
        QTest::addColumn<QByteArray>("hwid");
        // The expected target of the ban found, or empty when find() reports none; the server's
        // groups are "eu" in every row.
        QTest::addColumn<QString>("found"); // the ban's target, empty for none
        using B = QList<ModEntry>;
        const B none;
        const QStringList eu{"eu"};
        QTest::newRow("exact name any case") << B{entry("name:Bob")} << none << eu << QByteArray("bOB")
                                             << QByteArray("1.1.1.1") << QByteArray() << "name:Bob";
        QTest::newRow("start of a pattern") << B{entry("name:bob*")} << none << eu << QByteArray("BobbyX")
                                            << QByteArray() << QByteArray() << "name:bob*";
        QTest::newRow("end of a pattern") << B{entry("name:*bob")} << none << eu << QByteArray("BigBob") << QByteArray()
                                          << QByteArray() << "name:*bob";
        QTest::newRow("inside a pattern") << B{entry("name:*cheat*")} << none << eu << QByteArray("xCHEATx")
                                          << QByteArray() << QByteArray() << "name:*cheat*";
        QTest::newRow("one letter inside")
            << B{entry("name:*q*")} << none << eu << QByteArray("abqc") << QByteArray() << QByteArray() << "name:*q*";
        QTest::newRow("question mark first")
            << B{entry("name:?ob")} << none << eu << QByteArray("Rob") << QByteArray() << QByteArray() << "name:?ob";
        QTest::newRow("pattern not matching")
            << B{entry("name:bob*x")} << none << eu << QByteArray("bobby") << QByteArray() << QByteArray() << "";
        QTest::newRow("address") << B{entry("ip:1.2.3.4")} << none << eu << QByteArray("x") << QByteArray("1.2.3.4")
                                 << QByteArray() << "ip:1.2.3.4";
        QTest::newRow("range") << B{entry("ip:1.2.3.4"), entry("ip:10.0.0.0/8")} << none << eu << QByteArray("x")
                               << QByteArray("10.9.8.7") << QByteArray() << "ip:10.0.0.0/8";
        QTest::newRow("bot has no address")
            << B{entry("ip:0.0.0.0/8")} << none << eu << QByteArray("x") << QByteArray("0.0.0.0") << QByteArray() << "";
        QTest::newRow("hwid any case") << B{entry("hwid:AbC")} << none << eu << QByteArray("x") << QByteArray()
                                       << QByteArray("aBc") << "hwid:AbC";
        // An empty name matches no name ban, so only the hwid ban can catch this player.
        QTest::newRow("join request: no name") << B{entry("name:bob"), entry("hwid:H1")} << none << eu << QByteArray()
                                               << QByteArray() << QByteArray("H1") << "hwid:H1";
        // A scoped ban applies only on servers that share one of its groups; "eu" and "ctf" share
        // none.
        QTest::newRow("scope elsewhere") << B{entry("name:bob", {"ctf"})} << none << eu << QByteArray("bob")
                                         << QByteArray() << QByteArray() << "";
        QTest::newRow("scope shared") << B{entry("name:bob", {"ctf", "eu"})} << none << eu << QByteArray("bob")
                                      << QByteArray() << QByteArray() << "name:bob";
        QTest::newRow("exempt from a pattern ban") << B{entry("name:*bob*")} << B{exemption("Bobby", {})} << eu
                                                   << QByteArray("BOBBY") << QByteArray() << QByteArray() << "";
        QTest::newRow("exempt from a range") << B{entry("ip:10.0.0.0/8")} << B{exemption("Bobby", {})} << eu
                                             << QByteArray("Bobby") << QByteArray("10.1.1.1") << QByteArray() << "";
        // An exemption with no ban named covers pattern and range bans but not a ban on exactly
        // that name.
        QTest::newRow("not exempt from the one ban on the name")
            << B{entry("name:bobby")} << B{exemption("Bobby", {})} << eu << QByteArray("Bobby") << QByteArray()
            << QByteArray() << "name:bobby";
        // Exempt from b1 only, the player is still caught by the pattern ban b2.
        QTest::newRow("exempt from the ban named")
            << B{entry("name:bobby", {}, "b1"), entry("name:bob*", {}, "b2")} << B{exemption("Bobby", "b1")} << eu
            << QByteArray("Bobby") << QByteArray() << QByteArray() << "name:bob*";
        // An exemption scoped to ctf does not apply on an eu server.
        QTest::newRow("exemption elsewhere") << B{entry("name:*bob*")} << B{exemption("Bobby", {}, {"ctf"})} << eu
                                             << QByteArray("Bobby") << QByteArray() << QByteArray() << "name:*bob*";
    }
    void index()
    {
        QFETCH(QList<ModEntry>, bans);
        QFETCH(QList<ModEntry>, exemptions);
        QFETCH(QStringList, serverGroups);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, ip);
        QFETCH(QByteArray, hwid);
        QFETCH(QString, found);
        BanIndex index;
        index.rebuild(bans, exemptions);
        // find() returns a position in the bans list passed to rebuild(), or a negative number
        // when none applies.
        const int b = index.find(serverGroups, name, ip, hwid);
        QCOMPARE(b < 0 ? QString() : bans[b].target, found);
    }

    // The index files patterns by a run of their letters; whatever the run, it finds exactly what a
    // plain match of every pattern finds.
    void indexAgreesWithPlainMatching()
    {
        // A fixed seed makes every run draw the same patterns and names, so a failure repeats.
        QRandomGenerator random(32);
        const QByteArray letters = "abcAB*?";
        const auto text = [&](int from, int to, const QByteArray& alphabet) {
            QByteArray t;
            // The length is drawn from from to to inclusive, for example 1 to 6 for patterns and 0
            // to 8 for names.
            const int n = from + int(random.bounded(to - from + 1));
            for (int i = 0; i < n; ++i)
                t += alphabet[int(random.bounded(int(alphabet.size())))];
            return t;
        };
        QList<ModEntry> bans;
        QList<ModTarget> targets;
        // parseModTarget may refuse a draw (a pattern such as "*" matches every player), so
        // drawing goes on until 300 are accepted; each id is the ban's position, keeping bans[b]
        // and targets[b] aligned.
        while (bans.size() < 300) {
            const auto parsed =
                parseModTarget(QStringLiteral("name:") + QString::fromLatin1(text(1, 6, letters)), false);
            if (const ModTarget* t = std::get_if<ModTarget>(&parsed)) {
                bans.append(entry(writtenForm(*t), {}, QString::number(bans.size())));
                targets.append(*t);
            }
        }
        BanIndex index;
        index.rebuild(bans, {});
        for (int n = 0; n < 2000; ++n) {
            // Names use no wildcards and may be empty; their letters differ only in case from the
            // patterns', so matching without case is tested.
            const QByteArray name = text(0, 8, "abcAB");
            const int b = index.find({}, name, {}, {});
            bool any = false;
            for (const ModTarget& t : targets)
                any = any || matchesPlayer(t, name, {}, {});
            // The index must report a ban exactly when at least one pattern matches in the plain
            // way.
            QVERIFY2((b >= 0) == any, name.constData());
            // The ban it returns need not be the first that matches, but it must itself match.
            if (b >= 0)
                QVERIFY2(matchesPlayer(targets[b], name, {}, {}), name.constData());
        }
    }
};

QTEST_MAIN(TestBanList)
#include "tst_ban_list.moc"
