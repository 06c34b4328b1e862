#pragma once

#include "core/metrics_snapshot.h"

namespace morva {

class Engine;

// The engine's figures for a metrics scrape: every server's counters, the history's and the IRC
// bot's queues, the process' CPU time and memory. The caller adds its web clients.
MetricsSnapshot CollectMetrics(Engine& engine);

} // namespace morva
