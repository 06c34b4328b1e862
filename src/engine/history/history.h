#pragma once

#include "history/history_store.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace morva {

class EngineCore;
class HistoryWorker;
class Timer;

// The history of every tab: console lines, players, player counts, admin actions with their origin,
// the IRC console and the command lines, recorded from the engine's signals and written in batches on a
// worker thread. Queries run there too and answer through a callback on the caller's thread.
// When the store cannot be used, one message is shown and nothing more is recorded this run.
class History final : public QObject {
    Q_OBJECT
public:
    // The store defaults to history.db in the data directory.
    explicit History(EngineCore& engine, std::unique_ptr<HistoryStore> store = nullptr, QObject* parent = nullptr);
    ~History() override;

    bool active() const { return m_active; }
    // Whether other MORVA services share the store (their moderation changes are then followed).
    bool shared() const { return m_shared; }

    // Everything recorded so far is handed to the worker now.
    void flush();
    // Hands everything over, past the bound too, and waits until the worker has written it (closing,
    // tests).
    void sync();

    template <typename Result> using Reply = std::function<void(const Result&)>;
    void search(const SearchQuery& query, QObject* receiver, Reply<SearchResult> done);
    void context(qint64 lineId, int around, QObject* receiver, Reply<QList<SearchHit>> done);
    void players(const QString& pattern, QObject* receiver, Reply<QList<PlayerRecord>> done);
    void actions(const ActionFilter& filter, QObject* receiver, Reply<QList<ActionRow>> done);
    void commands(const QString& tab, QObject* receiver, Reply<QStringList> done);
    // Player counts by server name, then time (one per refresh, or per step: see SampleQuery).
    void playerSamples(const SampleQuery& query, QObject* receiver, Reply<QList<PlayerSample>> done);

    // The ban list, watchlist, exemptions and notes, with the audit rows that tell of their changes:
    // handed to the worker at once, and never left out by the bound (MaxPendingRecords/Bytes): admins
    // make few of them and none may be lost. False when nothing is kept (the history is off).
    bool recordModeration(const ModerationBatch& batch, const QList<ActionRecord>& audit = {});
    // Entries of a kind, newest first: in force or, `ended`, every one (`limit` <= 0: no limit).
    void moderationEntries(ModKind kind, bool ended, int limit, QObject* receiver, Reply<QList<ModEntry>> done);
    // An entry's changes, oldest first; a watch entry's hits, newest first.
    void moderationChanges(const QString& entryId, QObject* receiver, Reply<QList<ModChange>> done);
    void watchHits(const QString& entryId, int limit, QObject* receiver, Reply<QList<WatchHit>> done);
    // Every entry's changes with a store id above `afterId`, by id, at most `limit`; with `afterId` < 0
    // one change whose id is the highest so far. Nothing (nullopt) when the store cannot say now.
    void moderationChangesAfter(qint64 afterId, int limit, QObject* receiver,
                                Reply<std::optional<QList<ModChange>>> done);

    // Runs retention now (it also runs at start and every hour).
    void prune();

    // What the root hands over from the IRC console and the command line: one IRC console line, and
    // one command line just submitted on a tab.
    void recordIrcLine(const QByteArray& line);
    void recordCommand(int tab, const QByteArray& command);
    // An action that sends nothing to a server (the web console's logins, lock-outs, accounts and
    // tokens), in the audit under the server name "web" with its origin ("web alice").
    void recordEvent(const QByteArray& origin, const QByteArray& text);
    // Hands the current tab's recorded command lines, newest first, to `into` (the command line's
    // recall list); what `into` submits meanwhile is not recorded again.
    void restoreCommands(std::function<void(const QList<QByteArray>&)> into);

    // Why `words` cannot be searched for (empty when they can): a word ending in '*' needs two
    // letters or digits before it, since a shorter start gathers most of the word index.
    static QString searchProblem(const QString& words);

    // Records waiting to be written (here and in the worker's hands), and those left out by the bound
    // over this run (the metrics).
    qsizetype queueDepth() const;
    quint64 droppedTotal() const { return m_droppedTotal; }

    // Players remembered as recently written (tests, benchmarks).
    qsizetype sightingsHeld() const { return m_sightings.size(); }

    static constexpr int MaxPlayerRecords = 1000;
    static constexpr qsizetype BatchLines = 2000;
    static constexpr int FlushMs = 250;
    // A player still on the server is written again at most this often.
    static constexpr qint64 SightingSeconds = 60;
    // At most this many players are remembered as recently written: those older than SightingSeconds
    // go first, and a table still full is emptied (each player is then only written once more).
    static constexpr qsizetype MaxSightings = 8192;
    // What may wait for the worker; past it a batch is left out of the history (the consoles and
    // session logs keep every line) and the current tab's console says how much once it has caught up.
    static constexpr qsizetype MaxPendingRecords = 50000;
    static constexpr qint64 MaxPendingBytes = 64 * 1024 * 1024;

Q_SIGNALS:
    // The store could not be used; history is off for this run.
    void stopped(const QString& message);

private:
    void watchServer(int index);
    void onLineLogged(int tab, const QByteArray& line);
    void onLineSent(const class ServerConnection* client, const QByteArray& line);
    void onPacketApplied(int tab);
    void onCurrentChanged(int tab);
    void onFailed(const QString& message);
    void onOpened(const QString& notice);
    void onUnreachable(const QString& message);
    void onReachable(qsizetype written);
    void queued();
    void handOver(bool bounded);
    void noteSighting(const QString& server, const QString& name, const QString& ip, qint64 t);
    bool seenRecently(const QString& server, const QString& name, const QString& ip, qint64 t) const;
    void dropped(qsizetype records);
    void checkCaughtUp();
    void countWritten(qint64 bytes);
    qint64 now() const;
    HistoryServer serverOf(int tab);
    bool records(int tab) const;
    template <typename Result>
    void ask(std::function<Result(HistoryStore&)> query, QObject* receiver, Reply<Result> done);

    EngineCore& m_engine;
    QThread m_thread;
    HistoryWorker* m_worker = nullptr;
    std::unique_ptr<Timer> m_flushTimer;
    std::unique_ptr<Timer> m_pruneTimer;
    HistoryBatch m_batch;
    bool m_active = true;
    bool m_shared = false;
    bool m_unreachable = false; // the store is out of reach (said once)
    bool m_restoring = false;
    // A hash of server, name and IP -> last written: a name from a join line may be long.
    QHash<size_t, qint64> m_sightings;
    qsizetype m_sweepAt = 1024;  // the size at which expired sightings are removed next
    qsizetype m_dropped = 0;     // records left out since the worker last caught up
    quint64 m_droppedTotal = 0;  // and over this run
    qint64 m_sinceSizeCheck = 0; // bytes handed to the worker since the size cap was checked
    struct ServerKey {
        QByteArray name;
        QByteArray host;
        quint16 port = 0;
        HistoryServer server;
    };
    QHash<const void*, ServerKey> m_serverKeys; // by tab
};

} // namespace morva
