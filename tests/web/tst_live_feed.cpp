// The live feed over real WebSockets on loopback: a QWebSocketServer hands its sockets to the feed
// as the web server does after authorising them, the engine reads a simulated game server.
#include "core/connection_manager.h"
#include "core/player_list_model.h"
#include "core/refresh_view.h"
#include "core/server_console.h"
#include "core/text_codec.h"
#include "irc/irc_console.h"
#include "irc/irc_relay.h"
#include "support/engine_fixture.h"
#include "web/live_feed.h"
#include "web/server_json.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <memory>

using namespace morva;
using namespace morva::test;

namespace {

// Hands every accepted socket to the feed with one identity, as the web console does: a TCP server
// accepts, the WebSocket server shakes hands, and the feed gets the WebSocket with the TCP socket it
// came from (or, `wire` false, without it).
struct FeedServer {
    QTcpServer tcp;
    QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
    LiveFeed& feed;
    WebIdentity who{"alice", WebRole::Viewer, false, {}};
    QHash<quint16, QTcpSocket*> accepted; // by the peer's port

    explicit FeedServer(LiveFeed& f, bool wire = true)
        : feed(f)
    {
        tcp.listen(QHostAddress::LocalHost);
        QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [this] {
            while (QTcpSocket* s = tcp.nextPendingConnection()) {
                accepted.insert(s->peerPort(), s);
                server.handleConnection(s);
            }
        });
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this, wire] {
            while (QWebSocket* ws = server.nextPendingConnection())
                feed.addClient(ws, who, wire ? accepted.take(ws->peerPort()) : nullptr);
        });
    }
    quint16 port() const { return tcp.serverPort(); }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port())); }
};

// A browser that reads everything: each message of each frame kept, in order.
struct Browser {
    QWebSocket socket;
    QList<QJsonObject> messages;
    QList<QByteArray> frames;

    Browser()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            frames.append(text.toUtf8());
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            for (const QJsonValue& v : doc.array())
                messages.append(v.toObject());
        });
    }
    bool open(const QUrl& url)
    {
        socket.open(url);
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray& json) { socket.sendTextMessage(QString::fromUtf8(json)); }
    // Sends a subscription and waits for the feed to confirm it.
    bool subscribe(const QByteArray& json)
    {
        const qsizetype acks = of("subscribed").size();
        send(json);
        return QTest::qWaitFor([&] { return of("subscribed").size() > acks; }, 5000);
    }
    QList<QJsonObject> of(const QString& type, int tab = 0) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& m : messages)
            if (m.value("type").toString() == type && (tab == 0 || m.value("tab").toInt() == tab))
                out.append(m);
        return out;
    }
    // The line of tab `tab` whose text ends with `end`, or an empty object.
    QJsonObject line(int tab, const QString& end) const
    {
        for (const QJsonObject& m : of("line", tab))
            if (m.value("text").toString().endsWith(end))
                return m;
        return {};
    }
};

// A WebSocket client made by hand over TCP, so the test decides when it reads: it shakes hands,
// subscribes, and then reads nothing until told to.
struct StalledClient {
    QTcpSocket socket;
    QByteArray received;

    bool open(quint16 port, const QByteArray& subscribe)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        if (!QTest::qWaitFor(
                [&] {
                    head += socket.readAll();
                    return head.contains("\r\n\r\n");
                },
                5000) ||
            !head.startsWith("HTTP/1.1 101"))
            return false;
        received = head.mid(head.indexOf("\r\n\r\n") + 4);
        // One masked text frame.
        QByteArray frame;
        frame += char(0x81);
        frame += char(0x80 | subscribe.size());
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < subscribe.size(); ++i)
            frame += char(subscribe[i] ^ mask[i % 4]);
        socket.write(frame);
        // From now on at most one byte waits in the socket's buffer: the kernel's fills, then the window closes.
        socket.setReadBufferSize(1);
        return true;
    }
    // Reads what is there and returns the messages of every whole frame received so far.
    QList<QJsonObject> messages()
    {
        received += socket.readAll();
        QList<QJsonObject> out;
        qsizetype at = 0;
        while (received.size() - at >= 2) {
            quint64 len = quint8(received[at + 1]) & 0x7F;
            qsizetype head = 2;
            if (len == 126) {
                if (received.size() - at < 4)
                    break;
                len = (quint64(quint8(received[at + 2])) << 8) | quint8(received[at + 3]);
                head = 4;
            } else if (len == 127) {
                if (received.size() - at < 10)
                    break;
                len = 0;
                for (int i = 0; i < 8; ++i)
                    len = (len << 8) | quint8(received[at + 2 + i]);
                head = 10;
            }
            if (quint64(received.size() - at - head) < len)
                break;
            const QJsonDocument doc = QJsonDocument::fromJson(received.mid(at + head, qsizetype(len)));
            for (const QJsonValue& v : doc.array())
                out.append(v.toObject());
            at += head + qsizetype(len);
        }
        return out;
    }
};

