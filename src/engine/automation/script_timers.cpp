#include "automation/script_timers.h"

#include "core/engine_core.h"
#include "core/send_origin.h"

namespace morva {

namespace {

struct TimerPlace {
    int slot = -1;
    size_t index = 0;
};

// Slots in tab order, each slot's timers in list order.
TimerPlace findTimer(EngineCore& engine, const Timer* ticker)
{
    SlotTable& slots = engine.slots();
    for (int s = 0; s < slots.count(); ++s) {
        const auto& timers = slots.at(s).Timers;
        for (size_t k = 0; k < timers.size(); ++k)
            if (timers[k].Ticker.get() == ticker)
                return {s, k};
    }
    return {};
}

void MORVATimerTimer(EngineCore& engine, Timer* ticker)
{
    TimerPlace place = findTimer(engine, ticker);
    if (place.slot < 0)
        return;
    TServerList& slot = engine.slots().at(place.slot);
    if (!slot.connected())
        return;
    const QByteArray file = slot.Timers[place.index].ScriptFile;
    {
        const SendOrigin origin("timer " + slot.TimerName.value(place.index));
        engine.runScript(file, place.slot);
    }
    // The script may have added timers (the vector moved) or the entry may be gone.
    place = findTimer(engine, ticker);
    if (place.slot < 0)
        return;
    TMORVATimer& entry = engine.slots().at(place.slot).Timers[place.index];
    if (entry.Loop == 1)
        entry.Ticker->setEnabled(false);
    else if (entry.Loop > 1)
        --entry.Loop;
}

} // namespace

void AddMORVATimer(EngineCore& engine, int slot, const QByteArray& name, const QByteArray& scriptFile, int loop,
                   int intervalMs, bool enabled)
{
    if (!engine.slots().valid(slot))
        return;
    TServerList& s = engine.slots().at(slot);
    if (int(s.Timers.size()) >= TServerList::MaxTimers)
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

void RemoveTimer(EngineCore& engine, int slot, int index)
{
    if (!engine.slots().valid(slot))
        return;
    TServerList& s = engine.slots().at(slot);
    if (index < 0 || index >= int(s.Timers.size()))
        return;
    s.Timers.erase(s.Timers.begin() + index);
    if (index < s.TimerName.size())
        s.TimerName.removeAt(index);
}

} // namespace morva
