// The ban list's cost. With N bans in force (a mix of exact names, wildcard patterns, addresses,
// ranges and HWIDs, none matching the players) it prints the time of one join check and of one
// refresh's check (32 players never seen, then the same players again), then runs the engine under
// load: S servers connected to soldat-sim servers that each send R lines a second and play a lively
// game (players joining, leaving, refreshes every 5 s), and prints the engine's CPU time. Run it with
// --bans 0 and --bans 10000 to compare.
//
//   bench_ban_list [--bans 10000] [--duration 60] [--slots 101] [--rate 100] [--sim-processes 1]
//                  [--sim path/to/soldat-sim] [--micro-only]
#include "admin/ban_list.h"
#include "core/connection_manager.h"
#include "core/line_pipeline.h"
#include "core/server_console.h"
#include "root/engine.h"
#include "sim_servers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>
#include <time.h>

using namespace morva;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The thread's own CPU time: on a shared machine the wall clock also counts other processes' turns.
qint64 cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

QByteArray word(QRandomGenerator& r, int length)
{
    QByteArray w;
    for (int i = 0; i < length; ++i)
        w += char('a' + r.bounded(26));
    return w;
}

// N bans: 40 % exact names, 20 % wildcard patterns (starting, ending and inside), 20 % addresses,
// 10 % ranges, 10 % HWIDs. Addresses in 10.0.0.0/8: the demo's players come from 80-179.x.x.x.
void fill(BanList& bans, int n)
{
    QRandomGenerator r(42);
    // A target drawn twice is refused ("banned already"): drawn again until there are n.
    for (int i = 0, made = 0; made < n; ++i) {
        QString target;
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
            target = QStringLiteral("name:zz") + QString::fromLatin1(word(r, 8));
            break;
        case 4:
            target = QStringLiteral("name:zq") + QString::fromLatin1(word(r, 4)) + QLatin1Char('*');
            break;
        case 5:
            target = QStringLiteral("name:*") + QString::fromLatin1(word(r, 5)) + QStringLiteral("qz*");
            break;
        case 6:
        case 7:
            target = QStringLiteral("ip:10.%1.%2.%3").arg(r.bounded(256)).arg(r.bounded(256)).arg(1 + r.bounded(254));
            break;
        case 8:
            target = QStringLiteral("ip:10.%1.%2.0/24").arg(r.bounded(256)).arg(r.bounded(256));
            break;
        case 9:
            target = QStringLiteral("hwid:ZZ") + QString::fromLatin1(word(r, 9)).toUpper();
            break;
        }
        made += bans.ban(target, 0, QStringLiteral("bench"), {}).ok ? 1 : 0;
    }
}

