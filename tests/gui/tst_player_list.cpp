/*
 * Qt Test cases for the player list view and the command line box, driven mostly through
 * WindowFixture. Players are set on a server's image with setPlayers, pushed to the views through
 * the engine's RefreshView, then checked through the view's model, its delegate's painting, its
 * header and its context menu. Menu actions are found by slash-separated paths and triggered
 * directly. What they send is read back from the server's console model, and any question they ask
 * goes to the fixture's scripted prompter. One case connects to EngineFixture's simulated server
 * over loopback to check what actually reaches the server.
 */
#include "support/engine_fixture.h"
#include "support/window_fixture.h"

#include "core/player_list_model.h"
#include "core/refresh_view.h"
#include "core/server_dialect.h"
#include "gui/command_line_box.h"
#include "gui/info_panel.h"
#include "gui/player_list_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyleOptionViewItem>

using namespace morva;
using morva::test::WindowFixture;
using P = WindowFixture::P;

namespace {

// Shows server 0's image, sorted by the current sort state.
void show(WindowFixture& f)
{
    RefreshView& v = f.engine.refreshView();
    v.showServer(f.server(0));
    // Sorting sits between two showServer calls: the first only loads the rows for sortRows to
    // order.
    v.sortRows();
    v.showServer(f.server(0)); // the update path tells the views
}

// Reads the display text of column c for every row through the view's model, top to bottom.
QStringList column(const PlayerListView* list, int c)
{
    QStringList out;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        out << list->model()->index(r, c).data().toString();
    return out;
}

void clickHeader(PlayerListView* list, int section)
{
    QHeaderView* h = list->horizontalHeader();
    // The middle of the section in viewport coordinates, so the click lands on the section
    // wherever the header is scrolled.
    const int x = h->sectionViewportPosition(section) + h->sectionSize(section) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
}

// Walks a path such as "Copy to Clipboard/Player's IP" one level per segment, following the first
// action whose text matches. It returns nullptr when a segment is missing or a middle segment has
// no submenu.
QAction* findAction(QMenu* menu, const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    for (QAction* a : menu->actions()) {
        if (a->text() != parts.first())
            continue;
        if (parts.size() == 1)
            return a;
        return a->menu() ? findAction(a->menu(), parts.mid(1).join(QLatin1Char('/'))) : nullptr;
    }
    return nullptr;
}

} // namespace

