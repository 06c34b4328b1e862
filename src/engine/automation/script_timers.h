#pragma once

#include <QByteArray>

namespace morva {

class Engine;

// Script timers live on the slot (Timers / TimerName); these free functions
// create and remove them so configuration loading and scripts share one path.
void AddMORVATimer(Engine& engine, int slot, const QByteArray& name, const QByteArray& scriptFile, int loop,
                   int intervalMs, bool enabled);
void RemoveTimer(Engine& engine, int slot, int index);

} // namespace morva
