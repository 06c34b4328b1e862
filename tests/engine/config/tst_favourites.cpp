/*
 * Tests the favourite-server list: adding, updating, removing and picking entries through the
 * engine, and how they are stored in a favourites INI file with one numbered section per server.
 * Each test builds a Fixture that owns a temporary home, virtual time, a recording prompter and an
 * engine with one server. It then calls the favourites functions and checks both the in-memory
 * TFavourites lists and the bytes on disk. init points MORVA_KEY_FILE at a per-test key file,
 * because passwords are written in a protected form that needs a key.
 */
#include "config/ini_file.h"
#include "core/virtual_time.h"
#include "root/engine.h"
#include "root/favourites.h"
#include "support/recording_prompter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace morva;
using morva::test::RecordingPrompter;

namespace {

struct Fixture {
    QTemporaryDir home;
    VirtualTime time;
    RecordingPrompter prompter;
    // The engine is declared last because members are built in declaration order and it takes
    // home, time and prompter. It is also destroyed first.
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(DataDir(home.path()), time, time, prompter);

    // One server exists, so AddFavourite has a server name to store and PickFavourite has a server
    // to fill; its default name is "Server1".
    Fixture() { engine->servers().create(); }
    const TFavourites& fav() { return engine->config().Favourites; }
    // The result of load is ignored, so a missing file reads as an empty IniFile.
    IniFile file() const
    {
        IniFile ini;
        ini.load(FavouritesPath(*engine));
        return ini;
    }
    QByteArray bytes() const
    {
        QFile f(FavouritesPath(*engine));
        // A missing or unreadable file gives an empty array, so "before" bytes can be compared
        // even when nothing was written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QByteArray& text)
    {
        QFile f(FavouritesPath(*engine));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Returns what the prompter recorded and clears it, so each check sees only the messages since
    // the previous call.
    QList<QByteArray> said()
    {
        QList<QByteArray> t = prompter.texts();
        prompter.clear();
        return t;
    }
};

using Fields = ConnectionManager::Fields;

} // namespace

class TestFavourites : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_keys;

private Q_SLOTS:
    // A key file named for each test function keeps one test's protected passwords from being read
    // with another test's key.
    void init()
    {
        QVERIFY(m_keys.isValid());
        qputenv("MORVA_KEY_FILE", m_keys.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".key").toUtf8());
    }

