/*
 * Runs the hooks on the engine's loop: each event method builds a WebhookNotice, and post() queues
 * it for every hook that takes that event. enqueue() renders the body for that hook and calls
 * sendNext() when the hook is idle; sendNext() sends only the queue's front, onFinished() passes
 * the answer to settle(), and settle() either pops the front through finishFront(), which sends
 * the next one, or arms the hook's retry timer, whose timeout calls sendNext() again. A hook
 * counts as busy while it has a reply or an enabled retry timer. For https the TLS settings are
 * built on a pool thread first, and m_tlsMade's finished signal restarts the hooks that were
 * waiting on them.
 */
#include "webhooks/webhooks.h"

#include "core/engine_core.h"
#include "core/line_pipeline.h"
#include "core/server.h"
#include "core/server_table.h"
#include "core/text_codec.h"
#include "core/timers.h"
#include "core/wildcard.h"
#include "version.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslCertificate>
#include <QThreadPool>
#include <QTimer>

#include <climits>
#include <cmath>
#include <memory>

// morva.webhooks: why a delivery failed or is tried again (QT_LOGGING_RULES="morva.webhooks.info=true").
Q_LOGGING_CATEGORY(lcWebhooks, "morva.webhooks", QtWarningMsg)

namespace morva {

namespace {

// The system's store; SSL_CERT_FILE adds its bundle, as it does for programs that use OpenSSL's own
// defaults (Qt reads only the system's certificate folders).
QSslConfiguration makeTlsConfiguration(const QByteArray& bundle)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Without a bundle the defaults stand; with one, its PEM certificates are added to the
    // system's, not put in their place.
    if (!bundle.isEmpty()) {
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        cas += QSslCertificate::fromPath(QString::fromLocal8Bit(bundle), QSsl::Pem);
        conf.setCaCertificates(cas);
    }
    return conf;
}

// The TLS settings for https deliveries, made once a process (again when SSL_CERT_FILE changes) on a
// pool thread: the store is some hundred files, half a second of the engine's loop otherwise.
QFuture<QSslConfiguration> tlsConfiguration()
{
    // readFor starts as nullopt, which differs even from an unset variable, so the first call
    // always builds; later calls rebuild only when SSL_CERT_FILE's value changes.
    static std::optional<QByteArray> readFor;
    static QFuture<QSslConfiguration> made;
    const QByteArray bundle = qgetenv("SSL_CERT_FILE");
    if (readFor != bundle) {
        readFor = bundle;
        // The promise is shared with the pool task so it outlives this call; callers wait on the
        // future taken from it.
        auto promise = std::make_shared<QPromise<QSslConfiguration>>();
        made = promise->future();
        QThreadPool::globalInstance()->start([promise, bundle] {
            promise->start();
            promise->addResult(makeTlsConfiguration(bundle));
            promise->finish();
        });
    }
    // Every caller gets the same future, finished or not, until the variable changes.
    return made;
}

QString utcText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'"));
}

QString durationText(qint64 seconds)
{
    // 3725 s gives h=1, m=2, s=5 and reads "1h 2m": seconds are dropped once hours show; 65 s
    // reads "1m 5s".
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1h %2m").arg(h).arg(m);
    if (m > 0)
        return QStringLiteral("%1m %2s").arg(m).arg(s);
    return QStringLiteral("%1s").arg(s);
}

// Seconds a 429 asks to wait, when it says so in seconds (an HTTP date is taken as no answer).
std::optional<qint64> retryAfterSeconds(QNetworkReply* reply)
{
    const QByteArray value = reply->rawHeader("Retry-After").trimmed();
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return std::min(Webhooks::MaxRetryAfterSeconds, qint64(std::ceil(seconds)));
}

} // namespace

