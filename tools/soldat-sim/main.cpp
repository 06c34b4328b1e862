// soldat-sim: a game server's remote-admin port on 127.0.0.1 for the demo and load benchmarks.
#include "soldat-sim/demo_game.h"
#include "soldat-sim/sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop from inside it, so the server closes its sockets normally.
void quitOnSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Sends rate numbered lines a second to every admin of every server, spread evenly. Each line carries
// the time it leaves its server: stamped per server just before the bytes go onto the wire. One timer
// drives them all, so a process standing in for many servers stays cheap to run.
void startLoad(const std::vector<std::unique_ptr<soldatsim::SimServer>>& servers, int rate, QObject* owner)
{
    auto* timer = new QTimer(owner);
    timer->setTimerType(Qt::PreciseTimer);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto sent = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, owner, [&servers, rate, clock, sent] {
        const qint64 due = clock->elapsed() * rate / 1000;
        const qint64 first = *sent + 1;
        if (first > due)
            return;
        *sent = due;
        for (const auto& server : servers) {
            const QByteArray now = " " + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
            QList<QByteArray> lines;
            for (qint64 seq = first; seq <= due; ++seq)
                lines.append("load " + QByteArray::number(seq) + now);
            server->sendBurst(lines);
            server->flush();
        }
    });
    timer->start(5);
}

// Sends kib KiB a second of text without CR LF to every admin of every server: one line that never
// ends, as a broken or hostile server would send.
void startFlood(const std::vector<std::unique_ptr<soldatsim::SimServer>>& servers, qint64 kib, QObject* owner)
{
    auto* timer = new QTimer(owner);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto sent = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, owner, [&servers, kib, clock, sent] {
        const qint64 due = clock->elapsed() * kib * 1024 / 1000;
        // What a reader has not taken yet is not piled up here: the flood goes at most as fast as
        // it is read, and no faster than the rate.
        qint64 unsent = 0;
        for (const auto& server : servers)
            unsent = std::max(unsent, server->unsentBytes());
        if (due <= *sent || unsent > 4 * 1024 * 1024) {
            *sent = std::max(*sent, due - 1024 * 1024);
            return;
        }
        static const QByteArray pattern = QByteArray("flood without a line end ").repeated(2048);
        QByteArray bytes;
        for (qint64 n = std::min<qint64>(due - *sent, 1024 * 1024); n > 0; n -= pattern.size())
            bytes += n >= pattern.size() ? pattern : pattern.left(n);
        *sent = due;
        for (const auto& server : servers) {
            server->sendRaw(bytes);
            server->flush();
        }
    });
    timer->start(5);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("soldat-sim");

    QCommandLineParser parser;
    parser.setApplicationDescription("A simulated Soldat server's remote-admin port on 127.0.0.1.");
    parser.addHelpOption();
    parser.addOption({"port", "Port to listen on (0: any free port).", "port", "23073"});
    parser.addOption({"password", "Admin password.", "password"});
    parser.addOption({"demo", "Run a lively game."});
    parser.addOption({"rate", "Send N numbered console lines a second to each admin.", "N", "0"});
    parser.addOption({"flood", "Send N KiB a second of text without CR LF to each admin.", "N", "0"});
    parser.addOption({"seed", "Seed of the demo's random game.", "seed"});
    parser.addOption({"servers", "Run N servers on ports port, port+1, ... (port 0: N free ports).", "N", "1"});
    parser.addOption({"dialect", "Admin protocol: classic (the default) or opensoldat.", "dialect", "classic"});
    parser.process(app);

    bool portOk = false, rateOk = false, countOk = false, floodOk = false;
    const qint64 flood = parser.value("flood").toLongLong(&floodOk);
    const uint port = parser.value("port").toUInt(&portOk);
    const int rate = parser.value("rate").toInt(&rateOk);
    const int count = parser.value("servers").toInt(&countOk);
    const QString dialect = parser.value("dialect");
    if (!portOk || !rateOk || rate < 0 || !floodOk || flood < 0 || !countOk || count < 1 || count > 1000 ||
        (dialect != QLatin1String("classic") && dialect != QLatin1String("opensoldat")) ||
        (port != 0 && port + uint(count) - 1 > 65535) || !parser.isSet("password")) {
        std::fprintf(stderr, "usage: soldat-sim --port N --password TEXT [--demo] [--rate N] [--flood N] [--seed N] "
                             "[--servers N] [--dialect classic|opensoldat]\n");
        return 2;
    }

    std::vector<std::unique_ptr<soldatsim::SimServer>> servers;
    for (int i = 0; i < count; ++i) {
        const uint p = port == 0 ? 0 : port + uint(i);
        auto server = std::make_unique<soldatsim::SimServer>(parser.value("password").toLocal8Bit());
        if (dialect == QLatin1String("opensoldat"))
            server->setDialect(soldatsim::SimServer::Dialect::OpenSoldat);
        if (!server->listen(quint16(p))) {
            std::fprintf(stderr, "soldat-sim: cannot listen on 127.0.0.1:%u\n", p);
            return 1;
        }
        servers.push_back(std::move(server));
    }
    quitOnSignals(app);

    // A demo game on every server, each from its own seed.
    const quint32 seed = parser.isSet("seed") ? parser.value("seed").toUInt() : QRandomGenerator::system()->generate();
    std::vector<std::unique_ptr<soldatsim::DemoGame>> demos;
    for (size_t i = 0; i < servers.size(); ++i) {
        demos.push_back(std::make_unique<soldatsim::DemoGame>(*servers[i], seed + quint32(i)));
        if (parser.isSet("demo"))
            demos.back()->start();
    }
    if (rate > 0)
        startLoad(servers, rate, &app);
    if (flood > 0)
        startFlood(servers, flood, &app);

    for (const auto& server : servers)
        std::printf("soldat-sim listening on 127.0.0.1:%u\n", server->port());
    std::fflush(stdout);
    return app.exec();
}
