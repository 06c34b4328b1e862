#pragma once

#include "admin/local_command.h"
#include "admin/mod_target.h"
#include "core/moderation_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morva {

class EngineCore;
class ModerationStore;
class Timer;

// Players the admins want to know about: watch entries by name pattern, IPv4 address or range, HWID
// or words in chat, each with a reason, an optional end and a scope of groups. A watched player seen
// on a server in scope (joining, in a refresh once per session, or saying every word of a chat watch)
// is a hit: recorded through the store, and told at most once a minute per entry and player by the
// signal hit (the root raises the desktop alert), the script event "OnWatch" on that server and a
// line to the IRC channel when the bot is connected. Its commands on the command line are /mwatch,
// /munwatch and /mwatches; the web console calls the same functions inside an ActingAdmin.
class Watchlist final : public QObject, public LocalCommand {
    Q_OBJECT
public:
    static constexpr int MaxEntries = 10000;
    static constexpr int MaxReasonLength = 500;
    // A hit is told (alert, IRC, OnWatch) at most this often per entry and player.
    static constexpr qint64 NotifySeconds = 60;
    // Hits and changes kept per entry while nothing is stored (the history is off).
    static constexpr int MemoryHitsPerEntry = 100;

    explicit Watchlist(EngineCore& core, QObject* parent = nullptr);
    ~Watchlist() override;

    // Where entries, changes and hits are kept; the entries in force are read from it (those there
    // already are replaced). Null, or a store that keeps nothing: memory only.
    void setStore(ModerationStore* store);
    // An entry as another MORVA service sharing the store left it: taken in, or let go when lifted,
    // without being recorded again.
    void applyStored(const ModEntry& entry);

    // For ActingAdmin::current() and SendOrigin::current(). `seconds` 0: until lifted.
    ModOutcome watch(const QString& target, qint64 seconds, const QString& reason, const QStringList& scope);
    // An entry's id (or the first 8 or more characters of it), or its target as written.
    ModOutcome unwatch(const QString& idOrTarget, const QString& reason);
    // `end`: the new end in seconds since the epoch, 0 for none.
    ModOutcome edit(const QString& id, std::optional<qint64> end, std::optional<QString> reason,
                    std::optional<QStringList> scope, const QString& why);
    // In force, newest first; `text` (any case) found in the target, reason or admin, or empty.
    QList<ModEntry> entries(const QString& text) const;
    // Ended entries (lifted or run out), newest first.
    void ended(QObject* receiver, std::function<void(const QList<ModEntry>&)> done);
    void changes(const QString& id, QObject* receiver, std::function<void(const QList<ModChange>&)> done);
    // Newest first, at most `limit`.
    void hits(const QString& id, int limit, QObject* receiver, std::function<void(const QList<WatchHit>&)> done);
    // Whether an entry in force and in scope of server `tab` names this player (chat watches aside).
    bool watched(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid) const;

    // The line an alert and the IRC channel get for a hit.
    static QByteArray describe(const ModEntry& entry, const WatchHit& hit);

    bool handles(int tab, const QByteArray& text) const override;
    void run(int tab, const QByteArray& text, const QStringList& scope) override;

Q_SIGNALS:
    void changed();
    // A hit to tell (at most once a minute per entry and player).
    void hit(const ModEntry& entry, int tab, const WatchHit& hit);

private:
    struct Watch {
        ModEntry entry;
        ModTarget target;
        QStringList words; // a chat watch's words, lower case
    };
    struct Seen {
        QSet<QByteArray> checked; // players checked against the list as it is now
        QSet<QString> reported;   // entry id + player: told from a refresh this session
    };

    qint64 now() const;
    const Watch* find(const QString& idOrTarget, QString* problem) const;
    bool holdsOn(const ModEntry& entry, int tab) const;
    QString refusal(const ModEntry* existing, const QStringList& scope) const;
    ModOutcome commit(const ModEntry& before, const ModEntry& after, const QString& action, const QString& why,
                      const QString& message);
    void put(const ModEntry& entry);
    void listChanged();
    void loaded(const QList<ModEntry>& entries);

    void onJoining(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid);
    void onRefresh(int tab);
    void onChat(int tab, const QByteArray& name, const QByteArray& text);
    void onConnectionChanged(int tab);
    void checkPlayer(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid, const QString& what,
                     bool onceASession);
    void recordHit(const Watch& watch, int tab, const QByteArray& name, const QByteArray& ip, const QString& what);
    void followChat();

    void armExpiry();
    void expireDue();

    void answer(int tab, const QString& text);
    void runWatch(int tab, QString rest, const QStringList& scope);
    void runUnwatch(int tab, QString rest);
    void runList(int tab, const QString& rest);

    EngineCore& m_core;
    ModerationStore* m_store = nullptr;
    std::vector<Watch> m_watches;      // in force, oldest first
    QHash<QString, qsizetype> m_place; // id -> its place in m_watches
    QHash<QString, QString> m_byKey;   // lower-case target and groups -> id, of those in force
    int m_chatWatches = 0;             // in force, of these: chat watches
    int m_ending = 0;                  // and entries with an end
    QMetaObject::Connection m_chatConnection;
    QHash<int, Seen> m_seen; // by tab
    // watched()'s answers until the list changes (the player list asks for every row of every refresh).
    mutable QHash<QByteArray, bool> m_watchedCache;
    QHash<QString, qint64> m_lastTold; // entry id + player -> when last told
    QList<ModEntry> m_memoryEnded;     // newest last
    QHash<QString, QList<ModChange>> m_memoryChanges;
    QHash<QString, QList<WatchHit>> m_memoryHits; // oldest first
    std::unique_ptr<Timer> m_expiry;
};

} // namespace morva
