/*
 * Collects server lines, sent lines, player counts and sightings, IRC lines, commands and web
 * events into a batch. The batch goes to a HistoryWorker on a low-priority thread when BatchLines
 * records gather or the single-shot flush timer fires. Queries flush first and share the worker's
 * queue, so answers include everything recorded before them. Replies reach a receiver only while
 * it exists. A worker failure switches recording off for the rest of the run, and an hourly timer
 * plus a byte count trigger pruning by age and size.
 */
#include "history/history.h"

#include "core/engine_core.h"
#include "core/line_framer.h"
#include "core/line_pipeline.h"
#include "core/send_origin.h"
#include "core/text_codec.h"
#include "history/history_line.h"
#include "history/history_worker.h"
#include "history/sqlite_history_store.h"

#include <QHashFunctions>
#include <QMetaObject>

#include <algorithm>

namespace morva {

namespace {

constexpr int PruneIntervalMs = 60 * 60 * 1000;
constexpr int RestoredCommands = 1000;

// The size cap is checked again after about this share of it has been written (within bounds), so
// a fast server cannot pass it by much between the hourly checks.
constexpr qint64 SizeCheckShare = 8;
constexpr qint64 MinSizeCheckBytes = 64 * 1024;
constexpr qint64 MaxSizeCheckBytes = 64 * 1024 * 1024;

// Server, name and IP are joined with newlines so different splits of the same characters give
// different keys; only the hash is stored, so two colliding triples share one entry.
size_t sightingKey(const QString& server, const QString& name, const QString& ip)
{
    return qHash(QString(server + QLatin1Char('\n') + name + QLatin1Char('\n') + ip), QHashSeed::globalSeed());
}

} // namespace

History::History(EngineCore& engine, std::unique_ptr<HistoryStore> store, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    if (!store)
        store = std::make_unique<SqliteHistoryStore>(engine.dataDir().filePath(QStringLiteral("history.db")));
    // Read before the store moves into the worker; from here on only the worker holds it.
    m_shared = store->shared();
    m_worker = new HistoryWorker(std::move(store));
    // The worker lives on m_thread and is deleted there by deleteLater once the thread finishes,
    // which the destructor waits for.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &HistoryWorker::failed, this, &History::onFailed);
    connect(m_worker, &HistoryWorker::opened, this, &History::onOpened);
    connect(m_worker, &HistoryWorker::unreachable, this, &History::onUnreachable);
    connect(m_worker, &HistoryWorker::reachable, this, &History::onReachable);
    m_thread.setObjectName(QStringLiteral("history"));
    m_thread.start(QThread::LowPriority);

    m_flushTimer = engine.timerFactory().createTimer();
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(FlushMs);
    connect(m_flushTimer.get(), &Timer::timeout, this, &History::flush);
    m_pruneTimer = engine.timerFactory().createTimer();
    m_pruneTimer->setInterval(PruneIntervalMs);
    connect(m_pruneTimer.get(), &Timer::timeout, this, &History::prune);
    m_pruneTimer->setEnabled(true);

    connect(&engine, &EngineCore::lineLogged, this, &History::onLineLogged);
    connect(&engine.pipeline(), &LinePipeline::packetApplied, this, &History::onPacketApplied);
    connect(&engine.servers(), &ServerTable::serverCreated, this, &History::watchServer);
    // Servers that exist already are watched here; later ones through serverCreated.
    for (int i = 0; i < engine.servers().count(); ++i)
        watchServer(i);
    prune();
}

History::~History()
{
    // Hands over the remaining batch unbounded, so nothing is dropped, before the thread is told
    // to quit and joined.
    sync();
    m_thread.quit();
    m_thread.wait();
}

void History::onOpened(const QString& notice)
{
    if (!notice.isEmpty())
        m_engine.prompter().message(Prompter::Kind::Warning, notice.toLocal8Bit(), "History");
}

void History::onUnreachable(const QString& message)
{
    // After a failure has switched recording off, reachability notices are ignored.
    if (!m_active)
        return;
    m_unreachable = true;
    m_engine.consoleLine(m_engine.servers().current(),
                         "History: the history's database cannot be reached (" + message.toLocal8Bit() +
                             "); what is recorded meanwhile is kept, up to " + QByteArray::number(MaxPendingRecords) +
                             " records, and written once it answers again.");
}

void History::onReachable(qsizetype written)
{
    // Only a recovery that follows a reported outage is announced; exchange clears the flag in the
    // same step.
    if (!m_active || !std::exchange(m_unreachable, false))
        return;
    m_engine.consoleLine(m_engine.servers().current(), "History: the history's database answers again; " +
                                                           QByteArray::number(written) +
                                                           " records kept meanwhile are written.");
}

void History::onFailed(const QString& message)
{
    if (!m_active)
        return;
    m_active = false;
    // Batched records and the pending drop count are discarded, so no later notice or flush refers
    // to them.
    m_batch = HistoryBatch();
    m_dropped = 0;
    m_flushTimer->setEnabled(false);
    const QString text = QStringLiteral("The history cannot be used and is off until MORVA is started again (%1). "
                                        "Session logs are not affected.")
                             .arg(message);
    m_engine.prompter().message(Prompter::Kind::Warning, text.toLocal8Bit(), "History");
    Q_EMIT stopped(text);
}

qint64 History::now() const
{
    return m_engine.clock().now().toSecsSinceEpoch();
}

HistoryServer History::serverOf(int tab)
{
    // Decoded once per tab, not per line: a busy server sends thousands a second.
    const Server& s = m_engine.servers().at(tab);
    // Keyed by the Server object's address. The entry is rebuilt when name, host or port differ,
    // and a null name marks an entry operator[] has just created.
    ServerKey& k = m_serverKeys[&s];
    if (k.name != s.name() || k.host != s.connection().host() || k.port != s.connection().port() ||
        k.server.name.isNull()) {
        k.name = s.name();
        k.host = s.connection().host();
        k.port = s.connection().port();
        k.server = HistoryServer{fromServer(s.name()), fromServer(s.connection().host()) + QLatin1Char(':') +
                                                           QString::number(s.connection().port())};
    }
    return k.server;
}

bool History::records(int tab) const
{
    return m_active && m_engine.servers().valid(tab) && m_engine.servers().at(tab).history();
}

void History::queued()
{
    // A full batch is handed over at once. Otherwise the first record starts the single-shot timer
    // and later ones leave it running, so a record waits at most FlushMs.
    if (m_batch.size() >= BatchLines)
        flush();
    else if (!m_flushTimer->isEnabled())
        m_flushTimer->setEnabled(true);
}

void History::flush()
{
    handOver(true);
}

void History::handOver(bool bounded)
{
    // Stopped first, so the next record after a size-triggered flush starts a fresh period.
    m_flushTimer->setEnabled(false);
    if (m_batch.isEmpty() || !m_active)
        return;
    HistoryBatch batch = std::exchange(m_batch, HistoryBatch());
    const qint64 bytes = batch.approximateBytes();
    // An idle worker takes any batch; a busy one only while what waits stays within the bounds.
    const qsizetype waiting = m_worker->pending();
    // Example, with N for MaxPendingRecords: a worker holding N minus 10 records refuses a batch
    // of 20, and those 20 count as dropped, while an idle worker takes any size. sync() passes
    // false and never drops.
    if (bounded && waiting > 0 &&
        (waiting + batch.size() > MaxPendingRecords || m_worker->pendingBytes() + bytes > MaxPendingBytes)) {
        dropped(batch.size());
        return;
    }
    m_worker->write(std::move(batch));
    countWritten(bytes);
}

qsizetype History::queueDepth() const
{
    return m_batch.size() + (m_worker ? m_worker->pending() : 0);
}

void History::dropped(qsizetype records)
{
    m_droppedTotal += quint64(records);
    // Only the first drop of a run asks for the notice; later drops add to m_dropped, which that
    // one notice reports and resets.
    const bool first = m_dropped == 0;
    m_dropped += records;
    if (first)
        checkCaughtUp();
}

void History::checkCaughtUp()
{
    if (m_dropped == 0 || !m_active)
        return;
    if (m_worker->pending() > 0) {
        // Asked again once the worker has written what it holds now (later while its store is out of reach).
        m_worker->afterWrites([this] { QMetaObject::invokeMethod(this, &History::checkCaughtUp); });
        return;
    }
    const qsizetype n = std::exchange(m_dropped, 0);
    m_engine.consoleLine(m_engine.servers().current(),
                         "History: the history could not keep up; " + QByteArray::number(n) +
                             " lines and records were not recorded in it (consoles and session logs have them all).");
}

void History::countWritten(qint64 bytes)
{
    // A HistoryMaxMB of 0 or less means no size cap, so nothing is counted.
    const qint64 cap = m_engine.config().HistoryMaxMB * 1024 * 1024;
    if (cap <= 0)
        return;
    m_sinceSizeCheck += bytes;
    // Example: a 100 MB cap asks for a prune after each 12.5 MB handed over; a 256 KB cap gives 32
    // KB, raised to the 64 KB floor; above 512 MB the step stays at 64 MB.
    if (m_sinceSizeCheck < std::clamp(cap / SizeCheckShare, MinSizeCheckBytes, MaxSizeCheckBytes))
        return;
    m_sinceSizeCheck = 0;
    prune();
}

void History::noteSighting(const QString& server, const QString& name, const QString& ip, qint64 t)
{
    // Sweeps run only when the table reaches m_sweepAt, which then becomes twice the entries kept,
    // between 1024 and MaxSightings. Example: 3000 entries left set the next sweep at 6000, within
    // those bounds.
    if (m_sightings.size() >= m_sweepAt) {
        // Past SightingSeconds an entry no longer holds a write back; a table still full of recent
        // ones (a server sending endless new names) is forgotten whole, which costs one more write each.
        for (auto it = m_sightings.begin(); it != m_sightings.end();)
            it = t - it.value() >= SightingSeconds ? m_sightings.erase(it) : std::next(it);
        if (m_sightings.size() >= MaxSightings)
            m_sightings.clear();
        m_sweepAt = std::clamp<qsizetype>(m_sightings.size() * 2, 1024, MaxSightings);
    }
    m_sightings.insert(sightingKey(server, name, ip), t);
}

bool History::seenRecently(const QString& server, const QString& name, const QString& ip, qint64 t) const
{
    const auto seen = m_sightings.constFind(sightingKey(server, name, ip));
    // An unknown triple, or one seen SightingSeconds or more ago, is not recent, and its sighting
    // is written again.
    return seen != m_sightings.constEnd() && t - *seen < SightingSeconds;
}

void History::sync()
{
    // The caller waits for the writing anyway: nothing is left out here.
    handOver(false);
    m_worker->drain();
}

void History::watchServer(int index)
{
    ServerConnection* client = &m_engine.servers().at(index).connection();
    // The connection pointer, not the index, is captured; the tab is looked up again at each sent
    // line.
    connect(client, &ServerConnection::lineSent, this,
            [this, client](const QByteArray& line) { onLineSent(client, line); });
}

void History::onLineLogged(int tab, const QByteArray& line)
{
    // The session markers are the log's, not the server's: the log import leaves them out too.
    if (!records(tab) || line.isEmpty() || line.startsWith("Session Start: ") || line.startsWith("Session Close: "))
        return;
    const QByteArray text = historyLineText(line);
    const LineKind kind = classifyLine(text);
    const HistoryServer server = serverOf(tab);
    const qint64 t = now();
    m_batch.lines.append(LineRecord{t, server, kind, fromServer(text)});
    // A join line that parses also adds a player row and is noted, so a refresh within
    // SightingSeconds does not write the same player again.
    if (kind == LineKind::JoinLeave)
        if (const auto join = parseJoinLine(text)) {
            m_batch.players.append(PlayerSighting{t, server, fromServer(join->name), fromServer(join->ip), true});
            noteSighting(server.name, m_batch.players.last().name, m_batch.players.last().ip, t);
        }
    queued();
}

void History::onLineSent(const ServerConnection* client, const QByteArray& line)
{
    const int tab = m_engine.servers().indexOf(client);
    // The login sequence carries the password; the refresh poll is no one's action.
    const QByteArray origin = SendOrigin::current();
    if (!records(tab) || origin == SendOrigin::Login || line == "REFRESHX")
        return;
    // A send with no origin set is filed as "other"; line breaks are made visible and secrets
    // redacted before storing.
    m_batch.actions.append(ActionRecord{now(), serverOf(tab),
                                        QString::fromLocal8Bit(origin.isEmpty() ? QByteArray("other") : origin),
                                        fromServer(redactSecrets(LineFramer::showLineBreaks(line)))});
    queued();
}

void History::onPacketApplied(int tab)
{
    if (!records(tab))
        return;
    const Server& s = m_engine.servers().at(tab);
    const HistoryServer server = serverOf(tab);
    const qint64 t = now();
    // The charts' count: every player the refresh lists, bots too.
    m_batch.samples.append(PlayerSample{t, server, s.playerCount()});
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        // Each listed player is written at most once per SightingSeconds for the same server, name
        // and IP, so repeated refreshes add rows only for new arrivals.
        if (s.image().PlayerTeam[e] > 5 || s.image().PlayerName[e].isEmpty())
            continue;
        const QByteArray ip = s.image().ipText(e);
        if (ip == "0.0.0.0") // bots
            continue;
        const QString name = fromServer(LineFramer::showLineBreaks(s.image().PlayerName[e]));
        const QString address = QString::fromLatin1(ip);
        if (seenRecently(server.name, name, address, t))
            continue;
        noteSighting(server.name, name, address, t);
        m_batch.players.append(PlayerSighting{t, server, name, address, false});
    }
    queued();
}

