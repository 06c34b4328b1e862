/*
 * Creates and removes each server's script timers, and runs a timer's script on its server when it
 * fires. At tick time a timer is found by its pointer, not by a stored index, because servers and
 * timer lists can change between ticks. After the script ends, the timer is searched for again
 * before timerRan records the run. ApplyTimerRow checks a new row's interval and repeat before
 * adding it, and hands an existing row to its server.
 */
#include "automation/script_timers.h"

#include "core/engine_core.h"
#include "core/send_origin.h"

namespace morva {

namespace {

struct TimerPlace {
    int server = -1;
    int index = -1;
};

// Servers in tab order, each server's timers in list order.
TimerPlace findTimer(EngineCore& engine, const Timer* ticker)
{
    ServerTable& servers = engine.servers();
    for (int s = 0; s < servers.count(); ++s)
        if (const int k = servers.at(s).indexOfTimer(ticker); k >= 0)
            return {s, k};
    return {};
}

void onScriptTimerTimeout(EngineCore& engine, Timer* ticker)
{
    // A timer whose server is gone, or no longer listed, finds nothing and the tick is ignored, as
    // it is for a server that is not connected.
    TimerPlace place = findTimer(engine, ticker);
    if (place.server < 0)
        return;
    Server& server = engine.servers().at(place.server);
    if (!server.connected())
        return;
    const ScriptTimer& timer = server.timers()[size_t(place.index)];
    // The file name is copied before the run, because the script may change the timer list that
    // this reference points into.
    const QByteArray file = timer.ScriptFile;
    {
        const SendOrigin origin("timer " + timer.Name);
        engine.runScript(file, place.server);
    }
    // The script may have added or removed timers, or moved the server.
    place = findTimer(engine, ticker);
    if (place.server >= 0)
        engine.servers().at(place.server).timerRan(place.index);
}

} // namespace

void addScriptTimer(EngineCore& engine, int server, const QByteArray& name, const QByteArray& scriptFile, int loop,
                    int intervalMs, bool enabled)
{
    if (!engine.servers().valid(server))
        return;
    if (Timer* ticker = engine.servers().at(server).addTimer(name, scriptFile, loop, intervalMs, enabled))
        QObject::connect(ticker, &Timer::timeout, ticker, [&engine, ticker] { onScriptTimerTimeout(engine, ticker); });
}

void removeScriptTimer(EngineCore& engine, int server, int index)
{
    if (engine.servers().valid(server))
        engine.servers().at(server).removeTimer(index);
}

std::optional<QByteArray> ApplyTimerRow(EngineCore& engine, int server, int row, const ScriptTimerSettings& values,
                                        bool isNew)
{
    if (!engine.servers().valid(server))
        return std::nullopt;
    if (!isNew)
        return engine.servers().at(server).applyTimer(row, values);
    // The interval is checked before the repeat count, so a row with both wrong reports only the
    // interval's refusal.
    const auto ms = values.IntervalSeconds.milliseconds();
    if (!ms)
        return values.IntervalSeconds.refusal();
    const auto loop = values.Repeat.value();
    if (!loop)
        return values.Repeat.refusal();
    addScriptTimer(engine, server, values.Name, values.ScriptFile, *loop, *ms, values.Enabled);
    return std::nullopt;
}

} // namespace morva
