// The engine's event loop while its webhooks cannot be delivered. For each kind of receiver (none:
// no hooks at all; silent: an HTTP server on loopback that accepts and never answers; silent-tls: an
// https URL whose server accepts and never completes the handshake; refused: a closed port) the
// engine, with every service, gets --rate notices a second for --hooks hooks during --duration
// seconds, and a 1 ms timer on its loop measures how late it fires (median, 99th percentile, worst).
// The deliveries' counts at the end show the queue's bound at work. The receivers run on a thread of
// their own, so their accepting costs the engine's loop nothing.
//
//   bench_webhooks [--duration 10] [--rate 200] [--hooks 4] [--receivers none,silent,silent-tls,refused]
#include "root/engine.h"
#include "webhooks/webhooks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <future>
#include <vector>

#include <sys/resource.h>

using namespace morva;

namespace {

// Accepts connections and keeps them open, reading and dropping what comes, never answering.
class SilentServer final : public QThread {
public:
    // Blocks until the server thread is listening. The promise lives in this frame, run() sets it
    // with the port the system picked, and got.get() waits for that value, so m_port is only used
    // while this call is still waiting.
    quint16 start()
    {
        std::promise<quint16> port;
        auto got = port.get_future();
        m_port = &port;
        QThread::start();
        return got.get();
    }
    // quit() ends the exec() in run(), and wait() joins the thread, so the server and its sockets
    // are destroyed on their own thread before this object goes.
    void stop()
    {
        quit();
        wait();
    }

protected:
    // The server and every accepted socket live on this thread and are driven by its own exec()
    // loop, so the engine's loop on the main thread never handles them.
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            // Drains every pending connection per signal. The sockets are children of the server
            // and die with it. Incoming bytes are read and dropped so the buffer never grows, and
            // nothing is ever written back.
            while (QTcpSocket* s = server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        });
        // Set after listen() so start() returns a port that is already accepting.
        m_port->set_value(server.serverPort());
        exec();
    }

private:
    std::promise<quint16>* m_port = nullptr;
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Lateness figures are in microseconds, and worstAtMs is the time from the start of the stretch
// when the worst tick came. The counters are copied from the Webhooks object once the stretch
// ends.
struct Figures {
    qint64 medianUs = 0, p99Us = 0, worstUs = 0, worstAtMs = 0;
    qint64 posted = 0;
    double cpu = 0;
    quint64 delivered = 0, failed = 0, dropped = 0, retried = 0;
    int queued = 0;
};

