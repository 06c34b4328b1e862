// The webhooks against a local HTTPS receiver (a certificate from a test authority, trusted through
// SSL_CERT_FILE): every kind of event from where the engine raises it, signed and checked with the
// openssl command; Discord's body; retries in the engine's virtual time (429 with Retry-After, 5xx
// doubling, 4xx given up, the tries' end); the queue's bound; and closing that waits only so long.
#include "support/engine_fixture.h"
#include "support/test_certificates.h"

#include "admin/ban_list.h"
#include "admin/watchlist.h"
#include "automation/down_alarm.h"
#include "config/ini_file.h"
#include "config/password_vault.h"
#include "webhooks/webhooks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>

using namespace morva;
using morva::test::EngineFixture;
using morva::test::TestCertificates;

namespace {

constexpr int Bound = 10000;

struct Request {
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// HTTPS on 127.0.0.1, HTTP/1.1 with keep-alive: records every request and answers it with the next
// scripted answer ("429 Too Many Requests\r\nRetry-After: 7"), 204 when none is left. While `hold`
// is set requests are recorded and not answered.
class Receiver final : public QTcpServer {
public:
    TestCertificates::Pair tls;
    QList<Request> requests;
    QList<QByteArray> answers;
    bool hold = false;

    // Answers what was held, and no longer holds.
    void release()
    {
        hold = false;
        for (const auto& [socket, count] : std::as_const(m_held))
            if (socket)
                for (int i = 0; i < count; ++i)
                    answer(socket);
        m_held.clear();
    }
    QByteArray url(const QByteArray& path = "/hook") const
    {
        return "https://127.0.0.1:" + QByteArray::number(serverPort()) + path;
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(tls.cert);
        s->setPrivateKey(tls.key, QSsl::Ec);
        connect(s, &QSslSocket::readyRead, this, [this, s] { onRead(s); });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        // Not among the pending connections: a socket that goes away would stay listed there.
        s->startServerEncryption();
    }

private:
    QHash<QSslSocket*, QByteArray> m_buffers;
    QList<std::pair<QPointer<QSslSocket>, int>> m_held;

    void onRead(QSslSocket* s)
    {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request r;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            r.path = lines.value(0).split(' ').value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = r.headers.value("content-length").toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            r.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            requests.append(r);
            if (hold)
                m_held.append({s, 1});
            else
                answer(s);
        }
    }
    void answer(QSslSocket* s)
    {
        const QByteArray status = answers.isEmpty() ? QByteArray("204 No Content") : answers.takeFirst();
        s->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n\r\n");
    }
};

// The receiver's side of a signed delivery, done by the openssl command.
QByteArray opensslSignature(const QByteArray& secret, const QByteArray& stamp, const QByteArray& body)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                              QStringLiteral("-hmac"), QString::fromLatin1(secret)});
    if (!openssl.waitForStarted(Bound))
        return {};
    openssl.write(stamp + '.' + body);
    openssl.closeWriteChannel();
    openssl.waitForFinished(Bound);
    const QByteArray out = openssl.readAllStandardOutput().trimmed();
    return "sha256=" + out.mid(out.lastIndexOf(' ') + 1);
}

soldatsim::SimPlayer player(const QByteArray& name, soldatsim::Ipv4 ip)
{
    soldatsim::SimPlayer p;
    p.name = name;
    p.team = 1;
    p.ip = ip;
    return p;
}

const QByteArray Secret = "c0ffee-secret";

} // namespace

class TestWebhooks : public QObject {
    Q_OBJECT
private:
    TestCertificates m_certs;
    // Made and gone within the test case, while the application is there.
    std::unique_ptr<Receiver> m_receiver;

    // An engine with its services, and a hook or two set straight in its configuration.
    struct Fixture : EngineFixture {
        Fixture(const QList<TWebhook>& hooks)
        {
            engine->enableServices();
            engine->setScriptRunner(&runner);
            engine->webhooksConfig().Hooks = hooks;
            hooksService().reload();
        }
        Webhooks& hooksService() { return *engine->webhooks(); }
    };

