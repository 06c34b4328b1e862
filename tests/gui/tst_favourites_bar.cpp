/*
 * Tests the favourites behind the connection bar. The FavouritesController adds, removes and
 * updates favourites from the bar's host, port and password boxes and the current server's name,
 * and reports each outcome through the prompter. Picking a host item loads that favourite into the
 * boxes, the server and its tab. items lists the host combo's entries, and setBoxes fills the
 * three boxes that each controller call reads at that moment. A second test builds a window before
 * the favourites are set, checks that showing it fills the host list, and checks that the
 * favourites button opens the menu no higher than the button's top.
 */
#include "support/window_fixture.h"

#include "gui/connection_bar.h"
#include "gui/favourites_controller.h"
#include "gui/server_tab_bar.h"
#include "gui/window_tools.h"
#include "root/favourites.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace morva;
using morva::test::WindowFixture;

namespace {

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

void setBoxes(ConnectionBar* bar, const QString& host, const QString& port, const QString& pass)
{
    bar->host()->setEditText(host);
    bar->port()->setText(port);
    bar->password()->setText(pass);
}

} // namespace

class TestFavouritesBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addRemovePickAndUpdate()
    {
        WindowFixture f;
        ConnectionBar* bar = f.window.connectionBar();
        FavouritesController* fav = f.window.tools()->favourites();
        QComboBox* host = bar->host();

        f.server(0).rename("First");
        setBoxes(bar, "a.example", "23073", "p1");
        fav->addHostToFavourites();
        f.server(0).rename("Second");
        setBoxes(bar, "A.example", "23073", "p2"); // hosts differ only in case: another favourite
        fav->addHostToFavourites();
        f.server(0).rename("Third");
        setBoxes(bar, "a.example", "23074", "p3"); // same host, another port
        fav->addHostToFavourites();
        // Same host and port as the first with another password: still a duplicate, so host and
        // port pick out a favourite.
        setBoxes(bar, "a.example", "23073", "other");
        fav->addHostToFavourites();
        // An empty host is too little data, whatever the port.
        setBoxes(bar, "", "23073", "");
        fav->addHostToFavourites();
        QCOMPARE(f.prompter.messages,
                 (QList<QByteArray>{"Server added to favorite servers.", "Server added to favorite servers.",
                                    "Server added to favorite servers.", "Error: already in favorites",
                                    "Error: not enough server data specified"}));
        QCOMPARE(items(host), (QStringList{"a.example", "A.example", "a.example"}));

        // No to the question changes nothing and says nothing more.
        f.prompter.messages.clear();
        // Removal finds the favourite from the host and port in the boxes, here the second one.
        setBoxes(bar, "A.example", "23073", "p2");
        f.prompter.answers = {false};
        fav->removeSelectedFavourite();
        QCOMPARE(f.prompter.asked.value(0).text, QByteArray("Remove server from favourites?"));
        QCOMPARE(f.prompter.messages, QList<QByteArray>{});
        QCOMPARE(items(host), (QStringList{"a.example", "A.example", "a.example"}));

        // Removing favourite 2 of 3 keeps the Host text; the second item is then favourite 3.
        f.prompter.answers = {true};
        fav->removeSelectedFavourite();
        QCOMPARE(f.prompter.messages, QList<QByteArray>{"Server removed from favourites."});
        QCOMPARE(items(host), (QStringList{"a.example", "a.example"}));
        QCOMPARE(host->currentText(), QStringLiteral("A.example"));

        host->setCurrentIndex(1);
        // Emitted by hand because setCurrentIndex alone does not emit activated, which stands for
        // a user's pick.
        Q_EMIT host->activated(1);
        QCOMPARE(host->currentText(), QStringLiteral("a.example"));
        QCOMPARE(bar->port()->text(), QStringLiteral("23074"));
        QCOMPARE(bar->password()->text(), QStringLiteral("p3"));
        // Picking also renames the server to the favourite's name, and the tab follows.
        QCOMPARE(f.server(0).name(), QByteArray("Third"));
        QCOMPARE(f.window.tabBar()->tabText(0), QStringLiteral("Third"));
        QCOMPARE(f.server(0).connection().host(), QByteArray("a.example"));
        QCOMPARE(f.server(0).connection().port(), quint16(23074));
        QCOMPARE(f.server(0).password(), QByteArray("p3"));

        // Update Data stores the boxes and the server's name under the same host and port.
        f.prompter.messages.clear();
        f.server(0).rename("Renamed");
        bar->password()->setText(QStringLiteral("p3new"));
        // The boxes still hold a.example:23074, so this updates the favourite that was just
        // picked.
        fav->updateSelectedFavourite();
        setBoxes(bar, "nowhere", "1", "");
        // No favourite has host "nowhere" and port 1, so both update and remove report it is not
        // in the list.
        fav->updateSelectedFavourite();
        fav->removeSelectedFavourite();
        QCOMPARE(f.prompter.messages,
                 (QList<QByteArray>{"Server information updated.", "Server not in favourite server list.",
                                    "Server not in favourite server list."}));
        const TFavourites& list = f.engine.config().Favourites;
        // Second was removed and Third now carries the server's new name.
        QCOMPARE(list.Names, (QList<QByteArray>{"First", "Renamed"}));
        QCOMPARE(list.Passes, (QList<QByteArray>{"p1", "p3new"}));

        // What the file holds is what the next start reads.
        TFavourites before = list;
        // ReadFavourites loads the file into the config, so the comparison only holds if each
        // change was already written.
        ReadFavourites(f.engine);
        QCOMPARE(f.engine.config().Favourites.Hosts, before.Hosts);
        QCOMPARE(f.engine.config().Favourites.Passes, before.Passes);
    }

    void menuAndFirstShowing()
    {
        test::ScriptedPrompter prompter;
        QTemporaryDir home;
        VirtualTime time;
        Engine engine(DataDir(home.path()), time, time, prompter);
        engine.servers().create();
        MainWindow w(engine);
        // Read by the start-up after the window was made.
        engine.config().Favourites.Names = {"One", "Two"};
        engine.config().Favourites.Hosts = {"h1", "h2"};
        engine.config().Favourites.Ports = {"1", "2"};
        engine.config().Favourites.Passes = {"", ""};
        // Showing the window fills the host list from favourites that were set after the window
        // was made.
        w.show();
        ConnectionBar* bar = w.connectionBar();
        QCOMPARE(items(bar->host()), (QStringList{"h1", "h2"}));

        QMenu* menu = w.tools()->favourites()->menu();
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"Add Server", "Remove Server", "Update Data"}));
        QTest::mouseClick(bar->favouritesButton(), Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(menu->geometry().top() >= bar->favouritesButton()->mapToGlobal(QPoint(0, 0)).y());
        menu->hide();
    }
};

QTEST_MAIN(TestFavouritesBar)
#include "tst_favourites_bar.moc"