QList<QString> names(const QJsonArray& players)
{
    QList<QString> out;
    for (const QJsonValue& p : players)
        out.append(p.toObject().value("name").toString());
    return out;
}

} // namespace

class TestLiveFeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesGoLiveOnlyToSubscribersWithTheirSequenceAndColour_data();
    void linesGoLiveOnlyToSubscribersWithTheirSequenceAndColour();
    void playerListsFollowTheWindowsSortWithoutTouchingIt();
    void consoleSinceReturnsLaterLinesFromABoundedRing();
    void ircLinesAreFedAndKept();
    void aClientThatDoesNotReadMissesLinesAndIsToldOnceItDrains();
    void aClientThatNeverReadsAgainIsDropped();
    void clientTextIsBoundedAndMalformedInputIgnored();
};

void TestLiveFeed::linesGoLiveOnlyToSubscribersWithTheirSequenceAndColour_data()
{
    QTest::addColumn<bool>("wire");
    QTest::newRow("frames written to the TCP socket") << true;
    QTest::newRow("frames sent through the QWebSocket") << false;
}

void TestLiveFeed::linesGoLiveOnlyToSubscribersWithTheirSequenceAndColour()
{
    QFETCH(bool, wire);
    EngineFixture f;
    f.addServer();
    f.addServer();
    QVERIFY(f.connectAndLogin(0));
    QVERIFY(f.connectAndLogin(1));
    LiveFeed feed(*f.engine);
    FeedServer server(feed, wire);
    Browser b, same;
    QVERIFY(b.open(server.url()));
    QVERIFY(same.open(server.url()));
    QTRY_COMPARE(feed.clientCount(), 2);
    // The server list comes first, unasked.
    QTRY_VERIFY(!b.of("servers").isEmpty());
    const QJsonArray list = b.of("servers").first().value("servers").toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].toObject().value("tab").toInt(), 1);
    QCOMPARE(list[0].toObject().value("connected").toBool(), true);

    QVERIFY(b.subscribe(R"({"subscribe": [1]})"));
    QVERIFY(same.subscribe(R"({"subscribe": [1]})"));
    QCOMPARE(b.of("subscribed").last().value("tabs").toArray(), QJsonArray{1});
    QTRY_VERIFY(!b.of("players", 1).isEmpty()); // a newly subscribed tab gets its list
    const QByteArray hostile = "<img src=x onerror=alert(1)>";
    f.sim.teamChat(hostile, "hello team");
    f.sim.chat("Bob", "marker");
    QTRY_VERIFY(!b.line(1, "marker").isEmpty());

    const QJsonObject line = b.line(1, "] hello team");
    QVERIFY(!line.isEmpty());
    // The same text, sequence and colour as the console and the ring.
    ConsoleLine shown;
    for (const ConsoleLine& l : f.server(0).console().lines())
        if (l.text.endsWith("hello team"))
            shown = l;
    QVERIFY(shown.rgb != colour::Lime);
    QCOMPARE(line.value("text").toString(), fromServer(shown.text));
    QVERIFY(line.value("text").toString().contains(QString::fromLatin1(hostile)));
    QCOMPARE(line.value("colour").toString(), colourName(shown.rgb));
    const QJsonArray held = feed.consoleSince(1, 0).value("lines").toArray();
    bool found = false;
    for (const QJsonValue& v : held)
        if (v.toObject().value("seq").toInteger() == line.value("seq").toInteger())
            found = v.toObject().value("text") == line.value("text") &&
                    v.toObject().value("colour") == line.value("colour");
    QVERIFY(found);
    // The hostile name is plain JSON text in the frame, nothing escaped or rewritten.
    bool inFrame = false;
    for (const QByteArray& frame : b.frames)
        inFrame = inFrame || frame.contains("[" + hostile + "] hello team");
    QVERIFY(inFrame);
    // Quotes, backslashes, control characters and the servers' code page come through as they are shown.
    const QByteArray odd = "q\"uo\\te\ttab \x9a\xe8 \x01end";
    f.sim.chat("Bob", odd);
    QTRY_VERIFY(f.consoleTexts(0).last().contains("uo\\te"));
    const QByteArray oddShown = f.consoleTexts(0).last();
    QTRY_VERIFY(!b.line(1, fromServer(oddShown.right(3))).isEmpty());
    QCOMPARE(b.line(1, fromServer(oddShown.right(3))).value("text").toString(), fromServer(oddShown));
    // Tab 2 received both lines too, but this client did not subscribe to it.
    QTRY_COMPARE(f.consoleTexts(1).last(), oddShown);
    QVERIFY(b.of("line", 2).isEmpty());
    // Lines go in sequence order.
    const auto lines = b.of("line");
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY(lines[i].value("seq").toInteger() > lines[i - 1].value("seq").toInteger());
    // More than 64 KiB in one flush (the longest frame header), to both readers of tab 1.
    for (int i = 0; i < 100; ++i)
        f.server(0).console().append(QByteArray(1000, 'w') + " burst " + QByteArray::number(i));
    QTRY_VERIFY(!b.line(1, " burst 99").isEmpty());
    QVERIFY(std::any_of(b.frames.begin(), b.frames.end(), [](const QByteArray& frame) {
        return frame.size() > 0xFFFF && frame.contains(" burst 0\"") && frame.contains(" burst 99\"");
    }));
    const auto burst = [](const Browser& reader) {
        QList<QJsonObject> out;
        for (const QJsonObject& m : reader.of("line", 1))
            if (m.value("text").toString().contains(QLatin1String(" burst ")))
                out.append(m);
        return out;
    };
    QCOMPARE(burst(b).size(), 100);
    QTRY_COMPARE(burst(same), burst(b));

    // Subscribing to tab 2 instead: its lines come, tab 1's no longer; the other reader keeps tab 1.
    QVERIFY(b.subscribe(R"({"subscribe": [2]})"));
    QTRY_VERIFY(!b.of("players", 2).isEmpty());
    f.sim.chat("Bob", "second");
    QTRY_VERIFY(!b.line(2, "second").isEmpty());
    QVERIFY(b.line(1, "second").isEmpty());
    QTRY_VERIFY(!same.line(1, "second").isEmpty());
    QVERIFY(same.line(2, "second").isEmpty());

    // A disconnect is pushed as a new server list.
    const qsizetype lists = b.of("servers").size();
    f.engine->connections().disconnectServer(1);
    QTRY_VERIFY(b.of("servers").size() > lists);
    QCOMPARE(b.of("servers").last().value("servers").toArray()[1].toObject().value("connected").toBool(), false);
    // So are a tab's new groups.
    const qsizetype before = b.of("servers").size();
    f.server(0).setGroups({"eu", "ctf"});
    QTRY_VERIFY(b.of("servers").size() > before);
    QCOMPARE(b.of("servers").last().value("servers").toArray()[0].toObject().value("groups").toArray(),
             (QJsonArray{"eu", "ctf"}));
}