void micro(int n)
{
    QTemporaryDir home;
    SystemClock clock;
    QtTimerFactory timers;
    DeclinePrompter prompter;
    Engine engine(DataDir(home.path()), clock, timers, prompter);
    engine.servers().create();
    BanList bans(engine, nullptr);
    QElapsedTimer t;
    t.start();
    fill(bans, n);
    const qint64 fillMs = t.elapsed();
    std::printf("bans in force: %d (made in %lld ms)\n", int(bans.entries(ModKind::Ban, {}).size()), fillMs);

    QRandomGenerator r(7);
    const int joins = 200000;
    std::vector<QByteArray> names, ips, hwids;
    for (int i = 0; i < 1000; ++i) {
        names.push_back("Player" + word(r, 6));
        ips.push_back(QByteArray::number(80 + r.bounded(100)) + '.' + QByteArray::number(r.bounded(256)) + '.' +
                      QByteArray::number(r.bounded(256)) + '.' + QByteArray::number(1 + r.bounded(254)));
        hwids.push_back(word(r, 11).toUpper());
    }
    LinePipeline& pipeline = engine.pipeline();
    Q_EMIT pipeline.playerJoining(0, names[0], ips[0], hwids[0]); // the index is built on first use
    qint64 start = cpuNs();
    for (int i = 0; i < joins; ++i) {
        const size_t k = size_t(i) % names.size();
        Q_EMIT pipeline.playerJoining(0, names[k], ips[k], hwids[k]);
    }
    std::printf("join check: %.2f us of CPU a join (%d joins)\n", double(cpuNs() - start) / 1000.0 / joins, joins);

    // A refresh of 32 players: new ones each time (every one checked), then the same again (known).
    Server& s = engine.servers().at(0);
    RefreshImage image;
    const auto players = [&](int round) {
        for (int e = 1; e <= RefreshImage::Entries; ++e) {
            const size_t k = size_t(round * RefreshImage::Entries + e) % names.size();
            image.PlayerName[e] = names[k] + QByteArray::number(round);
            image.PlayerTeam[e] = quint8(1 + e % 2);
            image.PlayerNum[e] = quint8(e);
            image.PlayerIP[e] = {quint8(80 + e), quint8(round % 256), quint8(e), 7};
        }
        s.takeRefresh(image);
    };
    const int refreshes = 5000;
    qint64 coldNs = 0;
    for (int i = 0; i < refreshes; ++i) {
        players(i);
        start = cpuNs();
        Q_EMIT pipeline.packetApplied(0);
        coldNs += cpuNs() - start;
    }
    start = cpuNs();
    for (int i = 0; i < refreshes; ++i)
        Q_EMIT pipeline.packetApplied(0);
    const qint64 warmNs = cpuNs() - start;
    std::printf("refresh check, 32 new players: %.2f us of CPU a refresh; the same players again: %.2f us\n",
                double(coldNs) / 1000.0 / refreshes, double(warmNs) / 1000.0 / refreshes);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"bans", "Bans in force.", "n", "10000"});
    parser.addOption({"duration", "Seconds of load after every server has logged in.", "s", "60"});
    parser.addOption({"slots", "Servers.", "n", "101"});
    parser.addOption({"rate", "Lines a second each server sends.", "r", "100"});
    parser.addOption({"sim", "The soldat-sim executable.", "path", QStringLiteral(SOLDAT_SIM_PATH)});
    parser.addOption({"sim-processes", "soldat-sim processes the servers are shared among.", "n", "1"});
    parser.addOption({"micro-only", "Only the join and refresh figures."});
    parser.process(app);
    const int n = parser.value("bans").toInt();
    const int duration = parser.value("duration").toInt();
    const int slots = std::clamp(parser.value("slots").toInt(), 1, ServerTable::MaxServers);
    const int rate = parser.value("rate").toInt();

    micro(n);
    if (parser.isSet("micro-only"))
        return 0;

    QProcess servers;
    const SimServers sims{.program = parser.value("sim"),
                          .servers = slots,
                          .processes = std::clamp(parser.value("sim-processes").toInt(), 1, slots),
                          .rate = rate,
                          .demo = true};
    const std::vector<quint16> ports = sims.start(servers);
    if (int(ports.size()) < slots) {
        std::fprintf(stderr, "bench_ban_list: only %zu of %d servers started\n", ports.size(), slots);
        return 1;
    }
    QTemporaryDir home;
    SystemClock clock;
    QtTimerFactory timers;
    DeclinePrompter prompter;
    Engine engine(DataDir(home.path()), clock, timers, prompter);
    engine.config().Refresh = true;
    engine.applyRefreshInterval();
    // The ban list's own share, measured where it runs: slots connected before it note the thread's
    // CPU time, slots connected after it add what passed (Qt calls them in the order connected).
    qint64 checkNs = 0, mark = 0;
    LinePipeline& pipeline = engine.pipeline();
    QObject::connect(&pipeline, &LinePipeline::playerJoining, &app, [&] { mark = cpuNs(); });
    QObject::connect(&pipeline, &LinePipeline::packetApplied, &app, [&] { mark = cpuNs(); });
    BanList bans(engine, nullptr);
    QObject::connect(&pipeline, &LinePipeline::playerJoining, &app, [&] { checkNs += cpuNs() - mark; });
    QObject::connect(&pipeline, &LinePipeline::packetApplied, &app, [&] { checkNs += cpuNs() - mark; });
    fill(bans, n);
    qint64 joins = 0, refreshes = 0, lines = 0;
    QObject::connect(&engine.pipeline(), &LinePipeline::playerJoining, &app, [&] { ++joins; });
    QObject::connect(&engine.pipeline(), &LinePipeline::packetApplied, &app, [&] { ++refreshes; });
    QObject::connect(&bans, &BanList::enforced, &app, [](int, const QString&, const QString& player) {
        std::fprintf(stderr, "bench_ban_list: %s kicked: the bans were meant to match nobody\n", qPrintable(player));
    });
    for (int i = 0; i < slots; ++i) {
        const int s = engine.servers().create();
        Server& slot = engine.servers().at(s);
        slot.setHost("127.0.0.1");
        slot.setPort(ports[size_t(i)]);
        slot.setPassword("secret");
        QObject::connect(&slot.console(), &ServerConsole::lineAppended, &app, [&lines] { ++lines; });
    }
    for (int i = 0; i < slots; ++i)
        engine.connections().connectStored(i);
    if (!waitFor([&] { return lines > qint64(slots) * rate; }, 30000)) {
        std::fprintf(stderr, "bench_ban_list: the servers did not all start sending\n");
        return 1;
    }
    waitFor([] { return false; }, 3000); // settle: logins, first refreshes
    joins = refreshes = lines = 0;
    checkNs = 0;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(duration * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::printf("load: %d servers x %d lines/s with a game each, %.0f s: %lld lines, %lld joins, %lld refreshes\n",
                slots, rate, seconds, lines, joins, refreshes);
    std::printf("engine CPU with %d bans: %.2f s in %.1f s (%.2f%% of one core)\n", n, cpu, seconds,
                100.0 * cpu / seconds);
    std::printf("of which the ban list's checks of joins and refreshes: %.4f s (%.3f%% of one core, %.2f%% of "
                "the engine's CPU)\n",
                double(checkNs) / 1e9, 100.0 * double(checkNs) / 1e9 / seconds, 100.0 * double(checkNs) / 1e9 / cpu);
    servers.terminate();
    servers.waitForFinished(10000);
    return 0;
}
