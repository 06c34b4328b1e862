#pragma once

#include <QByteArray>

namespace morva {

class EngineCore;

// Script timers live on the slot (Timers / TimerName); these free functions
// create and remove them so configuration loading and scripts share one path.
void AddMORVATimer(EngineCore& engine, int slot, const QByteArray& name, const QByteArray& scriptFile, int loop,
                   int intervalMs, bool enabled);
void RemoveTimer(EngineCore& engine, int slot, int index);

} // namespace morva