void TestLiveFeed::playerListsFollowTheWindowsSortWithoutTouchingIt()
{
    EngineFixture f;
    f.addServer();
    f.addServer();
    const QByteArray hostile = "<b onclick=alert(1)>x</b>"; // 25 bytes: the packet holds 24
    f.sim.addPlayer({.name = "Low", .team = 1, .score = 5, .ping = 40});
    f.sim.addPlayer({.name = hostile.left(24), .team = 2, .score = 20, .ping = 350});
    f.sim.addPlayer({.name = "Watcher", .team = 5, .ping = 150});
    f.sim.addPlayer({.name = "mid", .team = 3, .score = 10, .ping = 120});
    QVERIFY(f.connectAndLogin(0));
    QVERIFY(f.connectAndLogin(1));
    LiveFeed feed(*f.engine);
    FeedServer server(feed);
    Browser b;
    QVERIFY(b.open(server.url()));
    QVERIFY(b.subscribe(R"({"subscribe": [1, 2]})"));

    // The window shows tab 1, sorted by score, highest first.
    f.server(0).connection().sendLine("REFRESHX");
    QTRY_COMPARE(f.engine->playerList().rowCount(), 4);
    f.engine->playerList().sort(RefreshView::ColScore, Qt::DescendingOrder);
    const qsizetype before = b.of("players", 2).size();
    f.server(1).connection().sendLine("REFRESHX");
    QTRY_VERIFY(b.of("players", 2).size() > before && b.of("players", 2).last().value("players").toArray().size() == 4);
    const QJsonObject snap = b.of("players", 2).last();
    const QList<QString> expected{"<b onclick=alert(1)>x</b", "mid", "Low", "Watcher"};
    QCOMPARE(names(snap.value("players").toArray()), expected);
    const QJsonObject top = snap.value("players").toArray()[0].toObject();
    QCOMPARE(top.value("score").toString(), QStringLiteral("20"));
    QCOMPARE(top.value("team").toString(), QStringLiteral("Bravo"));
    QCOMPARE(top.value("colour").toObject().value("ping").toString(),
             colourName(quint32(PlayerListModel::pingColour("350"))));
    QCOMPARE(top.value("colour").toObject().value("team").toString(),
             colourName(quint32(PlayerListModel::teamColour("Bravo"))));
    QCOMPARE(snap.value("players").toArray()[3].toObject().value("score").toString(), QStringLiteral("none"));
    QCOMPARE(snap.value("teams").toArray()[1].toObject().value("score").toString(), QStringLiteral("0"));
    QCOMPARE(snap.value("teams").toArray()[1].toObject().value("players").toString(), QStringLiteral("1"));

    // The window's list (tab 1, current) is as it was; sorted the same it reads the same, cell for cell.
    const QList<QByteArray> windowNames = f.engine->playerList().names();
    const quint8 bots = f.server(0).status().Bots, spectators = f.server(0).status().Spectators;
    const QJsonObject current = serverJson(*f.engine, 1);
    QCOMPARE(f.engine->playerList().names(), windowNames);
    QCOMPARE(f.server(0).status().Bots, bots);
    QCOMPARE(f.server(0).status().Spectators, spectators);
    f.engine->refreshView().sortRows();
    QList<QString> window;
    for (const QByteArray& n : f.engine->playerList().names())
        window.append(fromServer(n));
    QCOMPARE(names(current.value("players").toArray()), window);
    QCOMPARE(window, expected);
    const QJsonArray rows = current.value("players").toArray();
    for (int r = 0; r < rows.size(); ++r)
        for (const auto& [key, column] :
             {std::pair{"ping", int(RefreshView::ColPing)}, std::pair{"team", int(RefreshView::ColTeam)}})
            QCOMPARE(
                rows[r].toObject().value("colour").toObject().value(key).toString(),
                colourName(quint32(f.engine->playerList().index(r, column).data(PlayerListModel::ColourRole).toInt())));
    QCOMPARE(current.value("info").toObject().value("players").toString(),
             fromServer(f.engine->refreshView().info().players));

    // No such tab, and a disconnected one: an empty object, and an empty list.
    QVERIFY(serverJson(*f.engine, 3).isEmpty());
    QVERIFY(serverJson(*f.engine, 0).isEmpty());
    f.engine->connections().disconnectServer(1);
    QTRY_VERIFY(!f.server(1).connected());
    QVERIFY(serverJson(*f.engine, 2).value("players").toArray().isEmpty());
    QCOMPARE(serversJson(*f.engine).size(), 2);
}

