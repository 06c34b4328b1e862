#include "automation/automation.h"
#include "core/line_pipeline.h"
#include "core/virtual_time.h"
#include "root/engine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace morva;

namespace {

// A 20-line "OnData" script of the usual kind: conditions on the line, console writes, a hide.
const char* Script = "# react to server lines\r\n"
                     "if $DATA = *requesting game*\r\n"
                     "write join request on $SERVER_NAME\r\n"
                     "endif\r\n"
                     "if $DATA = Admin connected*\r\n"
                     "write admin on $SERVER_NAME at $CLOCK\r\n"
                     "else\r\n"
                     "HIDE LOG\r\n"
                     "endif\r\n"
                     "if ISSET $DATA\r\n"
                     "endif\r\n"
                     "if $ALPHA_PLAYERS > $BRAVO_PLAYERS\r\n"
                     "endif\r\n"
                     "if $DATA <> *killed*\r\n"
                     "HIDE\r\n"
                     "endif\r\n"
                     "if $DATA = secret*\r\n"
                     "write never $DATA\r\n"
                     "endif\r\n"
                     "write $DATA on $SERVER_PORT\r\n";

void linesThroughOnData(benchmark::State& state)
{
    QTemporaryDir home;
    // The real clock, as the program runs: the time prefix and $CLOCK are read for every line.
    SystemClock clock;
    VirtualTime timers;
    DeclinePrompter prompter;
    Engine engine(DataDir(home.path()), clock, timers, prompter);
    Automation automation(engine);
    engine.setScriptRunner(&automation);
    const int s = engine.servers().create();
    Server& server = engine.servers().at(s);
    server.editSettings([&](ServerSettings& v) { v.Logging = false; });
    server.setEvent(EvOnData, true, "script\\OnData.txt");
    {
        QDir().mkpath(home.path() + "/script");
        QFile f(home.path() + "/script/OnData.txt");
        f.open(QIODevice::WriteOnly);
        f.write(Script);
        // Dated as a script in use is, not as one written a moment ago (a fresh file is read again
        // on every run until its time is safely past).
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    const QByteArray lines[] = {"[Bob] hello there", "(1) Bob killed (2) Ann with Ak-74",
                                "1.2.3.4:23 requesting game...", "Admin connected (10.0.0.1).", "Time Left: 5 minutes"};
    size_t i = 0;
    for (auto _ : state)
        engine.pipeline().processLine(s, lines[i++ % 5]);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(linesThroughOnData);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
