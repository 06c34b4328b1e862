#pragma once

#include <QtGlobal>

#include <optional>

namespace morva {

// This process' CPU time (user and system, seconds) and resident memory (bytes), as the system
// tells them; nothing where it cannot.
namespace process_stats {
std::optional<double> cpuSeconds();
std::optional<qint64> residentBytes();
} // namespace process_stats

} // namespace morva
