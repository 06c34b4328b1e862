// Lines per second through LinePipeline::processLine on one server holding a full 32-player refresh
// image: logging off, logging on, and with a 20-line "OnData" script run for every line.
//
// The server is not connected, so this measures interpretation, console, log and scripts only: the
// socket read, the line splitting in ServerConnection and the pump's slicing are not included, and
// commands a line would send (sendToEveryPlayer, a ban kick) fail at once instead of being written.
#include "automation/automation.h"
#include "core/line_pipeline.h"
#include "core/server_console.h"
#include "refresh_packets.h"
#include "root/engine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace morva;

namespace {

QByteArray fullPacket()
{
    return refreshPacketWith(32);
}

// A mix of what a busy server prints: chat of the last player in the list (all 32 names are
// tried), kills across teams, joins and leaves, notices and plain console lines.
const QByteArray Lines[] = {
    "[Player 32] anyone up for a ctf match on ash?",
    "(1) Player 1 killed (2) Player 2 with Ak-74",
    "load 123456 1765780000000",
    "Player 7 has joined alpha team.",
    "(TEAM)[Player 3] cover me",
    "Time Left: 5 minutes",
    "10.20.30.40:23073 requesting game...",
    "Some Player joining game (10.20.30.40:23073)",
    "Player 9 has left the game.",
    "Admin connected (10.0.0.1).",
};

// Twenty lines of the usual kind: tests on the line, console writes, a hidden line now and then.
const char* OnDataScript = "# react to server lines\r\n"
                           "if $DATA = *requesting game*\r\n"
                           "write join request on $SERVER_NAME\r\n"
                           "endif\r\n"
                           "if $DATA = Admin connected*\r\n"
                           "write admin on $SERVER_NAME at $CLOCK\r\n"
                           "endif\r\n"
                           "if $DATA = *killed*with Barrett*\r\n"
                           "HIDE\r\n"
                           "endif\r\n"
                           "if $ALPHA_PLAYERS > $BRAVO_PLAYERS\r\n"
                           "write more alpha players on $SERVER_NUM\r\n"
                           "endif\r\n"
                           "if $DATA = *secret word*\r\n"
                           "HIDE LOG\r\n"
                           "endif\r\n"
                           "if $DATA <> *\r\n"
                           "write never\r\n"
                           "endif\r\n"
                           "if $MAP = ctf_Nowhere\r\n";

struct Bench {
    QTemporaryDir home;
    SystemClock clock;
    QtTimerFactory timers;
    DeclinePrompter prompter;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Automation> automation;
    int server = 0;

    Bench(bool logging, bool script)
    {
        engine = std::make_unique<Engine>(DataDir(home.path()), clock, timers, prompter);
        server = engine->servers().create();
        Server& s = engine->servers().at(server);
        s.rename("bench");
        s.editSettings([&](ServerSettings& v) { v.Logging = logging; });
        engine->pipeline().processPacket(server, fullPacket());
        if (script) {
            automation = std::make_unique<Automation>(*engine);
            engine->setScriptRunner(automation.get());
            QDir().mkpath(home.path() + "/script");
            QFile f(home.path() + "/script/OnData.txt");
            if (!f.open(QIODevice::WriteOnly) || f.write(OnDataScript) < 0)
                qFatal("cannot write the script");
            // Dated as a script in use is: a file written a moment ago is read again on every run
            // until its time is safely past, which is not the steady state measured here.
            f.flush();
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
            s.setEvent(EvOnData, true, "script\\OnData.txt");
        }
    }

    void run(benchmark::State& state)
    {
        Engine& e = *engine;
        LinePipeline& pipeline = e.pipeline();
        size_t i = 0;
        for (auto _ : state) {
            pipeline.processLine(server, Lines[i]);
            i = (i + 1) % std::size(Lines);
        }
        state.SetItemsProcessed(state.iterations());
        state.counters["console"] = double(e.servers().at(server).console().lines().size());
    }
};

void BM_ProcessLineLoggingOff(benchmark::State& state)
{
    Bench b(false, false);
    b.run(state);
}
BENCHMARK(BM_ProcessLineLoggingOff);

void BM_ProcessLineLoggingOn(benchmark::State& state)
{
    Bench b(true, false);
    b.run(state);
}
BENCHMARK(BM_ProcessLineLoggingOn);

void BM_ProcessLineOnDataScript(benchmark::State& state)
{
    Bench b(false, true);
    b.run(state);
}
BENCHMARK(BM_ProcessLineOnDataScript);

void BM_ProcessLineOnDataScriptLogging(benchmark::State& state)
{
    Bench b(true, true);
    b.run(state);
}
BENCHMARK(BM_ProcessLineOnDataScriptLogging);

// One line kind at a time, logging off, to see which recognisers cost what.
void BM_ProcessLineByKind(benchmark::State& state)
{
    Bench b(false, false);
    const QByteArray& line = Lines[state.range(0)];
    for (auto _ : state)
        b.engine->pipeline().processLine(b.server, line);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(line.left(24).toStdString());
}
BENCHMARK(BM_ProcessLineByKind)->DenseRange(0, std::size(Lines) - 1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