Webhooks::Webhooks(EngineCore& engine, const TWebhooksConfig& config, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_config(config)
{
    // Redirects are not followed: a receiver that moved answers like one that refused.
    m_net.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Every hook not waiting on a retry timer is restarted; sendNext() returns at once for a hook
    // with an empty queue or a reply under way.
    connect(&m_tlsMade, &QFutureWatcherBase::finished, this, [this] {
        for (const auto& hook : m_hooks)
            if (!hook->retry->isEnabled())
                sendNext(*hook);
    });
}

Webhooks::~Webhooks()
{
    // Replies are disconnected before abort(), so the finished signal that an abort raises cannot
    // reach onFinished() on an object being destroyed.
    disconnect(m_chatConnection);
    for (const auto& hook : m_hooks)
        if (hook->reply) {
            hook->reply->disconnect(this);
            hook->reply->abort();
        }
}

qint64 Webhooks::now() const
{
    return m_engine.clock().now().toSecsSinceEpoch();
}

void Webhooks::reload()
{
    for (const auto& hook : m_hooks) {
        if (hook->reply) {
            // Disconnected first, because the Hook it would hand to onFinished() is freed by the
            // clear below; deleteLater stands in for the onFinished() that will no longer run for
            // it.
            hook->reply->disconnect(this);
            hook->reply->abort();
            hook->reply->deleteLater();
        }
        // Every delivery still queued, the one under way included, counts as dropped.
        m_dropped += hook->queue.size();
    }
    m_hooks.clear();
    m_queued = 0;
    const TWebhooksConfig& config = m_config;
    for (qsizetype i = 0; i < config.Hooks.size(); ++i) {
        const TWebhook& c = config.Hooks[i];
        // A skipped hook still uses up its number, so HookN keeps matching its place in the
        // configuration: Hooks[2] is hook 3 whether or not Hooks[1] is kept.
        if (!c.Problem.isEmpty())
            continue;
        auto hook = std::make_unique<Hook>();
        hook->config = c;
        hook->number = int(i) + 1;
        hook->retry = m_engine.timerFactory().createTimer();
        hook->retry->setSingleShot(true);
        // The Hook is held by unique_ptr, so moving it into the vector leaves h pointing at the
        // same object.
        Hook* h = hook.get();
        connect(hook->retry.get(), &Timer::timeout, this, [this, h] { sendNext(*h); });
        m_hooks.push_back(std::move(hook));
    }
    // onChat() lowers the text as well, so the pattern matches regardless of case.
    m_adminCallPattern = config.AdminCallPattern.toLower();
    // Chat is worked out for us only while a hook takes admin calls.
    const bool listen = !m_hooks.empty() && config.wants(WebhookEvent::AdminCall);
    // Connected once and disconnected once as the hooks change, so a reload never calls onChat()
    // twice per line.
    if (listen && !m_chatConnection)
        m_chatConnection = connect(&m_engine.pipeline(), &LinePipeline::chatSaid, this, &Webhooks::onChat);
    else if (!listen && m_chatConnection)
        disconnect(m_chatConnection), m_chatConnection = {};
}

std::optional<int> Webhooks::retryPause(int hook) const
{
    // `hook` indexes the hooks that were kept, which differs from HookN once a hook with a problem
    // has been skipped.
    if (hook < 0 || size_t(hook) >= m_hooks.size() || !m_hooks[size_t(hook)]->retry->isEnabled())
        return std::nullopt;
    return m_hooks[size_t(hook)]->retry->interval();
}

QString Webhooks::serverName(int tab) const
{
    return m_engine.servers().valid(tab) ? fromServer(m_engine.servers().at(tab).name()) : QString();
}

void Webhooks::post(const WebhookNotice& notice)
{
    for (const auto& hook : m_hooks)
        if (hook->config.wants(notice.event))
            enqueue(*hook, notice);
}

void Webhooks::enqueue(Hook& hook, const WebhookNotice& notice)
{
    // Rendered once per hook in that hook's format, so a single notice becomes a JSON body for one
    // hook and a Discord body for another.
    Delivery d{notice.event, hook.config.Format == WebhookFormat::Discord ? webhook_payload::discord(notice)
                                                                          : webhook_payload::json(notice)};
    // m_queued counts across all hooks, but the drop always falls on the hook being posted to,
    // even when other hooks hold most of the total.
    if (m_queued >= MaxQueued) {
        // The newest news matters most: the hook's oldest delivery not under way goes, else this one.
        const bool busy = hook.reply || hook.retry->isEnabled();
        // A busy hook's front is under way or waiting for its retry and must stay, so the erase
        // starts one past it; a busy hook with a queue of one leaves only the new delivery to
        // drop.
        const size_t waiting = hook.queue.size() - (busy ? 1 : 0);
        ++m_dropped;
        if (waiting == 0) {
            qCInfo(lcWebhooks) << "hook" << hook.number << "queue full, delivery dropped";
            return;
        }
        hook.queue.erase(hook.queue.begin() + (busy ? 1 : 0));
        --m_queued;
    }
    hook.queue.push_back(std::move(d));
    ++m_queued;
    if (!hook.reply && !hook.retry->isEnabled())
        sendNext(hook);
}

void Webhooks::sendNext(Hook& hook)
{
    // Disabling first marks the hook idle for whatever calls this; after an early return below,
    // the next enqueue() or m_tlsMade's finished signal starts it again.
    hook.retry->setEnabled(false);
    if (hook.queue.empty() || hook.reply)
        return;
    const QUrl url(QString::fromUtf8(hook.config.URL.trimmed()));
    QNetworkRequest request(url);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        const QFuture<QSslConfiguration> tls = tlsConfiguration();
        // The delivery waits unsent, with no attempt counted; only one future is watched, and the
        // constructor's handler restarts every waiting hook when it ends.
        if (!tls.isFinished()) {
            // Sent once the settings are made (m_tlsMade's finished).
            if (!m_tlsMade.isRunning())
                m_tlsMade.setFuture(tls);
            return;
        }
        request.setSslConfiguration(tls.result());
    }
    Delivery& d = hook.queue.front();
    // Counted before sending, so settle() sees 1 after the first try.
    ++d.attempts;
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("MORVA/") + version::Number);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setRawHeader("X-Morva-Event", webhook_rules::eventName(d.event));
    // Only JSON bodies are signed; Discord bodies go out without a timestamp or signature.
    if (hook.config.Format == WebhookFormat::Json) {
        // A fresh stamp on every try: the receiver may refuse old ones, so a copied delivery cannot be replayed.
        const qint64 stamp = now();
        request.setRawHeader("X-Morva-Timestamp", QByteArray::number(stamp));
        request.setRawHeader("X-Morva-Signature", webhook_payload::signature(hook.config.Secret, stamp, d.body));
    }
    QNetworkReply* reply = m_net.post(request, d.body);
    hook.reply = reply;
    Hook* h = &hook;
    // The reply is captured as well, so onFinished() can tell an old reply from the hook's current
    // one.
    connect(reply, &QNetworkReply::finished, this, [this, h, reply] { onFinished(*h, reply); });
}

