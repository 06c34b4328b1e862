#pragma once

#include "core/server_settings.h"

#include <QByteArray>

#include <optional>

namespace morva {

class EngineCore;

// Script timers live on their server (Server::timers); these create and remove them so configuration
// loading, scripts and the Timers page share one path, and run a timer's script when it ticks.
void addScriptTimer(EngineCore& engine, int server, const QByteArray& name, const QByteArray& scriptFile, int loop,
                    int intervalMs, bool enabled);
void removeScriptTimer(EngineCore& engine, int server, int index);

// The Timers page's row applied at once. A new row becomes a new timer only when both its numbers are
// whole numbers (and the server has room); an existing one is applied in the page's order and stops at
// the first cell that is not a whole number, what came before staying. Returns the refusal's text.
std::optional<QByteArray> ApplyTimerRow(EngineCore& engine, int server, int row, const ScriptTimerSettings& values,
                                        bool isNew);

} // namespace morva