void History::recordIrcLine(const QByteArray& line)
{
    if (!m_active || line.isEmpty())
        return;
    const TIRCConfig& irc = m_engine.config().IRC;
    // IRC lines are filed under a server named IRC with the configured address and port, after
    // redactIrcLine with the nick and channel.
    const HistoryServer server{QStringLiteral("IRC"),
                               fromServer(irc.IP) + QLatin1Char(':') + QString::number(irc.Port)};
    const QByteArray text = redactIrcLine(historyText(LineFramer::showLineBreaks(line)), irc.Nick, irc.Channel);
    m_batch.lines.append(LineRecord{now(), server, LineKind::Other, fromServer(text)});
    queued();
}

void History::recordCommand(int tab, const QByteArray& command)
{
    const ServerTable& table = m_engine.servers();
    // m_restoring is set while restoreCommands hands old commands back, so replaying them does not
    // record them again.
    if (m_restoring || !records(tab))
        return;
    m_batch.commands.append(CommandRecord{fromServer(table.at(tab).name()),
                                          fromServer(redactSecrets(LineFramer::showLineBreaks(command)))});
    queued();
}

void History::recordEvent(const QByteArray& origin, const QByteArray& text)
{
    if (!m_active)
        return;
    // Web events are decoded as UTF-8, unlike server bytes, and filed under a fixed "web" server.
    m_batch.actions.append(ActionRecord{now(), HistoryServer{QStringLiteral("web"), QStringLiteral("web console")},
                                        QString::fromUtf8(origin),
                                        QString::fromUtf8(redactSecrets(LineFramer::showLineBreaks(text)))});
    queued();
}

