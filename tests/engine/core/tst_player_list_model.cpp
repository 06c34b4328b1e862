/*
 * Tests the model that shows the engine's refresh view as a Qt item model. Each test builds a
 * fresh engine with one current server and fakes refresh packets by writing that server's image.
 * It then drives either the view (showServer, clearPlayers, sortRows) or the model (headerClicked,
 * sort, setPinned, pinnedChanged) and checks the model's rows, roles and signals. compareWithView
 * checks the model against the view cell by cell, while QAbstractItemModelTester checks that every
 * signal the model emits is consistent. Persistent indexes and a reset spy show that rows are
 * moved, inserted and removed rather than the whole model being reset.
 */
#include "core/connection_manager.h"
#include "core/line_recognizer.h"
#include "core/player_list_model.h"
#include "core/refresh_view.h"
#include "core/text_codec.h"
#include "core/virtual_time.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace morva;

namespace {

// One player's entry in a refresh packet. Brace initialisation fills the fields in order, so {1,
// "Ann", 1, 6, 2, 300} is number 1, name Ann, team 1, score 6, deaths 2 and ping 300; fields left
// out keep their defaults.
struct Player {
    quint8 num;
    QByteArray name;
    quint8 team = 1;
    quint16 score = 0;
    quint16 deaths = 0;
    qint32 ping = 50;
};

// What happens to the list between two looks at it: a refresh packet with these players (entries 1, 2,
// ... in this order), a click on a column's header, or the list emptied as a tab switch does.
struct Step {
    // Only Refresh reads players and only Click reads column; the other fields keep their
    // defaults.
    enum Kind { Refresh, Click, Clear } kind = Refresh;
    QList<Player> players{};
    int column = -1;
};
// Brace initialisation fills kind, then players, then column, so each helper sets just the fields
// its kind reads.
Step refresh(const QList<Player>& players)
{
    return {Step::Refresh, players};
}
Step click(int column)
{
    return {Step::Click, {}, column};
}
Step clear()
{
    return {Step::Clear};
}

// The server image a refresh packet with these players leaves.
void setPlayers(Server& s, const QList<Player>& players)
{
    // Starts from the server's current image, so fields this function does not write carry over
    // from the previous packet.
    RefreshImage image = s.image();
    // Entries are 1-based, up to and including RefreshImage::Entries. The team, number and name of
    // every slot are reset first, so a player left out of this list does not survive from the
    // previous image.
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        image.PlayerTeam[e] = 255;
        image.PlayerNum[e] = 0;
        image.PlayerName[e].clear();
    }
    // Players fill entries 1, 2, ... in list order, which is the order the view receives them in.
    int e = 1;
    for (const Player& p : players) {
        image.PlayerNum[e] = p.num;
        image.PlayerName[e] = p.name;
        image.PlayerTeam[e] = p.team;
        image.PlayerScore[e] = p.score;
        image.PlayerDeaths[e] = p.deaths;
        image.PlayerPing[e] = p.ping;
        image.PlayerIP[e] = {10, 0, 0, quint8(e)};
        ++e;
    }
    // This only stores the image; the view and model change only once showServer is called on this
    // server.
    s.takeRefresh(image);
}

// Reads NameRole row by row, i.e. the raw name bytes in shown order, for comparison with the data
// tables' expected lists.
QList<QByteArray> names(const PlayerListModel& m)
{
    QList<QByteArray> out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, RefreshView::ColName).data(PlayerListModel::NameRole).toByteArray();
    return out;
}

using Identity = std::pair<QByteArray, QByteArray>; // number, name

} // namespace

// Registers QList<Step> so that QTest::addColumn and QFETCH can carry a list of steps through the
// data tables.
Q_DECLARE_METATYPE(QList<Step>)

class TestPlayerListModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    VirtualTime m_vt;
    DeclinePrompter m_prompter;
    // Rebuilt in init and dropped in cleanup, so every test function starts with no players and
    // the engine's default sort state.
    std::unique_ptr<Engine> m_engine;

    // server(), view() and model() all reach through m_engine, so they are only usable between
    // init and cleanup.
    Server& server() { return m_engine->servers().at(0); }
    RefreshView& view() { return m_engine->refreshView(); }
    PlayerListModel& model() { return m_engine->playerList(); }

    // A Refresh step both writes the image and shows it, as an arriving packet does. A Click goes
    // through the model's header handler, and a Clear goes through the view, as a tab switch does.
    void run(const Step& step)
    {
        switch (step.kind) {
        case Step::Refresh:
            setPlayers(server(), step.players);
            view().showServer(server());
            break;
        case Step::Click:
            model().headerClicked(step.column);
            break;
        case Step::Clear:
            view().clearPlayers();
            break;
        }
    }

    // The model shows exactly the refresh view's rows, every cell, in its order.
    void compareWithView()
    {
        // Display text must equal the view's cell decoded by fromServer, for every extended
        // column, row by row in the view's order.
        const QList<RefreshView::Row>& rows = view().rows();
        QCOMPARE(model().rowCount(), int(rows.size()));
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < RefreshView::ExtendedColumnCount; ++c)
                QCOMPARE(model().index(r, c).data().toString(), fromServer(rows[r].cell(c)));
    }

