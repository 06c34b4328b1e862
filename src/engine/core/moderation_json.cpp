/*
 * Turns moderation records (entries, changes and watch hits) into JSON objects and reads them
 * back. Each writer emits every field. Each reader starts from a default record and fills it
 * through the read helpers. A missing or null key keeps the default, a wrong type fails the whole
 * read, and the required fields are checked last. A change holds entries as compact text made by
 * entryJsonText. nested() and readNested() switch between that text and a nested object on the
 * wire.
 */
#include "core/moderation_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace morva {

namespace {

// The largest whole number a JSON number (a double) holds exactly.
constexpr double MaxExact = 9007199254740992.0;

// Reads one field into `out`; a missing field keeps the default. False on a wrong type.
bool readText(const QJsonObject& o, QLatin1StringView key, QString& out)
{
    const QJsonValue v = o.value(key);
    // A null value counts as absent, so an explicit null keeps the default just as a missing key
    // does.
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readWhole(const QJsonObject& o, QLatin1StringView key, qint64& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The negated range test also fails for NaN, because every comparison with NaN is false. The
    // floor test refuses fractions: 1.5 floors to 1, which differs from 1.5, so the read fails.
    // Negative numbers are refused too.
    if (!(d >= 0 && d <= MaxExact) || std::floor(d) != d)
        return false;
    out = static_cast<qint64>(d);
    return true;
}

bool readList(const QJsonObject& o, QLatin1StringView key, QStringList& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray())
        return false;
    // The list is built locally, so a non-string item fails the read and leaves `out` as it was.
    QStringList list;
    for (const QJsonValue item : v.toArray()) {
        if (!item.isString())
            return false;
        list.append(item.toString());
    }
    out = list;
    return true;
}

// A change keeps an entry as text; on the wire it is the object itself.
QJsonValue nested(const QString& text)
{
    // Empty text goes out as null, and readNested treats null as absent, so an empty `before`
    // comes back empty.
    if (text.isEmpty())
        return QJsonValue::Null;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject())
        return doc.object();
    // Text that does not parse to an object goes out as a plain string, which readNested accepts
    // back unchanged.
    return text; // not an object: passed on as it is kept
}