bool History::recordModeration(const ModerationBatch& batch, const QList<ActionRecord>& audit)
{
    if (!m_active)
        return false;
    // Nothing to write still reports success; false comes only when the history is off.
    if (batch.isEmpty() && audit.isEmpty())
        return true;
    // What was recorded before goes first, so the audit keeps the order things happened in.
    flush();
    HistoryBatch actions;
    actions.actions = audit;
    // Goes to the worker directly rather than through m_batch, so handOver's bounds never drop it.
    m_worker->writeModeration(batch, std::move(actions));
    return true;
}

void History::restoreCommands(std::function<void(const QList<QByteArray>&)> into)
{
    // This object is the receiver, so into runs on its thread, and not at all once it is
    // destroyed.
    commands(QString(), this, [this, into = std::move(into)](const QStringList& lines) {
        QList<QByteArray> older;
        for (const QString& l : lines)
            older.append(toServer(l));
        m_restoring = true;
        into(older);
        m_restoring = false;
    });
}

void History::prune()
{
    if (!m_active)
        return;
    const TConfigGlobal& c = m_engine.config();
    // Example: HistoryDays 30 asks to prune before now minus 2,592,000 seconds. A value of 0 or
    // less passes 0 for no age limit, and the size limit likewise passes 0 bytes.
    const qint64 before = c.HistoryDays > 0 ? now() - qint64(c.HistoryDays) * 86400 : 0;
    m_worker->prune(before, c.HistoryMaxMB > 0 ? c.HistoryMaxMB * 1024 * 1024 : 0);
}

