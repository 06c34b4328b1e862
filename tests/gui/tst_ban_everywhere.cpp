/*
 * Tests the "Ban everywhere..." dialog that the player list's menu opens. twoPlayers puts a human
 * and a bot on server 0, optionally under the OpenSoldat dialect with an HWID for the human, and
 * then shows that server. openDialog selects a player by name and triggers the menu action, and
 * targets reads the choices the dialog offers. The first test checks which targets each player
 * gets. The second fills the dialog, presses OK, and checks either the new entry in the engine's
 * ban list or the refusal the dialog shows. Each test calls twoPlayers before openDialog, so the
 * list holds the rows openDialog searches.
 */
#include "support/window_fixture.h"

#include "admin/ban_list.h"
#include "core/refresh_view.h"
#include "core/server_dialect.h"
#include "gui/ban_everywhere_dialog.h"
#include "gui/player_list_view.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace morva;
using morva::test::WindowFixture;

namespace {

// Ann (an address, and an HWID on OpenSoldat) and the bot Kruger on server 0, shown.
void twoPlayers(WindowFixture& f, bool openSoldat)
{
    f.engine.enableServices(); // the ban list is one of them
    if (openSoldat)
        f.server(0).connection().setDialect(ServerDialect::openSoldat());
    f.setPlayers(0, {{7, "Ann", 1, 0, 0, 50, {192, 168, 0, 9}}, {3, "Kruger", 2, 0, 0, 0, {0, 0, 0, 0}}});
    if (openSoldat) {
        // This is a local copy, so the extended flag and the HWID only reach the server through
        // takeRefresh below.
        RefreshImage image = f.server(0).image();
        image.Extended = true;
        // Entries run from 1 to Entries inclusive. Ann's slot is found by name rather than assumed
        // from the order setPlayers used.
        for (int e = 1; e <= RefreshImage::Entries; ++e)
            if (image.PlayerName[e] == "Ann")
                image.PlayerHwid[e] = "0A1B2C3D4E5";
        f.server(0).takeRefresh(image);
    }
    // Done last, so the shown list carries the HWID as well as the players.
    f.engine.refreshView().showServer(f.server(0));
}

// "Ban everywhere..." from the player menu on the named player: the dialog it opens.
BanEverywhereDialog* openDialog(WindowFixture& f, const QByteArray& name)
{
    PlayerListView* list = f.window.playerList();
    // Selects each row whose name column matches. If none matches, the check below returns null,
    // so QVERIFY(d) fails instead of the action running on some other selection.
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, RefreshView::ColName).data().toString() == QLatin1String(name))
            list->selectRow(r);
    if (list->selectedPlayer().name != name)
        return nullptr;
    list->banEverywhereAction()->trigger();
    // The dialog is looked up as a child of the list; null means the action made no dialog there.
    return list->findChild<BanEverywhereDialog*>();
}

QStringList targets(const BanEverywhereDialog* d)
{
    QStringList out;
    for (int i = 0; i < d->target()->count(); ++i)
        out << d->target()->itemData(i).toString();
    return out;
}

} // namespace