void TestLiveFeed::consoleSinceReturnsLaterLinesFromABoundedRing()
{
    EngineFixture f;
    f.addServer();
    f.addServer();
    LiveFeed feed(*f.engine);
    LiveFeed::Limits limits;
    limits.ringLines = 5;
    limits.ringBytes = 64;
    feed.setLimits(limits);
    for (int i = 1; i <= 8; ++i) {
        f.server(0).console().append("one " + QByteArray::number(i), colour::Yellow);
        f.server(1).console().append("two " + QByteArray::number(i));
    }
    const QJsonObject all = feed.consoleSince(1, 0);
    const QJsonArray lines = all.value("lines").toArray();
    QCOMPARE(lines.size(), 5); // the ring's line bound
    QCOMPARE(lines[0].toObject().value("text").toString(), QStringLiteral("one 4"));
    QCOMPARE(lines[4].toObject().value("text").toString(), QStringLiteral("one 8"));
    QCOMPARE(lines[4].toObject().value("colour").toString(), QStringLiteral("#ffff00"));
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY(lines[i].toObject().value("seq").toInteger() > lines[i - 1].toObject().value("seq").toInteger());
    QCOMPARE(all.value("gap").toBool(), false);

    const qint64 sixth = lines[2].toObject().value("seq").toInteger();
    const QJsonObject later = feed.consoleSince(1, sixth);
    QCOMPARE(later.value("lines").toArray().size(), 2);
    QCOMPARE(later.value("lines").toArray()[0].toObject().value("text").toString(), QStringLiteral("one 7"));
    QCOMPARE(later.value("gap").toBool(), false);
    // Nothing newer: no lines, and `next` is a place to go on from.
    const qint64 next = all.value("next").toInteger();
    QVERIFY(next >= lines[4].toObject().value("seq").toInteger());
    QVERIFY(feed.consoleSince(1, next).value("lines").toArray().isEmpty());
    f.server(0).console().append("one 9");
    QCOMPARE(feed.consoleSince(1, next).value("lines").toArray().size(), 1);
    // Asked from before what the ring still holds: what it has, and the gap said.
    const QJsonObject old = feed.consoleSince(1, 1);
    QCOMPARE(old.value("gap").toBool(), true);
    QCOMPARE(old.value("lines").toArray().size(), 5);

    // The byte bound: long lines leave sooner, the newest always stays.
    f.server(1).console().append(QByteArray(100, 'x'));
    const QJsonArray two = feed.consoleSince(2, 0).value("lines").toArray();
    QCOMPARE(two.size(), 1);
    QCOMPARE(two[0].toObject().value("text").toString().size(), 100);

    // Unknown tabs; a server added later is fed too.
    QVERIFY(feed.consoleSince(0, 0).isEmpty());
    QVERIFY(feed.consoleSince(3, 0).isEmpty());
    const int third = f.engine->addServer();
    QCOMPARE(third, 2);
    f.server(2).console().append("three");
    QCOMPARE(feed.consoleSince(3, 0).value("lines").toArray().size(), 1);
    // A removed tab takes its ring with it: the later tab's lines move down with their server.
    QVERIFY(f.engine->removeServer(1));
    QCOMPARE(feed.consoleSince(2, 0).value("lines").toArray()[0].toObject().value("text").toString(),
             QStringLiteral("three"));
    QVERIFY(feed.consoleSince(3, 0).isEmpty());
}