template <typename Result>
void History::ask(std::function<Result(HistoryStore&)> query, QObject* receiver, Reply<Result> done)
{
    // Pending records first, so an answer includes everything recorded before the question.
    flush();
    QPointer<QObject> target(receiver);
    m_worker->post([query = std::move(query), target, done = std::move(done)](HistoryStore* store) {
        // When the worker passes no store, done still gets a default-constructed Result.
        Result r = store ? query(*store) : Result{};
        // QPointer skips the reply if the receiver was destroyed meanwhile; invokeMethod runs done
        // in the receiver's thread.
        if (target)
            QMetaObject::invokeMethod(target, [done, r = std::move(r)] { done(r); });
    });
}

QString History::searchProblem(const QString& words)
{
    for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!w.endsWith(QLatin1Char('*')))
            continue;
        // The part the '*' extends is the last run of letters and digits ("10.0.0.1*" extends "1").
        qsizetype end = w.size();
        while (end > 0 && w[end - 1] == QLatin1Char('*'))
            --end;
        qsizetype start = end;
        while (start > 0 && w[start - 1].isLetterOrNumber())
            --start;
        if (end - start < 2)
            return QStringLiteral("A word ending in \"*\" needs at least two letters or digits before the \"*\" "
                                  "(\"ab*\", not \"a*\"): \"%1\".")
                .arg(w);
    }
    return QString();
}

