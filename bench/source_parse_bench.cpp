// The four source parsers on replies of n, 2n, 4n and 8n entries, each reply
// also carrying as many unrelated members in front of its list as it has
// entries (the shape that made every path query scan them). Time per byte
// should stay flat as n doubles.
#include <benchmark/benchmark.h>

#include <string>

#include "hotlist/baidu_source.h"
#include "hotlist/douyin_source.h"
#include "hotlist/toutiao_source.h"
#include "hotlist/weibo_source.h"

namespace {

std::string filler(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\"f" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text;
}

std::string weibo_reply(int n) {
    std::string text = "{" + filler(n) + R"("cards":[{"card_group":[)";
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        text += R"({"desc":"热点)" + std::to_string(i) +
                R"(","icon":"https://simg.s.weibo.com/moter/flags/1_hot_small.png","n":)" +
                std::to_string(i) + "}";
    }
    return text + "]}]}";
}

std::string douyin_reply(int n) {
    std::string text = "{" + filler(n) + R"("billboard_data":[)";
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        text += R"({"title":"标题)" + std::to_string(i) +
                R"(","extra_list":[{"link":"https://www.iesdouyin.com/share/video/)" +
                std::to_string(i) + R"(/?region=CN"},{"link":"x"}]})";
    }
    return text + "]}";
}

std::string baidu_reply(int n) {
    std::string text = R"(<html><!--s-data:{)" + filler(n) + R"("data":{"cards":[{"content":[)";
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        text += R"({"word":"词)" + std::to_string(i) + R"(","hotTag":"1","desc":"说明"})";
    }
    return text + R"(]}]}}--> <div class="bg-wrapper"></div></html>)";
}

std::string toutiao_reply(int n) {
    std::string text = R"({"data":[)";
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        text +=
            R"({"word":"%E7%94%B2)" + std::to_string(i) + R"(","id":)" + std::to_string(i) + "}";
    }
    return text + "]}";
}

template <std::string (*Reply)(int), auto Parse>
void BM_Parse(benchmark::State& state) {
    const std::string reply = Reply(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Parse(reply));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
    state.counters["reply_KB"] = static_cast<double>(reply.size()) / 1024;
}

velmora::SourceFill parse_toutiao_plain(std::string_view reply) {
    return velmora::parse_toutiao(reply);
}

}  // namespace

#define VELMORA_SCALES \
    ->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)
BENCHMARK_TEMPLATE(BM_Parse, weibo_reply, velmora::parse_weibo) VELMORA_SCALES;
BENCHMARK_TEMPLATE(BM_Parse, douyin_reply, velmora::parse_douyin) VELMORA_SCALES;
BENCHMARK_TEMPLATE(BM_Parse, baidu_reply, velmora::parse_baidu) VELMORA_SCALES;
BENCHMARK_TEMPLATE(BM_Parse, toutiao_reply, parse_toutiao_plain) VELMORA_SCALES;

BENCHMARK_MAIN();
