// texts_between on Toutiao-like pages of n, 2n, 4n and 8n words (time per
// byte should stay flat), and on the overlapping-marker page that used to
// produce the square of its size.
#include <benchmark/benchmark.h>

#include <string>

#include "data/text_extract.h"
#include "hotlist/toutiao_source.h"

namespace {

std::string suggest_page(int words) {
    std::string page = R"({"data":[)";
    for (int i = 0; i < words; ++i) {
        if (i > 0) page += ',';
        page +=
            R"({"word":"%E7%94%B2)" + std::to_string(i) + R"(","id":)" + std::to_string(i) + "}";
    }
    return page + "]}";
}

void BM_ParseToutiao(benchmark::State& state) {
    const std::string page = suggest_page(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::parse_toutiao(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseToutiao)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000);

void BM_TextsBetweenOverlap(benchmark::State& state) {
    std::string page;
    while (page.size() < static_cast<size_t>(state.range(0))) page += "url=http";
    page += "&amp";
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::texts_between(page, "url=http", "&amp", {}, 2));
        benchmark::DoNotOptimize(velmora::texts_between(page, "url=http", "&amp"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextsBetweenOverlap)->Arg(320 << 10)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