void Webhooks::onFinished(Hook& hook, QNetworkReply* reply)
{
    // Freed later in every case, because this runs inside the reply's own finished signal.
    reply->deleteLater();
    // A reply that is no longer the hook's current one is only freed.
    if (hook.reply != reply)
        return;
    hook.reply = nullptr;
    if (!hook.queue.empty())
        settle(hook, reply);
    // Emitted after every try, whatever its outcome; stopping() listens for it to end its wait.
    Q_EMIT replied();
}

void Webhooks::settle(Hook& hook, QNetworkReply* reply)
{
    // No HTTP answer at all (a timeout, a refused connection, a TLS failure) leaves the attribute
    // invalid, which reads as 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const Delivery& d = hook.queue.front();
    if (status >= 200 && status < 300) {
        ++m_delivered;
        hook.warned = false;
        finishFront(hook);
        return;
    }
    // 429, 5xx and no answer are tried again; any other status, including a 3xx under the manual
    // redirect policy and a 4xx, gives up at once.
    const bool again = status == 429 || status >= 500 || status == 0;
    if (!again || d.attempts >= MaxAttempts) {
        // Said once until the hook delivers again: a receiver gone for good would fill the log.
        if (!hook.warned)
            qCWarning(lcWebhooks) << "hook" << hook.number << webhook_rules::eventName(d.event).constData()
                                  << "not delivered:" << (status ? QString::number(status) : reply->errorString())
                                  << "after" << d.attempts << "tries";
        hook.warned = true;
        ++m_failed;
        finishFront(hook);
        return;
    }
    // Doubles from FirstRetryMs: after tries 1 to 5 the pauses are 1, 2, 4, 8 and 16 s, capped at
    // MaxRetryMs; the shift is capped at 20 so the value cannot overflow.
    qint64 wait = std::min<qint64>(MaxRetryMs, qint64(FirstRetryMs) << std::min(d.attempts - 1, 20));
    if (status == 429)
        if (const auto asked = retryAfterSeconds(reply))
            wait = *asked * 1000;
    qCInfo(lcWebhooks) << "hook" << hook.number << "answered" << status << reply->errorString() << ", again in" << wait
                       << "ms";
    ++m_retried;
    retryLater(hook, wait);
}

