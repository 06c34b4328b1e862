#pragma once

#include "history/history_store.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>

namespace morva {

class EngineCore;
class HistoryWorker;
class Timer;

// The history of every slot: console lines, players, admin actions with their origin, the IRC
// console and the command lines, recorded from the engine's signals and written in batches on a
// worker thread. Queries run there too and answer through a callback on the caller's thread.
// When the store cannot be used, one message is shown and nothing more is recorded this run.
class History final : public QObject {
    Q_OBJECT
public:
    // The store defaults to history.db in the data directory.
    explicit History(EngineCore& engine, std::unique_ptr<HistoryStore> store = nullptr, QObject* parent = nullptr);
    ~History() override;

    bool active() const { return m_active; }

    // Everything recorded so far is handed to the worker now.
    void flush();
    // Flushes and waits until the worker has written it (closing, tests).
    void sync();

    template <typename Result> using Reply = std::function<void(const Result&)>;
    void search(const SearchQuery& query, QObject* receiver, Reply<SearchResult> done);
    void context(qint64 lineId, int around, QObject* receiver, Reply<QList<SearchHit>> done);
    void players(const QString& pattern, QObject* receiver, Reply<QList<PlayerRecord>> done);
    void actions(const ActionFilter& filter, QObject* receiver, Reply<QList<ActionRow>> done);
    void commands(const QString& tab, QObject* receiver, Reply<QStringList> done);

    // Runs retention now (it also runs at start and every hour).
    void prune();

    // What the root hands over from the IRC console and the command line: one IRC console line, and
    // one command line just submitted on the current tab.
    void recordIrcLine(const QByteArray& line);
    void recordCommand(const QByteArray& command);
    // Hands the current tab's recorded command lines, newest first, to `into` (the command line's
    // recall list); what `into` submits meanwhile is not recorded again.
    void restoreCommands(std::function<void(const QList<QByteArray>&)> into);

    static constexpr int MaxPlayerRecords = 1000;
    static constexpr qsizetype BatchLines = 2000;
    static constexpr int FlushMs = 250;
    // A player still on the server is written again at most this often.
    static constexpr qint64 SightingSeconds = 60;

Q_SIGNALS:
    // The store could not be used; history is off for this run.
    void stopped(const QString& message);

private:
    void watchSlot(int index);
    void onLineLogged(int slot, const QByteArray& line);
    void onLineSent(const class ServerConnection* client, const QByteArray& line);
    void onPacketApplied(int slot);
    void onCurrentChanged(int slot);
    void onFailed(const QString& message);
    void onOpened(const QString& notice);
    void queued();
    qint64 now() const;
    HistoryServer serverOf(int slot);
    bool records(int slot) const;
    template <typename Result>
    void ask(std::function<Result(HistoryStore&)> query, QObject* receiver, Reply<Result> done);

    EngineCore& m_engine;
    QThread m_thread;
    HistoryWorker* m_worker = nullptr;
    std::unique_ptr<Timer> m_flushTimer;
    std::unique_ptr<Timer> m_pruneTimer;
    HistoryBatch m_batch;
    bool m_active = true;
    bool m_restoring = false;
    QHash<QString, qint64> m_sightings; // server + name + ip -> last written
    struct ServerKey {
        QByteArray name;
        QByteArray host;
        quint16 port = 0;
        HistoryServer server;
    };
    QHash<const void*, ServerKey> m_serverKeys; // by slot
};

} // namespace morva
