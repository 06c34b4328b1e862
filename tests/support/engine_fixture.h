#pragma once

#include "core/connection_manager.h"
#include "core/line_pipeline.h"
#include "core/virtual_time.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "support/fake_seams.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace morva::test {

// One engine in virtual time over a fresh data directory, plus a simulated server on 127.0.0.1.
// Scripts are recorded instead of run, so tests see exactly which events fired with which values.
struct EngineFixture {
    struct Run {
        QList<QByteArray> names;
        QList<QByteArray> values;
        QByteArray script;
        int server;
        QByteArray value(const QByteArray& name) const { return values.value(names.indexOf(name)); }
    };

    QTemporaryDir home;
    VirtualTime time;
    DeclinePrompter prompter;
    RecordingRunner runner;
    std::unique_ptr<Engine> engine;
    soldatsim::SimServer sim{"secret"};
    QList<Run> runs;

    EngineFixture()
    {
        engine = std::make_unique<Engine>(DataDir(home.path()), time, time, prompter);
        runner.onRun = [this](const QList<QByteArray>& n, const QList<QByteArray>& v, const QByteArray& f, int server) {
            runs.append(Run{n, v, f, server});
        };
        engine->setScriptRunner(&runner);
        sim.listen();
    }

    Server& server(int i) { return engine->servers().at(i); }

    // Points server i at the simulator and switches on every per-server event with a named script.
    int addServer(const QByteArray& pass = "secret")
    {
        const int i = engine->servers().create();
        Server& s = server(i);
        s.setHost("127.0.0.1");
        s.setPort(sim.port());
        s.setPassword(pass);
        for (const EventInfo* e : eventsOf(EventSection::Server))
            s.setEvent(e->number, true, e->nameBytes() + ".txt");
        return i;
    }

    // Connects server i and waits until the simulator has answered the login and the opening queries
    // (sent once the login reply has named the dialect), so what a test sends the client next comes
    // after those answers.
    bool connectAndLogin(int i)
    {
        const qsizetype queried = sim.receivedLines().count("/maxrespawntime");
        engine->connections().connectStored(i);
        if (!QTest::qWaitFor([&] { return server(i).connected(); }, 5000))
            return false;
        return QTest::qWaitFor(
                   [&] {
                       for (const auto& l : server(i).console().lines())
                           if (l.text.endsWith("Succesfully logged in."))
                               return true;
                       return false;
                   },
                   5000) &&
               QTest::qWaitFor([&] { return sim.receivedLines().count("/maxrespawntime") > queried; }, 5000);
    }

    QList<QByteArray> consoleTexts(int i)
    {
        QList<QByteArray> out;
        for (const auto& l : server(i).console().lines())
            out.append(l.text);
        return out;
    }

    QList<QByteArray> logLines(const QByteArray& name)
    {
        QFile f(home.path() + "/logs/" + QString::fromLatin1(name) + ".txt");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (auto& l : lines)
            if (l.endsWith('\r'))
                l.chop(1);
        return lines;
    }

    QList<Run> runsOf(const QByteArray& script) const
    {
        QList<Run> out;
        for (const auto& r : runs)
            if (r.script == script)
                out.append(r);
        return out;
    }
};

} // namespace morva::test
