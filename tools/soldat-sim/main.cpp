// soldat-sim: a game server's remote-admin port on 127.0.0.1 for the demo and load benchmarks.
#include "soldat-sim/demo_game.h"
#include "soldat-sim/sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop from inside it, so the server closes its sockets normally.
void quitOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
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

// Sends rate numbered lines a second to every admin, spread evenly, each with its send time.
void startLoad(soldatsim::SimServer& server, int rate, QObject* owner) {
    auto* timer = new QTimer(owner);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto sent = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, owner, [&server, rate, clock, sent] {
        const qint64 due = clock->elapsed() * rate / 1000;
        QList<QByteArray> lines;
        const QByteArray now = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        for (; *sent < due; ++*sent)
            lines.append("load " + QByteArray::number(*sent + 1) + " " + now);
        if (!lines.isEmpty()) server.sendBurst(lines);
    });
    timer->start(5);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("soldat-sim");

    QCommandLineParser parser;
    parser.setApplicationDescription("A simulated Soldat server's remote-admin port on 127.0.0.1.");
    parser.addHelpOption();
    parser.addOption({"port", "Port to listen on (0: any free port).", "port", "23073"});
    parser.addOption({"password", "Admin password.", "password"});
    parser.addOption({"demo", "Run a lively game."});
    parser.addOption({"rate", "Send N numbered console lines a second to each admin.", "N", "0"});
    parser.addOption({"seed", "Seed of the demo's random game.", "seed"});
    parser.process(app);

    bool portOk = false, rateOk = false;
    const uint port = parser.value("port").toUInt(&portOk);
    const int rate = parser.value("rate").toInt(&rateOk);
    if (!portOk || port > 65535 || !rateOk || rate < 0 || !parser.isSet("password")) {
        std::fprintf(stderr, "usage: soldat-sim --port N --password TEXT [--demo] [--rate N] [--seed N]\n");
        return 2;
    }

    soldatsim::SimServer server(parser.value("password").toLocal8Bit());
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "soldat-sim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    quitOnSignals(app);

    soldatsim::DemoGame demo(server, parser.isSet("seed") ? parser.value("seed").toUInt()
                                                          : QRandomGenerator::system()->generate());
    if (parser.isSet("demo")) demo.start();
    if (rate > 0) startLoad(server, rate, &app);

    std::printf("soldat-sim listening on 127.0.0.1:%u\n", server.port());
    std::fflush(stdout);
    return app.exec();
}
