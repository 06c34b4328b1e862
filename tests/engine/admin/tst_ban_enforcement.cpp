// The ban list against every peer: the simulator in the classic dialect, the simulator in
// OpenSoldat's, and the real OpenSoldat server (started once for the program; its rows run in
// order and each lifts what it placed). Kicks on joining and in refreshes, the server's own bans
// placed and lifted, expiry on the fake clock, OpenSoldat's /tempban and the drift of /banlist.
#include "support/dialect_fixture.h"
#include "support/memory_moderation_store.h"

#include "admin/ban_list.h"
#include "admin/command_line.h"
#include "core/refresh_view.h"

#include <QSignalSpy>

using namespace morva;
using morva::test::DialectFixture;
using morva::test::MemoryModerationStore;
using morva::test::Peer;

namespace {

qsizetype startingWith(const QList<QByteArray>& lines, const QByteArray& start)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QByteArray& l) { return l.startsWith(start); });
}

struct BanFixture : DialectFixture {
    MemoryModerationStore store;
    BanList bans{*engine, &store};
    CommandLine cmd{*engine};

    BanFixture(Peer p, const morva::test::OpenSoldatServer& real)
        : DialectFixture(p, real)
    {
        cmd.addLocalCommand(&bans);
    }

    // The line reached the peer: the simulator got it, or the real server echoed it.
    bool reached(int s, const QByteArray& line, int ms = 10000)
    {
        if (isReal())
            return QTest::qWaitFor([&] { return shown(s).contains(line + " (127.0.0.1)"); }, ms);
        return QTest::qWaitFor([&] { return sim.receivedLines().contains(line); }, ms);
    }
    bool shows(int s, const QByteArray& text, int ms = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QByteArray& l : shown(s))
                    if (l.contains(text))
                        return true;
                return false;
            },
            ms);
    }
    bool listed(const QByteArray& name)
    {
        for (const RefreshView::Row& r : engine->refreshView().rows())
            if (r.cells[RefreshView::ColName] == name)
                return true;
        return false;
    }
    // A player on the peer: a bot on the real server, a listed player on a simulator.
    bool putPlayer(int s, const QByteArray& name, soldatsim::Ipv4 ip = {10, 0, 0, 9})
    {
        if (isReal())
            return f().command(s, "/addbot1 " + name, name + " has joined alpha team.");
        soldatsim::SimPlayer p;
        p.name = name;
        p.ip = ip;
        p.hwid = "HW" + name.left(9);
        return sim.addPlayer(p) > 0;
    }
    DialectFixture& f() { return *this; }
};

} // namespace

class TestBanEnforcement : public QObject {
    Q_OBJECT
private:
    morva::test::OpenSoldatServer m_real;

    std::unique_ptr<BanFixture> fixture(Peer peer)
    {
        if (peer == Peer::OpenSoldatReal && !m_real.running())
            return nullptr;
        return std::make_unique<BanFixture>(peer, m_real);
    }
    static void peerRows(bool classic = true)
    {
        QTest::addColumn<Peer>("peer");
        if (classic)
            QTest::newRow("classic sim") << Peer::ClassicSim;
        QTest::newRow("opensoldat sim") << Peer::OpenSoldatSim;
        QTest::newRow("opensoldat real") << Peer::OpenSoldatReal;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const quint16 port = morva::test::OpenSoldatServer::freePort();
        QVERIFY(port != 0);
        m_real.start(port, morva::test::PeerPassword, {"-sv_pauseonidle", "0"});
    }

    // A banned name is kicked as it joins: by its join line where the server prints one, else (a bot
    // on the real server) in the refresh after. Once only, though the next refreshes still list it.
    void kickedOnJoining_data() { peerRows(); }
    void kickedOnJoining()
    {
        QFETCH(Peer, peer);
        auto f = fixture(peer);
        if (!f)
            QSKIP("no real OpenSoldat server here");
        const int s = f->addServer();
        QVERIFY(f->login(s));
        QSignalSpy enforced(&f->bans, &BanList::enforced);
        QVERIFY(f->cmd.submitTo(s, "/mban Dutch 1h teamkills"));
        if (f->isReal()) {
            QVERIFY(f->cmd.submitTo(s, "/addbot1 Dutch")); // the command line asks for a refresh after it
            QVERIFY(f->shows(s, "Dutch has been kicked."));
        } else {
            QVERIFY(f->putPlayer(s, "Dutch"));
            f->sim.join("Dutch", "10.0.0.9", 23073, "HWDutch");
            QVERIFY(f->reached(s, "/kick Dutch"));
            // Still listed by the simulator (it kicks by number only): the refreshes find them again.
            QVERIFY(f->refreshed(s));
            QVERIFY(f->refreshed(s));
            QCOMPARE(startingWith(f->sim.receivedLines(), "/kick"), 1);
        }
        QTRY_COMPARE(enforced.size(), 1);
        QCOMPARE(enforced[0][0].toInt(), s);
        QCOMPARE(enforced[0][2].toString(), QStringLiteral("Dutch"));
        QVERIFY(f->shows(s, "Ban list: Dutch kicked"));
        QVERIFY(f->cmd.submitTo(s, "/munban Dutch"));
    }

