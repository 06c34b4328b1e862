// The engine under load: N servers connected to N simulated servers that each send R numbered,
// time-stamped lines a second ("load <seq> <ms since epoch>") for a given time. Prints the time from
// a line leaving its server to its console append (median, 99th percentile, maximum), the longest
// lateness of a 1 ms timer on the engine's event loop, the engine's peak RSS, its CPU time, and
// whether every line that reached a console also reached its session log, in order.
//
// The servers stand in for machines elsewhere: they run in a few soldat-sim processes (one by default,
// each serving many ports) at a lower priority (nice 10), so that on a small machine their event loops
// do not take the engine's time. With --sim-processes equal to --servers every server has its own process.
//
//   bench_latency [--duration 60] [--servers 101] [--rate 100] [--sim-processes 1] [--sim-nice 10]
//                 [--sim path/to/soldat-sim] [--history]
#include "core/connection_manager.h"
#include "core/server_connection.h"
#include "core/server_console.h"
#include "history/history.h"
#include "root/engine.h"
#include "sim_servers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace morva;

namespace {

struct ServerRecord {
    std::vector<qint64> seqs; // every load line appended to the console, in order
};

qint64 vmHwmKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// "(hh:mm:ss) load <seq> <ms>": the sequence number and stamp, or false for any other line.
bool parseLoad(const QByteArray& text, qint64& seq, qint64& stamp)
{
    const qsizetype at = text.indexOf(") load ");
    if (at < 0)
        return false;
    const QList<QByteArray> parts = text.mid(at + 7).split(' ');
    if (parts.size() != 2)
        return false;
    bool ok1 = false, ok2 = false;
    seq = parts[0].toLongLong(&ok1);
    stamp = parts[1].toLongLong(&ok2);
    return ok1 && ok2;
}

// The load lines of a session log, in file order.
std::vector<qint64> logSeqs(const QString& path)
{
    std::vector<qint64> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    qint64 seq = 0, stamp = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (parseLoad(line, seq, stamp))
            out.push_back(seq);
    return out;
}

qint64 threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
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

qint64 percentile(std::vector<qint64>& v, double p)
{
    if (v.empty())
        return -1;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + qsizetype(k), v.end());
    return v[k];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"duration", "Seconds of load after every slot has logged in.", "s", "60"});
    parser.addOption({"slots", "Slots, one soldat-sim process each.", "n", "101"});
    parser.addOption({"rate", "Lines a second each server sends.", "r", "100"});
    parser.addOption({"sim", "The soldat-sim executable.", "path", QStringLiteral(SOLDAT_SIM_PATH)});
    parser.addOption({"sim-nice", "Niceness of the soldat-sim processes.", "n", "10"});
    parser.addOption({"sim-processes", "soldat-sim processes the servers are shared among.", "n", "1"});
    parser.addOption({"history", "Record every line, player and action in a history file as the program does."});
    parser.process(app);
    const int duration = parser.value("duration").toInt();
    const int slots = std::clamp(parser.value("slots").toInt(), 1, ServerTable::MaxServers);
    const int rate = parser.value("rate").toInt();
    const int simNice = parser.value("sim-nice").toInt();
    const int simProcesses = std::clamp(parser.value("sim-processes").toInt(), 1, slots);

    QProcess servers;
    const SimServers sims{
        .program = parser.value("sim"), .servers = slots, .processes = simProcesses, .rate = rate, .nice = simNice};
    const std::vector<quint16> ports = sims.start(servers);
    if (int(ports.size()) < slots) {
        std::fprintf(stderr, "bench_latency: only %zu of %d servers started\n", ports.size(), slots);
        return 1;
    }

    QTemporaryDir home;
    SystemClock clock;
    QtTimerFactory timers;
    DeclinePrompter prompter;
    Engine engine(DataDir(home.path()), clock, timers, prompter);
    // The refresh request every 5 s, as a normal configuration has it.
    engine.config().Refresh = true;
    engine.applyRefreshInterval();

    // The history records the servers made below (it follows the server table).
    std::unique_ptr<History> history;
    if (parser.isSet("history"))
        history = std::make_unique<History>(engine);

    std::vector<ServerRecord> records(size_t(slots), ServerRecord{});
    std::vector<qint64> latencies;
    latencies.reserve(size_t(slots) * size_t(rate) * size_t(std::max(duration, 1)) + 1024);
    bool measuring = false;
    for (int i = 0; i < slots; ++i) {
        const int s = engine.servers().create();
        Server& slot = engine.servers().at(s);
        slot.rename("load" + QByteArray::number(s));
        slot.editSettings([&](ServerSettings& v) { v.Logging = true; });
        slot.setHost("127.0.0.1");
        slot.setPort(ports[size_t(i)]);
        slot.setPassword("secret");
        QObject::connect(&slot.console(), &ServerConsole::lineAppended, &app,
                         [&records, &latencies, &measuring, s](const ConsoleLine& line) {
                             qint64 seq = 0, stamp = 0;
                             if (!parseLoad(line.text, seq, stamp))
                                 return;
                             records[size_t(s)].seqs.push_back(seq);
                             if (measuring)
                                 latencies.push_back(QDateTime::currentMSecsSinceEpoch() - stamp);
                         });
    }
    QElapsedTimer connectTime;
    connectTime.start();
    for (int i = 0; i < slots; ++i)
        engine.connections().connectStored(i);
    const bool allIn = waitFor(
        [&] {
            for (const auto& r : records)
                if (r.seqs.empty())
                    return false;
            return true;
        },
        30000);
    if (!allIn) {
        std::fprintf(stderr, "bench_latency: not every slot received load lines within 30 s\n");
        return 1;
    }
    std::printf(
        "slots: %d, servers: %d in %d soldat-sim processes (nice %d), rate: %d lines/s each, duration: %d s%s\n", slots,
        slots, simProcesses, simNice, rate, duration, history ? ", history on" : "");
    std::fflush(stdout);
    std::printf("all slots logged in and receiving after %lld ms\n", connectTime.elapsed());
    std::fflush(stdout);

    // The event loop's responsiveness: a 1 ms timer whose lateness is the stall.
    // Lateness alone also counts time the machine gave to other processes; the thread's own CPU time
    // over the same stretch tells how much of a stall the engine itself was busy.
    QElapsedTimer loopClock;
    qint64 lastTick = -1, lastCpu = 0, worstStallUs = 0, worstBusyUs = 0, stallsOver10 = 0, stallsOver50 = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 now = loopClock.nsecsElapsed() / 1000;
        const qint64 cpu = threadCpuUs();
        if (lastTick >= 0) {
            const qint64 late = now - lastTick - 1000;
            worstStallUs = std::max(worstStallUs, late);
            worstBusyUs = std::max(worstBusyUs, cpu - lastCpu);
            stallsOver10 += late > 10000;
            stallsOver50 += late > 50000;
        }
        lastTick = now;
        lastCpu = cpu;
    });

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loopClock.start();
    measuring = true;
    probe.start();
    QTimer::singleShot(duration * 1000, &app, &QCoreApplication::quit);
    app.exec();
    probe.stop();
    measuring = false;
    const double cpuUsed = cpuSeconds() - cpuBefore;
    const double wallUsed = double(wall.elapsed()) / 1000.0;

    // The servers go; every server then reads what is left and loses its connection.
    servers.terminate();
    servers.waitForFinished(10000);
    waitFor([&] { return !engine.anyConnected(); }, 20000);
    const qint64 hwm = vmHwmKb();

    qint64 lines = 0;
    int badSlots = 0;
    for (int i = 0; i < slots; ++i) {
        const std::vector<qint64>& shown = records[size_t(i)].seqs;
        lines += qint64(shown.size());
        const std::vector<qint64> logged = logSeqs(home.path() + "/logs/load" + QString::number(i) + ".txt");
        bool inOrder = !shown.empty();
        for (size_t k = 1; k < shown.size(); ++k)
            inOrder = inOrder && shown[k] == shown[k - 1] + 1;
        if (!inOrder || logged != shown) {
            ++badSlots;
            std::printf("slot %d: %zu lines shown, %zu logged, %s\n", i, shown.size(), logged.size(),
                        inOrder ? "logs differ" : "lines missing or out of order");
        }
    }

    std::vector<qint64> lat = latencies;
    std::printf("lines measured: %zu (%.0f lines/s), lines in total: %lld\n", lat.size(), double(lat.size()) / wallUsed,
                lines);
    const qint64 median = percentile(lat, 0.5);
    const qint64 p99 = percentile(lat, 0.99);
    const qint64 worst = lat.empty() ? -1 : *std::max_element(lat.begin(), lat.end());
    std::printf("latency server -> console: median %lld ms, p99 %lld ms, max %lld ms\n", median, p99, worst);
    std::printf("event loop: longest stall %.1f ms, stalls > 10 ms: %lld, > 50 ms: %lld; longest the engine itself "
                "was busy between two ticks: %.1f ms of CPU\n",
                double(worstStallUs) / 1000.0, stallsOver10, stallsOver50, double(worstBusyUs) / 1000.0);
    std::printf("engine CPU: %.1f s in %.1f s (%.0f%% of one core)\n", cpuUsed, wallUsed, 100.0 * cpuUsed / wallUsed);
    // Run with --servers 1, 10 and 101 at the same total rate to see how the cost grows with servers.
    const double linesPerSecond = double(lat.size()) / wallUsed;
    if (linesPerSecond > 0)
        std::printf("engine CPU per 1,000 lines/s: %.2f%% of one core (%d servers)\n",
                    100.0 * cpuUsed / wallUsed / (linesPerSecond / 1000.0), slots);
    std::printf("peak RSS (VmHWM): %.1f MB\n", double(hwm) / 1024.0);
    std::printf("session logs: %s (%d of %d slots differ from their console)\n",
                badSlots == 0 ? "every line logged, in order" : "MISMATCH", badSlots, slots);
    std::fflush(stdout);
    return badSlots == 0 ? 0 : 1;
}