void TestLiveFeed::ircLinesAreFedAndKept()
{
    EngineFixture f;
    f.engine->enableServices();
    LiveFeed feed(*f.engine);
    FeedServer server(feed);
    Browser reader, other;
    QVERIFY(reader.open(server.url()));
    QVERIFY(other.open(server.url()));
    QVERIFY(reader.subscribe(R"({"subscribe": [], "irc": true})"));
    QCOMPARE(reader.of("subscribed").last().value("irc").toBool(), true);
    QTRY_COMPARE(feed.clientCount(), 2);
    QTRY_VERIFY(!other.of("servers").isEmpty());
    f.engine->irc()->console().append("<nick> <script>x</script>");
    QTRY_COMPARE(reader.of("irc").size(), 1);
    QCOMPARE(reader.of("irc")[0].value("text").toString(), QStringLiteral("<nick> <script>x</script>"));
    const QJsonArray held = feed.ircSince(0).value("lines").toArray();
    QCOMPARE(held.size(), 1);
    QCOMPARE(held[0].toObject().value("seq").toInteger(), reader.of("irc")[0].value("seq").toInteger());
    // The other client did not ask for IRC: a server list change reaches it, the IRC line never did.
    f.engine->addServer();
    QTRY_VERIFY(other.of("servers").size() > 1);
    QVERIFY(other.of("irc").isEmpty());
}

