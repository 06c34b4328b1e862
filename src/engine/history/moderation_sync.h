#pragma once

#include "core/moderation_records.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace morva {

class History;
class Timer;
class TimerFactory;

// Follows the moderation changes other MORVA services make in a shared store: every PollMs it reads
// the changes written since the last it saw, by the store's ids, and hands each entry as it now
// stands to entryChanged (the root gives it to the ban list, the watchlist or the notes). The changes
// this service made itself are not handed again.
//
// A short poll rather than the database's notifications: it works the same on every store, needs no
// connection held open for listening (nor one that a connection pooler could take away), and nothing
// is missed while the database was out of reach: the next poll reads from where the last one ended.
// A change reaches every service within PollMs, one query each time when nothing changed.
class ModerationSync final : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 2000;
    // Read at most this many changes at once; more are read at once after.
    static constexpr int MaxChanges = 500;
    // Each poll reads this many ids below the highest seen again: a database gives ids as changes are
    // made, not as they commit, so one that committed late can sit below a later one already read.
    static constexpr qint64 Overlap = 32;

    ModerationSync(History& history, TimerFactory& timers, QObject* parent = nullptr);
    ~ModerationSync() override;

    // A change this service saves itself: not handed to entryChanged when read back.
    void noteOwn(const ModChange& change);
    // Reads what changed now (also every PollMs).
    void poll();

Q_SIGNALS:
    void entryChanged(const ModEntry& entry);

private:
    void arrived(const std::optional<QList<ModChange>>& changes);
    static QString fingerprint(const ModChange& change);

    History& m_history;
    std::unique_ptr<Timer> m_timer;
    qint64 m_mark = -1; // the highest change id seen; -1 until the store has said where it stands
    bool m_asking = false;
    QHash<QString, int> m_own; // fingerprints of changes saved here, not read back yet
    QSet<qint64> m_seen;       // the ids read within Overlap of m_mark
    qint64 m_floor = 0;        // the highest id when following began: the lists read those themselves
};

} // namespace morva