class TestBanEverywhere : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The dialog offers what the player has: a name always, an address for a human, an HWID where the
    // server gives one.
    void offersTheTargetsThePlayerHas_data()
    {
        QTest::addColumn<bool>("openSoldat");
        QTest::addColumn<QByteArray>("player");
        QTest::addColumn<QStringList>("offered");
        // The rows cross the two dialects with a human and a bot; only the OpenSoldat human gets a
        // third, hwid, target.
        QTest::newRow("classic player") << false << QByteArray("Ann") << QStringList{"name:Ann", "ip:192.168.0.9"};
        QTest::newRow("classic bot") << false << QByteArray("Kruger") << QStringList{"name:Kruger"};
        QTest::newRow("OpenSoldat player")
            << true << QByteArray("Ann") << QStringList{"name:Ann", "ip:192.168.0.9", "hwid:0A1B2C3D4E5"};
        QTest::newRow("OpenSoldat bot") << true << QByteArray("Kruger") << QStringList{"name:Kruger"};
    }
    void offersTheTargetsThePlayerHas()
    {
        QFETCH(bool, openSoldat);
        QFETCH(QByteArray, player);
        QFETCH(QStringList, offered);
        WindowFixture f;
        twoPlayers(f, openSoldat);
        BanEverywhereDialog* d = openDialog(f, player);
        QVERIFY(d);
        QCOMPARE(targets(d), offered);
        QVERIFY(d->isVisible());
        d->reject();
    }

    // OK hands the choice to the engine's ban list as it is, from the player menu; a duration that is
    // none or the engine's refusal stays in the dialog with its words, and nothing is made.
    void okBansThroughTheBanList_data()
    {
        // choice is the target index: 0 name, 1 address, 2 HWID, in the order the first test
        // expects for Ann under OpenSoldat.
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("target");  // empty: refused
        QTest::addColumn<qint64>("seconds");  // the ban's length; 0 until lifted
        QTest::addColumn<QString>("refusal"); // words the dialog shows
        QTest::newRow("name until lifted") << 0 << QString() << QString() << "name:Ann" << qint64(0) << QString();
        // Both " 2h " with its blanks and "EU, ctf" must be accepted: the ban is expected to last
        // 7200 seconds with the groups eu and ctf.
        QTest::newRow("address for two hours, in groups") << 1 << QStringLiteral(" 2h ") << QStringLiteral("EU, ctf")
                                                          << "ip:192.168.0.9" << qint64(7200) << QString();
        QTest::newRow("HWID for a week") << 2 << QStringLiteral("1w") << QString() << "hwid:0A1B2C3D4E5"
                                         << qint64(7 * 86400) << QString();
        QTest::newRow("a duration that is none") << 0 << QStringLiteral("2x") << QString() << QString() << qint64(0)
                                                 << QStringLiteral("'2x' is not a duration");
        // "already" is a marker, not a group: the test bans name:Ann beforehand and clears the
        // field, so the dialog's own ban is the duplicate.
        QTest::newRow("banned already") << 0 << QString() << QStringLiteral("already") << QString() << qint64(0)
                                        << QStringLiteral("name:Ann is banned already");
    }
    void okBansThroughTheBanList()
    {
        QFETCH(int, choice);
        QFETCH(QString, duration);
        QFETCH(QString, groups);
        QFETCH(QString, target);
        QFETCH(qint64, seconds);
        QFETCH(QString, refusal);
        WindowFixture f;
        // Always OpenSoldat, so index 2 exists as the HWID target.
        twoPlayers(f, true);
        BanList& bans = f.engine.banList();
        if (groups == QLatin1String("already")) {
            QVERIFY(bans.ban(QStringLiteral("name:Ann"), 0, QStringLiteral("first"), {}).ok);
            groups.clear();
        }
        // Counted after any earlier ban, so a refused OK must leave exactly this count.
        const qsizetype before = bans.entries(ModKind::Ban, QString()).size();
        BanEverywhereDialog* d = openDialog(f, "Ann");
        QVERIFY(d);
        d->target()->setCurrentIndex(choice);
        d->duration()->setText(duration);
        d->reason()->setText(QStringLiteral("wallhack"));
        d->groups()->setText(groups);
        d->accept();
        const QList<ModEntry> now = bans.entries(ModKind::Ban, QString());
        if (!refusal.isEmpty()) {
            // A refusal leaves the dialog open with its words shown; reject closes it before the
            // test returns.
            QVERIFY(d->isVisible());
            QVERIFY(d->refusal()->isVisible());
            QVERIFY2(d->refusal()->text().contains(refusal), qPrintable(d->refusal()->text()));
            QCOMPARE(now.size(), before);
            d->reject();
            return;
        }
        QVERIFY(!d->isVisible());
        QCOMPARE(now.size(), before + 1);
        const ModEntry& e = now.first(); // newest first
        QCOMPARE(e.target, target);
        QCOMPARE(e.reason, QStringLiteral("wallhack"));
        QCOMPARE(e.origin, QStringLiteral("player menu"));
        QCOMPARE(e.admin, QStringLiteral("local"));
        QCOMPARE(e.groups, groups.isEmpty() ? QStringList() : QStringList({"eu", "ctf"}));
        // A ban until lifted has end 0. Otherwise the length is end minus start; for example "1w"
        // gives 7 * 86400 = 604800.
        QCOMPARE(e.end == 0 ? qint64(0) : e.end - e.start, seconds);
    }
};

QTEST_MAIN(TestBanEverywhere)
#include "tst_ban_everywhere.moc"