// Builds a fresh engine in a new temporary home for each receiver, so no queue or counter carries
// over from the last one. An empty url adds no hooks, which is the "none" receiver.
Figures run(const QByteArray& url, int hooks, int rate, int duration)
{
    QTemporaryDir home;
    SystemClock clock;
    QtTimerFactory timers;
    DeclinePrompter prompter;
    Engine engine(DataDir(home.path()), clock, timers, prompter);
    engine.enableServices();
    for (int i = 0; !url.isEmpty() && i < hooks; ++i) {
        TWebhook h;
        h.URL = url + "/hook" + QByteArray::number(i);
        h.Events = webhook_rules::allEvents();
        h.Secret = "bench";
        engine.webhooksConfig().Hooks.append(h);
    }
    Webhooks& webhooks = *engine.webhooks();
    webhooks.reload();

    Figures f;
    std::vector<qint64> lateness;
    // The probe fires at most about once a millisecond, so this is enough room for the whole
    // stretch.
    lateness.reserve(size_t(duration) * 1000);
    QElapsedTimer loopClock; // from the start of the stretch
    qint64 lastTick = -1;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    // Lateness is the gap since the previous tick less the 1000 µs interval, clamped at zero
    // because ticks may come early. For example, ticks at 5000 and 7300 µs give 1300 µs. The first
    // tick only sets lastTick.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = loopClock.nsecsElapsed() / 1000;
        if (lastTick >= 0) {
            lateness.push_back(std::max<qint64>(0, now - lastTick - 1000));
            if (lateness.back() > f.worstUs) {
                f.worstUs = lateness.back();
                f.worstAtMs = now / 1000;
            }
        }
        lastTick = now;
    });
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    // Integer milliseconds, at least 1: a rate of 200 gives 5 ms, exactly 200 a second, while 300
    // gives 3 ms, about 333 a second. Above 1000 the rate stays near 1000, so f.posted is the real
    // count.
    feed.setInterval(std::max(1, 1000 / std::max(1, rate)));
    QObject::connect(&feed, &QTimer::timeout, [&] {
        WebhookNotice n;
        n.event = WebhookEvent::Watch;
        n.time = clock.now().toSecsSinceEpoch();
        n.tab = 1;
        n.server = QStringLiteral("Bench");
        // Carrying the running count makes every notice distinct.
        n.fields = QJsonObject{{QStringLiteral("player"), QStringLiteral("Major")}, {QStringLiteral("n"), f.posted}};
        n.title = QStringLiteral("Watched player");
        n.parts = QStringList{QStringLiteral("Major"), QStringLiteral("joined")};
        webhooks.post(n);
        ++f.posted;
    });
    QEventLoop loop;
    QTimer::singleShot(duration * 1000, &loop, &QEventLoop::quit);
    // RUSAGE_SELF counts every thread of the process, so this includes the silent server's thread.
    const double cpuBefore = cpuSeconds();
    loopClock.start();
    probe.start();
    feed.start();
    loop.exec();
    probe.stop();
    feed.stop();
    f.cpu = cpuSeconds() - cpuBefore;
    f.delivered = webhooks.delivered();
    f.failed = webhooks.failed();
    f.dropped = webhooks.dropped();
    f.retried = webhooks.retried();
    f.queued = webhooks.queued();
    // With 10,000 samples the median is index 5000 and the 99th percentile index 9900; size*99/100
    // always stays below size.
    std::sort(lateness.begin(), lateness.end());
    if (!lateness.empty()) {
        f.medianUs = lateness[lateness.size() / 2];
        f.p99Us = lateness[lateness.size() * 99 / 100];
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"duration", "Seconds per receiver.", "s", "10"});
    parser.addOption({"rate", "Notices a second, each to every hook.", "n", "200"});
    parser.addOption({"hooks", "Hooks, all to the same receiver.", "n", "4"});
    parser.addOption({"receivers", "Which receivers, comma separated.", "list", "none,silent,silent-tls,refused"});
    parser.process(app);
    const int duration = std::max(1, parser.value("duration").toInt());
    const int rate = std::max(1, parser.value("rate").toInt());
    const int hooks = std::clamp(parser.value("hooks").toInt(), 1, webhook_rules::MaxHooks);

    SilentServer silent;
    // One silent thread serves both silent and silent-tls. For https it reads the TLS greeting and
    // never answers, so the handshake never completes.
    const QByteArray silentPort = QByteArray::number(silent.start());
    quint16 closed = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = probe.serverPort();
    }
    std::printf("duration %d s per receiver, %d notices/s to each of %d hooks (queue bound %d, transfer timeout "
                "%d ms)\n",
                duration, rate, hooks, Webhooks::MaxQueued, Webhooks::TransferTimeoutMs);
    std::printf("%-11s %10s %10s %10s %8s %8s %9s %7s %8s %7s %7s %7s\n", "receiver", "median us", "p99 us", "worst us",
                "at ms", "cpu s", "posted", "queued", "dropped", "failed", "retried", "deliv.");
    for (const QString& name : parser.value("receivers").split(u',', Qt::SkipEmptyParts)) {
        QByteArray url;
        if (name == QLatin1String("silent"))
            url = "http://127.0.0.1:" + silentPort;
        else if (name == QLatin1String("silent-tls"))
            url = "https://127.0.0.1:" + silentPort;
        else if (name == QLatin1String("refused"))
            url = "http://127.0.0.1:" + QByteArray::number(closed);
        else if (name != QLatin1String("none")) {
            std::fprintf(stderr, "bench_webhooks: no receiver named %s\n", qPrintable(name));
            return 2;
        }
        // Receivers run one after another, each on its own engine and for the full duration.
        const Figures f = run(url, hooks, rate, duration);
        std::printf("%-11s %10lld %10lld %10lld %8lld %8.2f %9lld %7d %8llu %7llu %7llu %7llu\n", qPrintable(name),
                    f.medianUs, f.p99Us, f.worstUs, f.worstAtMs, f.cpu, f.posted, f.queued,
                    static_cast<unsigned long long>(f.dropped), static_cast<unsigned long long>(f.failed),
                    static_cast<unsigned long long>(f.retried), static_cast<unsigned long long>(f.delivered));
        std::fflush(stdout);
    }
    silent.stop();
    return 0;
}
