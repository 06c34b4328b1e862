#pragma once

#include "admin/moderation_store.h"
#include "history/history_records.h"
#include "history/moderation_sync.h"

#include <QPointer>

namespace morva {

class History;

// The ban list's, the watchlist's and the notes' store: the history, which keeps their records for
// good. Every change also goes into the audit as an action, so the audit lists who banned, lifted
// or noted what, beside the commands sent. Without a history (not built yet, or off this run) it
// keeps nothing, says so, and answers every question with an empty list.
class ModerationHistory final : public ModerationStore {
public:
    // "Every entry of a kind" lists at most the newest this many; those in force are never cut.
    static constexpr int MaxListedEntries = 10000;

    void setHistory(History* history) { m_history = history; }
    // Follows a shared store: what is saved here is not taken in again when read back.
    void setSync(ModerationSync* sync) { m_sync = sync; }

    bool keeps() const override;
    void save(const ModerationBatch& batch) override;
    void entries(ModKind kind, bool ended, QObject* receiver,
                 std::function<void(const QList<ModEntry>&)> done) override;
    void changes(const QString& entryId, QObject* receiver, std::function<void(const QList<ModChange>&)> done) override;
    void hits(const QString& entryId, int limit, QObject* receiver,
              std::function<void(const QList<WatchHit>&)> done) override;

    // A change as an audit action: the origin it came from, the server named by the entry's groups
    // ("eu,ctf", or "morva" for every server), and a line such as "ban made ip:1.2.3.4 for 2h:
    // cheating" or "ban lifted name:Bob*: appeal accepted". `entry` is the entry as it now stands.
    static ActionRecord auditOf(const ModChange& change, const ModEntry& entry);

private:
    QPointer<History> m_history;
    QPointer<ModerationSync> m_sync;
};

} // namespace morva
