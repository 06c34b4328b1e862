// One tab flooded with bytes that never end a line: soldat-sim --flood sends K KiB a second without
// CR LF, which MORVA shows in 64 KiB pieces, each a console line. Prints, each second, the process's
// RSS, the lines and bytes the console holds and, with the window (QT_QPA_PLATFORM=offscreen where
// there is no display), the characters its view holds.
//
//   bench_console_flood [--duration 25] [--flood 65536] [--sim path/to/soldat-sim]
#include "core/connection_manager.h"
#include "core/server_console.h"
#include "root/engine.h"
#include "sim_servers.h"

#ifdef MORVA_BENCH_WINDOW
#include "gui/main_window.h"
#include "gui/server_console_view.h"

#include <QApplication>
#endif
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace morva;

namespace {

double rssMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return double(line.mid(6).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef MORVA_BENCH_WINDOW
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"duration", "Seconds of flood.", "s", "25"});
    parser.addOption({"flood", "KiB a second the server sends.", "kib", "65536"});
    parser.addOption({"sim", "The soldat-sim executable.", "path", QStringLiteral(SOLDAT_SIM_PATH)});
    parser.process(app);
    const int duration = std::max(1, parser.value("duration").toInt());

    QProcess server;
    SimServers sims{parser.value("sim")};
    sims.flood = std::max(1, parser.value("flood").toInt());
    const std::vector<quint16> ports = sims.start(server);
    if (ports.empty()) {
        std::fprintf(stderr, "bench_console_flood: soldat-sim did not start\n");
        return 1;
    }

    QTemporaryDir home;
    qputenv("MORVA_KEY_FILE", QFile::encodeName(home.filePath(QStringLiteral("secret.key"))));
    SystemClock clock;
    QtTimerFactory timers;
    DeclinePrompter prompter;
    Engine engine(DataDir(home.path()), clock, timers, prompter);
    const int s = engine.servers().create();
    Server& slot = engine.servers().at(s);
    slot.setHost("127.0.0.1");
    slot.setPort(ports.front());
    slot.setPassword("secret");
#ifdef MORVA_BENCH_WINDOW
    MainWindow window(engine);
    window.show();
#endif
    const double startRss = rssMB();
    engine.connections().connectStored(s);

    std::printf("flood %d KiB/s for %d s; RSS at start %.1f MB\n", sims.flood, duration, startRss);
    std::printf("%4s %10s %8s %12s %12s\n", "s", "RSS MB", "lines", "console MB", "view chars");
    QElapsedTimer t;
    t.start();
    double peak = startRss;
    for (int second = 1; second <= duration; ++second) {
        while (t.elapsed() < second * 1000LL)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double rss = rssMB();
        peak = std::max(peak, rss);
        qint64 viewChars = -1;
#ifdef MORVA_BENCH_WINDOW
        viewChars = window.console(0)->document()->characterCount();
#endif
        qint64 held = 0; // counted here, so that the program also measures consoles without a byte count
        for (qsizetype i = 0; i < slot.console().count(); ++i)
            held += slot.console().text(i).size() + 1;
        std::printf("%4d %10.1f %8lld %12.1f %12lld\n", second, rss, qlonglong(slot.console().count()),
                    double(held) / (1024.0 * 1024.0), qlonglong(viewChars));
        std::fflush(stdout);
    }
    std::printf("peak RSS %.1f MB (start %.1f MB)\n", peak, startRss);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