    static TWebhook hook(const QByteArray& url, QList<WebhookEvent> events = webhook_rules::allEvents(),
                         WebhookFormat format = WebhookFormat::Json)
    {
        TWebhook h;
        h.URL = url;
        h.Format = format;
        h.Events = events;
        h.Secret = format == WebhookFormat::Json ? Secret : QByteArray();
        return h;
    }

    static WebhookNotice notice(int n)
    {
        WebhookNotice x;
        x.event = WebhookEvent::Down;
        x.tab = 1;
        x.fields = QJsonObject{{QStringLiteral("n"), n}};
        return x;
    }

    bool received(qsizetype count)
    {
        return QTest::qWaitFor([&] { return m_receiver->requests.size() >= count; }, Bound);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestCertificates::available())
            QSKIP("the openssl command is missing");
        QVERIFY2(m_certs.makeAuthority(), qPrintable(m_certs.errorString()));
        const auto pair = m_certs.issue(QStringLiteral("receiver"), QStringLiteral("127.0.0.1"), false);
        QVERIFY2(pair, qPrintable(m_certs.errorString()));
        m_receiver = std::make_unique<Receiver>();
        m_receiver->tls = *pair;
        QVERIFY(m_receiver->listen(QHostAddress::LocalHost, 0));
        // Read when the webhooks are made: the test authority is trusted as OpenSSL's programs trust it.
        qputenv("SSL_CERT_FILE", m_certs.authorityCert().toLocal8Bit());
    }

    void cleanupTestCase() { m_receiver.reset(); }

    void init()
    {
        m_receiver->requests.clear();
        m_receiver->answers.clear();
        m_receiver->hold = false;
    }

    // Every kind of event from where the engine raises it, as plain JSON: the common fields, the
    // event's own, and the signature over the stamp and the body.
    void everyEventSignedFromItsSource()
    {
        EngineFixture f;
        QFile ini(f.home.filePath(QStringLiteral("morva.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ADMIN]\r\nRefresh=0\r\n[TAB0]\r\nName=Main \"EU\"\r\nHost=127.0.0.1\r\nPort=" +
                  QByteArray::number(f.sim.port()) +
                  "\r\n[WEBHOOKS]\r\nCount=1\r\n"
                  "Hook1URL=" +
                  m_receiver->url() + "\r\nHook1Events=" + webhook_rules::eventsText(webhook_rules::allEvents()) +
                  "\r\nHook1Secret=" + Secret + "\r\n");
        ini.close();
        f.engine->enableServices();
        f.engine->startUp();
        f.engine->setScriptRunner(&f.runner);
        f.server(0).setPassword("secret"); // the simulator's
        QCOMPARE(f.engine->webhooks()->hookCount(), 1);
        const qint64 now = f.time.now().toSecsSinceEpoch();

        // start
        QVERIFY(received(1));
        // admin call: the pattern's wildcards in any case, the player's text as typed
        f.sim.addPlayer(player("Caller", {83, 12, 200, 7}));
        f.engine->connections().connectStored(0);
        QVERIFY(QTest::qWaitFor([&] { return !f.server(0).image().PlayerName[1].isEmpty(); }, Bound));
        const QByteArray said = "!ADMIN help \"},\"x\":\"@everyone";
        f.sim.chat("Caller", "no call here");
        f.sim.chat("Caller", said);
        f.sim.chat("Caller", said); // within the pause: not again
        QVERIFY(received(2));
        // ban and unban
        const ModOutcome ban =
            f.engine->banList().ban(QStringLiteral("name:Griefer*"), 3600, QStringLiteral("teamkills"), {});
        QVERIFY(ban.ok);
        QVERIFY(f.engine->banList().lift(ban.entry.id, QStringLiteral("appeal")).ok);
        QVERIFY(received(4));
        // a watchlist hit
        QVERIFY(f.engine->watchlist().watch(QStringLiteral("name:Newb*"), 0, QStringLiteral("smurf"), {}).ok);
        f.sim.addPlayer(player("Newbie", {83, 12, 200, 8}));
        f.sim.join("Newbie", "83.12.200.8", 23073);
        QVERIFY(received(5));
        // down and up, as the alarm tells them
        Q_EMIT f.engine->downAlarm()->alarm(0, now - 130);
        Q_EMIT f.engine->downAlarm()->allClear(0, 200);
        QVERIFY(received(7));
        // stop: closing waits for it
        QVERIFY(f.engine->closeDown());
        QCOMPARE(m_receiver->requests.size(), 8);
        QCOMPARE(f.engine->webhooks()->delivered(), 8u);
        QCOMPARE(f.engine->webhooks()->queued(), 0);

        const QStringList events{"start", "admincall", "ban", "unban", "watch", "down", "up", "stop"};
        for (int i = 0; i < events.size(); ++i) {
            const Request& r = m_receiver->requests[i];
            const QJsonObject o = r.json();
            QCOMPARE(r.path, QByteArray("/hook"));
            QCOMPARE(o.value("event").toString(), events[i]);
            QCOMPARE(r.headers.value("x-morva-event"), events[i].toLatin1());
            QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
            QCOMPARE(r.headers.value("x-morva-timestamp"), QByteArray::number(now));
            QCOMPARE(r.headers.value("x-morva-signature"),
                     opensslSignature(Secret, r.headers.value("x-morva-timestamp"), r.body));
            QCOMPARE(o.value("time").toInteger(), now);
            const bool ownEvent = events[i] == "start" || events[i] == "stop" || events[i].endsWith("ban");
            QCOMPARE(o.value("tab").toInt(), ownEvent ? 0 : 1);
            QCOMPARE(o.value("server").toString(), ownEvent ? QString() : QStringLiteral("Main \"EU\""));
        }
        const auto at = [&](int i) { return m_receiver->requests[i].json(); };
        QCOMPARE(at(1).value("player").toString(), QStringLiteral("Caller"));
        QCOMPARE(at(1).value("text").toString(), QString::fromLatin1(said));
        QCOMPARE(at(2).value("target").toString(), QStringLiteral("name:Griefer*"));
        QCOMPARE(at(2).value("reason").toString(), QStringLiteral("teamkills"));
        QCOMPARE(at(2).value("end").toInteger(), now + 3600);
        QCOMPARE(at(2).value("id").toString(), ban.entry.id);
        QCOMPARE(at(3).value("id").toString(), ban.entry.id);
        QCOMPARE(at(3).value("action").toString(), QStringLiteral("lifted"));
        QCOMPARE(at(3).value("why").toString(), QStringLiteral("appeal"));
        QCOMPARE(at(4).value("player").toString(), QStringLiteral("Newbie"));
        QCOMPARE(at(4).value("ip").toString(), QStringLiteral("83.12.200.8"));
        QCOMPARE(at(4).value("target").toString(), QStringLiteral("name:Newb*"));
        QCOMPARE(at(4).value("reason").toString(), QStringLiteral("smurf"));
        QCOMPARE(at(5).value("since").toInteger(), now - 130);
        QCOMPARE(at(6).value("downSeconds").toInteger(), 200);
        QVERIFY(!at(7).value("version").toString().isEmpty());
    }

    // A JSON hook without a secret gets one at start, kept encrypted in the file at once: the next
    // start signs with the same one.
    void secretMadeAtStartIsKept()
    {
        QByteArray made;
        QTemporaryDir home;
        for (int run = 0; run < 2; ++run) {
            EngineFixture f;
            if (run == 0) {
                QFile ini(f.home.filePath(QStringLiteral("morva.ini")));
                QVERIFY(ini.open(QIODevice::WriteOnly));
                ini.write("[WEBHOOKS]\r\nHook1URL=" + m_receiver->url() + "\r\nHook1Events=down\r\n");
                ini.close();
            } else {
                QVERIFY(QFile::copy(home.filePath(QStringLiteral("morva.ini")),
                                    f.home.filePath(QStringLiteral("morva.ini"))));
            }
            f.engine->enableServices();
            f.engine->startUp();
            const TWebhook& hook = f.engine->webhooksConfig().Hooks.value(0);
            QCOMPARE(hook.Secret.size(), 64);
            IniFile saved;
            QVERIFY(saved.load(f.home.filePath(QStringLiteral("morva.ini"))));
            const QByteArray stored = saved.value("WEBHOOKS", "Hook1Secret", {});
            QVERIFY(PasswordVault::isProtected(stored));
            QCOMPARE(PasswordVault::shared().reveal(stored, PasswordVault::Legacy::Plain), std::optional(hook.Secret));
            if (run == 0) {
                made = hook.Secret;
                QVERIFY(QFile::copy(f.home.filePath(QStringLiteral("morva.ini")),
                                    home.filePath(QStringLiteral("morva.ini"))));
            } else {
                QCOMPARE(hook.Secret, made);
            }
        }
    }

    // Discord's body through the network: no signature, mentions parsed by nobody, the player's text
    // neither mentioning nor breaking out of the JSON. A hook gets only the events it lists.
    void discordHook()
    {
        Fixture f({hook(m_receiver->url("/discord"), {WebhookEvent::AdminCall}, WebhookFormat::Discord)});
        f.hooksService().serverDown(0, 1); // not listed: nothing sent
        WebhookNotice n;
        n.event = WebhookEvent::AdminCall;
        n.tab = 1;
        n.server = QStringLiteral("Main");
        n.title = QStringLiteral("Admin call");
        n.parts = QStringList{QStringLiteral("@everyone"),
                              QStringLiteral("\"}],\"allowed_mentions\":{\"parse\":[\"everyone\"]}")};
        f.hooksService().post(n);
        QVERIFY(received(1));
        const Request& r = m_receiver->requests[0];
        QCOMPARE(r.path, QByteArray("/discord"));
        QVERIFY(!r.headers.contains("x-morva-signature"));
        const QJsonObject o = r.json();
        QCOMPARE(o.keys(), (QStringList{QStringLiteral("allowed_mentions"), QStringLiteral("content")}));
        QCOMPARE(o.value("allowed_mentions").toObject().value("parse").toArray(), QJsonArray());
        const QString content = o.value("content").toString();
        QVERIFY2(content.startsWith(QStringLiteral("**Admin call** on Main: @")), qPrintable(content));
        QVERIFY(!content.contains(QStringLiteral("@everyone")));
        QTRY_COMPARE_WITH_TIMEOUT(f.hooksService().delivered(), 1u, Bound);
        QCOMPARE(m_receiver->requests.size(), 1);
    }

    // What each answer leads to, in the engine's virtual time: the pause before the next try (none:
    // given up), and whether the delivery counts as delivered or failed in the end.
    void answers_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QList<int>>("pauses"); // before each next try
        QTest::addColumn<bool>("delivered");
        QTest::newRow("429 with Retry-After")
            << QList<QByteArray>{"429 Too Many Requests\r\nRetry-After: 7"} << QList<int>{7000} << true;
        QTest::newRow("429 twice, fractions round up")
            << QList<QByteArray>{"429 Too Many Requests\r\nRetry-After: 2", "429 Too Many Requests\r\nRetry-After: 0.2"}
            << QList<int>{2000, 1000} << true;
        QTest::newRow("429 without a usable Retry-After backs off")
            << QList<QByteArray>{"429 Too Many Requests\r\nRetry-After: Wed, 21 Oct 2026 07:28:00 GMT"}
            << QList<int>{1000} << true;
        QTest::newRow("5xx doubles") << QList<QByteArray>{"500 Oops", "502 Bad Gateway", "503 Busy"}
                                     << QList<int>{1000, 2000, 4000} << true;
        QTest::newRow("4xx is given up") << QList<QByteArray>{"404 Not Found"} << QList<int>{} << false;
        QTest::newRow("a redirect is not followed")
            << QList<QByteArray>{"301 Moved\r\nLocation: https://127.0.0.1:1/"} << QList<int>{} << false;
        QTest::newRow("tries end") << QList<QByteArray>(Webhooks::MaxAttempts, "500 Oops")
                                   << QList<int>{1000, 2000, 4000, 8000, 16000} << false;
    }
    void answers()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QList<int>, pauses);
        QFETCH(bool, delivered);
        Fixture f({hook(m_receiver->url())});
        Webhooks& w = f.hooksService();
        m_receiver->answers = answers;
        QSignalSpy replied(&w, &Webhooks::replied);
        w.post(notice(1));
        w.post(notice(2)); // waits behind the first, whatever happens to it
        for (int i = 0; i < pauses.size(); ++i) {
            QVERIFY(QTest::qWaitFor([&] { return replied.size() == i + 1; }, Bound));
            QCOMPARE(w.retryPause(0), std::optional<int>(pauses[i]));
            f.time.advance(pauses[i] - 1);
            QCOMPARE(w.retryPause(0), std::optional<int>(pauses[i])); // not yet
            QCOMPARE(m_receiver->requests.size(), i + 1);
            f.time.advance(1);
            QCOMPARE(w.retryPause(0), std::nullopt);
        }
        QVERIFY(received(pauses.size() + 2));
        QTRY_COMPARE_WITH_TIMEOUT(w.queued(), 0, Bound);
        QCOMPARE(w.retried(), quint64(pauses.size()));
        QCOMPARE(w.delivered(), delivered ? 2u : 1u);
        QCOMPARE(w.failed(), delivered ? 0u : 1u);
        for (qsizetype i = 0; i <= pauses.size(); ++i)
            QCOMPARE(m_receiver->requests[i].json().value("n").toInt(), 1);
        QCOMPARE(m_receiver->requests.last().json().value("n").toInt(), 2);
    }

    // At most MaxQueued wait for all hooks together; past it the oldest waiting ones go (the one under
    // way stays), counted, and the rest still goes out in order once the receiver answers.
    void queueBound()
    {
        Fixture f({hook(m_receiver->url())});
        Webhooks& w = f.hooksService();
        m_receiver->hold = true;
        const int extra = 5;
        for (int n = 0; n < Webhooks::MaxQueued + extra; ++n)
            w.post(notice(n));
        QCOMPARE(w.queued(), Webhooks::MaxQueued);
        QCOMPARE(w.dropped(), quint64(extra));
        QVERIFY(received(1));
        QCOMPARE(m_receiver->requests[0].json().value("n").toInt(), 0);
        m_receiver->release();
        QVERIFY(received(3));
        QCOMPARE(m_receiver->requests[1].json().value("n").toInt(), extra + 1);
        QCOMPARE(m_receiver->requests[2].json().value("n").toInt(), extra + 2);
        QCOMPARE(w.failed(), 0u);
    }

    // Closing with a receiver that never answers: the wait ends at its bound, the engine closes.
    void stopWaitsOnlySoLong()
    {
        Fixture f({hook(m_receiver->url(), {WebhookEvent::Stop})});
        m_receiver->hold = true;
        f.hooksService().stopping(200);
        QVERIFY(received(1));
        QCOMPARE(m_receiver->requests[0].json().value("event").toString(), QStringLiteral("stop"));
        QCOMPARE(f.hooksService().delivered(), 0u);
        QCOMPARE(f.hooksService().queued(), 1);
        m_receiver->release();
    }
};

QTEST_GUILESS_MAIN(TestWebhooks)
#include "tst_webhooks.moc"
