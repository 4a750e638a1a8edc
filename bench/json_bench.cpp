// The Weibo loader's work on a 50-entry reply: parse, count the entries, read
// each entry's title and icon. JsonDocument takes and gives GBK; nlohmann::json
// runs the same queries on UTF-8 and is charged the same conversions
// (GBK -> UTF-8 of the reply, UTF-8 -> GBK of every text read).
//
// Peak memory of parsing (BM_PeakMemory*): every allocation of this program
// is counted, and the peak of live bytes during one parse, above what was
// live before it, is reported as `peak_per_text_byte` (peak / text size).
// JsonDocument is handed GBK text and charged its conversion to UTF-8;
// nlohmann is handed the UTF-8 text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "data/json_document.h"
#include "data/program_text.h"
#include "data/text_extract.h"
#include "platform/file_io.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void* counted_alloc(size_t size) {
    // The size sits in front of the block so that delete can subtract it.
    void* block = std::malloc(size + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t live = g_live.fetch_add(size) + size;
    size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + 16;
}

void counted_free(void* pointer) {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - 16;
    g_live.fetch_sub(*static_cast<size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    return counted_alloc(size);
}
void* operator new[](size_t size) {
    return counted_alloc(size);
}
void operator delete(void* pointer) noexcept {
    counted_free(pointer);
}
void operator delete[](void* pointer) noexcept {
    counted_free(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    counted_free(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    counted_free(pointer);
}

namespace {

const char* const kTitles[] = {
    "国家发布新一轮稳经济政策",
    "某地暴雨引发城市内涝",
    "高考成绩今日起陆续公布",
    "夏季防暑降温指南来了",
    "中国队夺得世界杯预选赛首胜",
    "新能源汽车销量再创新高",
    "国产大飞机完成首次商业航班",
    "考研报名人数公布",
    "多地发布高温橙色预警",
    "航天员出舱活动圆满成功",
    "春运火车票今日开售",
    "电影票房突破五十亿",
    "全国秋粮收购进度过半",
    "年轻人为什么爱上了露营",
    "教育部发布重要通知",
    "这届毕业生求职有多难",
    "熊猫宝宝满月了",
    "外卖骑手的一天",
    "故宫雪景美如画",
    "国庆假期出游人次创新高",
    "手机充电十分钟续航一天",
    "医保目录新增七十种药品",
    "城市地铁新线路开通",
    "沙尘暴来袭注意防护",
    "冬奥会开幕式精彩瞬间",
};

const char* const kIcons[] = {"hot", "new", "jian_yellow", "fei", "boom", "recom"};

std::string weibo_reply_utf8(int entries) {
    std::string json =
        R"({"cardlistInfo":{"v_p":42,"containerid":"106003type=25&t=3&disable_hot=1&filter_type=realtimehot",)"
        R"("title_top":"微博热搜","total":50,"page":null,"starttime":1700000000},"cards":[{"card_type":11,)"
        R"("itemid":"","card_group":[)";
    for (int i = 0; i < entries; ++i) {
        const std::string title = kTitles[i % std::size(kTitles)];
        const std::string rank = std::to_string(i);
        if (i > 0) json += ',';
        json +=
            R"({"card_type":4,"pic":"https:\/\/simg.s.weibo.com\/20210408_search_point_orange.png",)";
        json += R"("desc":")" + title + (i >= 25 ? "（" + rank + "）" : std::string()) + "\",";
        json += R"("desc_extr":)" + std::to_string(4000000 - i * 37111) + ",";
        json += R"("icon":"https:\/\/simg.s.weibo.com\/moter\/flags\/1_)" +
                std::string(kIcons[i % std::size(kIcons)]) + R"(_small.png",)";
        json +=
            R"("icon_width":24,"icon_height":24,"scheme":"sinaweibo:\/\/searchall?containerid=231522&q=%23)" +
            rank + R"(%23&extparam=seat%3D1%26pos%3D0_)" + rank + R"(%26lcate%3D5001",)";
        json +=
            R"("actionlog":{"act_code":"4259","ext":"seat:1|pos:0_)" + rank +
            R"(|lcate:5001|dgr:0","luicode":"","fid":"106003type=25&filter_type=realtimehot"},)";
        json += R"("promotion":null,"display_arrow":false,"title_sub":")" + title + "\"}";
    }
    json += R"(],"show_type":0,"title":"实时热点，每分钟更新一次"}],"showAppTips":0,"scheme":"")";
    json += "}";
    return json;
}

const std::string& reply_gbk() {
    static const std::string gbk = velmora::gbk_from_utf8(weibo_reply_utf8(50));
    return gbk;
}

