// The web console's live feed under load: `morva --headless` with the web console on, N tabs
// connected to N simulated servers that each send R numbered, time-stamped lines a second
// ("load <seq> <ms since epoch>"), and WebSocket clients (an API token each) subscribed to every tab.
// Three stretches of the same length:
//   1. no client: morva's CPU time (from /proc/PID/stat) and RSS;
//   2. C clients reading everything: the same, plus the time from a line leaving its server to its
//      arrival at a client (median, 99th percentile, maximum over every line at every client), the
//      lines each client got and the "missed" messages;
//   3. the same C clients and one more that stops reading after its handshake.
// The added CPU is stretch 2 (or 3) less stretch 1. RSS is sampled every second; the figures say
// whether it stays flat.
//
//   bench_web_feed [--duration 20] [--servers 101] [--rate 100] [--clients 20] [--sim-processes 2]
//                  [--sim-nice 10] [--warmup 0] [--morva path/to/morva] [--sim path/to/soldat-sim] [--keep]
//                  [--history-database postgresql://...]
//
// The history records every line: in the local SQLite file by default, or in the shared PostgreSQL
// database given by --history-database (the "no client" stretch then compares the engine's CPU with
// either store).
//
// morva's consoles keep 20,000 lines each: at 100 lines/s they fill in about 200 s, and its RSS grows
// until then with or without clients; --warmup 220 measures after that, where flat means flat.
#include "config/password_vault.h"
#include "core/server_table.h"
#include "sim_servers.h"
#include "web/account_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace morva;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs the event loop until `done` holds (looked at every 10 ms) or `ms` have passed; this program's
// own CPU time is measured too, so it sleeps in the loop rather than polling.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

void runFor(int ms, const std::function<void()>& everySecond)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, everySecond);
    tick.start(1000);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// utime + stime of a process, in seconds.
double processCpu(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Fields after the name start at the state (field 3): utime is field 14, stime 15.
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

qint64 processRssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double selfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

qint64 percentile(std::vector<qint64> v, double p)
{
    if (v.empty())
        return -1;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + qsizetype(k), v.end());
    return v[k];
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QByteArray subscribeAll(int tabs)
{
    QByteArray s = R"({"subscribe":[)";
    for (int t = 1; t <= tabs; ++t)
        s += (t > 1 ? "," : "") + QByteArray::number(t);
    return s + "]}";
}

// A client that reads everything. The frames are only scanned: every "load <seq> <stamp>" in them is
// a line, its latency taken on arrival.
struct Reader {
    QWebSocket socket;
    qint64 lines = 0, missed = 0, frames = 0;
    bool measuring = false;
    std::vector<qint64>* latencies = nullptr;

    void open(quint16 port, const QByteArray& token)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            ++frames;
            qsizetype at = 0;
            while ((at = text.indexOf(QLatin1String(") load "), at)) >= 0) {
                at += 7;
                const qsizetype space = text.indexOf(QLatin1Char(' '), at);
                const qsizetype quote = text.indexOf(QLatin1Char('"'), space);
                if (space < 0 || quote < 0)
                    break;
                ++lines;
                if (measuring)
                    latencies->push_back(now - QStringView(text).mid(space + 1, quote - space - 1).toLongLong());
                at = quote;
            }
            for (qsizetype m = 0; (m = text.indexOf(QLatin1String("\"type\":\"missed\""), m)) >= 0; ++m)
                ++missed;
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(port)));
        request.setRawHeader("Authorization", "Bearer " + token);
        socket.open(request);
    }
};

// A client that shakes hands, subscribes to everything and never reads again.
struct Stalled {
    QTcpSocket socket;
    bool open(quint16 port, const QByteArray& token, const QByteArray& subscribe)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET /api/live HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nAuthorization: Bearer " + token +
                     "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        if (!waitFor(
                [&] {
                    head += socket.readAll();
                    return head.contains("\r\n\r\n");
                },
                5000) ||
            !head.startsWith("HTTP/1.1 101"))
            return false;
        QByteArray frame;
        frame += char(0x81);
        frame += char(0x80 | 126);
        frame += char(subscribe.size() >> 8);
        frame += char(subscribe.size() & 0xFF);
        const char mask[4] = {0x5a, 0x21, 0x7e, 0x03};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < subscribe.size(); ++i)
            frame += char(subscribe[i] ^ mask[i % 4]);
        socket.write(frame);
        socket.flush();
        socket.setReadBufferSize(1);
        return true;
    }
};

