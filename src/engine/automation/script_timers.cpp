#include "automation/script_timers.h"

#include "core/engine_core.h"
#include "core/send_origin.h"

namespace morva {

namespace {

struct TimerPlace {
    int server = -1;
    size_t index = 0;
};

// Servers in tab order, each server's timers in list order.
TimerPlace findTimer(EngineCore& engine, const Timer* ticker)
{
    ServerTable& servers = engine.servers();
    for (int s = 0; s < servers.count(); ++s) {
        const auto& timers = servers.at(s).Timers;
        for (size_t k = 0; k < timers.size(); ++k)
            if (timers[k].Ticker.get() == ticker)
                return {s, k};
    }
    return {};
}

void MORVATimerTimer(EngineCore& engine, Timer* ticker)
{
    TimerPlace place = findTimer(engine, ticker);
    if (place.server < 0)
        return;
    Server& server = engine.servers().at(place.server);
    if (!server.connected())
        return;
    const QByteArray file = server.Timers[place.index].ScriptFile;
    {
        const SendOrigin origin("timer " + server.TimerName.value(place.index));
        engine.runScript(file, place.server);
    }
    // The script may have added timers (the vector moved) or the entry may be gone.
    place = findTimer(engine, ticker);
    if (place.server < 0)
        return;
    TMORVATimer& entry = engine.servers().at(place.server).Timers[place.index];
    if (entry.Loop == 1)
        entry.Ticker->setEnabled(false);
    else if (entry.Loop > 1)
        --entry.Loop;
}

} // namespace

void AddMORVATimer(EngineCore& engine, int server, const QByteArray& name, const QByteArray& scriptFile, int loop,
                   int intervalMs, bool enabled)
{
    if (!engine.servers().valid(server))
        return;
    Server& s = engine.servers().at(server);
    if (int(s.Timers.size()) >= Server::MaxTimers)
        return;
    TMORVATimer entry;
    entry.Ticker = engine.timerFactory().createTimer();
    Timer* ticker = entry.Ticker.get();
    QObject::connect(ticker, &Timer::timeout, ticker, [&engine, ticker] { MORVATimerTimer(engine, ticker); });
    s.TimerName.append(name);
    ticker->setEnabled(enabled);
    ticker->setInterval(intervalMs);
    entry.ScriptFile = scriptFile;
    entry.Loop = quint8(loop & 0xFF);
    s.Timers.push_back(std::move(entry));
}

void RemoveTimer(EngineCore& engine, int server, int index)
{
    if (!engine.servers().valid(server))
        return;
    Server& s = engine.servers().at(server);
    if (index < 0 || index >= int(s.Timers.size()))
        return;
    s.Timers.erase(s.Timers.begin() + index);
    if (index < s.TimerName.size())
        s.TimerName.removeAt(index);
}

} // namespace morva
