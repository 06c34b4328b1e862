#include "core/connection_manager.h"
#include "core/server_console.h"
#include "core/virtual_time.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace morva;

// Every server floods at once: one slice of the pump cannot reach every server, so the slices must
// take turns through the servers. Starting each slice at the first server left the last ones unread
// until all before them had nothing left (seen in a soak run: a third of the tabs never logged in).
class tst_PumpFairness : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lastServerIsReadWhileTheFirstStillHasLines()
    {
        constexpr int Slots = ServerTable::MaxServers;
        constexpr int Flood = 1000; // far more than one turn of a server
        QTemporaryDir home;
        VirtualTime time;
        DeclinePrompter prompter;
        Engine engine(DataDir(home.path()), time, time, prompter);
        std::vector<std::unique_ptr<soldatsim::SimServer>> servers;
        for (int i = 0; i < Slots; ++i) {
            servers.push_back(std::make_unique<soldatsim::SimServer>("secret"));
            QVERIFY(servers.back()->listen());
            const int s = engine.servers().create();
            Server& slot = engine.servers().at(s);
            slot.rename("s" + QByteArray::number(s));
            slot.editSettings([&](ServerSettings& v) { v.Logging = true; }); // a line costs what it costs in use
            slot.setHost("127.0.0.1");
            slot.setPort(servers.back()->port());
            slot.setPassword("secret");
            engine.connections().connectStored(s);
        }
        auto shows = [&](int s, const QByteArray& text) {
            for (const ConsoleLine& l : engine.servers().at(s).console().lines())
                if (l.text == text)
                    return true;
            return false;
        };
        for (int s = 0; s < Slots; ++s)
            QTRY_VERIFY_WITH_TIMEOUT(shows(s, "(12:00:00) Succesfully logged in."), 20000);

        QList<QByteArray> lines;
        for (int k = 1; k <= Flood; ++k)
            lines.append("flood " + QByteArray::number(k));
        for (auto& server : servers)
            server->sendBurst(lines);

        const int last = Slots - 1;
        QTRY_VERIFY_WITH_TIMEOUT(shows(last, "(12:00:00) flood 1"), 60000);
        QVERIFY(!shows(0, "(12:00:00) flood " + QByteArray::number(Flood)));
        // And nothing is lost on the way: the last server gets its whole flood, in order.
        QTRY_VERIFY_WITH_TIMEOUT(shows(last, "(12:00:00) flood " + QByteArray::number(Flood)), 60000);
        const auto& shown = engine.servers().at(last).console().lines();
        qsizetype at = -1;
        for (qsizetype i = 0; i < qsizetype(shown.size()); ++i)
            if (shown[size_t(i)].text == "(12:00:00) flood 1")
                at = i;
        QVERIFY(at >= 0 && at + Flood <= qsizetype(shown.size()));
        for (int k = 0; k < Flood; ++k)
            QCOMPARE(shown[size_t(at + k)].text, "(12:00:00) flood " + QByteArray::number(k + 1));
    }
};

QTEST_GUILESS_MAIN(tst_PumpFairness)
#include "tst_pump_fairness.moc"