    // A player there before the ban or before MORVA connected is caught at once from the last
    // refresh, or by the first refresh after connecting.
    void presentPlayerCaught_data()
    {
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<bool>("banFirst");
        QTest::newRow("classic sim, banned before connecting") << Peer::ClassicSim << true;
        QTest::newRow("opensoldat sim, banned before connecting") << Peer::OpenSoldatSim << true;
        QTest::newRow("classic sim, banned while there") << Peer::ClassicSim << false;
        QTest::newRow("opensoldat sim, banned while there") << Peer::OpenSoldatSim << false;
        QTest::newRow("opensoldat real, banned while there") << Peer::OpenSoldatReal << false;
    }
    void presentPlayerCaught()
    {
        QFETCH(Peer, peer);
        QFETCH(bool, banFirst);
        auto f = fixture(peer);
        if (!f)
            QSKIP("no real OpenSoldat server here");
        const int s = f->addServer();
        if (banFirst) {
            QVERIFY(f->putPlayer(s, "Sniper", {10, 1, 2, 3}));
            QVERIFY(f->bans.ban(QStringLiteral("10.1.0.0/16"), 0, QStringLiteral("proxy range"), {}).ok);
            QVERIFY(f->login(s));
        } else {
            QVERIFY(f->login(s));
            QVERIFY(f->putPlayer(s, "Sniper", {10, 1, 2, 3}));
            QVERIFY(f->refreshed(s));
            QVERIFY(f->listed("Sniper"));
            QVERIFY(f->sim.receivedLines().isEmpty() || startingWith(f->sim.receivedLines(), "/kick") == 0);
            QVERIFY(f->cmd.submitTo(s, "/mban name:sni* 10m"));
        }
        QVERIFY(f->isReal() ? f->shows(s, "Sniper has been kicked.") : f->reached(s, "/kick 1"));
        QVERIFY(f->shows(s, "Ban list: Sniper kicked"));
    }

