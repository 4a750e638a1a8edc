// The four source parsers on replies of n, 2n, 4n and 8n entries, each reply
// also carrying n members before its list and a few members per entry that
// the parser skips: the time per byte should stay flat (each entry is taken
// once, members are found without walking the whole object).
#include <benchmark/benchmark.h>

#include <string>

#include "hotlist/baidu_source.h"
#include "hotlist/douyin_source.h"
#include "hotlist/toutiao_source.h"
#include "hotlist/weibo_source.h"

namespace {

// `count` members nobody reads, each followed by a comma.
std::string padding(int count) {
    std::string members;
    for (int i = 0; i < count; ++i) members += "\"pad" + std::to_string(i) + "\":[1,\"x\"],";
    return members;
}

constexpr char kEntryExtras[] = R"("a":1,"b":"two","c":[3],"d":{"e":4},)";

std::string weibo_reply(int entries) {
    std::string list;
    for (int i = 0; i < entries; ++i) {
        if (i) list += ',';
        list += std::string("{") + kEntryExtras + R"("desc":"T)" + std::to_string(i) +
                R"(","icon":"https://simg.s.weibo.com/20210226_hot_small.png"})";
    }
    return "{" + padding(entries) + R"("cards":[{"card_group":[)" + list + "]}]}";
}

std::string douyin_reply(int entries) {
    std::string list;
    for (int i = 0; i < entries; ++i) {
        if (i) list += ',';
        list += std::string("{") + kEntryExtras + R"("title":"D)" + std::to_string(i) +
                R"(","extra_list":[{"link":"https://www.iesdouyin.com/share/video/)" +
                std::to_string(i) + R"(/?region=CN"},{"link":"b"}]})";
    }
    return "{" + padding(entries) + R"("billboard_data":[)" + list + "]}";
}

std::string baidu_reply(int entries) {
    std::string list;
    for (int i = 0; i < entries; ++i) {
        if (i) list += ',';
        list += std::string("{") + kEntryExtras + R"("word":"W)" + std::to_string(i) +
                R"(","hotTag":"3","desc":"about )" + std::to_string(i) + R"("})";
    }
    return R"(<html><!--s-data:{"data":{)" + padding(entries) + R"("cards":[{"content":[)" + list +
           R"(]}]}}--> <div class="bg-wrapper"></div></html>)";
}

std::string toutiao_reply(int entries) {
    std::string list;
    for (int i = 0; i < entries; ++i) {
        if (i) list += ',';
        list += std::string("{") + kEntryExtras + R"("word":"%E7%94%B2)" + std::to_string(i) +
                R"(","id":)" + std::to_string(i) + "}";
    }
    return "{" + padding(entries) + R"("data":[)" + list + "]}";
}

template <typename Parse>
void run(benchmark::State& state, const std::string& reply, Parse parse) {
    for (auto _ : state) benchmark::DoNotOptimize(parse(reply));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
    state.counters["entries"] = static_cast<double>(state.range(0));
}

void BM_ParseWeibo(benchmark::State& state) {
    run(state, weibo_reply(static_cast<int>(state.range(0))),
        [](const std::string& r) { return velmora::parse_weibo(r); });
}
void BM_ParseDouyin(benchmark::State& state) {
    run(state, douyin_reply(static_cast<int>(state.range(0))),
        [](const std::string& r) { return velmora::parse_douyin(r); });
}
void BM_ParseBaidu(benchmark::State& state) {
    run(state, baidu_reply(static_cast<int>(state.range(0))),
        [](const std::string& r) { return velmora::parse_baidu(r); });
}
void BM_ParseToutiao(benchmark::State& state) {
    run(state, toutiao_reply(static_cast<int>(state.range(0))),
        [](const std::string& r) { return velmora::parse_toutiao(r); });
}

// n = 2000: past the 500 rows a fill shows, so the larger sizes test the
// parse of the whole reply as well as the per-entry reads.
#define ENTRY_SIZES ->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ParseWeibo) ENTRY_SIZES;
BENCHMARK(BM_ParseDouyin) ENTRY_SIZES;
BENCHMARK(BM_ParseBaidu) ENTRY_SIZES;
BENCHMARK(BM_ParseToutiao) ENTRY_SIZES;

}  // namespace

BENCHMARK_MAIN();