void TestLiveFeed::aClientThatDoesNotReadMissesLinesAndIsToldOnceItDrains()
{
    EngineFixture f;
    f.addServer();
    LiveFeed feed(*f.engine);
    LiveFeed::Limits limits;
    limits.flushMs = 5;
    limits.maxPendingBytes = 64 * 1024;
    limits.maxFrameBytes = 64 * 1024;
    feed.setLimits(limits);
    FeedServer server(feed);
    Browser fast;
    QVERIFY(fast.open(server.url()));
    QVERIFY(fast.subscribe(R"({"subscribe": [1]})"));
    StalledClient slow;
    QVERIFY(slow.open(server.port(), R"({"subscribe":[1]})"));
    QTRY_COMPARE(feed.clientCount(), 2);
    // Its subscription is read before the lines come: the feed sees its frame before it stops reading.
    QTRY_VERIFY(slow.socket.bytesAvailable() > 0);

    // Bursts of long lines until the stalled client is past the bound; the fast one gets each burst.
    const QByteArray filler(900, 'f');
    int burst = 0;
    bool congested = false;
    qint64 worstPending = 0;
    while (!congested && burst < 2000) {
        ++burst;
        for (int i = 0; i < 20; ++i)
            f.server(0).console().append(filler + " " + QByteArray::number(burst) + "." + QByteArray::number(i));
        const QString end = QStringLiteral(" %1.19").arg(burst);
        QVERIFY2(QTest::qWaitFor([&] { return !fast.line(1, end).isEmpty(); }, 5000), qPrintable(end));
        congested = feed.congestedClients() == 1;
        worstPending = std::max(worstPending, feed.pendingBytes());
    }
    QVERIFY(congested);
    // While it is stalled, the fast client still gets a line at once, and what waits stays bounded.
    for (int i = 0; i < 50; ++i) {
        f.server(0).console().append(filler + " while stalled " + QByteArray::number(i));
        QTRY_VERIFY(!fast.line(1, QStringLiteral(" while stalled %1").arg(i)).isEmpty());
        worstPending = std::max(worstPending, feed.pendingBytes());
    }
    QVERIFY2(worstPending <= limits.maxPendingBytes + limits.maxFrameBytes + 4096,
             qPrintable(QString::number(worstPending)));

    // It reads again: it is told which tab it missed and from where to fetch.
    slow.socket.setReadBufferSize(0);
    QList<QJsonObject> got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            got = slow.messages();
            for (const QJsonObject& m : got)
                if (m.value("type").toString() == "missed")
                    return true;
            return false;
        },
        10000));
    QCOMPARE(feed.congestedClients(), 0);
    QList<qint64> seen;
    qint64 next = -1;
    for (const QJsonObject& m : got) {
        if (m.value("type").toString() == "line")
            seen.append(m.value("seq").toInteger());
        if (m.value("type").toString() == "missed" && next < 0) {
            QCOMPARE(m.value("tab").toInt(), 1);
            next = m.value("next").toInteger();
        }
    }
    // Refetching after `next` starts at the first line it was not sent, and nothing it got was lost before.
    const QJsonArray ring = feed.consoleSince(1, 0).value("lines").toArray();
    qint64 firstMissing = -1;
    for (const QJsonValue& v : ring) {
        const qint64 seq = v.toObject().value("seq").toInteger();
        if (seq > seen.value(0) && !seen.contains(seq)) {
            firstMissing = seq;
            break;
        }
    }
    QVERIFY(firstMissing > 0);
    QVERIFY2(next < firstMissing, qPrintable(QStringLiteral("%1 %2").arg(next).arg(firstMissing)));
    for (qint64 s : seen)
        QVERIFY(s <= next || s > firstMissing);
    // And it gets live lines again.
    f.server(0).console().append("after the stall");
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QJsonObject& m : slow.messages())
                if (m.value("text").toString() == "after the stall")
                    return true;
            return false;
        },
        5000));
}