// Each private slot is one case; each makes its own fixture.
class TestPlayerList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The header is bound to the engine's sort: a click on "Player Name" sorts descending, the next ascending.
    void headerClicksSort()
    {
        WindowFixture f;
        // Each entry starts with number, name and team, followed here and there by further values
        // such as the score.
        f.setPlayers(0, {{1, "Bob", 1}, {2, "Ann", 2}, {3, "Cid", 1}});
        show(f);
        PlayerListView* list = f.window.playerList();
        // The view shows the engine's own player model, so header clicks and RefreshView share one
        // sort state.
        QVERIFY(list->model() == &f.engine.playerList());
        // Before any click the rows appear in the engine's current sort order, here Cid, Ann, Bob.
        QCOMPARE(column(list, RefreshView::ColName), (QStringList{"Cid", "Ann", "Bob"}));
        clickHeader(list, RefreshView::ColName);
        QCOMPARE(column(list, RefreshView::ColName), (QStringList{"Cid", "Bob", "Ann"}));
        clickHeader(list, RefreshView::ColName);
        QCOMPARE(column(list, RefreshView::ColName), (QStringList{"Ann", "Bob", "Cid"}));
    }

    // OpenSoldat's packet: caps and HWID columns after IP, the password in the info box; hidden again
    // for a classic packet.
    void openSoldatColumnsShownOnlyForItsPackets()
    {
        WindowFixture f;
        f.setPlayers(0, {{1, "Ann", 1, 10, 5, 20}, {2, "Bob", 2, 3, 3, 40, {0, 0, 0, 0}}});
        RefreshImage staged = f.server(0).image();
        staged.Extended = true;
        // Only entry 1 gets caps and an HWID, so one row shows them and the other shows 0 and
        // empty text.
        staged.PlayerCaps[1] = 2;
        staged.PlayerHwid[1] = "0A1B2C3D4E5";
        staged.Passworded = true;
        staged.MaxSpectators = 8;
        // takeRefresh makes the staged copy the server's image; show() then passes it to the
        // views.
        f.server(0).takeRefresh(staged);
        f.engine.refreshView().setSort(0, 1);
        show(f);
        PlayerListView* list = f.window.playerList();
        QCOMPARE(list->model()->headerData(RefreshView::ColCaps, Qt::Horizontal).toString(), QStringLiteral("Caps"));
        QCOMPARE(list->model()->headerData(RefreshView::ColHwid, Qt::Horizontal).toString(), QStringLiteral("HWID"));
        QVERIFY(!list->isColumnHidden(RefreshView::ColCaps) && !list->isColumnHidden(RefreshView::ColHwid));
        QCOMPARE(column(list, RefreshView::ColCaps), (QStringList{"2", "0"}));
        QCOMPARE(column(list, RefreshView::ColHwid), (QStringList{"0A1B2C3D4E5", ""}));
        InfoPanel* info = f.window.infoPanel();
        QVERIFY(!info->value(QStringLiteral("Password:"))->isHidden());
        QCOMPARE(info->value(QStringLiteral("Password:"))->text(), QStringLiteral("yes"));
        QCOMPARE(info->value(QStringLiteral("Spectators:"))->text(), QStringLiteral("0/8"));

        staged = f.server(0).image();
        // Only Extended is cleared while Passworded stays true, yet the Password row hides below,
        // so both the row and the two columns follow Extended alone.
        staged.Extended = false;
        f.server(0).takeRefresh(staged);
        show(f);
        QVERIFY(list->isColumnHidden(RefreshView::ColCaps) && list->isColumnHidden(RefreshView::ColHwid));
        QVERIFY(info->value(QStringLiteral("Password:"))->isHidden());
        // With the classic image the Spectators label drops the maximum and shows the count alone.
        QCOMPARE(info->value(QStringLiteral("Spectators:"))->text(), QStringLiteral("0"));
    }

    // The cells are painted in the model's colours: an Alpha player's team in red, a name in black.
    void cellsPaintedInTheModelsColours()
    {
        WindowFixture f;
        f.setPlayers(0, {{1, "Ann", 1, 0, 0, 99}});
        show(f);
        PlayerListView* list = f.window.playerList();
        // Paints one cell of row 0 into a white 240×60 image with a large bold font, so the glyphs
        // cover many pixels, and returns the set of RGB colours used with alpha masked off.
        const auto painted = [list](int c) {
            QImage image(240, 60, QImage::Format_RGB32);
            image.fill(Qt::white);
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.rect = image.rect();
            option.font.setPixelSize(48);
            option.font.setBold(true);
            // The selected state is cleared so the highlight colour cannot enter the sampled
            // pixels.
            option.state &= ~QStyle::State_Selected;
            QPainter painter(&image);
            list->itemDelegate()->paint(&painter, option, list->model()->index(0, c));
            painter.end();
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    colours.insert(image.pixel(x, y) & 0xffffff);
            return colours;
        };
        const QSet<QRgb> team = painted(RefreshView::ColTeam), name = painted(RefreshView::ColName);
        // Red appears in the team cell and black does not; the name cell is the reverse.
        QVERIFY(team.contains(0xff0000));
        QVERIFY(!team.contains(0x000000));
        QVERIFY(name.contains(0x000000));
        QVERIFY(!name.contains(0xff0000));
        // The ping colour is read through the static textColour helper, without painting.
        QCOMPARE(PlayerListView::textColour(list->model()->index(0, RefreshView::ColPing)), QColor(0, 128, 0));
    }

    void namesShownAsCentralEuropean()
    {
        WindowFixture f;
        f.setPlayers(0, {{1, QByteArray("\x8a\xe8\x9e", 3), 1}}); // Š č ž in Windows-1250
        f.engine.refreshView().showServer(f.server(0));
        QCOMPARE(column(f.window.playerList(), RefreshView::ColName), QStringList{QString::fromUtf8("Ščž")});
    }

    void moveMenuFollowsTeamMode()
    {
        WindowFixture f;
        // The trailing argument 2 is the team mode; with it all four team entries are visible.
        f.setPlayers(0, {{1, "Ann", 1}}, 2);
        f.engine.refreshView().showServer(f.server(0));
        QMenu* menu = f.window.playerList()->playerMenu();
        QStringList order;
        for (QAction* a : findAction(menu, "Move to team ->")->menu()->actions())
            order << a->text();
        // The submenu's order is fixed whatever the mode.
        QCOMPARE(order, (QStringList{"Alpha", "Bravo", "Charlie", "Delta", "None", "Spectator"}));
        for (const char* t : {"Alpha", "Bravo", "Charlie", "Delta"})
            QVERIFY(findAction(menu, QStringLiteral("Move to team ->/") + QLatin1String(t))->isVisible());
        // Mode 0 hides the four team entries while None and Spectator stay visible.
        f.setPlayers(0, {{1, "Ann", 0}}, 0);
        f.engine.refreshView().showServer(f.server(0));
        QVERIFY(!findAction(menu, "Move to team ->/Alpha")->isVisible());
        QVERIFY(!findAction(menu, "Move to team ->/Delta")->isVisible());
        QVERIFY(findAction(menu, "Move to team ->/None")->isVisible());
        QVERIFY(findAction(menu, "Move to team ->/Spectator")->isVisible());
    }

    void columnsKeepTheirMinimumWidths_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("minimum");
        // Minimum width for each column 0 to 7; column 6 has none, so resizing it to 0 leaves 0.
        const int mins[] = {20, 100, 40, 40, 38, 35, 0, 80};
        for (int c = 0; c < 8; ++c)
            QTest::addRow("%d", c) << c << mins[c];
    }

    void columnsKeepTheirMinimumWidths()
    {
        QFETCH(int, column);
        QFETCH(int, minimum);
        WindowFixture f;
        QHeaderView* header = f.window.playerList()->horizontalHeader();
        // A resize to 0 is raised to the minimum, while a width 7 above the minimum is kept as
        // set.
        header->resizeSection(column, 0);
        QCOMPARE(header->sectionSize(column), minimum);
        header->resizeSection(column, minimum + 7);
        QCOMPARE(header->sectionSize(column), minimum + 7);
    }

    void actionsNeedASelectedRowAndCopyToClipboard()
    {
        WindowFixture f;
        f.setPlayers(0, {{7, "Ann", 1, 0, 0, 50, {192, 168, 0, 9}}});
        f.engine.refreshView().showServer(f.server(0));
        PlayerListView* list = f.window.playerList();
        QMenu* menu = list->playerMenu();
        findAction(menu, "Kick")->trigger();
        QVERIFY(f.server(0).console().lines().empty()); // nothing selected: nothing submitted
        list->selectRow(0);
        findAction(menu, "Kick")->trigger();
        // The command goes into server 0's console with a time prefix and uses the player number
        // 7, not the name.
        QCOMPARE(f.server(0).console().lines().back().text, QByteArray("(12:00:00) /kick 7"));
        findAction(menu, "Copy to Clipboard/Player's IP")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("192.168.0.9"));
        findAction(menu, "Copy to Clipboard/Player's Name")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Ann"));
    }

    // The engine decides what the menu offers: nothing that needs an address for a bot, in either
    // dialect (OpenSoldat's timed ban is MORVA's own, so it is offered there too). A hidden entry
    // sends nothing even when triggered.
    void menuOffersWhatAppliesToThePlayer_data()
    {
        QTest::addColumn<bool>("openSoldat");
        QTest::newRow("classic") << false;
        QTest::newRow("OpenSoldat") << true;
    }
    void menuOffersWhatAppliesToThePlayer()
    {
        QFETCH(bool, openSoldat);
        WindowFixture f;
        if (openSoldat)
            f.server(0).connection().setDialect(ServerDialect::openSoldat());
        // The checks below expect the second player, Kruger, to be treated as a bot:
        // selectedPlayer reports his ip as "Bot".
        f.setPlayers(0, {{7, "Ann", 1, 0, 0, 50, {192, 168, 0, 9}}, {3, "Kruger", 2, 0, 0, 0, {0, 0, 0, 0}}});
        f.engine.refreshView().showServer(f.server(0));
        PlayerListView* list = f.window.playerList();
        QMenu* menu = list->playerMenu();
        const QStringList byAddress{"Ban/IP", "Ban/Timed IP", "Admin/Add", "Admin/Remove",
                                    "Copy to Clipboard/Player's IP"};
        const QStringList always{"Kick",
                                 "Ban/Name",
                                 "Kill :)",
                                 "Private Message",
                                 "Global Mute/Mute",
                                 "Copy to Clipboard/Player's Name",
                                 "Move to team ->/Spectator"};
        // A path that finds no action counts as not visible.
        auto visible = [&](const QString& path) {
            QAction* a = findAction(menu, path);
            return a && a->isVisible();
        };
        for (int row = 0; row < 2; ++row) {
            list->selectRow(row);
            const bool bot = list->selectedPlayer().name == "Kruger";
            QCOMPARE(list->selectedPlayer().ip, bot ? QByteArray("Bot") : QByteArray("192.168.0.9"));
            for (const QString& path : byAddress) {
                QVERIFY2(visible(path) == !bot, qPrintable(path));
            }
            for (const QString& path : always)
                QVERIFY2(visible(path), qPrintable(path));
            // The submenu of addresses only is not shown for a bot.
            QCOMPARE(findAction(menu, "Admin")->isVisible(), !bot);
        }
        list->selectRow(1); // the bot
        const size_t before = f.server(0).console().lines().size();
        // Triggering the hidden address entries for the bot must add nothing to the console.
        for (const QString& path : byAddress)
            findAction(menu, path)->trigger();
        QCOMPARE(f.server(0).console().lines().size(), before);
        // Copying the name still works for a bot.
        findAction(menu, "Copy to Clipboard/Player's Name")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Kruger"));
    }

    // A refresh re-sorts the rows under the operator: the selection and the menu stay with the player
    // chosen, and a player who has left is acted on by nobody.
    void selectionFollowsThePlayerThroughRefreshes()
    {
        WindowFixture f;
        f.engine.refreshView().setSort(2, -1); // by score, highest first
        f.setPlayers(0, {{1, "Ann", 1, 5}, {2, "Bob", 2, 9}});
        show(f);
        PlayerListView* list = f.window.playerList();
        QCOMPARE(column(list, 1), (QStringList{"Bob", "Ann"}));
        // Row 0 is Bob, the higher score at 9.
        list->selectRow(0);

        // Ann's score rises to 20 and she moves above Bob; the selection must follow Bob down to
        // row 1.
        f.setPlayers(0, {{1, "Ann", 1, 20}, {2, "Bob", 2, 9}});
        show(f);
        QCOMPARE(column(list, 1), (QStringList{"Ann", "Bob"}));
        QCOMPARE(list->selectedPlayer().name, QByteArray("Bob"));
        QCOMPARE(list->selectionModel()->selectedIndexes().value(0).row(), 1);
        // Kick still uses Bob's number, 2.
        findAction(list->playerMenu(), "Kick")->trigger();
        QCOMPARE(f.server(0).console().lines().back().text, QByteArray("(12:00:00) /kick 2"));

        // Bob leaves and Cid takes number 2 while the menu is open on Bob.
        const size_t lines = f.server(0).console().lines().size();
        // Bob is gone and Cid holds number 2, so an action sent by number alone would reach Cid.
        f.setPlayers(0, {{1, "Ann", 1, 20}, {2, "Cid", 2, 30}});
        show(f);
        QVERIFY(!list->hasSelectedPlayer());
        // The spy records playerGone carrying the departed player's name, and the status bar names
        // him too.
        QSignalSpy gone(list, &PlayerListView::playerGone);
        findAction(list->playerMenu(), "Ban/Name")->trigger();
        QCOMPARE(f.server(0).console().lines().size(), lines);
        QCOMPARE(gone.size(), 1);
        QCOMPARE(gone.at(0).at(0).toByteArray(), QByteArray("Bob"));
        QVERIFY(f.window.statusBar()->currentMessage().contains(QStringLiteral("Bob")));
    }

    // A menu action that asks first: a refresh while its question is open takes Bob away and gives his
    // number to Cid. The answer reaches nobody.
    void answerGivenAfterThePlayerLeftIsNotSent_data()
    {
        // Each row names a menu action that asks first, the scripted answer, and the last line
        // sent when Bob is present; for the timed IP ban that last line is a kick of number 2.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("last"); // the last line sent when Bob is still there
        QTest::newRow("private message") << QStringLiteral("Private Message") << QByteArray("hi")
                                         << QByteArray("/pm 2 hi");
        QTest::newRow("timed IP ban") << QStringLiteral("Ban/Timed IP") << QByteArray("5") << QByteArray("/kick 2");
    }

    void answerGivenAfterThePlayerLeftIsNotSent()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, last);
        WindowFixture f;
        f.setPlayers(0, {{1, "Ann", 1}, {2, "Bob", 2}});
        show(f);
        PlayerListView* list = f.window.playerList();
        list->selectRow(column(list, 1).indexOf(QStringLiteral("Bob")));
        QCOMPARE(list->selectedPlayer().name, QByteArray("Bob"));
        f.prompter.inputs = {answer};
        // whileAsking runs while the question is open and swaps Bob for Cid under number 2 before
        // the answer returns.
        f.prompter.whileAsking = [&] {
            f.setPlayers(0, {{1, "Ann", 1}, {2, "Cid", 2}});
            show(f);
        };
        const size_t lines = f.server(0).console().lines().size();
        findAction(list->playerMenu(), action)->trigger();
        // Exactly one question was asked and no line was sent.
        QCOMPARE(f.prompter.asked.size(), 1);
        QCOMPARE(f.server(0).console().lines().size(), lines);
        QVERIFY(f.window.statusBar()->currentMessage().contains(QStringLiteral("Bob")));

        // Asked again with Bob still there, the answer goes to him.
        f.setPlayers(0, {{1, "Ann", 1}, {2, "Bob", 2}});
        show(f);
        list->selectRow(column(list, 1).indexOf(QStringLiteral("Bob")));
        f.prompter.inputs = {answer};
        f.prompter.whileAsking = {};
        findAction(list->playerMenu(), action)->trigger();
        // With Bob still present the answer reaches number 2, behind the console's time prefix.
        QCOMPARE(f.server(0).console().lines().back().text, "(12:00:00) " + last);
    }

    void playerActionReachesTheServer()
    {
        test::EngineFixture f; // a real server over loopback
        soldatsim::SimPlayer bob;
        bob.name = "Bob";
        bob.team = 2;
        // Bob is number 4 on team 2.
        bob.number = 4;
        f.sim.addPlayer(bob);
        const int s = f.addServer();
        MainWindow w(*f.engine);
        w.show();
        QVERIFY(f.connectAndLogin(s));
        PlayerListView* list = w.playerList();
        // Waits for the refresh from the simulator to fill the list.
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, 5000);
        list->selectRow(0);
        // The simulator's record is cleared so the move command is the first line received.
        f.sim.clearReceivedLines();
        findAction(list->playerMenu(), "Move to team ->/Spectator")->trigger();
        // The Spectator entry sends /setteam5 with Bob's number 4, then REFRESHX; the action does
        // not pass through the command line, which stays empty.
        QTRY_COMPARE_WITH_TIMEOUT(f.sim.receivedLines().value(0), QByteArray("/setteam5 4"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.sim.receivedLines().value(1), QByteArray("REFRESHX"), 5000);
        QVERIFY(w.commandLineBox()->currentText().isEmpty());
    }

    void commandLineKeys()
    {
        WindowFixture f;
        f.setPlayers(0, {{1, "Joe", 1, 5}, {2, "john", 1, 9}});
        // Both names begin with "jo" when case is ignored; sorted by score, john is displayed
        // first.
        f.engine.refreshView().setSort(2, -1); // john first by score
        show(f);
        CommandLineBox* cmd = f.window.commandLineBox();
        // Enabled by hand because no connection is open to enable it.
        cmd->setEnabled(true);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        cmd->setFocus();

        // Tab completes in the list's displayed order and keeps the focus.
        QTest::keyClicks(cmd, "/kick jo");
        // Tab completes to the first matching name in displayed order, john; a second Tab leaves
        // the text as it is.
        QTest::keyClick(cmd, Qt::Key_Tab);
        QCOMPARE(cmd->currentText(), QStringLiteral("/kick john"));
        QTest::keyClick(cmd, Qt::Key_Tab);
        QCOMPARE(cmd->currentText(), QStringLiteral("/kick john"));
        QVERIFY(cmd->hasFocus());

        // Enter submits; Up walks to older entries, Down back to newer ones.
        QTest::keyClick(cmd, Qt::Key_Return);
        QTest::keyClicks(cmd, "/say b");
        QTest::keyClick(cmd, Qt::Key_Return);
        QCOMPARE(cmd->currentText(), QString());
        QTest::keyClick(cmd, Qt::Key_Up);
        QCOMPARE(cmd->currentText(), QStringLiteral("/say b"));
        QTest::keyClick(cmd, Qt::Key_Up);
        QCOMPARE(cmd->currentText(), QStringLiteral("/kick john"));
        QTest::keyClick(cmd, Qt::Key_Down);
        QCOMPARE(cmd->currentText(), QStringLiteral("/say b"));

        // "//" recalls the newest entry.
        cmd->setEditText(QString());
        QTest::keyClicks(cmd, "//");
        QCOMPARE(cmd->currentText(), QStringLiteral("/say b"));

        // Escape gives focus back to the player list.
        QTest::keyClick(cmd, Qt::Key_Escape);
        QVERIFY(f.window.playerList()->hasFocus());
        // The history is newest first and holds only the two submitted commands; the "//" recall
        // and Escape add nothing.
        QCOMPARE(f.window.commandLine().history(), (QList<QByteArray>{"/say b", "/kick john"}));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot of TestPlayerList.
QTEST_MAIN(TestPlayerList)
#include "tst_player_list.moc"