void Webhooks::retryLater(Hook& hook, qint64 ms)
{
    // At least a millisecond: a timer of 0 never ticks, and the reply that asked is still being handled.
    hook.retry->setInterval(int(std::clamp<qint64>(ms, 1, INT_MAX)));
    hook.retry->setEnabled(true);
}

void Webhooks::finishFront(Hook& hook)
{
    hook.queue.pop_front();
    --m_queued;
    sendNext(hook);
}

void Webhooks::onChat(int tab, const QByteArray& name, const QByteArray& text)
{
    if (!BenneVan(m_adminCallPattern, text.toLower()))
        return;
    const qint64 t = now();
    // Tab and name joined by a newline, so the pause applies per player on each server.
    const QByteArray key = QByteArray::number(tab) + '\n' + name;
    const auto last = m_lastAdminCall.constFind(key);
    // A repeat inside the pause is dropped without refreshing the stored time, so a player calling
    // every 30 s reaches the hooks once every 60 s.
    if (last != m_lastAdminCall.cend() && t - *last < AdminCallPauseSeconds)
        return;
    // Past 10000 entries the map is emptied whole, which bounds its size and starts every pause
    // over.
    if (m_lastAdminCall.size() > 10000)
        m_lastAdminCall.clear();
    m_lastAdminCall.insert(key, t);
    WebhookNotice n;
    n.event = WebhookEvent::AdminCall;
    n.time = t;
    // Tabs are counted from 0 here and from 1 in the notice, where 0 means no server.
    n.tab = tab + 1;
    n.server = serverName(tab);
    const QString player = fromServer(name), said = fromServer(text);
    n.fields = QJsonObject{{QStringLiteral("player"), player}, {QStringLiteral("text"), said}};
    n.title = QStringLiteral("Admin call");
    n.parts = QStringList{player, said};
    post(n);
}

void Webhooks::banChanged(const ModEntry& entry, const QString& action, const QString& admin, const QString& why)
{
    if (entry.kind != ModKind::Ban)
        return;
    const bool made = action == QLatin1String("made");
    // Any other action sends nothing.
    if (!made && action != QLatin1String("lifted") && action != QLatin1String("expired"))
        return;
    WebhookNotice n;
    n.event = made ? WebhookEvent::Ban : WebhookEvent::Unban;
    n.time = now();
    n.fields = QJsonObject{{QStringLiteral("id"), entry.id},
                           {QStringLiteral("target"), entry.target},
                           {QStringLiteral("reason"), entry.reason},
                           {QStringLiteral("admin"), admin},
                           {QStringLiteral("groups"), QJsonArray::fromStringList(entry.groups)},
                           {QStringLiteral("end"), entry.end}};
    // Only lifted and expired bans carry the action and why.
    if (!made) {
        n.fields.insert(QStringLiteral("action"), action);
        n.fields.insert(QStringLiteral("why"), why);
    }
    n.title = made ? QStringLiteral("Ban") : QStringLiteral("Unban");
    // Made gives target, reason, "by admin", then its end; lifted gives target, why, "by admin";
    // expired gives target, why, "ran out".
    n.parts =
        QStringList{entry.target, made ? entry.reason : why,
                    action == QLatin1String("expired") ? QStringLiteral("ran out") : QStringLiteral("by ") + admin};
    if (made)
        n.parts.append(entry.end ? QStringLiteral("until ") + utcText(entry.end) : QStringLiteral("until lifted"));
    if (!entry.groups.isEmpty())
        n.parts.append(QStringLiteral("groups ") + entry.groups.join(QStringLiteral(", ")));
    post(n);
}

