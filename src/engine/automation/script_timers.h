#pragma once

#include <QByteArray>

namespace morva {

class EngineCore;

// Script timers live on the server (Timers / TimerName); these free functions
// create and remove them so configuration loading and scripts share one path.
void AddMORVATimer(EngineCore& engine, int server, const QByteArray& name, const QByteArray& scriptFile, int loop,
                   int intervalMs, bool enabled);
void RemoveTimer(EngineCore& engine, int server, int index);

} // namespace morva