struct Stretch {
    const char* name;
    double cpu = 0, seconds = 0;
    std::vector<qint64> rss{};
    std::vector<qint64> latencies{};
    qint64 lines = 0, missed = 0;
    double benchCpu = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"duration", "Seconds of each stretch.", "s", "20"});
    parser.addOption({"servers", "Tabs, one simulated server each.", "n", QString::number(ServerTable::MaxServers)});
    parser.addOption({"rate", "Load lines a second each server sends.", "r", "100"});
    parser.addOption({"clients", "WebSocket clients reading every tab.", "n", "20"});
    parser.addOption({"sim-nice", "Niceness of the soldat-sim processes.", "n", "10"});
    parser.addOption({"sim-processes", "soldat-sim processes the servers are shared among.", "n", "2"});
    parser.addOption({"morva", "The morva executable.", "path", QStringLiteral(MORVA_PATH)});
    parser.addOption({"sim", "The soldat-sim executable.", "path", QStringLiteral(SOLDAT_SIM_PATH)});
    parser.addOption(
        {"warmup", "Seconds of load before the first stretch (the consoles fill in about 200 s).", "s", "0"});
    parser.addOption({"keep", "Keep the data folder."});
    parser.addOption({"history-database", "Record the history in this PostgreSQL database (a URI).", "uri"});
    parser.process(app);
    const int duration = std::max(5, parser.value("duration").toInt());
    const int slots = std::clamp(parser.value("servers").toInt(), 1, ServerTable::MaxServers);
    const int rate = std::max(1, parser.value("rate").toInt());
    const int clients = std::max(1, parser.value("clients").toInt());
    const int simProcesses = std::clamp(parser.value("sim-processes").toInt(), 1, slots);

    QTemporaryDir base;
    base.setAutoRemove(!parser.isSet("keep"));
    const QString home = base.path() + "/home";
    const QString keyFile = base.path() + "/key/secret.key";

    QProcess servers;
    const SimServers sims{.program = parser.value("sim"),
                          .servers = slots,
                          .processes = simProcesses,
                          .rate = rate,
                          .nice = parser.value("sim-nice").toInt(),
                          .startMs = 60000};
    const std::vector<quint16> ports = sims.start(servers);
    if (int(ports.size()) < slots) {
        std::fprintf(stderr, "bench_web_feed: only %zu of %d servers started\n", ports.size(), slots);
        return 1;
    }

    // The data folder: the tabs, the web console on a free loopback port, and an API token.
    qputenv("MORVA_KEY_FILE", keyFile.toLocal8Bit());
    const std::optional<QByteArray> stored = PasswordVault(keyFile).protect("secret");
    const quint16 webPort = freePort();
    const QByteArray crlf = "\r\n";
    QByteArray ini =
        "[ADMIN]" + crlf + "Refresh=1" + crlf + "RefreshTime=5" + crlf + "AutoUpdate=0" + crlf +
        "LastUpdate=" + QDate::currentDate().toString(Qt::ISODate).toLatin1() + crlf +
        (parser.isSet("history-database")
             ? "HistoryDatabase=" + parser.value("history-database").toUtf8() + crlf + "InstanceName=bench" + crlf
             : QByteArray()) +
        "[WEB]" + crlf + "Enabled=1" + crlf + "Address=127.0.0.1" + crlf + "Port=" + QByteArray::number(webPort) + crlf;
    for (int n = 0; n < slots; ++n) {
        const QByteArray num = QByteArray::number(n);
        ini += "[TAB" + num + "]" + crlf + "SavePass=1" + crlf + "Logging=1" + crlf + "Name=load" +
               QByteArray::number(n + 1) + crlf + "Host=127.0.0.1" + crlf +
               "Port=" + QByteArray::number(ports[size_t(n)]) + crlf + "Pass=" + stored.value_or(QByteArray()) + crlf;
    }
    QDir().mkpath(home);
    AccountStore accounts(AccountStore::defaultPath(home));
    QString error;
    const QByteArray token = accounts.load(error) ? accounts.createToken("bench", WebRole::Viewer) : QByteArray();
    if (!stored || !writeFile(home + "/morva.ini", ini) || token.isEmpty() || !accounts.save(error)) {
        std::fprintf(stderr, "bench_web_feed: cannot write the data folder: %s\n", qPrintable(error));
        return 1;
    }

    // morva; its output is read as it comes so the pipe never fills.
    QProcess morvaProc;
    qint64 outLines = 0;
    QObject::connect(&morvaProc, &QProcess::readyReadStandardOutput, &app,
                     [&] { outLines += morvaProc.readAllStandardOutput().count('\n'); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MORVA_KEY_FILE"), keyFile);
    env.remove(QStringLiteral("MORVA_HOME"));
    morvaProc.setProcessEnvironment(env);
    morvaProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    morvaProc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    morvaProc.start(parser.value("morva"), {QStringLiteral("--headless"), QStringLiteral("--home"), home});
    if (!morvaProc.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_web_feed: morva did not start\n");
        return 1;
    }
    const qint64 pid = morvaProc.processId();
    // However this program ends, morva and the servers end with it.
    struct Reaper {
        QProcess& a;
        QProcess& b;
        ~Reaper()
        {
            for (QProcess* p : {&a, &b}) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
            }
        }
    } reaper{morvaProc, servers};
    morvaProc.write("#connectall\n");
    // The web console listens once morva has started up.
    const bool listening = waitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, webPort);
            return probe.waitForConnected(200);
        },
        30000);
    if (!listening) {
        std::fprintf(stderr, "bench_web_feed: the web console does not listen on port %u\n", webPort);
        return 1;
    }

    // One client sees every tab's load lines arrive before anything is measured.
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<qint64> scratch;
    auto addReader = [&] {
        auto r = std::make_unique<Reader>();
        r->latencies = &scratch;
        r->open(webPort, token);
        readers.push_back(std::move(r));
    };
    addReader();
    if (!waitFor([&] { return readers[0]->socket.state() == QAbstractSocket::ConnectedState; }, 20000)) {
        std::fprintf(stderr, "bench_web_feed: no WebSocket to the web console on port %u: %s\n", webPort,
                     qPrintable(readers[0]->socket.errorString()));
        return 1;
    }
    const QByteArray everything = subscribeAll(slots);
    readers[0]->socket.sendTextMessage(QString::fromLatin1(everything));
    if (!waitFor([&] { return readers[0]->lines > qint64(slots) * rate; }, 60000)) {
        std::fprintf(stderr, "bench_web_feed: the load lines do not arrive\n");
        return 1;
    }
    readers.clear();
    pause(2000 + 1000 * std::max(0, parser.value("warmup").toInt())); // and the feed sees the client go

    std::printf("servers: %d in %d soldat-sim processes, %d lines/s each (%d lines/s in all); clients: %d; "
                "stretches of %d s\n",
                slots, simProcesses, rate, slots * rate, clients, duration);
    std::fflush(stdout);

    auto measure = [&](Stretch& s) {
        const double cpu0 = processCpu(pid), self0 = selfCpu();
        QElapsedTimer wall;
        wall.start();
        for (auto& r : readers) {
            r->latencies = &s.latencies;
            r->lines = r->missed = 0;
            r->measuring = true;
        }
        runFor(duration * 1000, [&] { s.rss.push_back(processRssKb(pid)); });
        for (auto& r : readers) {
            r->measuring = false;
            s.lines += r->lines;
            s.missed += r->missed;
        }
        s.seconds = double(wall.elapsed()) / 1000.0;
        s.cpu = processCpu(pid) - cpu0;
        s.benchCpu = selfCpu() - self0;
    };

    Stretch idle{"no client"}, busy{"clients"}, stalled{"clients + 1 stalled"};
    measure(idle);
    for (int i = 0; i < clients; ++i)
        addReader();
    if (!waitFor(
            [&] {
                return std::all_of(readers.begin(), readers.end(),
                                   [](const auto& r) { return r->socket.state() == QAbstractSocket::ConnectedState; });
            },
            20000)) {
        std::fprintf(stderr, "bench_web_feed: not every client connected\n");
        return 1;
    }
    for (auto& r : readers)
        r->socket.sendTextMessage(QString::fromLatin1(everything));
    pause(2000);
    measure(busy);
    Stalled stall;
    if (!stall.open(webPort, token, everything)) {
        std::fprintf(stderr, "bench_web_feed: the stalled client did not connect\n");
        return 1;
    }
    pause(2000);
    measure(stalled);
    const bool stallOpen = stall.socket.state() == QAbstractSocket::ConnectedState;

    morvaProc.write("#disconnectall\n#quit\n");
    const bool exited = waitFor([&] { return morvaProc.state() == QProcess::NotRunning; }, 30000);
    servers.terminate();
    servers.waitForFinished(10000);

    std::printf("%-22s %8s %12s %12s %10s %10s %10s %8s %22s %10s\n", "stretch", "morva", "added CPU", "lines/s",
                "p50 ms", "p99 ms", "max ms", "missed", "RSS MB first/max/last", "bench CPU");
    for (Stretch* s : {&idle, &busy, &stalled}) {
        const double core = 100.0 * s->cpu / s->seconds;
        const double added = s == &idle ? 0.0 : core - 100.0 * idle.cpu / idle.seconds;
        const qint64 worst = s->latencies.empty() ? -1 : *std::max_element(s->latencies.begin(), s->latencies.end());
        const qint64 rssMax = s->rss.empty() ? -1 : *std::max_element(s->rss.begin(), s->rss.end());
        std::printf("%-22s %7.1f%% %11.1f%% %12.0f %10lld %10lld %10lld %8lld %8.1f/%5.1f/%5.1f %9.1f%%\n", s->name,
                    core, added, double(s->lines) / s->seconds, percentile(s->latencies, 0.5),
                    percentile(s->latencies, 0.99), worst, s->missed,
                    double(s->rss.empty() ? -1 : s->rss.front()) / 1024.0, double(rssMax) / 1024.0,
                    double(s->rss.empty() ? -1 : s->rss.back()) / 1024.0, 100.0 * s->benchCpu / s->seconds);
    }
    std::printf("(lines/s: load lines received by all the reading clients together; CPU in %% of one core)\n");
    std::printf("the stalled client: %s after its stretch; morva %s\n", stallOpen ? "still connected" : "closed",
                exited ? "ended after #quit" : "DID NOT END");
    std::fflush(stdout);
    return exited ? 0 : 1;
}