void TestLiveFeed::aClientThatNeverReadsAgainIsDropped()
{
    EngineFixture f;
    f.addServer();
    LiveFeed feed(*f.engine);
    LiveFeed::Limits limits;
    limits.flushMs = 5;
    limits.maxPendingBytes = 32 * 1024;
    limits.maxFrameBytes = 32 * 1024;
    limits.stalledCloseMs = 300;
    feed.setLimits(limits);
    FeedServer server(feed);
    Browser fast;
    QVERIFY(fast.open(server.url()));
    QVERIFY(fast.subscribe(R"({"subscribe": [1]})"));
    StalledClient slow;
    QVERIFY(slow.open(server.port(), R"({"subscribe":[1]})"));
    QTRY_COMPARE(feed.clientCount(), 2);
    QTRY_VERIFY(slow.socket.bytesAvailable() > 0);
    // Lines keep coming, as from a live server: a burst can leave more waiting for a moment than the
    // kernel takes at once, so being past the bound once is no proof of a stall; staying there is.
    const QByteArray filler(900, 'f');
    QElapsedTimer running;
    running.start();
    for (int burst = 0; feed.clientCount() == 2 && running.elapsed() < 30000; ++burst) {
        for (int i = 0; i < 20; ++i)
            f.server(0).console().append(filler + QByteArray::number(burst));
        QVERIFY(QTest::qWaitFor(
            [&] { return !fast.line(1, QString::fromLatin1(filler + QByteArray::number(burst))).isEmpty(); }, 5000));
        QTest::qWait(20);
    }
    // The never-reading client went; the fast one stays.
    QCOMPARE(feed.clientCount(), 1);
    QCOMPARE(fast.socket.state(), QAbstractSocket::ConnectedState);
    slow.socket.setReadBufferSize(0);
    QTRY_COMPARE_WITH_TIMEOUT(slow.socket.state(), QAbstractSocket::UnconnectedState, 10000);
}

void TestLiveFeed::clientTextIsBoundedAndMalformedInputIgnored()
{
    EngineFixture f;
    f.addServer();
    QVERIFY(f.connectAndLogin(0));
    LiveFeed feed(*f.engine);
    FeedServer server(feed);
    Browser b;
    QVERIFY(b.open(server.url()));
    QTRY_COMPARE(feed.clientCount(), 1);
    // Not JSON, not an object, wrong types, tabs that do not exist, a command: all ignored.
    for (const char* junk : {"{", "[1]", "\"x\"", R"({"subscribe": "1"})", R"({"subscribe": [0, 7, 1.5, "1", -1]})",
                             R"({"command": "/kick 1", "tab": 1})", R"({"irc": "yes"})"})
        b.send(junk);
    const qsizetype sent = f.sim.receivedLines().size();
    f.sim.chat("Bob", "nobody asked");
    QTRY_VERIFY(f.consoleTexts(0).last().endsWith("nobody asked"));
    QVERIFY(b.subscribe(R"({"subscribe": [1]})"));
    QTRY_VERIFY(!b.of("players", 1).isEmpty());
    f.sim.chat("Bob", "now asked");
    QTRY_VERIFY(!b.line(1, "now asked").isEmpty());
    QVERIFY(b.line(1, "nobody asked").isEmpty());
    for (const QByteArray& l : f.sim.receivedLines().mid(sent))
        QVERIFY(!l.contains("kick"));
    QCOMPARE(feed.clientCount(), 1);

    // A message past the bound closes that client.
    b.send("{\"subscribe\": [" + QByteArray(8000, ' ') + "1]}");
    QTRY_COMPARE(feed.clientCount(), 0);
    QTRY_COMPARE(b.socket.state(), QAbstractSocket::UnconnectedState);
}

QTEST_GUILESS_MAIN(TestLiveFeed)
#include "tst_live_feed.moc"
