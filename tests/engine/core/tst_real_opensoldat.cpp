// The engine against the real OpenSoldat dedicated server: login, info, bots, refreshes, echoes of
// pseudo-commands, renamed commands, a wrong password, and a server restart. The server is started
// once; the steps build on each other in order.
#include "support/engine_fixture.h"
#include "support/opensoldat_server.h"
#include "support/test_files.h"

#include "core/refresh_view.h"
#include "core/server_dialect.h"

#include <QSignalSpy>

using namespace morva;
using morva::test::countContaining;
using morva::test::EngineFixture;
using morva::test::OpenSoldatServer;

namespace {

const QByteArray Welcome = "Welcome, you are in command of the server now.";

bool printable(const QByteArray& line)
{
    for (char c : line)
        if (quint8(c) < 0x20 || quint8(c) > 0x7E)
            return false;
    return true;
}

} // namespace

class TestRealOpenSoldat : public QObject {
    Q_OBJECT
private:
    OpenSoldatServer m_server;
    std::unique_ptr<EngineFixture> m_f;
    int m_slot = -1;
    QByteArray m_password = "s3cret";

    EngineFixture& f() { return *m_f; }
    TServerList& slot() { return m_f->slot(m_slot); }

    // Console lines of slot i equal to text after their time prefix.
    int countIn(int i, const QByteArray& text) const
    {
        int n = 0;
        for (const auto& l : m_f->slot(i).Console->lines())
            n += l.text.mid(11) == text ? 1 : 0;
        return n;
    }
    int count(const QByteArray& text) const { return countIn(m_slot, text); }
    bool seen(const QByteArray& text, int times = 1, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return count(text) >= times; }, ms);
    }
    // Sends a command and waits for the server's echo of what went out.
    bool command(const QByteArray& line, const QByteArray& echoed)
    {
        const int before = count(echoed + " (127.0.0.1)");
        return f().engine->sendToSlot(m_slot, line) && seen(echoed + " (127.0.0.1)", before + 1);
    }
    int refreshes() const { return int(m_f->runsOf("OnRefresh.txt").size()); }
    bool refreshed()
    {
        const int before = refreshes();
        f().engine->requestRefresh(m_slot);
        return QTest::qWaitFor([&] { return refreshes() > before; }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (OpenSoldatServer::runServer().isEmpty())
            QSKIP("the OpenSoldat server (../shared/opensoldat/run-server) is not installed");
        const quint16 port = OpenSoldatServer::freePort();
        QVERIFY(port != 0);
        if (!m_server.start(port, m_password))
            QSKIP(qPrintable(m_server.skipReason()));
        m_f = std::make_unique<EngineFixture>();
        m_slot = m_f->addSlot(m_password);
        slot().Client->setPort(port);
        slot().AutoRetry = true;
    }

    void loginRecognisedAndInfoFilled()
    {
        f().engine->config().Refresh = true;
        f().engine->connections().connectStored(m_slot);
        QVERIFY(seen(Welcome));
        QCOMPARE(slot().Client->dialect().kind(), ServerDialect::Kind::OpenSoldat);
        QTRY_COMPARE_WITH_TIMEOUT(f().runsOf("OnConnect.txt").size(), 1, 10000);
        // The server's defaults: no friendly fire, no bonuses, 60 %, respawn 180 ticks, waves up to 240.
        QTRY_VERIFY_WITH_TIMEOUT(slot().RespawnText.contains(" - "), 10000);
        QCOMPARE(slot().FriendlyFireText, QByteArray("off"));
        QCOMPARE(slot().BonusText, QByteArray("off"));
        QCOMPARE(slot().VotingPercent, quint8(60));
        QCOMPARE(slot().RespawnText, QByteArray("3  - 4 "));
        QVERIFY(refreshes() >= 1);
        QCOMPARE(f().engine->refreshView().info().password, QByteArray("no"));
        QCOMPARE(f().engine->refreshView().info().spectators, QByteArray("0/10"));
        QCOMPARE(count("/friendlyfire (127.0.0.1)"), 0);
    }

    void botsListedWithTeamNumberAndBot()
    {
        QVERIFY(command("/addbot1 Kruger", "/addbot1 Kruger"));
        QVERIFY(command("/addbot2 Dutch", "/addbot2 Dutch"));
        QVERIFY(seen("Dutch has joined bravo team."));
        QVERIFY(refreshed());
        const RefreshView& view = f().engine->refreshView();
        QCOMPARE(view.rows().size(), 2);
        QVERIFY(view.extendedColumns());
        QMap<QByteArray, RefreshView::Row> rows;
        for (const RefreshView::Row& r : view.rows())
            rows.insert(r.cells[RefreshView::ColName], r);
        QCOMPARE(rows["Kruger"].cells[RefreshView::ColTeam], QByteArray("Alpha"));
        QCOMPARE(rows["Kruger"].cells[RefreshView::ColNum], QByteArray("1"));
        QCOMPARE(rows["Kruger"].cells[RefreshView::ColIP], QByteArray("Bot"));
        QCOMPARE(rows["Dutch"].cells[RefreshView::ColTeam], QByteArray("Bravo"));
        QCOMPARE(rows["Dutch"].cells[RefreshView::ColNum], QByteArray("2"));
        QCOMPARE(rows["Dutch"].cells[RefreshView::ColIP], QByteArray("Bot"));
        QCOMPARE(view.info().bots, QByteArray("2"));
        QCOMPARE(view.info().map, QByteArray("ctf_Ash"));
        QCOMPARE(view.info().mode, QByteArray("Capture the Flag"));
        QCOMPARE(view.info().players, QByteArray("2/24"));
        QCOMPARE(view.teams()[1].players, QByteArray("1"));
        QCOMPARE(view.teams()[2].players, QByteArray("1"));
    }

    // A minute of the refresh timer in virtual time: every packet is taken whole.
    void refreshesLeaveNoPacketBytesInTheConsole()
    {
        for (int tick = 0; tick < 12; ++tick) {
            const int before = refreshes();
            f().time.advance(5000);
            QTRY_VERIFY_WITH_TIMEOUT(refreshes() > before, 10000);
        }
        for (const auto& l : slot().Console->lines())
            QVERIFY2(printable(l.text) && !l.text.contains("REFRESHX"), l.text.toPercentEncoding().constData());
        QVERIFY(slot().connected());
    }

    void renamedCommandsAnswerOnTheRealServer_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("maxplayers") << QByteArray("/maxplayers") << QByteArray("sv_maxplayers is \"24\" (");
        QTest::newRow("limit") << QByteArray("/limit") << QByteArray("sv_killlimit is \"10\" (");
        QTest::newRow("timelimit") << QByteArray("/timelimit") << QByteArray("sv_timelimit is \"36000\" (");
        QTest::newRow("friendlyfire") << QByteArray("/friendlyfire") << QByteArray("sv_friendlyfire is \"0\" (");
        QTest::newRow("bonus") << QByteArray("/bonus") << QByteArray("sv_bonus_frequency is \"0\" (");
        QTest::newRow("vote%") << QByteArray("/vote%") << QByteArray("sv_votepercent is \"60\" (");
        QTest::newRow("respawntime") << QByteArray("/respawntime") << QByteArray("sv_respawntime is \"180\" (");
        QTest::newRow("maxrespawntime") << QByteArray("/maxrespawntime")
                                        << QByteArray("sv_respawntime_maxwave is \"240\" (");
        QTest::newRow("gamemode") << QByteArray("/gamemode") << QByteArray("sv_gamemode is \"3\" (");
        QTest::newRow("realistic") << QByteArray("/realistic") << QByteArray("sv_realisticmode is \"0\" (");
        QTest::newRow("survival") << QByteArray("/survival") << QByteArray("sv_survivalmode is \"0\" (");
        QTest::newRow("advance") << QByteArray("/advance") << QByteArray("sv_advancemode is \"0\" (");
        QTest::newRow("respawntime set") << QByteArray("/respawntime 4")
                                         << QByteArray("sv_respawntime is now set to: \"240\"");
        QTest::newRow("timelimit set") << QByteArray("/timelimit 15")
                                       << QByteArray("sv_timelimit is now set to: \"54000\"");
    }
    void renamedCommandsAnswerOnTheRealServer()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, answer);
        QVERIFY(f().engine->sendToSlot(m_slot, typed));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto& lines = slot().Console->lines();
                         return !lines.empty() && lines.back().text.mid(11).startsWith(answer);
                     },
                     10000),
                 answer.constData());
    }

    void commandsWithoutEquivalentNotSent()
    {
        QVERIFY(!f().engine->sendToSlot(m_slot, "/tempban 5 1.2.3.4"));
        QVERIFY(command("/unbanip 1.2.3.4", "/unban 1.2.3.4"));
        QCOMPARE(count("OpenSoldat has no /tempban command; nothing was sent."), 1);
        QCOMPARE(count("/tempban 5 1.2.3.4 (127.0.0.1)"), 0);
    }

    void balanceAndKickallEchoesActedOn()
    {
        QSignalSpy balance(&f().engine->pipeline(), &LinePipeline::balanceRequested);
        QVERIFY(command("/balance", "/balance"));
        QCOMPARE(balance.size(), 1);
        QVERIFY(command("/kickall PASS", "/kickall PASS"));
        QVERIFY(seen("Kruger has been kicked."));
        QVERIFY(seen("Dutch has been kicked."));
        QVERIFY(seen("sv_password is now set to: \"PASS\""));
        QVERIFY(command("/password", "/sv_password"));
        QVERIFY(seen("sv_password is \"PASS\" (Sets game password)"));
        QVERIFY(refreshed());
        QCOMPARE(f().engine->refreshView().rows().size(), 0);
        QCOMPARE(f().engine->refreshView().info().password, QByteArray("yes"));
    }

    void wrongPasswordReportedOnceWithoutRetry()
    {
        const int wrong = f().addSlot("guess");
        // Another host text: slots with the same address share one login (and its password).
        f().slot(wrong).Client->setHost("localhost");
        f().slot(wrong).Client->setPort(m_server.port());
        f().slot(wrong).AutoRetry = true;
        f().engine->connections().connectStored(wrong);
        QTRY_COMPARE_WITH_TIMEOUT(countIn(wrong, "Invalid password."), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f().slot(wrong).connected(), 10000);
        f().time.advance(30000); // a retry would be connecting now
        QVERIFY(!f().slot(wrong).Client->isConnecting() && !f().slot(wrong).connected());
        QCOMPARE(countIn(wrong, "Invalid password."), 1);
        QCOMPARE(countContaining(f().consoleTexts(wrong), "Connecting to"), 1);
        QVERIFY(slot().connected()); // the admin logged in stays
    }

    void restartedServerLoggedIntoAgain()
    {
        const quint16 port = m_server.port();
        m_server.stop();
        QVERIFY(QTest::qWaitFor([&] { return count("Connection to the server lost") == 1; }, 10000));
        QVERIFY(!slot().connected());
        QVERIFY(slot().RetryTimer->isEnabled());
        if (!m_server.start(port, m_password))
            QFAIL(qPrintable(m_server.skipReason()));
        // Until the server answers, every ten seconds a new attempt.
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (count(Welcome) >= 2)
                    return true;
                if (!slot().connected() && !slot().Client->isConnecting())
                    f().time.advance(10000);
                return false;
            },
            30000));
        QTRY_COMPARE_WITH_TIMEOUT(f().runsOf("OnConnect.txt").size(), 2, 10000);
        QCOMPARE(slot().Client->dialect().kind(), ServerDialect::Kind::OpenSoldat);
    }

    void cleanupTestCase()
    {
        m_f.reset();
        m_server.stop();
    }
};

QTEST_GUILESS_MAIN(TestRealOpenSoldat)
#include "tst_real_opensoldat.moc"