void History::search(const SearchQuery& query, QObject* receiver, Reply<SearchResult> done)
{
    // A refused search still gets an empty reply, queued so that done runs after search() returns,
    // as an answered one would.
    if (!searchProblem(query.words).isEmpty()) {
        // Never handed to the worker: it would hold up every write behind it.
        QPointer<QObject> target(receiver);
        QMetaObject::invokeMethod(
            this,
            [target, done = std::move(done)] {
                if (target)
                    done(SearchResult{});
            },
            Qt::QueuedConnection);
        return;
    }
    ask<SearchResult>([query](HistoryStore& s) { return s.search(query); }, receiver, std::move(done));
}

void History::context(qint64 lineId, int around, QObject* receiver, Reply<QList<SearchHit>> done)
{
    ask<QList<SearchHit>>([=](HistoryStore& s) { return s.context(lineId, around); }, receiver, std::move(done));
}

void History::players(const QString& pattern, QObject* receiver, Reply<QList<PlayerRecord>> done)
{
    ask<QList<PlayerRecord>>([pattern](HistoryStore& s) { return s.players(pattern, MaxPlayerRecords); }, receiver,
                             std::move(done));
}

void History::actions(const ActionFilter& filter, QObject* receiver, Reply<QList<ActionRow>> done)
{
    ask<QList<ActionRow>>([filter](HistoryStore& s) { return s.actions(filter); }, receiver, std::move(done));
}

void History::commands(const QString& tab, QObject* receiver, Reply<QStringList> done)
{
    ask<QStringList>([tab](HistoryStore& s) { return s.commands(tab, RestoredCommands); }, receiver, std::move(done));
}

void History::playerSamples(const SampleQuery& query, QObject* receiver, Reply<QList<PlayerSample>> done)
{
    ask<QList<PlayerSample>>([query](HistoryStore& s) { return s.playerSamples(query); }, receiver, std::move(done));
}

void History::moderationEntries(ModKind kind, bool ended, int limit, QObject* receiver, Reply<QList<ModEntry>> done)
{
    ask<QList<ModEntry>>([=](HistoryStore& s) { return s.moderationEntries(kind, ended, limit); }, receiver,
                         std::move(done));
}

void History::moderationChanges(const QString& entryId, QObject* receiver, Reply<QList<ModChange>> done)
{
    ask<QList<ModChange>>([entryId](HistoryStore& s) { return s.moderationChanges(entryId); }, receiver,
                          std::move(done));
}

void History::moderationChangesAfter(qint64 afterId, int limit, QObject* receiver,
                                     Reply<std::optional<QList<ModChange>>> done)
{
    // Not through ask(): "nothing changed" and "the store cannot say now" must differ.
    QPointer<QObject> target(receiver);
    m_worker->post([=, done = std::move(done)](HistoryStore* store) {
        std::optional<QList<ModChange>> r;
        // A negative afterId asks only for the latest change id, returned as a one-element list;
        // with no store the reply is nullopt, unlike ask()'s empty default.
        if (store && afterId >= 0) {
            r = store->moderationChangesAfter(afterId, limit);
        } else if (store) {
            ModChange last;
            last.id = store->lastModerationChange();
            r = QList<ModChange>{last};
        }
        if (target)
            QMetaObject::invokeMethod(target, [done, r = std::move(r)] { done(r); });
    });
}

void History::watchHits(const QString& entryId, int limit, QObject* receiver, Reply<QList<WatchHit>> done)
{
    ask<QList<WatchHit>>([=](HistoryStore& s) { return s.watchHits(entryId, limit); }, receiver, std::move(done));
}

} // namespace morva
