// The wildcard matcher on the patterns the line pipeline tries for every server line, and on the
// worst case a player name full of stars can produce.
#include "core/wildcard.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

using morva::BenneVan;

namespace {

struct Case {
    const char* pattern;
    const char* text;
};

// Pattern and line pairs as the pipeline meets them, hits and misses alike.
const Case Typical[] = {
    {"(??:??:??) [*]*", "(12:34:56) [Bob] anyone up for a ctf match on ash?"},
    {"(??:??:??) [Bob]*", "(12:34:56) [Bob] anyone up for a ctf match on ash?"},
    {"(??:??:??) (?) * killed (?) * with *", "(20:01:02) (1) Alpha Major killed (2) Bravo Minor with Ak-74"},
    {"(??:??:??) * joining game (*:*)", "(20:01:02) Some Player joining game (10.20.30.40:23073)"},
    {"(??:??:??) *:* requesting game...", "(20:01:02) 10.20.30.40:23073 requesting game..."},
    {"*Succesfully logged in*", "Server version: 2.7.3 - map ctf_Ash loaded, 12 players"},
    {"(??:??:??) Time Left: * minutes", "(20:01:02) Time Left: 5 minutes"},
    {"(??:??:??) * has left the game.", "(20:01:02) [Bob] anyone up for a ctf match on ash?"},
    {"(??:??:??) /say *", "(20:01:02) load 123456 1765780000000"},
};

void BM_WildcardTypical(benchmark::State& state)
{
    const Case& c = Typical[state.range(0)];
    const QByteArray pattern(c.pattern);
    const QByteArray text(c.text);
    for (auto _ : state)
        benchmark::DoNotOptimize(BenneVan(pattern, text));
    state.SetLabel(c.pattern);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WildcardTypical)->DenseRange(0, std::size(Typical) - 1);

// All typical pairs in a row: roughly what one line costs in pattern tests.
void BM_WildcardTypicalSet(benchmark::State& state)
{
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    for (const Case& c : Typical)
        pairs.emplace_back(c.pattern, c.text);
    for (auto _ : state)
        for (const auto& [p, t] : pairs)
            benchmark::DoNotOptimize(BenneVan(p, t));
    state.SetItemsProcessed(state.iterations() * qint64(pairs.size()));
}
BENCHMARK(BM_WildcardTypicalSet);

// 24 stars (a 24-character player name of stars in a chat pattern) against a 1,000-byte line that
// never matches: the case that would explode a plain recursive matcher.
void BM_WildcardWorstCase(benchmark::State& state)
{
    const QByteArray pattern = QByteArray(24, '*') + 'x';
    const QByteArray text(1000, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(BenneVan(pattern, text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_WildcardWorstCase);

// Stars separated by literals that keep almost matching: forces the most rescans.
void BM_WildcardWorstCaseInterleaved(benchmark::State& state)
{
    QByteArray pattern = "(??:??:??) [";
    for (int i = 0; i < 24; ++i)
        pattern += "*a";
    pattern += "b]*";
    const QByteArray text = "(12:34:56) [" + QByteArray(988, 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(BenneVan(pattern, text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_WildcardWorstCaseInterleaved);

} // namespace

BENCHMARK_MAIN();
