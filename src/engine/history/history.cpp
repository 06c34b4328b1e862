#include "history/history.h"

#include "core/engine_core.h"
#include "core/line_framer.h"
#include "core/line_pipeline.h"
#include "core/send_origin.h"
#include "core/text_codec.h"
#include "history/history_line.h"
#include "history/history_worker.h"
#include "history/sqlite_history_store.h"

#include <QMetaObject>

namespace morva {

namespace {

constexpr int PruneIntervalMs = 60 * 60 * 1000;
constexpr int RestoredCommands = 1000;

} // namespace

History::History(EngineCore& engine, std::unique_ptr<HistoryStore> store, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    if (!store)
        store = std::make_unique<SqliteHistoryStore>(engine.dataDir().filePath(QStringLiteral("history.db")));
    m_worker = new HistoryWorker(std::move(store));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &HistoryWorker::failed, this, &History::onFailed);
    connect(m_worker, &HistoryWorker::opened, this, &History::onOpened);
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
    connect(&engine.slots(), &SlotTable::slotCreated, this, &History::watchSlot);
    for (int i = 0; i < engine.slots().count(); ++i)
        watchSlot(i);
    prune();
}

History::~History()
{
    sync();
    m_thread.quit();
    m_thread.wait();
}

void History::onOpened(const QString& notice)
{
    if (!notice.isEmpty())
        m_engine.prompter().message(Prompter::Kind::Warning, notice.toLocal8Bit(), "History");
}

void History::onFailed(const QString& message)
{
    if (!m_active)
        return;
    m_active = false;
    m_batch = HistoryBatch();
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

HistoryServer History::serverOf(int slot)
{
    // Decoded once per tab, not per line: a busy server sends thousands a second.
    const TServerList& s = m_engine.slots().at(slot);
    ServerKey& k = m_serverKeys[&s];
    if (k.name != s.Name || k.host != s.Client->host() || k.port != s.Client->port() || k.server.name.isNull()) {
        k.name = s.Name;
        k.host = s.Client->host();
        k.port = s.Client->port();
        k.server = HistoryServer{fromServer(s.Name),
                                 fromServer(s.Client->host()) + QLatin1Char(':') + QString::number(s.Client->port())};
    }
    return k.server;
}

bool History::records(int slot) const
{
    return m_active && m_engine.slots().valid(slot) && m_engine.slots().at(slot).History;
}

void History::queued()
{
    if (m_batch.size() >= BatchLines)
        flush();
    else if (!m_flushTimer->isEnabled())
        m_flushTimer->setEnabled(true);
}

void History::flush()
{
    m_flushTimer->setEnabled(false);
    if (m_batch.isEmpty() || !m_active)
        return;
    m_worker->write(std::exchange(m_batch, HistoryBatch()));
}

void History::sync()
{
    flush();
    m_worker->drain();
}

void History::watchSlot(int index)
{
    ServerConnection* client = m_engine.slots().at(index).Client.get();
    connect(client, &ServerConnection::lineSent, this,
            [this, client](const QByteArray& line) { onLineSent(client, line); });
}

void History::onLineLogged(int slot, const QByteArray& line)
{
    // The session markers are the log's, not the server's: the log import leaves them out too.
    if (!records(slot) || line.isEmpty() || line.startsWith("Session Start: ") || line.startsWith("Session Close: "))
        return;
    const QByteArray text = historyLineText(line);
    const LineKind kind = classifyLine(text);
    const HistoryServer server = serverOf(slot);
    const qint64 t = now();
    m_batch.lines.append(LineRecord{t, server, kind, fromServer(text)});
    if (kind == LineKind::JoinLeave)
        if (const auto join = parseJoinLine(text)) {
            m_batch.players.append(PlayerSighting{t, server, fromServer(join->name), fromServer(join->ip), true});
            m_sightings.insert(server.name + QLatin1Char('\n') + m_batch.players.last().name + QLatin1Char('\n') +
                                   m_batch.players.last().ip,
                               t);
        }
    queued();
}

void History::onLineSent(const ServerConnection* client, const QByteArray& line)
{
    const int slot = m_engine.slots().indexOf(client);
    // The login sequence carries the password; the refresh poll is no one's action.
    const QByteArray origin = SendOrigin::current();
    if (!records(slot) || origin == SendOrigin::Login || line == "REFRESHX")
        return;
    m_batch.actions.append(ActionRecord{now(), serverOf(slot),
                                        QString::fromLocal8Bit(origin.isEmpty() ? QByteArray("other") : origin),
                                        fromServer(redactSecrets(LineFramer::showLineBreaks(line)))});
    queued();
}

void History::onPacketApplied(int slot)
{
    if (!records(slot))
        return;
    const TServerList& s = m_engine.slots().at(slot);
    const HistoryServer server = serverOf(slot);
    const qint64 t = now();
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        if (s.PlayerTeam[e] > 5 || s.PlayerName[e].isEmpty())
            continue;
        const QByteArray ip = s.ipText(e);
        if (ip == "0.0.0.0") // bots
            continue;
        const QString name = fromServer(LineFramer::showLineBreaks(s.PlayerName[e]));
        const QString key = server.name + QLatin1Char('\n') + name + QLatin1Char('\n') + QString::fromLatin1(ip);
        const auto seen = m_sightings.constFind(key);
        if (seen != m_sightings.constEnd() && t - *seen < SightingSeconds)
            continue;
        m_sightings.insert(key, t);
        m_batch.players.append(PlayerSighting{t, server, name, QString::fromLatin1(ip), false});
    }
    if (!m_batch.players.isEmpty())
        queued();
}

void History::recordIrcLine(const QByteArray& line)
{
    if (!m_active || line.isEmpty())
        return;
    const TIRCConfig& irc = m_engine.config().IRC;
    const HistoryServer server{QStringLiteral("IRC"),
                               fromServer(irc.IP) + QLatin1Char(':') + QString::number(irc.Port)};
    const QByteArray text = redactIrcLine(historyText(LineFramer::showLineBreaks(line)), irc.Nick, irc.Channel);
    m_batch.lines.append(LineRecord{now(), server, LineKind::Other, fromServer(text)});
    queued();
}

void History::recordCommand(const QByteArray& command)
{
    const SlotTable& slots = m_engine.slots();
    if (m_restoring || !records(slots.current()))
        return;
    m_batch.commands.append(CommandRecord{fromServer(slots.at(slots.current()).Name),
                                          fromServer(redactSecrets(LineFramer::showLineBreaks(command)))});
    queued();
}

void History::restoreCommands(std::function<void(const QList<QByteArray>&)> into)
{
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
        Result r = store ? query(*store) : Result{};
        if (target)
            QMetaObject::invokeMethod(target, [done, r = std::move(r)] { done(r); });
    });
}

void History::search(const SearchQuery& query, QObject* receiver, Reply<SearchResult> done)
{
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

} // namespace morva
