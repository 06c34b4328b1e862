/*
 * Tests an in-process simulated game server that admins reach over TCP, and its standalone
 * executable. Each test slot gets a fresh SimServer on an ephemeral port from init, and cleanup
 * destroys it. Admin wraps one client socket and waits through QTest::qWaitFor, so the event loop
 * keeps the in-process server serving while a test reads. The tests cover password login,
 * fixed-size refresh packets, query replies, echoed commands, scripted game lines, stalled and cut
 * packets, a second dialect, the executable's command line, and the refresh encoder checked byte
 * by byte against PacketBytes.
 */
#include "support/packet_bytes.h"
#include "support/test_paths.h"

#include "soldat-sim/refresh_encoder.h"
#include "soldat-sim/sim_server.h"

#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using morva::test::PacketBytes;
using soldatsim::GameState;
using soldatsim::SimPlayer;
using soldatsim::SimServer;

namespace {

// Milliseconds allowed for every wait in this file: a line, a byte count, a closed socket or a
// process.
constexpr int Timeout = 5000;
// Every SimServer made in init takes this password, and loggedIn and the executable runs send it
// to log in.
const QByteArray Password = "s3cret";

// One admin's console connection, read through the event loop so the in-process server runs.
class Admin {
public:
    // The connection completes asynchronously. Nothing waits here, so the first line(), bytes() or
    // closed() call is what lets it finish.
    explicit Admin(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }

    // Lines are terminated with CR LF, the same terminator that line() strips from what it reads.
    void send(const QByteArray& line) { m_socket.write(line + "\r\n"); }
    QByteArray line()
    {
        // After Timeout this returns a sentinel instead of failing. A QCOMPARE against the
        // expected line then shows the missing reply as a mismatch.
        if (!QTest::qWaitFor([this] { return m_socket.canReadLine(); }, Timeout))
            return "<no line>";
        QByteArray l = m_socket.readLine();
        // Only a trailing CR LF is removed. A line ending in a bare LF keeps it.
        if (l.endsWith("\r\n"))
            l.chop(2);
        return l;
    }
    // Waits up to Timeout for n bytes but then reads whatever has arrived, even if it is fewer.
    // Callers compare the size to catch a short packet.
    QByteArray bytes(qsizetype n)
    {
        (void)QTest::qWaitFor([&] { return m_socket.bytesAvailable() >= n; }, Timeout);
        return m_socket.read(n);
    }
    bool closed()
    {
        // True once the server has closed the connection and the socket reaches UnconnectedState
        // within Timeout.
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, Timeout);
    }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

// Sets only the name, team and player number, leaving every other field at its default. Team and
// number are cut to 8 bits.
SimPlayer player(const QByteArray& name, int team, int number)
{
    SimPlayer p;
    p.name = name;
    p.team = quint8(team);
    p.number = quint8(number);
    return p;
}

} // namespace

class TestSoldatSim : public QObject {
    Q_OBJECT

    std::unique_ptr<SimServer> m_server;

    // Logs a new admin in and returns it even when the reply is wrong, only warning, so the
    // caller's later comparisons show the failure. The login reply is consumed here, so the
    // caller's first line() is whatever follows it.
    std::unique_ptr<Admin> loggedIn()
    {
        auto a = std::make_unique<Admin>(m_server->port());
        a->send(Password);
        const QByteArray reply = a->line();
        // The reply is compared byte for byte with the server's spelling.
        if (reply != "Succesfully logged in.")
            qWarning() << "login answered" << reply;
        return a;
    }

private Q_SLOTS:
    void init()
    {
        // A new server for each slot, so players, admins and stall or cut settings never carry
        // over between tests.
        m_server = std::make_unique<SimServer>(Password);
        QVERIFY(m_server->listen());
        // listen() without a port binds an ephemeral one, and a port of 0 means nothing was bound.
        QVERIFY(m_server->port() != 0);
    }
    void cleanup() { m_server.reset(); }

