#pragma once

#include "history/history_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <optional>

namespace morva {

// Reads a session log as MORVA writes it ("Session Start: <date>", "(hh:mm:ss) " lines,
// "Session Close: <date>", an empty line) into dated history records. Lines before any session
// start, or in a session whose date cannot be read, have no date and are counted as skipped.
// A line whose time is far before the previous one belongs to the next day.
struct ParsedSessionLog {
    QList<LineRecord> lines;
    QList<PlayerSighting> players;
    qsizetype skipped = 0;
};

ParsedSessionLog parseSessionLog(const QByteArray& content, const QString& serverName);

// "ddd MMM dd hh:mm:ss yyyy" with day and month names of the system language or English.
std::optional<QDateTime> parseSessionDate(const QByteArray& text);

} // namespace morva