    void addUpdateRemove()
    {
        Fixture f;
        ReadFavourites(*f.engine);
        QCOMPARE(f.fav().count(), 0);

        // An empty host or an empty port is refused with one error each, and no file is created.
        QVERIFY(!AddFavourite(*f.engine, Fields{"", "23073", "x"}));
        QVERIFY(!AddFavourite(*f.engine, Fields{"host", "", "x"}));
        QCOMPARE(f.said(), (QList<QByteArray>{"Error: not enough server data specified",
                                              "Error: not enough server data specified"}));
        QVERIFY(!QFile::exists(FavouritesPath(*f.engine)));

        QVERIFY(AddFavourite(*f.engine, Fields{"host", "23073", "pw-one"}));
        QCOMPARE(f.said(), QList<QByteArray>{"Server added to favorite servers."});
        // Host plus port is the duplicate check: the same pair with another password is refused.
        QVERIFY(!AddFavourite(*f.engine, Fields{"host", "23073", "other"}));
        QCOMPARE(f.prompter.texts(Prompter::Kind::Error), QList<QByteArray>{"Error: already in favorites"});
        f.said();
        // The stored name is the current name of server 0 at the time of adding, so both later
        // entries are named "Second".
        f.engine->servers().at(0).rename("Second");
        QVERIFY(AddFavourite(*f.engine, Fields{"host", "23074", "pw-two"}));   // same host, other port
        QVERIFY(AddFavourite(*f.engine, Fields{"HOST", "23073", "pw-three"})); // case matters
        f.said();

        const IniFile ini = f.file();
        // Sections are numbered 1, 2, 3 in the order added, and keys come in the fixed order Name,
        // Host, Port, Pass.
        QCOMPARE(ini.sections(), (QList<QByteArray>{"1", "2", "3"}));
        QCOMPARE(ini.keys("1"), (QList<QByteArray>{"Name", "Host", "Port", "Pass"}));
        QCOMPARE(ini.value("2", "Name"), QByteArray("Second"));
        QVERIFY(ini.value("1", "Pass", {}).startsWith("$MORVA1$"));
        // No clear password appears anywhere in the file's bytes.
        for (const char* secret : {"pw-one", "pw-two", "pw-three"})
            QVERIFY2(!f.bytes().contains(secret), secret);
        // The in-memory lists keep clear passwords; only the disk holds the protected form.
        QCOMPARE(f.fav().Names, (QList<QByteArray>{"Server1", "Second", "Second"}));
        QCOMPARE(f.fav().Hosts, (QList<QByteArray>{"host", "host", "HOST"}));
        QCOMPARE(f.fav().Ports, (QList<QByteArray>{"23073", "23074", "23073"}));
        QCOMPARE(f.fav().Passes, (QList<QByteArray>{"pw-one", "pw-two", "pw-three"}));

        f.engine->servers().at(0).rename("Renamed");
        // The update matches on host and port, then takes the name from server 0's current name as
        // well as the new password.
        QVERIFY(UpdateFavourite(*f.engine, Fields{"host", "23074", "pw-new"}));
        QCOMPARE(f.said(), QList<QByteArray>{"Server information updated."});
        QCOMPARE(f.fav().Names.at(1), QByteArray("Renamed"));
        QCOMPARE(f.fav().Passes.at(1), QByteArray("pw-new"));
        QCOMPARE(f.file().value("2", "Name"), QByteArray("Renamed"));
        QVERIFY(!UpdateFavourite(*f.engine, Fields{"host", "9999", ""}));
        QCOMPARE(f.said(), QList<QByteArray>{"Server not in favourite server list."});

        // No: nothing changes and nothing more is said.
        const QByteArray before = f.bytes();
        // With no answer queued the question is declined, and the call returns false.
        QVERIFY(!RemoveFavourite(*f.engine, Fields{"host", "23074", ""}));
        QCOMPARE(f.prompter.questions, QList<QByteArray>{"Remove server from favourites?"});
        QVERIFY(f.prompter.messages.isEmpty());
        QCOMPARE(f.bytes(), before);
        QCOMPARE(f.fav().count(), 3);

        f.prompter.answers = {true};
        // Removing section 2 does not renumber the others: the file keeps sections 1 and 3.
        QVERIFY(RemoveFavourite(*f.engine, Fields{"host", "23074", ""}));
        QCOMPARE(f.said(), QList<QByteArray>{"Server removed from favourites."});
        QCOMPARE(f.fav().Hosts, (QList<QByteArray>{"host", "HOST"}));
        QCOMPARE(f.file().sections(), (QList<QByteArray>{"1", "3"}));
        QVERIFY(!RemoveFavourite(*f.engine, Fields{"host", "23074", ""}));
        QCOMPARE(f.said(), QList<QByteArray>{"Server not in favourite server list."});

        // Drop-down item 1 is now the former third favourite.
        const auto boxes = PickFavourite(*f.engine, 1);
        QVERIFY(boxes);
        QCOMPARE(boxes->port, QByteArray("23073"));
        QCOMPARE(boxes->pass, QByteArray("pw-three"));
        // Picking copies the entry's name, host and password into server 0, and the caption
        // follows the name.
        const Server& s = f.engine->servers().at(0);
        QCOMPARE(s.name(), QByteArray("Second"));
        QCOMPARE(s.caption(), QByteArray("Second"));
        QCOMPARE(s.connection().host(), QByteArray("HOST"));
        QCOMPARE(s.password(), QByteArray("pw-three"));
        // Index 2 is past the two remaining entries, so nothing is returned.
        QVERIFY(!PickFavourite(*f.engine, 2));

        // A restart reads the same list back.
        Fixture g;
        // A second engine on the same home stands for a restart; an empty message list means
        // reading the protected passwords raised no error.
        RecordingPrompter p;
        Engine e(DataDir(f.home.path()), g.time, g.time, p);
        ReadFavourites(e);
        QCOMPARE(e.config().Favourites.Passes, (QList<QByteArray>{"pw-one", "pw-three"}));
        QVERIFY(p.messages.isEmpty());
    }

