#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace morva {

// What a console line is, by the colours the console gives it.
enum class LineKind { Other = 0, Chat = 1, TeamChat = 2, JoinLeave = 3, Kill = 4, Admin = 5 };

// Texts are stored as they are shown (UTF-8 via the server code page); times are seconds since
// the epoch (UTC).
struct HistoryServer {
    QString name;
    QString endpoint; // "host:port", or the IRC server for the IRC console
    friend bool operator==(const HistoryServer&, const HistoryServer&) = default;
};

struct LineRecord {
    qint64 time = 0;
    HistoryServer server;
    LineKind kind = LineKind::Other;
    QString text;
};

struct PlayerSighting {
    qint64 time = 0;
    HistoryServer server;
    QString name;
    QString ip;
    bool joined = false; // a join line starts a session; a refresh packet only says "still here"
};

struct ActionRecord {
    qint64 time = 0;
    HistoryServer server;
    QString origin;
    QString line;
};

// How many players a server had at a refresh (the charts).
struct PlayerSample {
    qint64 time = 0;
    HistoryServer server;
    int players = 0;
    friend bool operator==(const PlayerSample&, const PlayerSample&) = default;
};

struct SampleQuery {
    QString server;      // a server's name; empty: every server
    qint64 from = 0;     // 0: no lower bound
    qint64 to = 0;       // 0: no upper bound
    int stepSeconds = 0; // > 1: one point per server and step (its start), the step's highest count
};

struct CommandRecord {
    QString tab;
    QString line;
};

// Everything recorded in one turn, written in one transaction.
struct HistoryBatch {
    QList<LineRecord> lines;
    QList<PlayerSighting> players;
    QList<ActionRecord> actions;
    QList<CommandRecord> commands;
    QList<PlayerSample> samples;
    bool imported = false; // from old session logs, not recorded live
    QString importKey;     // marks that log as imported in the same transaction
    bool isEmpty() const
    {
        return lines.isEmpty() && players.isEmpty() && actions.isEmpty() && commands.isEmpty() && samples.isEmpty();
    }
    qsizetype size() const { return lines.size() + players.size() + actions.size() + commands.size() + samples.size(); }
    // About what the batch holds in memory, and so roughly what it adds to the store.
    qint64 approximateBytes() const
    {
        constexpr qint64 PerRecord = 64;
        qint64 n = size() * PerRecord;
        for (const LineRecord& l : lines)
            n += l.text.size() * 2;
        for (const PlayerSighting& p : players)
            n += (p.name.size() + p.ip.size()) * 2;
        for (const ActionRecord& a : actions)
            n += (a.origin.size() + a.line.size()) * 2;
        for (const CommandRecord& c : commands)
            n += (c.tab.size() + c.line.size()) * 2;
        return n;
    }
};

struct SearchQuery {
    QString words;
    QString server;  // empty: every server
    qint64 from = 0; // 0: no lower bound
    qint64 to = 0;   // 0: no upper bound
    int kind = -1;   // a LineKind, or -1 for every kind
    int limit = 100;
    // Count every match however many there are. Otherwise a shared store may give its estimate for a
    // word found in very many lines: counting them all there means reading each one.
    bool exactTotal = false;
};

struct SearchHit {
    qint64 id = 0;
    qint64 time = 0;
    QString server;
    LineKind kind = LineKind::Other;
    QString text;
    QString instance; // the service that recorded it; empty in a store of this service alone
};

struct SearchResult {
    QList<SearchHit> hits;       // newest first
    qint64 total = 0;            // every match, not only those in hits
    bool totalEstimated = false; // total is the database's estimate (see SearchQuery::exactTotal)
};

struct PlayerRecord {
    QString name;
    QString ip;
    QString server;
    qint64 firstSeen = 0;
    qint64 lastSeen = 0;
    qint64 sessions = 0;
    QString instance; // as in SearchHit
};

struct ActionRow {
    qint64 time = 0;
    QString server;
    QString origin;
    QString line;
    QString instance; // as in SearchHit
};

struct ActionFilter {
    int limit = 20;
    QString server;   // empty: every server
    QString origin;   // empty: every origin; "script" matches every "script <file>"
    QString contains; // empty: every line
};

} // namespace morva
