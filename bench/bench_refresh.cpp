// Decoding one refresh packet, full and empty; showing a full one in the player list.
#include "core/line_pipeline.h"
#include "core/player_list_model.h"
#include "core/refresh_image.h"
#include "core/refresh_view.h"
#include "core/virtual_time.h"
#include "refresh_packets.h"
#include "root/engine.h"

#include <QCoreApplication>
#include <QPersistentModelIndex>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace morva;

namespace {

// Long names, so the decode copies as much as a packet can hold.
QByteArray packetWith(int players)
{
    return refreshPacketWith(players, "Player number ", " xxxxxx");
}

void BM_RefreshDecode(benchmark::State& state)
{
    const QByteArray packet = packetWith(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RefreshImage::decode(packet));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * packet.size());
}
BENCHMARK(BM_RefreshDecode)->Arg(0)->Arg(32);

// 32 players whose scores, deaths and pings differ from one packet to the next; with `reversed` the
// scores run the other way, so a list sorted by score turns over.
QByteArray packetOf32(int round, bool reversed)
{
    soldatsim::GameState game;
    for (int i = 0; i < 32; ++i) {
        soldatsim::SimPlayer p;
        p.name = "Player number " + QByteArray::number(i + 1) + " xxxxxx";
        p.team = quint8(1 + i % 2);
        p.score = quint16((reversed ? 31 - i : i) * 3 + round);
        p.deaths = quint16(i + round);
        p.ping = 40 + i + round;
        p.ip = {10, 0, quint8(i), 1};
        game.place(p);
    }
    return soldatsim::encodeRefreshPacket(game);
}

// One refresh of a full server shown in the player list: the packet taken into the server, the
// refresh view updated and, with range(0) = 1, the player list model following it with a row selected
// (a persistent index). range(1) = 1 sorts by score on every refresh, so every row moves every time.
void BM_RefreshShow(benchmark::State& state)
{
    const bool withModel = state.range(0) != 0, reSorting = state.range(1) != 0;
    QTemporaryDir home;
    VirtualTime time;
    DeclinePrompter prompter;
    Engine engine(DataDir(home.path()), time, time, prompter);
    const int server = engine.servers().create();
    engine.config().AutoSort = reSorting;
    RefreshView& view = engine.refreshView();
    PlayerListModel& model = engine.playerList();
    if (!withModel)
        QObject::disconnect(&view, &RefreshView::changed, &model, nullptr);
    const QByteArray packets[2] = {packetOf32(0, false), packetOf32(1, reSorting)};
    engine.pipeline().processPacket(server, packets[0]);
    view.showServer(engine.servers().at(server));
    const QPersistentModelIndex selected(model.index(5, RefreshView::ColName));
    int k = 0;
    for (auto _ : state) {
        k ^= 1;
        engine.pipeline().processPacket(server, packets[k]);
        view.showServer(engine.servers().at(server));
    }
    if (withModel && (!selected.isValid() || model.rowCount() != 32))
        state.SkipWithError("the model lost the players");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshShow)->ArgNames({"model", "resort"})->ArgsProduct({{0, 1}, {0, 1}});

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the engine's objects want one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
