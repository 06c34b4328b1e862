// Decoding one refresh packet, full and empty.
#include "core/refresh_image.h"
#include "soldat-sim/refresh_encoder.h"

#include <benchmark/benchmark.h>

using namespace morva;

namespace {

QByteArray packetWith(int players)
{
    soldatsim::GameState game;
    for (int i = 0; i < players; ++i) {
        soldatsim::SimPlayer p;
        p.name = "Player number " + QByteArray::number(i + 1) + " xxxxxx";
        p.team = quint8(1 + i % 2);
        p.score = quint16(i * 3);
        p.deaths = quint16(i);
        p.ping = 40 + i;
        p.ip = {10, 0, quint8(i), 1};
        game.place(p);
    }
    return soldatsim::encodeRefreshPacket(game);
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

} // namespace

BENCHMARK_MAIN();
