#pragma once

#include "core/metrics_snapshot.h"

#include <QByteArray>

namespace morva::metrics_text {

// What GET /metrics answers with: Prometheus' text exposition format, version 0.0.4.
constexpr const char* ContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label's value in the format: UTF-8 with backslash, double quote and line feed escaped, so any
// server name stays one label of one sample line.
QByteArray labelValue(const QString& value);

// The snapshot as the format's text: each family's HELP and TYPE, then its samples; per server
// the labels tab="N" and server="NAME" (the name as the server's bytes decode).
QByteArray render(const MetricsSnapshot& snapshot);

} // namespace morva::metrics_text
