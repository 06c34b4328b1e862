#include "support/engine_fixture.h"

#include "core/line_framer.h"
#include "core/wildcard.h"

#include <QFile>

using namespace morva;
using morva::test::EngineFixture;

namespace {

constexpr int Bound = 10000; // every wait on a real socket ends by then

// Server 0 logged in to the simulator with two players in its refresh image, so a forged "/kickall"
// would have someone to kick.
struct HostileFixture : EngineFixture {
    int s = -1;
    bool start()
    {
        for (int i = 0; i < 2; ++i) {
            soldatsim::SimPlayer p;
            p.name = "P" + QByteArray::number(i + 1);
            p.team = 1;
            p.number = quint8(11 + i);
            sim.addPlayer(p, i + 1);
        }
        s = addServer();
        if (!connectAndLogin(s))
            return false;
        const bool shown = QTest::qWaitFor([&] { return server(s).image().PlayerNum[1] == 11; }, Bound);
        // The opening queries follow the login reply; their last answer read, nothing of the login is left.
        const bool queried = QTest::qWaitFor([&] { return server(s).status().RespawnText.contains(" - "); }, Bound);
        sim.clearReceivedLines();
        runs.clear();
        return shown && queried;
    }
    bool consoleShows(const QByteArray& part)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QByteArray& t : consoleTexts(s))
                    if (t.contains(part))
                        return true;
                return false;
            },
            Bound);
    }
    // What the server received since the last call, up to a marker sent behind it.
    QList<QByteArray> receivedUpToMarker()
    {
        static int n = 0;
        const QByteArray marker = "MARK" + QByteArray::number(++n);
        if (!engine->sendToServer(s, marker))
            return {"<send failed>"};
        if (!QTest::qWaitFor([&] { return sim.receivedLines().contains(marker); }, Bound))
            return {"<no marker>"};
        QList<QByteArray> got = sim.receivedLines();
        got = got.mid(0, got.indexOf(marker));
        sim.clearReceivedLines();
        return got;
    }
};

} // namespace

class TestHostileServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A player's name or chat inside a server line: each row sends raw bytes as the server would
    // print them and states what MORVA must not do with them.
    void forgedLines_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("shown");       // the console's line holds this
        QTest::addColumn<QByteArray>("neverScript"); // no script of this name runs

        QTest::newRow("joining name with LF forges /kickall and /password")
            << QByteArray("x\n/kickall joining game (1.2.3.4:23073)\r\n")
            << QByteArray("x<LF>/kickall joining game (1.2.3.4:23073)") << QByteArray("OnAdminConnect.txt");
        QTest::newRow("a lone CR does not end a line either")
            << QByteArray("x\r/kickall joining game (1.2.3.4:23073)\r\n")
            << QByteArray("x<CR>/kickall joining game (1.2.3.4:23073)") << QByteArray("OnAdminConnect.txt");
        QTest::newRow("leaving name with REFRESHX swallows no line")
            << QByteArray("a\nREFRESHX\n has left the game.\r\n") << QByteArray("a<LF>REFRESHX<LF> has left the game.")
            << QByteArray("OnRefresh.txt");
        QTest::newRow("forged admin login") << QByteArray("y\nAdmin connected (6.6.6.6). joining game (1.2.3.4:1)\r\n")
                                            << QByteArray("y<LF>Admin connected") << QByteArray("OnAdminConnect.txt");
        QTest::newRow("forged ban and load") << QByteArray("z\n/banname *\n/load evil joining game (1.2.3.4:1)\r\n")
                                             << QByteArray("z<LF>/banname *") << QByteArray("script\\evil.txt");
    }

    void forgedLines()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, neverScript);
        HostileFixture f;
        QVERIFY(f.start());
        f.sim.sendRaw(raw);
        f.sim.sendRaw("after\r\n");
        QVERIFY(f.consoleShows(shown));
        QVERIFY(f.consoleShows("after")); // the next line is still a line of its own

        // No command went to the server: no "/kick", no "/password".
        QCOMPARE(f.receivedUpToMarker(), QList<QByteArray>{});
        QVERIFY(f.runsOf(neverScript).isEmpty());
        QVERIFY(!QFile::exists(f.home.filePath("bannames.txt")));
        // The log shows the line as the console does, one line in the file.
        f.server(f.s).rename("Hostile");
        f.server(f.s).editSettings([&](ServerSettings& v) { v.Logging = true; });
        f.sim.sendRaw(raw);
        QVERIFY(QTest::qWaitFor([&] { return !f.logLines("Hostile").isEmpty(); }, Bound));
        // One line in the file, shown as the console shows it (the marker's echo came before it).
        const QList<QByteArray> log = f.logLines("Hostile");
        QVERIFY(!log.isEmpty());
        QVERIFY(log.constLast().contains(shown));
        for (const QByteArray& l : log)
            QVERIFY(l.contains(shown) || BenneVan("(??:??:??) MARK*", l));

        // Still connected after the packet time limit: no refresh packet was awaited.
        f.time.advance(LinePipeline::PacketTimeoutMs + 1000);
        QVERIFY(f.server(f.s).connected());
        f.sim.sendRaw("still here\r\n");
        QVERIFY(f.consoleShows("still here"));
    }

    // A line break inside a value never reaches the server as a second command.
    void sentLinesCarryNoLineBreak()
    {
        HostileFixture f;
        QVERIFY(f.start());
        QVERIFY(f.engine->sendToServer(f.s, "/say hi x\n/kickall\r/password y"));
        QCOMPARE(f.receivedUpToMarker(), QList<QByteArray>{"/say hi x<LF>/kickall<CR>/password y"});
    }

    void longLinesComeInPieces_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("plain text") << QByteArray("end of it");
        // A piece that reads "REFRESHX" is not a refresh line: the next line must not be eaten.
        QTest::newRow("last piece reads REFRESHX") << QByteArray("REFRESHX");
    }

    void longLinesComeInPieces()
    {
        QFETCH(QByteArray, tail);
        HostileFixture f;
        QVERIFY(f.start());
        const qsizetype piece = LineFramer::MaxLineLength;
        QByteArray line;
        for (char c : {'a', 'b', 'c'})
            line += QByteArray(piece, c);
        line += tail;
        f.sim.sendRaw(line + "\r\nafter\r\n");
        QVERIFY(f.consoleShows("after"));
        // Every byte arrives, in pieces of the bound, each handled as a line ("OnData").
        QList<QByteArray> data;
        for (const auto& r : f.runsOf("OnData.txt"))
            data << r.value("$DATA");
        QCOMPARE(data, (QList<QByteArray>{QByteArray(piece, 'a'), QByteArray(piece, 'b'), QByteArray(piece, 'c'), tail,
                                          "after"}));
        QVERIFY(f.runsOf("OnRefresh.txt").isEmpty());
        QVERIFY(f.server(f.s).connected());
    }

    // A server that sends faster than MORVA handles lines: reading stops at the bound, TCP holds the
    // rest at the server, and once the pipeline goes on every line arrives.
    void readingPausesAtTheBound()
    {
        HostileFixture f;
        QVERIFY(f.start());
        ServerConnection* c = &f.server(f.s).connection();
        f.server(f.s).setReadingPaused(true); // the pipeline takes nothing while the console is held
        // 16 MiB: more than the bound plus what the system's socket buffers take on loopback.
        const int lines = 2048;
        QByteArray flood;
        for (int i = 0; i < lines; ++i)
            flood += "line " + QByteArray::number(i) + ' ' + QByteArray(8 * 1024, 'x') + "\r\n";
        f.sim.sendRaw(flood);
        QVERIFY(QTest::qWaitFor([&] { return c->buffered() >= ServerConnection::MaxBuffered; }, Bound));
        // More turns of the event loop read nothing more: the server still holds part of its output.
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
        const qsizetype bound = ServerConnection::MaxBuffered + ServerConnection::SocketBufferSize;
        QVERIFY2(c->buffered() <= bound, QByteArray::number(c->buffered()).constData());
        QVERIFY(f.sim.pendingBytes() > 0);

        f.server(f.s).setReadingPaused(false);
        f.engine->pipeline().wake();
        QVERIFY(QTest::qWaitFor([&] { return f.runsOf("OnData.txt").size() >= lines; }, 60000));
        const auto data = f.runsOf("OnData.txt");
        QCOMPARE(data.size(), lines);
        QVERIFY(data.constFirst().value("$DATA").startsWith("line 0 "));
        QVERIFY(data.constLast().value("$DATA").startsWith("line " + QByteArray::number(lines - 1) + ' '));
        QCOMPARE(f.sim.pendingBytes(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostileServer)
#include "tst_hostile_server.moc"
