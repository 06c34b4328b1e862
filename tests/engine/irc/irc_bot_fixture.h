#pragma once

#include "core/virtual_time.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "support/fake_seams.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace morva::test {

// An engine and its IRC relay for tests against a real or a scripted IRC server.
constexpr int BotBound = 10000; // every wait on a real socket ends by then

struct RaisedEvent {
    QList<QByteArray> names;
    QList<QByteArray> values;
    QByteArray file;
    QByteArray value(const QByteArray& name) const { return values.value(names.indexOf(name)); }
};

// One engine with a relay; every event switched on and recorded instead of run.
struct Bot {
    explicit Bot(quint16 port, const QByteArray& nick)
        : engine(DataDir(home.path()), time, time, prompter)
        , relay(engine)
    {
        TIRCConfig& c = engine.config().IRC;
        c.IP = "127.0.0.1";
        c.Port = port;
        c.Nick = nick;
        c.AltNick = nick + "_";
        c.Channel = "#chan";
        for (const EventInfo* e : eventsOf(EventSection::Global)) {
            engine.config().EventOn[size_t(e->number)] = true;
            engine.config().EventFile[e->number] = "e" + QByteArray::number(e->number) + ".txt";
        }
        runner.onRun = [this](const QList<QByteArray>& n, const QList<QByteArray>& v, const QByteArray& f, int) {
            events.append({n, v, f});
        };
        engine.setScriptRunner(&runner);
        engine.setChannel(&relay);
        QObject::connect(&relay.client(), &IrcClient::lineSent, [this](const QByteArray& l) { sent << l; });
    }
    QList<RaisedEvent> raised(int event) const
    {
        QList<RaisedEvent> out;
        for (const RaisedEvent& e : events)
            if (e.file == "e" + QByteArray::number(event) + ".txt")
                out << e;
        return out;
    }
    bool consoleHas(const QByteArray& line) const { return relay.console().lines().contains(line); }
    // Presses Connect and waits until the bot has joined its channel.
    bool up()
    {
        QSignalSpy joined(&relay.client(), &IrcClient::joined);
        relay.toggleIrcConnection();
        return joined.wait(BotBound);
    }

    QTemporaryDir home;
    VirtualTime time; // starts at 12:00:00
    DeclinePrompter prompter;
    RecordingRunner runner;
    Engine engine;
    IrcRelay relay;
    QList<RaisedEvent> events;
    QList<QByteArray> sent;
};

} // namespace morva::test