    // Each row gives the line sent as the password, the first reply expected, and whether the
    // admin stays connected.
    void login_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("stays");
        QTest::newRow("right") << Password << QByteArray("Succesfully logged in.") << true;
        QTest::newRow("wrong") << QByteArray("guess") << QByteArray("Invalid server password. Cannot login.") << false;
        QTest::newRow("empty") << QByteArray() << QByteArray("Invalid server password. Cannot login.") << false;
        // A leading part of the password is refused, so the whole line must match.
        QTest::newRow("prefix") << QByteArray("s3cre") << QByteArray("Invalid server password. Cannot login.") << false;
    }
    void login()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, reply);
        QFETCH(bool, stays);
        // The password and a kick command go out in one write, so they can reach the server in the
        // same read. A rejected admin's second line must still not be run or recorded.
        Admin a(m_server->port());
        // The command behind the password must not run for a rejected admin.
        a.socket().write(password + "\r\n/kick 1\r\n");
        // Player number 1 is added after the write. An accepted admin's kick then removes Anna and
        // announces it, while a rejected one leaves her in place.
        m_server->addPlayer(player("Anna", 1, 1));
        QCOMPARE(a.line(), reply);
        if (stays) {
            // An accepted admin first hears its own command echoed, then the result it causes.
            QCOMPARE(a.line(), QByteArray("/kick 1"));
            QCOMPARE(a.line(), QByteArray("Anna has left the game."));
            QCOMPARE(m_server->adminCount(), 1);
        } else {
            QVERIFY(a.closed());
            QCOMPARE(m_server->adminCount(), 0);
            QCOMPARE(m_server->state().playerCount(), 1);
            // receivedLines holds only the password line, so the kick behind it was dropped along
            // with the connection.
            QCOMPARE(m_server->receivedLines(), QList<QByteArray>{password});
        }
    }

    void refreshAnswer()
    {
        // Anna goes into entry 3 with player number 4.
        m_server->addPlayer(player("Anna", 2, 4), 3);
        m_server->state().currentMap = "ctf_Laos";
        auto a = loggedIn();
        // Two requests are sent back to back, so the test can check that the binary packet is
        // followed directly by the second request's text reply.
        a->send("REFRESHX");
        a->send("/bonus");
        QCOMPARE(a->line(), QByteArray("REFRESHX"));
        // 1576 bytes is the whole refresh packet in this dialect. encoderMatchesLayout checks the
        // same size.
        const QByteArray packet = a->bytes(1576);
        QCOMPARE(packet.size(), 1576);
        QCOMPARE(packet, soldatsim::encodeRefreshPacket(m_server->state()));
        // Name records are a length byte followed by the name, 25 bytes each, as the 24-byte cut
        // in encoderMatchesLayout shows. Entry 3's record therefore starts at 2 × 25 = 50, here
        // length 4 and "Anna".
        QCOMPARE(packet.mid(50, 5), QByteArray("\x04"
                                               "Anna")); // entry 3's name record
        // The packet is followed directly by the next line: nothing stray in between.
        QCOMPARE(a->line(), QByteArray("Current bonus frequency is 0"));
    }

    void queries_data()
    {
        // Each row gives a query command and the single reply line it must produce from the
        // settings below.
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("friendly fire") << QByteArray("/friendlyfire") << QByteArray("Friendly Fire is 1");
        QTest::newRow("bonus") << QByteArray("/bonus") << QByteArray("Current bonus frequency is 4");
        QTest::newRow("vote") << QByteArray("/vote%") << QByteArray("Voting percent is 75");
        QTest::newRow("respawn") << QByteArray("/respawntime") << QByteArray("Respawn time is 7 seconds");
        QTest::newRow("max respawn") << QByteArray("/maxrespawntime")
                                     << QByteArray("Maximum Respawn time is 25 seconds");
        QTest::newRow("max players") << QByteArray("/maxplayers") << QByteArray("Max players is 20");
    }
    void queries()
    {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, reply);
        // The settings are written straight into the server's state before anyone logs in. Each
        // row's reply then shows one of them back.
        GameState& s = m_server->state();
        s.friendlyFire = true;
        s.bonusFrequency = 4;
        s.votePercent = 75;
        s.respawnSeconds = 7;
        s.maxRespawnSeconds = 25;
        s.maxPlayers = 20;
        auto asking = loggedIn();
        // A second admin proves the reply reaches only the one who asked.
        auto other = loggedIn();
        asking->send(query);
        QCOMPARE(asking->line(), reply);
        // Only the asking admin hears the answer, and the query is not echoed.
        m_server->chat("Anna", "marker");
        QCOMPARE(other->line(), QByteArray("[Anna] marker"));
        QCOMPARE(asking->line(), QByteArray("[Anna] marker"));
    }

    // Commands from either admin are echoed to both, with their effects. Anna is entry 1 number 1,
    // Bob entry 2 number 2, and Cid entry 5 number 7.
    void commandsEchoedAndApplied()
    {
        m_server->addPlayer(player("Anna", 1, 1), 1);
        m_server->addPlayer(player("Bob", 2, 2), 2);
        m_server->addPlayer(player("Cid", 1, 7), 5);
        auto a = loggedIn();
        auto b = loggedIn();
        // The spy starts after both logins, so the two password lines are not counted, though
        // receivedLines keeps them.
        QSignalSpy received(m_server.get(), &SimServer::lineReceived);

        // One command, who sends it, and every line both admins must then hear in order.
        struct Step {
            Admin* from;
            QByteArray command;
            QList<QByteArray> heard; // by both admins, in order
        };
        // A kick of the absent number 9 and the ban by name are only echoed. /setteam5 7 moves
        // player number 7, Cid, to team 5 with no announcement. Only the kick and /maxplayers add
        // a result line.
        const QList<Step> steps = {
            {a.get(), "/banname Bob", {"/banname Bob"}},
            {a.get(), "/kick 2", {"/kick 2", "Bob has left the game."}},
            {b.get(), "/kick 9", {"/kick 9"}},
            {b.get(), "/setteam5 7", {"/setteam5 7"}},
            {a.get(), "/maxplayers 20", {"/maxplayers 20", "Max players changed to 20"}},
            {a.get(), "/say hello all", {"/say hello all"}},
        };
        for (const Step& step : steps) {
            step.from->send(step.command);
            // Both admins are read for every expected line whichever one sent the command, so an
            // echo missing for either shows here.
            for (const QByteArray& l : step.heard) {
                QCOMPARE(a->line(), l);
                QCOMPARE(b->line(), l);
            }
        }

        const GameState& s = m_server->state();
        QCOMPARE(s.playerCount(), 2);
        // Number 2, Bob, has no entry any more, and entryOfNumber gives 0 for an absent number.
        QCOMPARE(s.entryOfNumber(2), 0);
        // Removing Bob leaves entry 2 empty without moving Cid out of entry 5.
        QCOMPARE(s.at(5)->name, QByteArray("Cid")); // the others keep their entries
        QCOMPARE(s.at(5)->team, quint8(5));
        QCOMPARE(s.at(1)->team, quint8(1));
        QCOMPARE(s.maxPlayers, quint8(20));
        const QList<QByteArray> expected = {"/banname Bob", "/kick 2",        "/kick 9",
                                            "/setteam5 7",  "/maxplayers 20", "/say hello all"};
        // receivedLines starts with the two passwords from loggedIn, so the commands begin at
        // index 2.
        QCOMPARE(m_server->receivedLines().mid(2), expected);
        QCOMPARE(received.size(), expected.size());
        // The signal's first argument is the received line itself.
        QCOMPARE(received.last().at(0).toByteArray(), QByteArray("/say hello all"));
    }

    void gameLines()
    {
        // Each SimServer event call writes one line to the logged-in admin, in the order of the
        // calls.
        auto a = loggedIn();
        // Bob is added only so that leave() has someone to remove, which the final player count
        // confirms.
        m_server->addPlayer(player("Bob", 2, 3));
        m_server->chat("Anna", "hi $all");
        m_server->teamChat("Anna", "go");
        m_server->mutedChat("Spammer", "buy gold");
        m_server->kill(1, "Alpha", 2, "Bravo", "Ak-74");
        m_server->joinRequest("83.1.2.3", 23074);
        m_server->join("New Guy", "83.1.2.3", 23074);
        m_server->leave("Bob");
        m_server->adminConnected("1.2.3.4");
        m_server->adminFailedToConnect("5.6.7.8");
        m_server->adminDisconnected();
        m_server->timeLeft(5);
        m_server->nextMap("ctf_Run");
        // A line with a byte outside ASCII is passed through unchanged.
        m_server->sendLine("\x81<stats>");
        m_server->sendBurst({"one", "two", "three"});
        // sendRaw adds no terminator, so these two pieces arrive as the single line "partial" once
        // the second one ends it.
        m_server->sendRaw("part");
        m_server->sendRaw("ial\r\n");
        const QList<QByteArray> expected = {"[Anna] hi $all",
                                            "(TEAM)[Anna] go",
                                            "(MUTED) [Spammer] buy gold",
                                            "(1) Alpha killed (2) Bravo with Ak-74",
                                            "83.1.2.3:23074 requesting game...",
                                            "New Guy joining game (83.1.2.3:23074)",
                                            "Bob has left the game.",
                                            "Admin connected (1.2.3.4).",
                                            "Admin failed to connect (5.6.7.8).",
                                            "Admin disconnected.",
                                            "Time Left: 5 minutes",
                                            "Next map: ctf_Run",
                                            "\x81<stats>",
                                            "one",
                                            "two",
                                            "three",
                                            "partial"};
        for (const QByteArray& l : expected)
            QCOMPARE(a->line(), l);
        // leave() removed Bob as well as announcing him, so no player remains.
        QCOMPARE(m_server->state().playerCount(), 0);
    }

    void stalledRefresh()
    {
        // A stalled refresh holds one admin's packet part-way while the server goes on serving the
        // others.
        auto a = loggedIn();
        auto b = loggedIn();
        // Only the next refresh stalls, so b's later refresh arrives whole.
        m_server->stallNextRefresh();
        a->send("REFRESHX");
        QCOMPARE(a->line(), QByteArray("REFRESHX"));
        // Once b has heard a later line and a whole later refresh, a's stream must still end mid-packet.
        m_server->chat("Anna", "after");
        b->send("REFRESHX");
        QCOMPARE(b->line(), QByteArray("[Anna] after"));
        QCOMPARE(b->line(), QByteArray("REFRESHX"));
        QCOMPARE(b->bytes(1576).size(), 1576);
        a->socket().waitForReadyRead(0); // takes in whatever has reached the socket, without waiting
        // Exactly StalledPacketBytes arrived for a. The chat line and anything else sent after the
        // stall never reached it, and the connection is still open.
        QCOMPARE(a->socket().bytesAvailable(), SimServer::StalledPacketBytes);
        QCOMPARE(a->socket().state(), QAbstractSocket::ConnectedState);
    }

    void cutRefresh()
    {
        auto a = loggedIn();
        // A cut refresh sends CutPacketBytes of the packet and then closes the connection.
        m_server->cutNextRefresh();
        a->send("REFRESHX");
        QCOMPARE(a->line(), QByteArray("REFRESHX"));
        QVERIFY(a->closed());
        // readAll still returns the bytes buffered before the close.
        QCOMPARE(a->socket().readAll().size(), SimServer::CutPacketBytes);
        QVERIFY(SimServer::CutPacketBytes < 1576);
    }

    void dropConnections()
    {
        // dropConnections closes every admin socket, and adminLeft fires once for each admin.
        auto a = loggedIn();
        auto b = loggedIn();
        QSignalSpy left(m_server.get(), &SimServer::adminLeft);
        m_server->dropConnections();
        QVERIFY(a->closed());
        QVERIFY(b->closed());
        // adminLeft can come after the client already sees the close, so the count is retried
        // until Timeout instead of being compared once.
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 2, Timeout);
        QCOMPARE(m_server->adminCount(), 0);
    }

    // The executable as the load benchmarks run it: several servers in one process, each sending the
    // same numbered load lines, stamped with the time they leave, to its own logged-in admins.
    void executableServesSeveralPortsUnderLoad()
    {
        // The executable is built under binaryDir. --port 0 asks for ephemeral ports, --rate sets
        // the load, and --servers 3 starts three servers.
        QProcess sim;
        sim.start(morva::test::binaryDir() + "/tools/soldat-sim/soldat-sim",
                  {"--port", "0", "--password", QString::fromLatin1(Password), "--rate", "200", "--servers", "3"});
        QList<quint16> ports;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Reads every complete line the process has written to standard output so far.
                // Lines without the listening prefix are skipped.
                while (sim.canReadLine()) {
                    const QByteArray l = sim.readLine().trimmed();
                    // A listening notice carries its port after the last colon.
                    if (l.startsWith("soldat-sim listening on 127.0.0.1:"))
                        ports.append(quint16(l.mid(l.lastIndexOf(':') + 1).toUInt()));
                }
                // Stops early if the process has exited, so a failed start does not wait the full
                // Timeout, and the size check below reports it.
                return ports.size() == 3 || sim.state() == QProcess::NotRunning;
            },
            Timeout));
        QCOMPARE(ports.size(), 3);
        // The three servers must listen on three different ports.
        QCOMPARE(QSet<quint16>(ports.begin(), ports.end()).size(), 3);
        for (const quint16 port : ports) {
            QVERIFY(port != 0);
            Admin a(port);
            a.send(Password);
            QCOMPARE(a.line(), QByteArray("Succesfully logged in."));
            // -1 means no load line has been seen yet on this port. The first sequence number can
            // be anything, because lines sent before the login are not delivered.
            qint64 previous = -1;
            // i counts only load lines, so the loop ends after five of them however many notices
            // come in between.
            for (int i = 0; i < 5;) {
                const QByteArray l = a.line();
                QVERIFY2(l != "<no line>", "no load lines");
                if (!l.startsWith("load "))
                    continue; // the server's own notices about admins
                ++i;
                // A load line has three space-separated parts: the word "load", a sequence number
                // and a send time in milliseconds since the epoch.
                const QList<QByteArray> parts = l.split(' ');
                QCOMPARE(parts.size(), 3);
                QCOMPARE(parts[0], QByteArray("load"));
                const qint64 seq = parts[1].toLongLong();
                // Consecutive load lines to one admin must carry consecutive sequence numbers,
                // with none dropped or reordered.
                if (previous >= 0)
                    QCOMPARE(seq, previous + 1);
                previous = seq;
                // The send time must be within a minute of the test's clock.
                QVERIFY(qAbs(parts[2].toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60000);
            }
        }
        sim.terminate();
        QVERIFY(sim.waitForFinished(Timeout));
        // The process is expected to exit with code 0 after terminate().
        QCOMPARE(sim.exitCode(), 0);

        QProcess bad;
        // This combination of port and server count must make start-up fail with exit code 2.
        bad.start(morva::test::binaryDir() + "/tools/soldat-sim/soldat-sim",
                  {"--port", "65535", "--password", "x", "--servers", "2"});
        QVERIFY(bad.waitForFinished(Timeout));
        QCOMPARE(bad.exitCode(), 2);
    }

    void openSoldatDialect()
    {
        // In this dialect the server greets before the password, refuses with its own message and
        // closes the connection. Echoes carry the admin's address in parentheses, and refresh
        // packets are 1992 bytes.
        m_server->setDialect(SimServer::Dialect::OpenSoldat);
        Admin wrong(m_server->port());
        QCOMPARE(wrong.line(), QByteArray("OpenSoldat Admin Connection Established."));
        wrong.send("guess");
        QCOMPARE(wrong.line(), QByteArray("Invalid password."));
        QVERIFY(wrong.closed());

        SimPlayer anna = player("Anna", 1, 3);
        anna.hwid = "0A1B2C3D4E5";
        anna.caps = 2;
        // Anna is placed at entry 4, yet the packet starts with her name at offset 0.
        m_server->addPlayer(anna, 4); // OpenSoldat sends it in the first entry all the same
        Admin a(m_server->port());
        QCOMPARE(a.line(), QByteArray("OpenSoldat Admin Connection Established."));
        a.send(Password);
        QCOMPARE(a.line(), QByteArray("Welcome, you are in command of the server now."));
        QCOMPARE(a.line(), QByteArray("List of commands available in the OpenSoldat game Manual."));
        QCOMPARE(a.line(), QByteArray("Server Version: 2.9.0"));
        // Both commands are sent before reading. The first is only echoed, the second is echoed
        // and answered.
        a.send("/friendlyfire"); // not a command of OpenSoldat's: only the echo
        a.send("/sv_respawntime");
        QCOMPARE(a.line(), QByteArray("/friendlyfire (127.0.0.1)"));
        QCOMPARE(a.line(), QByteArray("/sv_respawntime (127.0.0.1)"));
        // The reply gives the value in ticks, not seconds.
        QCOMPARE(a.line(), QByteArray("sv_respawntime is \"300\" (Respawn time in ticks (60 ticks = 1 second))"));
        a.send("/sv_password hunter2");
        QCOMPARE(a.line(), QByteArray("/sv_password hunter2 (127.0.0.1)"));
        QCOMPARE(a.line(), QByteArray("sv_password is now set to: \"hunter2\""));

        a.send("REFRESHX");
        QCOMPARE(a.line(), QByteArray("REFRESHX"));
        // 1992 bytes is this dialect's packet, compared whole against encodeOpenSoldatPacket.
        const QByteArray packet = a.bytes(1992);
        QCOMPARE(packet, soldatsim::encodeOpenSoldatPacket(m_server->state()));
        QCOMPARE(packet.left(5), QByteArray("\x04"
                                            "Anna"));
        // Offset 800 holds the first player's hardware-ID record: a length byte of 11, then the 11
        // characters.
        QCOMPARE(packet.mid(800, 12), QByteArray("\x0b"
                                                 "0A1B2C3D4E5"));
        // 1184 is the first player's team, 1. The byte after it belongs to the next, empty, slot
        // and holds 255. 1280 and 1504 hold Anna's caps, 2, and her player number, 3.
        QCOMPARE(quint8(packet[1184]), quint8(1));
        QCOMPARE(quint8(packet[1185]), quint8(255));
        QCOMPARE(quint8(packet[1280]), quint8(2));
        QCOMPARE(quint8(packet[1504]), quint8(3));
        QCOMPARE(quint8(packet[1974]), quint8(1)); // a game password is set

        // The server announces the bot joining team 2 by its team name.
        a.send("/addbot2 Dutch");
        QCOMPARE(a.line(), QByteArray("/addbot2 Dutch (127.0.0.1)"));
        QCOMPARE(a.line(), QByteArray("Dutch has joined bravo team."));
        // The server picks the bot's player number, so the test looks it up by name to kick it.
        const int dutch = m_server->state().at(m_server->state().entryOfName("Dutch"))->number;
        a.send("/kick " + QByteArray::number(dutch));
        QCOMPARE(a.line(), "/kick " + QByteArray::number(dutch) + " (127.0.0.1)");
        QCOMPARE(a.line(), QByteArray("Dutch has been kicked."));
        QCOMPARE(a.line(), QByteArray("Dutch has left bravo team."));

        // Five events give four lines. The address of an admin connecting produces nothing in this
        // dialect, so Bob's chat comes straight after his team chat.
        m_server->join("Bob", "1.2.3.4", 5, "ABCDEF12345");
        m_server->joinRequest("1.2.3.4", 5, "ABCDEF12345", "server full");
        m_server->teamChat("Bob", "go");
        m_server->adminConnected("9.9.9.9"); // OpenSoldat does not tell
        m_server->chat("Bob", "hi");
        QCOMPARE(a.line(), QByteArray("Bob joining game (1.2.3.4:5) HWID:ABCDEF12345"));
        QCOMPARE(a.line(), QByteArray("1.2.3.4:5|ABCDEF12345 requesting game (server full)..."));
        QCOMPARE(a.line(), QByteArray("(TEAM) [Bob] go"));
        QCOMPARE(a.line(), QByteArray("[Bob] hi"));
    }

    void executableSpeaksEitherDialect()
    {
        QProcess sim;
        sim.start(morva::test::binaryDir() + "/tools/soldat-sim/soldat-sim",
                  {"--port", "0", "--password", QString::fromLatin1(Password), "--dialect", "opensoldat"});
        quint16 port = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Only one server runs here, so the first output line is taken as the listening
                // notice and its text after the last colon as the port.
                if (sim.canReadLine()) {
                    const QByteArray l = sim.readLine().trimmed();
                    port = quint16(l.mid(l.lastIndexOf(':') + 1).toUInt());
                }
                return port != 0 || sim.state() == QProcess::NotRunning;
            },
            Timeout));
        // If the process died, port stays 0 and the login comparisons below fail.
        Admin a(port);
        QCOMPARE(a.line(), QByteArray("OpenSoldat Admin Connection Established."));
        a.send(Password);
        QCOMPARE(a.line(), QByteArray("Welcome, you are in command of the server now."));
        sim.terminate();
        QVERIFY(sim.waitForFinished(Timeout));

        QProcess bad;
        // An unknown dialect name is refused with exit code 2.
        bad.start(morva::test::binaryDir() + "/tools/soldat-sim/soldat-sim",
                  {"--port", "0", "--password", "x", "--dialect", "soldat3"});
        QVERIFY(bad.waitForFinished(Timeout));
        QCOMPARE(bad.exitCode(), 2);
    }

    // The encoder against the layout, written field by field here rather than by the encoder.
    void encoderMatchesLayout()
    {
        // Boundary values are chosen on purpose. Deaths of 65535 fill 16 bits, a ping of 70000
        // does not fit in them, a bot has ping -1 and an all-zero address, and a 30-byte name and
        // 20-byte map are cut. The scores 513 and 258 have different high and low bytes, so a
        // swapped byte order shows.
        GameState s;
        SimPlayer anna = player("Anna", 1, 3);
        anna.score = 300;
        anna.deaths = 2;
        anna.ping = 45;
        anna.ip = {83, 12, 200, 7};
        SimPlayer bob = player("Bob", 2, 1);
        bob.deaths = 65535;
        bob.ping = 70000;
        bob.ip = {10, 0, 0, 2};
        SimPlayer bot = player("Major", 5, 32);
        bot.ping = -1;
        bot.ip = {0, 0, 0, 0};
        SimPlayer longName = player("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 4, 9); // 30 bytes
        longName.score = 258;
        longName.ip = {1, 2, 3, 4};
        // place() returns the entry used, here the one asked for.
        QCOMPARE(s.place(anna, 1), 1);
        QCOMPARE(s.place(bob, 2), 2);
        QCOMPARE(s.place(bot, 5), 5);
        QCOMPARE(s.place(longName, 32), 32);
        s.teamScores = {7, 3, 0, 513};
        s.currentMap = "ctf_Ash";
        s.nextMap = "ctf_VeryLongMapName1"; // 20 bytes
        s.timeLimitTicks = 36000;
        s.timeLeftTicks = 3659;
        s.scoreLimit = 1000;
        s.gameType = 3;
        s.maxPlayers = 24;

        // The expected packet is written field by field. Whatever is not written stays as
        // PacketBytes starts it.
        PacketBytes f;
        f.player(1, "Anna", 1, 300, 2, 45, 3, {83, 12, 200, 7});
        f.player(2, "Bob", 2, 0, 65535, 70000, 1, {10, 0, 0, 2});
        f.player(5, "Major", 5, 0, 0, -1, 32, {0, 0, 0, 0});
        f.player(32, "ABCDEFGHIJKLMNOPQRSTUVWX", 4, 258, 0, 0, 9, {1, 2, 3, 4});
        // The 28 entries without a player, 32 minus entries 1, 2, 5 and 32, get team 255.
        for (int e :
             {3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
            f.u8(PacketBytes::teamAt(e), 255);
        // Team 3's score is 0 and is left unwritten.
        f.u16(PacketBytes::teamScoreAt(1), 7);
        f.u16(PacketBytes::teamScoreAt(2), 3);
        f.u16(PacketBytes::teamScoreAt(4), 513);
        f.text(PacketBytes::CurrentMap, "ctf_Ash");
        f.i32(PacketBytes::TimeLimit, 36000);
        f.i32(PacketBytes::TimeLeft, 3659);
        f.u16(PacketBytes::ScoreLimit, 1000);
        f.u8(PacketBytes::GameType, 3);
        f.u8(PacketBytes::MaxPlayers, 24);
        // Only the first 16 bytes of the 20-byte next-map name are expected.
        f.text(PacketBytes::NextMap, "ctf_VeryLongMapN");

        const QByteArray got = soldatsim::encodeRefreshPacket(s);
        QCOMPARE(got.size(), 1576);
        // Comparing byte by byte reports the first offset that differs, rather than only two
        // unequal arrays.
        for (int i = 0; i < got.size(); ++i)
            if (got[i] != f.bytes()[i])
                QFAIL(qPrintable(QString("first difference at offset %1: %2 instead of %3")
                                     .arg(i)
                                     .arg(quint8(got[i]))
                                     .arg(quint8(f.bytes()[i]))));
    }

    void placingPlayers()
    {
        GameState s;
        QCOMPARE(s.place(player("A", 1, 0), 2), 2);
        // Player number 0 asks the state to assign one. A, placed first, got 1 and B got 2, so
        // numbers are given lowest free in order of placement, independent of entry.
        QCOMPARE(s.place(player("B", 1, 0)), 1); // first free entry
        QCOMPARE(s.at(2)->number, quint8(1));    // lowest free numbers
        QCOMPARE(s.at(1)->number, quint8(2));
        // There are 32 entries, so entry 33 is refused with 0.
        QCOMPARE(s.place(player("C", 1, 0), 33), 0);
        // Entries 1 and 2 plus 30 more fill all 32, so the next placement finds none free and
        // returns 0.
        for (int i = 0; i < 30; ++i)
            QVERIFY(s.place(player("x", 1, 0)) != 0);
        QCOMPARE(s.place(player("full", 1, 0)), 0);
    }
};

// Sockets, processes and the event loop need only a core application, not a GUI one.
QTEST_GUILESS_MAIN(TestSoldatSim)
#include "tst_soldat_sim.moc"