void BM_JsonDocumentWeiboLoad(benchmark::State& state) {
    const std::string& reply = reply_gbk();
    for (auto _ : state) {
        velmora::JsonDocument doc = velmora::JsonDocument::create();
        if (!doc.parse(reply)) state.SkipWithError("parse failed");
        const int n = doc.count("cards[0]['card_group']");
        size_t bytes = 0;
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            const std::string title = doc.get_text("cards[0]['card_group'][" + k + "].desc");
            const std::string icon = doc.get_text("cards[0]['card_group'][" + k + "].icon");
            bytes += title.size() + icon.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_JsonDocumentWeiboLoad);

void BM_NlohmannWeiboLoad(benchmark::State& state) {
    const std::string& reply = reply_gbk();
    for (auto _ : state) {
        const nlohmann::json doc =
            nlohmann::json::parse(velmora::utf8_from_gbk(reply), nullptr, false);
        if (doc.is_discarded()) state.SkipWithError("parse failed");
        const nlohmann::json& group = doc["cards"][0]["card_group"];
        const size_t n = group.size();
        size_t bytes = 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string title =
                velmora::gbk_from_utf8(group[i]["desc"].get_ref<const std::string&>());
            const std::string icon =
                velmora::gbk_from_utf8(group[i]["icon"].get_ref<const std::string&>());
            bytes += title.size() + icon.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_NlohmannWeiboLoad);

// Parsing alone; JsonDocument still converts its GBK input, nlohmann is handed UTF-8.
void BM_JsonDocumentParseOnly(benchmark::State& state) {
    const std::string& reply = reply_gbk();
    for (auto _ : state) {
        velmora::JsonDocument doc;
        benchmark::DoNotOptimize(doc.parse(reply));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_JsonDocumentParseOnly);

void BM_NlohmannParseOnlyUtf8(benchmark::State& state) {
    const std::string utf8 = velmora::utf8_from_gbk(reply_gbk());
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(utf8, nullptr, false));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_NlohmannParseOnlyUtf8);

// Bytes allocated at the peak of `run`, above what was live before it.
size_t peak_of(const std::function<void()>& run) {
    const size_t before = g_live.load();
    g_peak.store(before);
    run();
    return g_peak.load() - before;
}

// About `size` bytes of JSON of each shape (ASCII, so GBK and UTF-8 alike).
std::string flat_numbers(size_t size) {
    std::string text = "[0";
    text.reserve(size + 2);
    while (text.size() < size) text += ",0";
    return text + "]";
}

std::string flat_records(size_t size) {
    std::string text = "[";
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i) {
        if (i > 0) text += ',';
        text += R"({"id":)" + std::to_string(i) + R"(,"word":"w)" + std::to_string(i % 977) +
                R"(","hot":true})";
    }
    return text + "]";
}

std::string flat_object(size_t size) {
    std::string text = "{";
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

// Arrays nested as deep as the parser allows, one after another.
std::string nested_arrays(size_t size) {
    const size_t depth = velmora::kJsonMaxDepth - 1;
    const std::string one = std::string(depth, '[') + "0" + std::string(depth, ']');
    std::string text = "[";
    text.reserve(size + one.size() + 2);
    while (text.size() < size) {
        if (text.size() > 1) text += ',';
        text += one;
    }
    return text + "]";
}

// Records a few levels deep, as replies nest them.
std::string nested_records(size_t size) {
    std::string text = "[";
    text.reserve(size + 128);
    for (int i = 0; text.size() < size; ++i) {
        if (i > 0) text += ',';
        text += R"({"a":[{"b":[1,{"c":[[2],[3,[4]]]}]},{"d":{"e":{"f":[)" + std::to_string(i) +
                R"(]}}}]})";
    }
    return text + "]";
}

// One opening bracket after another: refused at the depth limit.
std::string endless_nesting(size_t size) {
    return std::string(size, '[');
}

constexpr size_t kLargeText = 30u << 20;

template <std::string (*Make)(size_t)>
void BM_PeakMemoryLarge(benchmark::State& state) {
    const std::string text = Make(kLargeText);
    size_t peak = 0;
    bool parsed = false;
    for (auto _ : state) {
        peak = peak_of([&] {
            velmora::JsonDocument doc;
            parsed = doc.parse(text);
        });
    }
    state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_per_text_byte"] = static_cast<double>(peak) / text.size();
    state.counters["parsed"] = parsed;
}
BENCHMARK_TEMPLATE(BM_PeakMemoryLarge, flat_numbers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PeakMemoryLarge, flat_records)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PeakMemoryLarge, flat_object)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PeakMemoryLarge, nested_arrays)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PeakMemoryLarge, nested_records)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PeakMemoryLarge, endless_nesting)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

std::string fixture_utf8(const char* name) {
    const std::string text =
        velmora::read_whole_file(std::filesystem::path(VELMORA_FIXTURES) / name).value_or("");
    // The Baidu board carries its JSON inside the page.
    if (std::string_view(name).ends_with(".html"))
        return velmora::text_between(text, "<!--s-data:", "--> <div class=\"bg-wrapper\">");
    return text;
}

void BM_PeakMemorySampleReply(benchmark::State& state, const char* name) {
    const std::string utf8 = fixture_utf8(name);
    const std::string gbk = velmora::gbk_from_utf8(utf8);
    size_t ours = 0;
    size_t theirs = 0;
    for (auto _ : state) {
        ours = peak_of([&] {
            velmora::JsonDocument doc;
            if (!doc.parse(gbk)) state.SkipWithError("parse failed");
        });
        theirs = peak_of([&] {
            const nlohmann::json doc = nlohmann::json::parse(utf8, nullptr, false);
            if (doc.is_discarded()) state.SkipWithError("nlohmann parse failed");
        });
    }
    state.counters["text_KB"] = static_cast<double>(utf8.size()) / 1024;
    state.counters["peak_KB"] = static_cast<double>(ours) / 1024;
    state.counters["nlohmann_peak_KB"] = static_cast<double>(theirs) / 1024;
    state.counters["peak_vs_nlohmann"] = static_cast<double>(ours) / std::max<size_t>(theirs, 1);
}
BENCHMARK_CAPTURE(BM_PeakMemorySampleReply, weibo, "weibo_hot.json")->Iterations(1);
BENCHMARK_CAPTURE(BM_PeakMemorySampleReply, douyin, "douyin_billboard.json")->Iterations(1);
BENCHMARK_CAPTURE(BM_PeakMemorySampleReply, toutiao, "toutiao_suggest.json")->Iterations(1);
BENCHMARK_CAPTURE(BM_PeakMemorySampleReply, baidu, "baidu_board.html")->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
