#pragma once

#include "config/webhooks_config.h"
#include "core/moderation_records.h"
#include "webhooks/webhook_payload.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;

namespace morva {

class EngineCore;
class Timer;

// Tells the [WEBHOOKS] receivers what happens: admin calls in chat, bans made and lifted, watchlist
// hits, servers down and back, MORVA starting and stopping. Each hook has its own queue, sent one at
// a time in order through Qt's network access on the engine's loop (nothing here waits on a socket).
// A failed delivery is tried again with a doubling pause (a 429's Retry-After when the receiver gives
// one); a 4xx answer or too many tries drop it. All hooks together hold at most MaxQueued; past that
// the oldest waiting delivery of the hook goes. What was delivered, failed and dropped is counted.
class Webhooks final : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxQueued = 1000;
    static constexpr int MaxAttempts = 6;
    static constexpr int FirstRetryMs = 1000;
    static constexpr int MaxRetryMs = 5 * 60 * 1000;
    static constexpr qint64 MaxRetryAfterSeconds = 60 * 60;
    // A receiver that takes longer than this for one delivery counts as not answering.
    static constexpr int TransferTimeoutMs = 10000;
    // How long closing waits for the "stop" deliveries at most.
    static constexpr int StopWaitMs = 3000;
    // One admin call per player and server in this many seconds reaches the hooks.
    static constexpr qint64 AdminCallPauseSeconds = 60;

    // `config`: the [WEBHOOKS] section as loaded, kept by the root; read again by reload().
    Webhooks(EngineCore& engine, const TWebhooksConfig& config, QObject* parent = nullptr);
    ~Webhooks() override;

    // Takes the [WEBHOOKS] configuration (hooks with a problem are left out); deliveries
    // still waiting for the previous hooks are dropped.
    void reload();

    // The events, as the root hands them over. `action` is a ban change's ("made", "lifted", "expired").
    void banChanged(const ModEntry& entry, const QString& action, const QString& admin, const QString& why);
    void watchHit(const ModEntry& entry, int tab, const WatchHit& hit);
    void serverDown(int tab, qint64 since);
    void serverUp(int tab, qint64 downSeconds);
    void started();
    // Queues "stop" and waits at most waitMs (real time) while deliveries are under way.
    void stopping(int waitMs = StopWaitMs);
    // Queues one notice for every hook that takes its event.
    void post(const WebhookNotice& notice);

    quint64 delivered() const { return m_delivered; }
    quint64 failed() const { return m_failed; }
    quint64 dropped() const { return m_dropped; }
    quint64 retried() const { return m_retried; }
    // Deliveries waiting or under way.
    int queued() const { return m_queued; }
    int hookCount() const { return int(m_hooks.size()); }
    // The pause (ms) before the next try of the hook at this index, while one is set.
    std::optional<int> retryPause(int hook) const;

Q_SIGNALS:
    // A receiver answered (or did not, in time): after every try, whatever came of it.
    void replied();

private:
    struct Delivery {
        WebhookEvent event;
        QByteArray body;
        int attempts = 0;
    };
    struct Hook {
        TWebhook config;
        int number = 0;             // HookN
        std::deque<Delivery> queue; // the front is under way or waiting for its retry
        QPointer<QNetworkReply> reply;
        std::unique_ptr<Timer> retry;
        bool warned = false; // a failure logged since the last delivery
    };

    void onChat(int tab, const QByteArray& name, const QByteArray& text);
    void enqueue(Hook& hook, const WebhookNotice& notice);
    void sendNext(Hook& hook);
    void onFinished(Hook& hook, QNetworkReply* reply);
    // What the answer means for the delivery in front: delivered, tried again later, or given up.
    void settle(Hook& hook, QNetworkReply* reply);
    void retryLater(Hook& hook, qint64 ms);
    void finishFront(Hook& hook);
    QString serverName(int tab) const;
    qint64 now() const;

    EngineCore& m_engine;
    const TWebhooksConfig& m_config;
    QNetworkAccessManager m_net;
    // The TLS settings being made for the first https delivery (see tlsConfiguration()).
    QFutureWatcher<QSslConfiguration> m_tlsMade;
    std::vector<std::unique_ptr<Hook>> m_hooks;
    QByteArray m_adminCallPattern;
    QMetaObject::Connection m_chatConnection;
    QHash<QByteArray, qint64> m_lastAdminCall;
    quint64 m_delivered = 0;
    quint64 m_failed = 0;
    quint64 m_dropped = 0;
    quint64 m_retried = 0;
    int m_queued = 0;
};

} // namespace morva