    // The server's own ban where the dialect has one for the target, remembered with the ban and
    // lifted with it, whether lifted by hand or by its end on the engine's clock.
    void serverBanPlacedAndLifted_data()
    {
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("placed"); // empty: the dialect has none for the target
        QTest::addColumn<QByteArray>("lifted");
        QTest::addColumn<QByteArray>("reply"); // OpenSoldat's answer to the placing
        QTest::addColumn<bool>("expires");     // lifted by its end rather than by /munban
        QTest::newRow("classic ip") << Peer::ClassicSim << QByteArray("/mban 10.0.0.5") << QByteArray("/banip 10.0.0.5")
                                    << QByteArray("/unbanip 10.0.0.5") << QByteArray() << false;
        QTest::newRow("classic hwid: none") << Peer::ClassicSim << QByteArray("/mban hwid:ABCDEF12345") << QByteArray()
                                            << QByteArray() << QByteArray() << false;
        QTest::newRow("classic range: none") << Peer::ClassicSim << QByteArray("/mban 10.0.0.0/24") << QByteArray()
                                             << QByteArray() << QByteArray() << false;
        for (const Peer p : {Peer::OpenSoldatSim, Peer::OpenSoldatReal}) {
            const QByteArray tag = p == Peer::OpenSoldatReal ? "real " : "sim ";
            QTest::newRow(tag + "ip") << p << QByteArray("/mban 10.0.0.5 2h") << QByteArray("/banip 10.0.0.5")
                                      << QByteArray("/unban 10.0.0.5") << QByteArray("IP number 10.0.0.5 banned")
                                      << false;
            QTest::newRow(tag + "hwid") << p << QByteArray("/mban hwid:ABCDEF12345") << QByteArray("/banhw ABCDEF12345")
                                        << QByteArray("/unban ABCDEF12345") << QByteArray("HWID ABCDEF12345 banned")
                                        << false;
            QTest::newRow(tag + "hwid expiring")
                << p << QByteArray("/mban hwid:ABCDEF12345 90s") << QByteArray("/banhw ABCDEF12345")
                << QByteArray("/unban ABCDEF12345") << QByteArray("HWID ABCDEF12345 banned") << true;
            QTest::newRow(tag + "timed ip")
                << p << QByteArray("/tempban 5 10.0.0.6") << QByteArray("/banip 10.0.0.6")
                << QByteArray("/unban 10.0.0.6") << QByteArray("IP number 10.0.0.6 banned") << true;
        }
    }
    void serverBanPlacedAndLifted()
    {
        QFETCH(Peer, peer);
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, placed);
        QFETCH(QByteArray, lifted);
        QFETCH(QByteArray, reply);
        QFETCH(bool, expires);
        auto f = fixture(peer);
        if (!f)
            QSKIP("no real OpenSoldat server here");
        const int s = f->addServer();
        QVERIFY(f->login(s));
        QVERIFY(f->cmd.submitTo(s, typed));
        QCOMPARE(f->bans.entries(ModKind::Ban, {}).size(), 1);
        const ModEntry ban = f->bans.entries(ModKind::Ban, {}).first();
        const QByteArray endpoint = "127.0.0.1:" + QByteArray::number(f->port) + '\t';
        if (placed.isEmpty()) {
            QVERIFY(ban.placed.isEmpty());
            QVERIFY(f->refreshed(s)); // anything sent went before the refresh's answer
            QCOMPARE(startingWith(f->sim.receivedLines(), "/ban") + startingWith(f->sim.receivedLines(), "/unban"), 0);
            return;
        }
        QCOMPARE(ban.placed, QStringList{QString::fromLatin1(endpoint + lifted)});
        QVERIFY(f->reached(s, placed));
        if (!reply.isEmpty())
            QVERIFY(f->shows(s, reply));
        if (expires) {
            f->time.advance(ban.end - ban.start - 1);
            QCOMPARE(f->bans.entries(ModKind::Ban, {}).size(), 1);
            f->time.advance((ban.end - ban.start) * 1000);
            QCOMPARE(f->bans.entries(ModKind::Ban, {}).size(), 0);
            QCOMPARE(f->store.changeLog.last().action, QStringLiteral("expired"));
        } else {
            QVERIFY(f->cmd.submitTo(s, "/munban " + typed.mid(6).split(' ').first()));
            QCOMPARE(f->store.changeLog.last().action, QStringLiteral("lifted"));
        }
        QVERIFY(f->reached(s, lifted));
        if (!reply.isEmpty())
            QVERIFY(f->shows(s, QByteArray(reply).replace(" banned", " unbanned")));
    }

    // OpenSoldat's own list against MORVA's: compared on connecting and on /mdrift, the differences
    // both ways shown, and /mdrift fix makes the server match without touching its own entries.
    void drift_data() { peerRows(); }
    void drift()
    {
        QFETCH(Peer, peer);
        auto f = fixture(peer);
        if (!f)
            QSKIP("no real OpenSoldat server here");
        const int s = f->addServer();
        QVERIFY(f->bans.ban(QStringLiteral("10.0.0.7"), 0, {}, {}).ok);
        QSignalSpy found(&f->bans, &BanList::driftFound);
        QVERIFY(f->login(s));
        if (f->isClassic()) {
            QVERIFY(f->cmd.submitTo(s, "/mdrift"));
            QVERIFY(f->shows(s, "Drift: this server keeps no ban list MORVA can read"));
            QCOMPARE(found.size(), 0);
            return;
        }
        // On connecting: MORVA's ban is not there yet.
        QVERIFY(found.wait(10000) || found.size() > 0);
        QCOMPARE(found.last()[2].toStringList(), QStringList{"ip:10.0.0.7"});
        QVERIFY(f->shows(s, "Drift: banned here, not there: ip:10.0.0.7"));
        QVERIFY(f->command(s, "/banip 10.0.0.99", "IP number 10.0.0.99 banned")); // the server's own
        QVERIFY(f->cmd.submitTo(s, "/mdrift fix"));
        QVERIFY(f->reached(s, "/banip 10.0.0.7"));
        QTRY_COMPARE(found.size(), 2);
        // Lifted here while the server keeps it (put back behind MORVA's back): left there.
        QVERIFY(f->cmd.submitTo(s, "/munban 10.0.0.7"));
        QVERIFY(f->shows(s, "IP number 10.0.0.7 unbanned"));
        QVERIFY(f->command(s, "/banip 10.0.0.7", "IP number 10.0.0.7 banned"));
        QVERIFY(f->cmd.submitTo(s, "/MDRIFT"));
        QTRY_COMPARE(found.size(), 3);
        QCOMPARE(found.last()[1].toStringList(), QStringList{"ip:10.0.0.7"});
        QCOMPARE(found.last()[2].toStringList(), QStringList{});
        QVERIFY(f->shows(s, "Drift: left there after MORVA lifted it: ip:10.0.0.7"));
        QVERIFY(f->cmd.submitTo(s, "/mdrift fix"));
        QTRY_COMPARE(found.size(), 4);
        QVERIFY(f->shows(s, "Drift: fixed, 0 placed and 1 lifted on the server"));
        QVERIFY(f->cmd.submitTo(s, "/mdrift"));
        QTRY_COMPARE(found.size(), 5);
        QCOMPARE(found.last()[1].toStringList(), QStringList{});
        QVERIFY(f->shows(s, "Drift: the server's own ban list matches MORVA's (1 of its entries are its own)"));
        if (!f->isReal())
            QCOMPARE(f->sim.bannedIps(), QList<QByteArray>{"10.0.0.99"});
        QVERIFY(f->command(s, "/unban 10.0.0.99", "IP number 10.0.0.99 unbanned"));
    }
};

QTEST_MAIN(TestBanEnforcement)
#include "tst_ban_enforcement.moc"