void Webhooks::watchHit(const ModEntry& entry, int tab, const WatchHit& hit)
{
    WebhookNotice n;
    n.event = WebhookEvent::Watch;
    // The hit's own time and server name win when given; otherwise the current time and the tab's
    // present name are used.
    n.time = hit.time ? hit.time : now();
    n.tab = tab + 1;
    n.server = hit.server.isEmpty() ? serverName(tab) : hit.server;
    n.fields = QJsonObject{{QStringLiteral("id"), entry.id},         {QStringLiteral("target"), entry.target},
                           {QStringLiteral("reason"), entry.reason}, {QStringLiteral("player"), hit.player},
                           {QStringLiteral("ip"), hit.ip},           {QStringLiteral("what"), hit.what}};
    n.title = QStringLiteral("Watched player");
    n.parts = QStringList{hit.player, hit.what, entry.target, entry.reason};
    post(n);
}

void Webhooks::serverDown(int tab, qint64 since)
{
    WebhookNotice n;
    n.event = WebhookEvent::Down;
    n.time = now();
    n.tab = tab + 1;
    n.server = serverName(tab);
    n.fields = QJsonObject{{QStringLiteral("since"), since}};
    n.title = QStringLiteral("Server down");
    n.parts = QStringList{QStringLiteral("last seen well ") + utcText(since)};
    post(n);
}

void Webhooks::serverUp(int tab, qint64 downSeconds)
{
    WebhookNotice n;
    n.event = WebhookEvent::Up;
    n.time = now();
    n.tab = tab + 1;
    n.server = serverName(tab);
    n.fields = QJsonObject{{QStringLiteral("downSeconds"), downSeconds}};
    n.title = QStringLiteral("Server back");
    n.parts = QStringList{QStringLiteral("down for ") + durationText(downSeconds)};
    post(n);
}

void Webhooks::started()
{
    WebhookNotice n;
    n.event = WebhookEvent::Start;
    n.time = now();
    // No tab is set, so the JSON's server and tab are null and the Discord line has no " on".
    n.fields = QJsonObject{{QStringLiteral("version"), QString::fromLatin1(version::Number)}};
    n.title = QStringLiteral("MORVA started");
    post(n);
}

void Webhooks::stopping(int waitMs)
{
    WebhookNotice n;
    n.event = WebhookEvent::Stop;
    n.time = now();
    n.fields = QJsonObject{{QStringLiteral("version"), QString::fromLatin1(version::Number)}};
    n.title = QStringLiteral("MORVA stopping");
    post(n);
    // A delivery waiting on the TLS settings also counts as under way, since it is sent once they
    // are made.
    const auto underWay = [this] {
        for (const auto& hook : m_hooks)
            if (hook->reply)
                return true;
        return m_tlsMade.isRunning();
    };
    // With nothing under way the method returns at once, even while deliveries wait on their retry
    // timers.
    if (!underWay() || waitMs <= 0)
        return;
    // Closing goes on after this, delivered or not; waiting only while something is under way
    // (retries on the engine's timers wait for a later run).
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (!underWay())
            loop.quit();
    };
    connect(this, &Webhooks::replied, &loop, check);
    // Queued, so the check runs after every direct handler of this signal, including the one that
    // sends the waiting deliveries.
    connect(&m_tlsMade, &QFutureWatcherBase::finished, &loop, check, Qt::QueuedConnection);
    deadline.start(waitMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace morva