private Q_SLOTS:
    void init()
    {
        m_engine = std::make_unique<Engine>(DataDir(m_dir.path()), m_vt, m_vt, m_prompter);
        m_engine->servers().create();
        m_engine->servers().setCurrent(0);
        ServerReply limit;
        limit.maxPlayers = "16";
        server().takeReply(limit);
    }
    // The model is owned by the engine, so it is destroyed here, after the test's local tester and
    // spies are already gone.
    void cleanup() { m_engine.reset(); }

    // After every step each player seen so far is followed by a persistent index: it stays on that
    // player's row wherever the row moved, keeps its column, and is invalid once the player left.
    void persistentIndexFollowsThePlayer_data()
    {
        QTest::addColumn<bool>("autoSort");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<QByteArray>>("shown"); // names after the last step

        // Number, name, team, score: Ann is 1/team 1/score 5, Bob is 2/team 2/score 9, Cid is
        // 3/team 1/score 3, Dan is 4/team 2/score 4.
        const Player ann{1, "Ann", 1, 5}, bob{2, "Bob", 2, 9}, cid{3, "Cid", 1, 3}, dan{4, "Dan", 2, 4};
        // Ann's score, deaths and ping change and Bob's team becomes 5. Without auto sort both
        // rows stay where they were and only cells change.
        QTest::newRow("cells change in place")
            << false << QList<Step>{refresh({ann, bob}), refresh({{1, "Ann", 1, 6, 2, 300}, {2, "Bob", 5}})}
            << QList<QByteArray>{"Ann", "Bob"};
        // Cid is listed first in the packet but shown last: existing rows keep their places and a
        // newcomer is appended.
        QTest::newRow("a newcomer comes last") << false << QList<Step>{refresh({ann, bob}), refresh({cid, ann, bob})}
                                               << QList<QByteArray>{"Ann", "Bob", "Cid"};
        // Bob leaves and Eve takes his number 2. Eve is appended after Dan instead of taking Bob's
        // row, and Bob's index becomes invalid.
        QTest::newRow("a leaver's number given to a newcomer")
            << false << QList<Step>{refresh({ann, bob, dan}), refresh({ann, {2, "Eve"}, dan})}
            << QList<QByteArray>{"Ann", "Dan", "Eve"};
        // Identity is the number together with the name, so Bobby on Bob's number 2 invalidates
        // Bob's index and is followed on his own.
        QTest::newRow("a new name on the same number is another player")
            << false << QList<Step>{refresh({ann, bob}), refresh({ann, {2, "Bobby", 2, 9}})}
            << QList<QByteArray>{"Ann", "Bobby"};
        // The first click on Score sorts descending and the second ascending, so the scores 3, 5,
        // 9 order the rows Cid, Ann, Bob.
        QTest::newRow("header clicks move every row")
            << false
            << QList<Step>{refresh({ann, bob, cid}), click(RefreshView::ColScore), click(RefreshView::ColScore)}
            << QList<QByteArray>{"Cid", "Ann", "Bob"};
        // Under auto sort Ann's score going from 5 to 20, above Bob's 9, must move her row ahead
        // of Bob's rather than just change its cells.
        QTest::newRow("auto sort moves a player whose score changed")
            << true << QList<Step>{refresh({ann, bob}), refresh({ann, bob}), refresh({{1, "Ann", 1, 20}, bob})}
            << QList<QByteArray>{"Ann", "Bob"};
        // In one packet Bob leaves, Eve (number 5, score 7) arrives and Ann rises to 10. Auto sort
        // then gives Ann 10, Eve 7, Dan 4, Cid 3.
        QTest::newRow("leaver, newcomer and re-sort in one refresh")
            << true
            << QList<Step>{refresh({ann, bob, cid, dan}), refresh({ann, bob, cid, dan}),
                           refresh({{1, "Ann", 1, 10}, {5, "Eve", 1, 7}, cid, dan})}
            << QList<QByteArray>{"Ann", "Eve", "Dan", "Cid"};
        // An empty packet removes every row, and every followed index must become invalid.
        QTest::newRow("everyone leaves") << false << QList<Step>{refresh({ann, bob}), refresh({})}
                                         << QList<QByteArray>{};
        // The clear invalidates Bob's first index. The next refresh gives him a new row, which is
        // followed afresh.
        QTest::newRow("a tab switch empties the list, the next refresh fills it")
            << false << QList<Step>{refresh({ann, bob}), clear(), refresh({bob, cid})}
            << QList<QByteArray>{"Bob", "Cid"};
        // Both Ann listings share one identity, so only one index follows them; removing both rows
        // must still leave it invalid.
        QTest::newRow("a player listed twice is matched once per listing")
            << false << QList<Step>{refresh({ann, ann, bob}), click(RefreshView::ColName), refresh({bob})}
            << QList<QByteArray>{"Bob"};
        // Ann is on team 5. Two name clicks sort descending then ascending, and she stays after
        // Bob and Cid both times.
        QTest::newRow("spectators stay last through a re-sort")
            << false
            << QList<Step>{refresh({{1, "Ann", 5}, bob, cid}), click(RefreshView::ColName), click(RefreshView::ColName)}
            << QList<QByteArray>{"Bob", "Cid", "Ann"};
    }
    void persistentIndexFollowsThePlayer()
    {
        QFETCH(bool, autoSort);
        QFETCH(QList<Step>, steps);
        QFETCH(QList<QByteArray>, shown);
        // Set before the first step so that the very first refresh is already shown under the
        // chosen sorting mode.
        m_engine->config().AutoSort = autoSort;
        QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Must stay at zero: a reset would invalidate every persistent index, so each change has
        // to be reported as moves, inserts, removals or changed data.
        QSignalSpy resets(&model(), &QAbstractItemModel::modelAboutToBeReset);
        // Keyed by (number, name). An ordered map allows erasing while iterating, as the loop
        // below does.
        std::map<Identity, QPersistentModelIndex> followed;
        for (const Step& step : std::as_const(steps)) {
            run(step);
            compareWithView();
            for (auto it = followed.begin(); it != followed.end();) {
                const auto& [identity, index] = *it;
                // Following each player at column number modulo the column count puts different
                // players in different columns, so an index that drifts to column 0 is caught.
                const int column = identity.first.toInt() % RefreshView::ExtendedColumnCount;
                // A negative row means the player is no longer listed; its index must then be
                // invalid, and it is dropped from the map.
                if (model().rowOf(identity.first, identity.second) < 0) {
                    QVERIFY2(!index.isValid(), identity.second.constData());
                    it = followed.erase(it);
                    continue;
                }
                QVERIFY2(index.isValid(), identity.second.constData());
                QCOMPARE(index.column(), column);
                QCOMPARE(index.data(PlayerListModel::NumberRole).toByteArray(), identity.first);
                QCOMPARE(index.data(PlayerListModel::NameRole).toByteArray(), identity.second);
                ++it;
            }
            // Starts following every row not followed yet. try_emplace leaves existing entries
            // alone, so each player's index is the one taken when they first appeared.
            for (int r = 0; r < model().rowCount(); ++r) {
                const QModelIndex i = model().index(r, 0);
                const Identity identity{i.data(PlayerListModel::NumberRole).toByteArray(),
                                        i.data(PlayerListModel::NameRole).toByteArray()};
                const int column = identity.first.toInt() % RefreshView::ExtendedColumnCount;
                followed.try_emplace(identity, QPersistentModelIndex(model().index(r, column)));
            }
        }
        QCOMPARE(names(model()), shown);
        QCOMPARE(resets.count(), 0);
    }

    // A refresh that changes nothing tells nothing; one changed score is one changed row.
    void refreshTellsOnlyWhatChanged()
    {
        // The spies are created after the first showServer, so they count only what the later
        // calls emit.
        QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        setPlayers(server(), {{1, "Ann"}, {2, "Bob"}, {3, "Cid"}});
        view().showServer(server());
        QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
        QSignalSpy layout(&model(), &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
        // Showing the same image again and a countdown tick must emit no dataChanged,
        // layoutChanged, rowsInserted or rowsRemoved.
        view().showServer(server());
        view().countdownTick();
        QCOMPARE(changed.count() + layout.count() + inserted.count() + removed.count(), 0);

        // Only Bob's score goes from 0 to 4, so exactly one dataChanged is expected, with both
        // corners in row 1, Bob's row.
        setPlayers(server(), {{1, "Ann"}, {2, "Bob", 1, 4}, {3, "Cid"}});
        view().showServer(server());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        QCOMPARE(model().index(1, RefreshView::ColScore).data().toString(), QStringLiteral("4"));
        QCOMPARE(layout.count() + inserted.count() + removed.count(), 0);
    }

    // Header clicks through the model: the column again reverses the direction, another column keeps
    // it; spectators stay last.
    void headerClicksSortWithSpectatorsLast_data()
    {
        // Each click is a column number; by the header captions 1 is Player Name, 2 Score, 3
        // Deaths and 5 Ping.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QList<QByteArray>>("shown");
        // Ann 10/5 ping 20, Bob 10/3 ping 100, Cid 30/9 ping 7, Spec spectator.
        QTest::newRow("start: # descending") << QList<int>{} << QList<QByteArray>{"Cid", "Bob", "Ann", "Spec"};
        // Cid's 30 comes first. Ann and Bob tie at 10, so Bob with 3 deaths goes before Ann with
        // 5.
        QTest::newRow("score descending, tie by fewer deaths")
            << QList<int>{2} << QList<QByteArray>{"Cid", "Bob", "Ann", "Spec"};
        // The second click on the same column turns the order ascending, but the tie is still
        // broken by fewer deaths: Bob before Ann.
        QTest::newRow("score ascending, tie still by fewer deaths")
            << QList<int>{2, 2} << QList<QByteArray>{"Bob", "Ann", "Cid", "Spec"};
        // Switching to Deaths keeps the ascending direction: 3, 5, 9 gives Bob, Ann, Cid.
        QTest::newRow("deaths keeps the ascending direction")
            << QList<int>{2, 2, 3} << QList<QByteArray>{"Bob", "Ann", "Cid", "Spec"};
        // As text "100" < "20" < "7", so ascending ping gives Bob, Ann, Cid; compared as numbers
        // it would be Cid, Ann, Bob.
        QTest::newRow("ping compares as text") << QList<int>{5, 5} << QList<QByteArray>{"Bob", "Ann", "Cid", "Spec"};
        QTest::newRow("name descending") << QList<int>{1} << QList<QByteArray>{"Cid", "Bob", "Ann", "Spec"};
        QTest::newRow("name ascending") << QList<int>{1, 1} << QList<QByteArray>{"Ann", "Bob", "Cid", "Spec"};
        // Column -1 and column 10, which is past the ten captions, are ignored, so the starting
        // order is left as it was.
        QTest::newRow("outside the columns: nothing")
            << QList<int>{-1, 10} << QList<QByteArray>{"Cid", "Bob", "Ann", "Spec"};
    }
    void headerClicksSortWithSpectatorsLast()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QList<QByteArray>, shown);
        // Spec is on team 5 and is expected last in every row of the table.
        setPlayers(server(),
                   {{1, "Ann", 1, 10, 5, 20}, {2, "Bob", 2, 10, 3, 100}, {3, "Cid", 1, 30, 9, 7}, {4, "Spec", 5}});
        view().showServer(server());
        // Applies the view's starting sort, which is # descending, before any click.
        view().sortRows();
        for (int c : clicks)
            model().headerClicked(c);
        QCOMPARE(names(model()), shown);
    }

    // sort() is the view's sort state, kept for the following refreshes.
    void sortSetsTheSortState()
    {
        QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The name "bob" is lower case and Cid is on team 5.
        setPlayers(server(), {{1, "bob"}, {2, "Ann"}, {3, "Cid", 5}, {4, "Dan"}});
        view().showServer(server());
        model().sort(RefreshView::ColName, Qt::AscendingOrder);
        // Ann, bob, Dan means names compare regardless of case, since byte order would put "bob"
        // after "Dan"; Cid stays last on team 5.
        QCOMPARE(names(model()), (QList<QByteArray>{"Ann", "bob", "Dan", "Cid"}));
        QCOMPARE(view().sortColumn(), int(RefreshView::ColName));
        // The view stores ascending as direction 1 and descending as -1.
        QCOMPARE(view().sortDirection(), 1);
        model().sort(RefreshView::ColNum, Qt::DescendingOrder);
        // Sorting by number descending gives Dan 4, Ann 2, bob 1, with Cid still last.
        QCOMPARE(names(model()), (QList<QByteArray>{"Dan", "Ann", "bob", "Cid"}));
        QCOMPARE(view().sortDirection(), -1);
    }

    // Pinned players (the watched ones) come first, the rest after them, each part in the refresh view's
    // order through refreshes, header clicks and changes of who is pinned; a persistent index stays on
    // its player throughout.
    void pinnedPlayersComeFirst()
    {
        QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSet<QByteArray> pinned;
        // The expected order: the view's rows split stably into pinned names first, then the rest,
        // each part keeping the view's order.
        const auto pinnedFirst = [&] {
            QList<QByteArray> first, rest;
            for (const RefreshView::Row& r : view().rows())
                (pinned.contains(r.cells[RefreshView::ColName]) ? first : rest) << r.cells[RefreshView::ColName];
            return first + rest;
        };
        setPlayers(server(), {{1, "Ann", 1, 5}, {2, "Bob", 2, 9}, {3, "Cid", 1, 3}, {4, "Dan", 5}});
        view().showServer(server());
        const QList<QByteArray> unpinned = names(model());
        // The predicate reads pinned by reference. With nothing pinned yet, setting it must leave
        // the order unchanged.
        model().setPinned([&](const RefreshView::Row& r) { return pinned.contains(r.cells[RefreshView::ColName]); });
        QCOMPARE(names(model()), unpinned);
        // Follows Ann's score cell through every later change, including changes of who is pinned
        // and refreshes.
        const QPersistentModelIndex ann(model().index(int(unpinned.indexOf("Ann")), RefreshView::ColScore));

        pinned = {"Dan"}; // a spectator too: pinned goes before the spectators-last rule
        // After editing pinned the test calls pinnedChanged so the model applies the predicate
        // again.
        model().pinnedChanged();
        QCOMPARE(names(model()).first(), QByteArray("Dan"));
        QCOMPARE(names(model()), pinnedFirst());
        pinned = {"Dan", "Bob"};
        model().pinnedChanged();
        QCOMPARE(names(model()), pinnedFirst());
        // Bob goes before Dan within the pinned part because the view's order puts Dan, a
        // spectator, after Bob.
        QCOMPARE(names(model()).mid(0, 2), (QList<QByteArray>{"Bob", "Dan"}));
        for (int column : {int(RefreshView::ColName), int(RefreshView::ColName), int(RefreshView::ColScore)}) {
            model().headerClicked(column);
            QCOMPARE(names(model()), pinnedFirst());
        }
        // Cid leaves, Eve arrives and Ann's score becomes 50. Ann's index must stay on her row and
        // in the score column.
        setPlayers(server(), {{1, "Ann", 1, 50}, {2, "Bob", 2, 9}, {5, "Eve", 1, 3}, {4, "Dan", 5}});
        view().showServer(server());
        QCOMPARE(names(model()), pinnedFirst());
        QCOMPARE(ann.data(PlayerListModel::NameRole).toByteArray(), QByteArray("Ann"));
        QCOMPARE(ann.column(), int(RefreshView::ColScore));

        pinned.clear();
        model().pinnedChanged();
        compareWithView();
        // Removing the predicate must leave the model identical to the view again.
        model().setPinned(nullptr);
        compareWithView();
        QCOMPARE(ann.data(PlayerListModel::NameRole).toByteArray(), QByteArray("Ann"));
    }

    // Colours as 0xRRGGBB: the ping by its value, the team by its name, every other cell black.
    void coloursAndPlayerRoles_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<int>("ping");
        QTest::addColumn<int>("teamColour");
        QTest::addColumn<int>("pingColour");
        // Pings 0 and 99 share one colour, 100 and 299 another, and 300 and 999 a third, so the
        // rows sit on both sides of each boundary. Team 0 is black.
        QTest::newRow("Alpha, ping 0") << 1 << 0 << 0xff0000 << 0x008000;
        QTest::newRow("Bravo, ping 99") << 2 << 99 << 0x0000ff << 0x008000;
        QTest::newRow("Charlie, ping 100") << 3 << 100 << 0x808000 << 0x808000;
        QTest::newRow("Delta, ping 299") << 4 << 299 << 0x008000 << 0x808000;
        QTest::newRow("Spectator, ping 300") << 5 << 300 << 0x808080 << 0xff0000;
        QTest::newRow("None, ping 999") << 0 << 999 << 0x000000 << 0xff0000;
    }
    void coloursAndPlayerRoles()
    {
        QFETCH(int, team);
        QFETCH(int, ping);
        QFETCH(int, teamColour);
        QFETCH(int, pingColour);
        // Player number 7 with a raw name that is not plain ASCII, the row's team and ping, and
        // score and deaths 0.
        setPlayers(server(), {{7, QByteArray("\x8a\xe8\x9e", 3), quint8(team), 0, 0, ping}});
        view().showServer(server());
        const auto at = [&](int c, int role) { return model().index(0, c).data(role); };
        QCOMPARE(at(RefreshView::ColTeam, PlayerListModel::ColourRole).toInt(), teamColour);
        QCOMPARE(at(RefreshView::ColPing, PlayerListModel::ColourRole).toInt(), pingColour);
        QCOMPARE(at(RefreshView::ColName, PlayerListModel::ColourRole).toInt(), 0x000000);
        // The display role shows the name decoded by the engine's codec, while NameRole below
        // keeps the raw bytes.
        QCOMPARE(at(RefreshView::ColName, Qt::DisplayRole).toString(), QString::fromUtf8("Ščž"));
        // Number, name and address roles answer the same in every column, so any cell of a row
        // identifies its player.
        for (int c = 0; c < RefreshView::ExtendedColumnCount; ++c) {
            QCOMPARE(at(c, PlayerListModel::NumberRole).toByteArray(), QByteArray("7"));
            QCOMPARE(at(c, PlayerListModel::NameRole).toByteArray(), QByteArray("\x8a\xe8\x9e", 3));
            QCOMPARE(at(c, PlayerListModel::AddressRole).toByteArray(), QByteArray("10.0.0.1"));
        }
    }

    void headerCaptions()
    {
        QStringList captions;
        for (int c = 0; c < model().columnCount(); ++c)
            captions << model().headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions,
                 (QStringList{"#", "Player Name", "Score", "Deaths", "Ratio", "Ping", "Team", "IP", "Caps", "HWID"}));
        // Rows have no vertical header: the model returns an invalid QVariant for it.
        QVERIFY(!model().headerData(0, Qt::Vertical).isValid());
    }

    // Whoever changes the current server, the model shows that server's players: a player followed in
    // one tab is gone from the list in another.
    void modelFollowsTheCurrentServer()
    {
        soldatsim::SimServer sim("secret");
        QVERIFY(sim.listen());
        sim.addPlayer({"Ann", 1, 4, 2, 30, 3}, 1);
        server().setHost("127.0.0.1");
        server().setPort(sim.port());
        server().setPassword("secret");
        // Connects slot 0 with the host, port and password stored on it just above.
        m_engine->connections().connectStored(0);
        QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The player only arrives with a refresh from the simulated server, so the test waits up
        // to 5 s for it.
        QTRY_COMPARE_WITH_TIMEOUT(model().rowCount(), 1, 5000);
        const QPersistentModelIndex ann(model().index(0, RefreshView::ColName));
        // create returns the new slot's index. Making it current must empty the model and
        // invalidate Ann's index.
        const int other = m_engine->servers().create();
        m_engine->servers().setCurrent(other);
        QCOMPARE(model().rowCount(), 0);
        QVERIFY(!ann.isValid());
        // Making slot 0 current again must bring back its player list.
        m_engine->servers().setCurrent(0);
        QCOMPARE(names(model()), QList<QByteArray>{"Ann"});
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestPlayerListModel)
#include "tst_player_list_model.moc"
