#pragma once

#include "support/engine_fixture.h"
#include "support/opensoldat_server.h"

#include <QMetaType>

namespace morva::test {

// The peers a session runs against in one table: the simulator speaking the classic dialect, the
// simulator speaking OpenSoldat's, and the real OpenSoldat server, which keeps the simulator honest.
enum class Peer { ClassicSim, OpenSoldatSim, OpenSoldatReal };

// The password both the simulator and a test program's real server take.
inline const QByteArray PeerPassword = "secret";

// An engine fixture whose servers point at one peer. The real server takes seconds to start, so a
// test program starts it once (with PeerPassword) and hands it to every row.
struct DialectFixture : EngineFixture {
    Peer peer;
    quint16 port;

    DialectFixture(Peer p, const OpenSoldatServer& real)
        : peer(p)
        , port(p == Peer::OpenSoldatReal ? real.port() : sim.port())
    {
        sim.setDialect(p == Peer::ClassicSim ? soldatsim::SimServer::Dialect::Classic
                                             : soldatsim::SimServer::Dialect::OpenSoldat);
    }

    bool isReal() const { return peer == Peer::OpenSoldatReal; }
    bool isClassic() const { return peer == Peer::ClassicSim; }

    // The peer's answer to the right password.
    QByteArray welcome() const
    {
        return isClassic() ? "Succesfully logged in." : "Welcome, you are in command of the server now.";
    }

    // Server i's console lines, without their time prefix.
    QList<QByteArray> shown(int i)
    {
        QList<QByteArray> out;
        for (const auto& l : server(i).console().lines())
            out.append(l.text.mid(11));
        return out;
    }

    // The one place these tests set a server up: the peer's address under the given host text.
    int addServer(const QByteArray& pass = PeerPassword, const QByteArray& host = "127.0.0.1", bool autoRetry = false)
    {
        const int i = EngineFixture::addServer(pass);
        server(i).setHost(host);
        server(i).setPort(port);
        server(i).setAutoRetry(autoRetry);
        return i;
    }

    // Connects server i and waits for the welcome, "OnConnect", the answers to the opening queries
    // and the first packet's "OnRefresh".
    bool login(int i, int ms = 10000)
    {
        const qsizetype connects = runsOf("OnConnect.txt").size();
        const qsizetype refreshes = runsOf("OnRefresh.txt").size();
        engine->connections().connectStored(i);
        return QTest::qWaitFor([&] { return shown(i).contains(welcome()); }, ms) &&
               QTest::qWaitFor([&] { return runsOf("OnConnect.txt").size() > connects; }, ms) &&
               QTest::qWaitFor([&] { return server(i).status().RespawnText.contains(" - "); }, ms) &&
               QTest::qWaitFor([&] { return runsOf("OnRefresh.txt").size() > refreshes; }, ms);
    }

    // Asks server i for a packet and waits for its "OnRefresh".
    bool refreshed(int i, int ms = 10000)
    {
        const qsizetype before = runsOf("OnRefresh.txt").size();
        engine->requestRefresh(i);
        return QTest::qWaitFor([&] { return runsOf("OnRefresh.txt").size() > before; }, ms);
    }

    // Sends a line to server i and waits until its console shows the answer (after the time prefix).
    bool command(int i, const QByteArray& line, const QByteArray& answer, int ms = 10000)
    {
        const qsizetype before = shown(i).count(answer);
        return engine->sendToServer(i, line) && QTest::qWaitFor([&] { return shown(i).count(answer) > before; }, ms);
    }
};

} // namespace morva::test

Q_DECLARE_METATYPE(morva::test::Peer)
