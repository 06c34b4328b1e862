#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace morva {

// What MORVA itself keeps about players across every server: bans it enforces, watched players,
// exemptions from pattern bans and admins' notes. Kept in the history store, so a store shared by
// several MORVA services shares them; nothing is ever deleted, a change is a new ModChange.
enum class ModKind { Ban = 0, Watch = 1, Exempt = 2, Note = 3 };

struct ModEntry {
    QString id; // unique across services (a UUID's text without braces)
    ModKind kind = ModKind::Ban;
    // The target in its one written form: "name:PATTERN" (the banned-names file's wildcards),
    // "ip:1.2.3.4", "ip:10.0.0.0/8", "hwid:TEXT", "chat:WORDS" (a watch on chat). An exemption's and
    // a note's target is the player, "name:EXACT NAME".
    QString target;
    QString exemptFrom; // an exemption: the id of the ban it exempts from (empty: every pattern ban)
    QStringList groups; // where it holds: empty for every server, else servers of these groups
    QString reason;     // a note: its text
    QString admin;      // who made it: "local" for the window, the headless runner and scripts
    QString origin;     // how: the SendOrigin at the time ("command line", "web alice", "token bot")
    int rank = 3;       // the maker's rank (ActingAdmin): a lower rank cannot lift or shorten it
    qint64 start = 0;   // seconds since the epoch (UTC)
    qint64 end = 0;     // 0: until lifted
    qint64 lifted = 0;  // when it was lifted or ran out; 0: in force
    QStringList placed; // server-side bans placed for it, lifted with it: "host:port<TAB>/unban ..."

    bool inForce(qint64 now) const { return lifted == 0 && (end == 0 || end > now); }
    friend bool operator==(const ModEntry&, const ModEntry&) = default;
};

// One change to an entry, kept for good: who, when, why, and the entry before and after (JSON
// objects as text; `before` empty when it was made).
struct ModChange {
    qint64 id = 0; // the store's; 0 until written
    QString entryId;
    qint64 time = 0;
    QString action; // "made", "edited", "lifted", "expired"
    QString admin;
    QString origin;
    QString why;
    QString before;
    QString after;
    friend bool operator==(const ModChange&, const ModChange&) = default;
};

// A watched player seen: on joining, in a refresh or in chat.
struct WatchHit {
    QString entryId;
    qint64 time = 0;
    QString server; // the tab's name
    QString player;
    QString ip;
    QString what; // what matched: the chat line, "joined", "in a refresh"
    friend bool operator==(const WatchHit&, const WatchHit&) = default;
};

// What one call writes, in one transaction: entries replaced whole by id, changes and hits appended.
struct ModerationBatch {
    QList<ModEntry> entries;
    QList<ModChange> changes;
    QList<WatchHit> hits;
    bool isEmpty() const { return entries.isEmpty() && changes.isEmpty() && hits.isEmpty(); }
};

// What an attempt to change an entry came to: refused with the reason, or done with the entry as it
// now stands and a line saying so.
struct ModOutcome {
    bool ok = false;
    QString message;
    ModEntry entry;
};

} // namespace morva
