#pragma once

#include "admin/ban_index.h"
#include "admin/local_command.h"
#include "core/acting_admin.h"
#include "core/moderation_records.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace morva {

class EngineCore;
class ModerationStore;
class Server;
class Timer;

// MORVA's own ban list, one for every server: bans by name pattern, address or range, or HWID, each
// holding everywhere or on servers of some groups, until lifted or for a time; exemptions from
// pattern bans. It enforces them on every join and every refresh of every server in scope (a kick,
// and the server's own ban where its dialect has one for the target, lifted again with the ban),
// ends timed bans on the engine's clock, and compares OpenSoldat's own ban list with it. Every
// change is kept in the moderation store with who, when, why and the entry before and after.
class BanList final : public QObject, public LocalCommand {
    Q_OBJECT
public:
    // At most this many bans (and exemptions) in force: the list is checked on every join.
    static constexpr int MaxInForce = 10000;
    static constexpr int MaxReasonLength = 500;
    // A player kicked is not kicked again for this long: the next refresh or two may still list them.
    static constexpr qint64 KickPauseSeconds = 5;

    // `store` may be null (the lists then live in memory only); it must outlive the list.
    BanList(EngineCore& engine, ModerationStore* store, QObject* parent = nullptr);
    ~BanList() override;

    // The groups of a tab's server (the root installs Server::groups); none until installed.
    void setGroupsOf(std::function<QStringList(int tab)> groupsOf) { m_groupsOf = std::move(groupsOf); }

    // For ActingAdmin::current(), recorded with SendOrigin::current().
    ModOutcome ban(const QString& target, qint64 seconds /*0: until lifted*/, const QString& reason,
                   const QStringList& scope);
    ModOutcome lift(const QString& idOrTarget, const QString& reason);
    ModOutcome edit(const QString& id, std::optional<qint64> end /*0: none*/, std::optional<QString> reason,
                    std::optional<QStringList> scope, const QString& why);
    ModOutcome exempt(const QString& player, const QString& banId /*empty: every pattern ban*/, const QString& reason);
    ModOutcome liftExemption(const QString& idOrName, const QString& reason);
    // In force (Ban or Exempt), newest first, those holding TEXT in their target, reason or admin.
    QList<ModEntry> entries(ModKind kind, const QString& text) const;
    // Ended ones, newest first (from the store when it keeps them).
    void ended(ModKind kind, QObject* receiver, std::function<void(const QList<ModEntry>&)> done);
    void changes(const QString& id, QObject* receiver, std::function<void(const QList<ModChange>&)> done);
    // Asks an OpenSoldat server for its own ban list and reports the differences (driftFound and the
    // tab's console); with `fix`, places what is missing there and lifts what MORVA lifted.
    bool compareWithServer(int tab, bool fix);
    // The ban the player is under on a tab's server, or nullptr.
    const ModEntry* banFor(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid);
    // True once the store's entries are in (at once without a store).
    bool loaded() const { return m_loaded; }
    // A ban or exemption as another MORVA service sharing the store left it: taken in (or, lifted or
    // run out, let go, with the server-side bans placed here for it) without being recorded again.
    void applyStored(const ModEntry& entry);

    bool handles(int tab, const QByteArray& text) const override;
    void run(int tab, const QByteArray& text, const QStringList& scope) override;

Q_SIGNALS:
    void changed();
    // One entry (ban or exemption) made, edited, lifted or run out ("made", "edited", "lifted",
    // "expired"), by whom and why, as recorded.
    void entryChanged(const ModEntry& entry, const QString& action, const QString& admin, const QString& why);
    void enforced(int tab, const QString& entryId, const QString& player);
    void driftFound(int tab, const QStringList& onlyThere, const QStringList& onlyHere);

private:
    struct TabState {
        QHash<QByteArray, quint64> clean;   // players checked and not banned, at this generation
        QHash<QByteArray, qint64> kickedAt; // a kick's time by the player's name
        bool compared = false;              // the server's own list compared this session
        int driftPending = 0;               // 0: none; 1: compare; 2: compare and fix
        bool driftReady = false;            // the server's list is in (its second part has begun)
        QList<QByteArray> driftLines;
        QMetaObject::Connection lineWatch;
    };

    // --- the list
    qint64 now() const;
    int indexOf(const QList<ModEntry>& list, const QString& idOrPrefix) const;
    ModEntry* findBan(const QString& idOrTarget, const Actor& actor, QString& refusal);
    std::optional<QString> refuseChange(const Actor& actor, const ModEntry& entry) const;
    void record(const ModEntry& after, const ModEntry* before, const QString& action, const QString& admin,
                const QString& origin, const QString& why);
    // recount: the next end is worked out again (something ended or changed its end).
    void listChanged(bool recount = true);
    static QString sameKey(const ModEntry& e);
    void load();
    void rescheduleExpiry();
    void expire();
    QString describe(const ModEntry& e) const;
    QString scopeText(const QStringList& groups) const;

    // --- enforcement (ban_enforcer.cpp)
    void onJoining(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid);
    void onPacket(int tab);
    void onRefresh(int tab);
    void onConnectionChanged(int tab);
    bool holdsOn(const ModEntry& e, int tab) const;
    void enforce(int tab, const ModEntry& ban, const QByteArray& name, const QByteArray& kick, const QByteArray& ip,
                 const QByteArray& hwid);
    bool placeServerBan(int tab, ModEntry& ban, const QByteArray& ip, const QByteArray& hwid);
    void liftPlaced(ModEntry& e);
    // Whether an exemption names this ban: the server's own ban would turn the exempt player away.
    bool exemptsNamed(const QString& banId) const;
    bool enforceEverywhere(const QString& id);
    void saveEntry(const ModEntry& e);
    TabState& tabState(int tab);
    QByteArray endpoint(int tab) const;
    QStringList groupsOf(int tab) const { return m_groupsOf ? m_groupsOf(tab) : QStringList(); }
    const BanIndex& index();

    // --- drift (ban_drift.cpp)
    void onDriftLine(int tab, const QByteArray& line);
    void finishDrift(int tab);

    // --- commands (ban_list_commands.cpp)
    void answer(int tab, const QString& text);
    void runBan(int tab, QString rest, const QStringList& scope);
    void runList(int tab, const QString& text);
    void runExempt(int tab, QString rest);
    void runTempBan(int tab, QString rest, const QStringList& scope);

    EngineCore& m_engine;
    ModerationStore* m_store;
    std::function<QStringList(int)> m_groupsOf;
    QList<ModEntry> m_bans;                     // in force, oldest first
    QList<ModEntry> m_exempts;                  // in force
    QList<ModEntry> m_ended;                    // ended this run, when nothing is kept
    QHash<QString, QList<ModChange>> m_changes; // when nothing is kept
    QSet<QString> m_liftedPlacements;           // "host:port<TAB>/unban ..." of bans no longer in force
    QHash<QString, QString> m_same;             // sameKey -> id: one ban per target and scope
    BanIndex m_index;
    bool m_indexDirty = true;
    quint64 m_generation = 1;
    bool m_loaded = false;
    std::unique_ptr<Timer> m_expiry;
    qint64 m_nextEnd = 0;
    QHash<const Server*, TabState> m_tabs;
};

} // namespace morva
