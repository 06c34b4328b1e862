#pragma once

#include "core/moderation_records.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace morva {

// The moderation records as JSON objects: what a change keeps as its entry before and after, and
// what the web console sends and receives. Keys are the fields' names ("exemptFrom", "entryId"...),
// a kind is "ban", "watch", "exempt" or "note", and times are whole seconds since the epoch.
// Reading refuses (nullopt) an object whose kind is unknown, whose id or target is missing or empty,
// or whose fields have the wrong type (a time that is not a whole number from 0 to 2^53, say); a
// missing optional field takes its default.

QString modKindText(ModKind kind);
std::optional<ModKind> modKindFromText(const QString& text); // any case

QJsonObject toJson(const ModEntry& entry);
std::optional<ModEntry> entryFromJson(const QJsonObject& object);
// The entry as one compact line of JSON, as a ModChange keeps it before and after a change.
QString entryJsonText(const ModEntry& entry);
std::optional<ModEntry> entryFromJsonText(const QString& text);

// A change's `before` and `after` go out as nested objects (null when empty) and come back as compact
// text; a string holding the text is read as well. Its id may be 0 (not written yet), not negative.
QJsonObject toJson(const ModChange& change);
std::optional<ModChange> changeFromJson(const QJsonObject& object);

// A hit needs its entry's id; the rest may be missing.
QJsonObject toJson(const WatchHit& hit);
std::optional<WatchHit> hitFromJson(const QJsonObject& object);

} // namespace morva