bool readNested(const QJsonObject& o, QLatin1StringView key, QString& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (v.isObject()) {
        // The object is turned back into compact text in the same form entryJsonText writes.
        out = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

QJsonArray array(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

} // namespace

QString modKindText(ModKind kind)
{
    switch (kind) {
    case ModKind::Ban:
        return QStringLiteral("ban");
    case ModKind::Watch:
        return QStringLiteral("watch");
    case ModKind::Exempt:
        return QStringLiteral("exempt");
    case ModKind::Note:
        return QStringLiteral("note");
    }
    // Only reached for a value outside the four kinds. The empty text it gives is refused by
    // modKindFromText on reading.
    return {};
}

std::optional<ModKind> modKindFromText(const QString& text)
{
    // Each kind's written word is compared without case, so "BAN" or "Ban" reads as Ban.
    for (ModKind k : {ModKind::Ban, ModKind::Watch, ModKind::Exempt, ModKind::Note})
        if (text.compare(modKindText(k), Qt::CaseInsensitive) == 0)
            return k;
    return std::nullopt;
}

QJsonObject toJson(const ModEntry& e)
{
    // Times are written as doubles because JSON numbers are doubles. They stay exact up to 2^53,
    // and readWhole refuses anything larger.
    return QJsonObject{
        {QLatin1String("id"), e.id},
        {QLatin1String("kind"), modKindText(e.kind)},
        {QLatin1String("target"), e.target},
        {QLatin1String("exemptFrom"), e.exemptFrom},
        {QLatin1String("groups"), array(e.groups)},
        {QLatin1String("reason"), e.reason},
        {QLatin1String("admin"), e.admin},
        {QLatin1String("origin"), e.origin},
        {QLatin1String("rank"), e.rank},
        {QLatin1String("start"), double(e.start)},
        {QLatin1String("end"), double(e.end)},
        {QLatin1String("lifted"), double(e.lifted)},
        {QLatin1String("placed"), array(e.placed)},
    };
}

std::optional<ModEntry> entryFromJson(const QJsonObject& o)
{
    ModEntry e;
    // Unlike the other fields, the kind is required: a missing, null or non-string kind refuses
    // the entry.
    const QJsonValue kind = o.value(QLatin1String("kind"));
    if (!kind.isString())
        return std::nullopt;
    const auto k = modKindFromText(kind.toString());
    if (!k)
        return std::nullopt;
    e.kind = *k;
    // The rank is read through a qint64 because readWhole fills one. It starts at the entry's
    // default, so a missing rank stays 3.
    qint64 rank = e.rank;
    if (!readText(o, QLatin1String("id"), e.id) || !readText(o, QLatin1String("target"), e.target) ||
        !readText(o, QLatin1String("exemptFrom"), e.exemptFrom) || !readList(o, QLatin1String("groups"), e.groups) ||
        !readText(o, QLatin1String("reason"), e.reason) || !readText(o, QLatin1String("admin"), e.admin) ||
        !readText(o, QLatin1String("origin"), e.origin) || !readWhole(o, QLatin1String("rank"), rank) ||
        !readWhole(o, QLatin1String("start"), e.start) || !readWhole(o, QLatin1String("end"), e.end) ||
        !readWhole(o, QLatin1String("lifted"), e.lifted) || !readList(o, QLatin1String("placed"), e.placed))
        return std::nullopt;
    // readWhole has already refused negatives, so this limits the rank to 0 to 3; a rank of 4
    // gives nullopt. The id and the target must be non-empty.
    if (e.id.isEmpty() || e.target.isEmpty() || rank > 3)
        return std::nullopt;
    e.rank = int(rank);
    return e;
}

QString entryJsonText(const ModEntry& entry)
{
    return QString::fromUtf8(QJsonDocument(toJson(entry)).toJson(QJsonDocument::Compact));
}

std::optional<ModEntry> entryFromJsonText(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Broken text, an empty string or a top-level array all give nullopt here.
    if (!doc.isObject())
        return std::nullopt;
    return entryFromJson(doc.object());
}

QJsonObject toJson(const ModChange& c)
{
    // The store's id is written as a double; a change not yet written goes out with id 0.
    return QJsonObject{
        {QLatin1String("id"), double(c.id)},
        {QLatin1String("entryId"), c.entryId},
        {QLatin1String("time"), double(c.time)},
        {QLatin1String("action"), c.action},
        {QLatin1String("admin"), c.admin},
        {QLatin1String("origin"), c.origin},
        {QLatin1String("why"), c.why},
        {QLatin1String("before"), nested(c.before)},
        {QLatin1String("after"), nested(c.after)},
    };
}

std::optional<ModChange> changeFromJson(const QJsonObject& o)
{
    ModChange c;
    if (!readWhole(o, QLatin1String("id"), c.id) || !readText(o, QLatin1String("entryId"), c.entryId) ||
        !readWhole(o, QLatin1String("time"), c.time) || !readText(o, QLatin1String("action"), c.action) ||
        !readText(o, QLatin1String("admin"), c.admin) || !readText(o, QLatin1String("origin"), c.origin) ||
        !readText(o, QLatin1String("why"), c.why) || !readNested(o, QLatin1String("before"), c.before) ||
        !readNested(o, QLatin1String("after"), c.after))
        return std::nullopt;
    // The id and the time may stay 0. Only the entry id and the action must be present and
    // non-empty.
    if (c.entryId.isEmpty() || c.action.isEmpty())
        return std::nullopt;
    return c;
}

QJsonObject toJson(const WatchHit& h)
{
    return QJsonObject{
        {QLatin1String("entryId"), h.entryId}, {QLatin1String("time"), double(h.time)},
        {QLatin1String("server"), h.server},   {QLatin1String("player"), h.player},
        {QLatin1String("ip"), h.ip},           {QLatin1String("what"), h.what},
    };
}

std::optional<WatchHit> hitFromJson(const QJsonObject& o)
{
    WatchHit h;
    if (!readText(o, QLatin1String("entryId"), h.entryId) || !readWhole(o, QLatin1String("time"), h.time) ||
        !readText(o, QLatin1String("server"), h.server) || !readText(o, QLatin1String("player"), h.player) ||
        !readText(o, QLatin1String("ip"), h.ip) || !readText(o, QLatin1String("what"), h.what))
        return std::nullopt;
    // Every other field of a hit may be missing or empty.
    if (h.entryId.isEmpty())
        return std::nullopt;
    return h;
}

} // namespace morva
