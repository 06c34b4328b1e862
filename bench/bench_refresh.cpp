// Decoding one refresh packet, full and empty.
#include "core/refresh_image.h"
#include "refresh_packets.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
