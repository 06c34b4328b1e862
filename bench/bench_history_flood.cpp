// The history under a server sending endless unique joins: N join lines, each a new name and
// address, go through the engine's logged-line signal into the history (a real SQLite file, the
// worker on its own thread), a thousand per virtual second with the event loop turning between
// them. Prints the process's resident memory before, every 100,000 joins and after, with the
// players remembered as recently written, the lines left out while the worker was behind and the
// file's size.
//
//   bench_history_flood [--joins 500000] [--dir DIR]
#include "core/engine_core.h"
#include "core/virtual_time.h"
#include "history/history.h"
#include "history/sqlite_history_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace morva;

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 fileBytes(const QString& path)
{
    qint64 n = 0;
    for (const char* part : {"", "-wal", "-shm"})
        n += QFileInfo(path + QLatin1String(part)).size();
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("joins"), QStringLiteral("Join lines to send."), QStringLiteral("N"),
                    QStringLiteral("500000")});
    args.addOption(
        {QStringLiteral("dir"), QStringLiteral("Data directory (default: a temporary one)."), QStringLiteral("DIR")});
    args.process(app);
    const qint64 joins = args.value(QStringLiteral("joins")).toLongLong();
    QTemporaryDir tmp;
    const QString dir = args.isSet(QStringLiteral("dir")) ? args.value(QStringLiteral("dir")) : tmp.path();

    VirtualTime time;
    DeclinePrompter prompter;
    EngineCore engine{DataDir(dir), time, time, prompter};
    const int server = engine.servers().create();
    engine.servers().at(server).rename("Flood");
    engine.servers().at(server).editSettings([&](ServerSettings& v) { v.Logging = false; }); // the history alone
    engine.servers().setCurrent(server);
    const QString db = dir + QStringLiteral("/history.db");
    History history(engine, std::make_unique<SqliteHistoryStore>(db));
    history.sync();

    auto report = [&](const char* when, qint64 n) {
        std::printf("%-8s joins %8lld  RSS %7lld KiB  sightings %5lld  file %6.1f MB\n", when,
                    static_cast<long long>(n), static_cast<long long>(residentKiB()),
                    static_cast<long long>(history.sightingsHeld()), double(fileBytes(db)) / 1e6);
        std::fflush(stdout);
    };
    report("before", 0);
    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 1; i <= joins; ++i) {
        engine.logLine(server, "(12:00:00) Flooder" + QByteArray::number(i) + " joining game (10." +
                                   QByteArray::number(i / 65536 % 256) + '.' + QByteArray::number(i / 256 % 256) + '.' +
                                   QByteArray::number(i % 256) + ":23073)");
        if (i % 1000 == 0) {
            time.advance(1000);
            QCoreApplication::processEvents();
        }
        if (i % 100000 == 0)
            report("during", i);
    }
    history.sync();
    QCoreApplication::processEvents();
    report("after", joins);

    qint64 notes = 0;
    QByteArray dropped;
    for (const auto& l : engine.servers().at(server).console().lines())
        if (l.text.contains("History:")) {
            ++notes;
            dropped = l.text;
        }
    std::printf("%.1f s; %lld notes of lines left out%s%s\n", double(clock.elapsed()) / 1000,
                static_cast<long long>(notes), notes ? ", the last: " : "", dropped.constData());
    return 0;
}