    // The next section number is one above the highest numeric section, and non-numeric names are
    // ignored. Traced: [1],[5] without b gives 2; [1],[5] without a gives 6; [2],[1] gives 3;
    // [4],[mine] gives 5.
    void sectionNumbering_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("removeHost");
        QTest::addColumn<QByteArray>("added");
        QTest::newRow("after removing the last")
            << QByteArray("[1]\nHost=a\nPort=1\n[5]\nHost=b\nPort=1\n") << QByteArray("b") << QByteArray("2");
        QTest::newRow("after removing the first")
            << QByteArray("[1]\nHost=a\nPort=1\n[5]\nHost=b\nPort=1\n") << QByteArray("a") << QByteArray("6");
        // Hand-edited: the next number is taken, so an existing favourite is not overwritten.
        QTest::newRow("out of order") << QByteArray("[2]\nHost=a\nPort=1\n[1]\nHost=b\nPort=1\n") << QByteArray()
                                      << QByteArray("3");
        QTest::newRow("not a number") << QByteArray("[4]\nHost=a\nPort=1\n[mine]\nHost=b\nPort=1\n") << QByteArray()
                                      << QByteArray("5");
    }
    void sectionNumbering()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, removeHost);
        QFETCH(QByteArray, added);
        Fixture f;
        f.write(file);
        ReadFavourites(*f.engine);
        const int before = f.fav().count();
        if (!removeHost.isEmpty()) {
            f.prompter.answers = {true};
            QVERIFY(RemoveFavourite(*f.engine, Fields{removeHost, "1", ""}));
        }
        QVERIFY(AddFavourite(*f.engine, Fields{"new", "1", ""}));
        const IniFile ini = f.file();
        QCOMPARE(ini.sections().last(), added);
        QCOMPARE(ini.value(added, "Host"), QByteArray("new"));
        // A removal followed by an add leaves the count unchanged; an add alone raises it by one.
        QCOMPARE(f.fav().count(), before + (removeHost.isEmpty() ? 1 : 0));
    }

    void legacyPasswordsRead()
    {
        Fixture f;
        // An old-style CRLF file: the first entry holds its password in the legacy encoded form,
        // and the second has no Pass and a port that is not a number.
        f.write("[1]\r\nName=Old\r\nHost=h\r\nPort=23073\r\nPass=&<V5C<F5T\r\n\r\n[2]\r\nName=NoPass\r\nHost="
                "g\r\n"
                "Port=x\r\n");
        ReadFavourites(*f.engine);
        QCOMPARE(f.fav().Names, (QList<QByteArray>{"Old", "NoPass"}));
        QCOMPARE(f.fav().Passes, (QList<QByteArray>{"secret", ""}));
        // A port that is not a number leaves the server's port as it was.
        f.engine->servers().at(0).setPort(4000);
        QVERIFY(PickFavourite(*f.engine, 1));
        QCOMPARE(f.engine->servers().at(0).connection().port(), quint16(4000));
        // Updating rewrites the old password in the protected form.
        QVERIFY(UpdateFavourite(*f.engine, Fields{"h", "23073", "secret"}));
        QVERIFY(!f.bytes().contains("&<V5C<F5T"));
        QVERIFY(f.file().value("1", "Pass", {}).startsWith("$MORVA1$"));
    }
};

QTEST_GUILESS_MAIN(TestFavourites)
#include "tst_favourites.moc"
