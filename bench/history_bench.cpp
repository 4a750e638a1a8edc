// What the list history adds to a fill of 50 rows. The UI thread's side: the
// rows applied to the list with history off, and the same plus handing them
// to the writer with history on (the difference is the cost the user's
// thread pays). The writer's side: one 50-row fill recorded in its
// transaction, with titles the file already knows (a list changes slowly)
// and with titles all new. Both sides should stay well under 2 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "data/program_text.h"
#include "history/history_database.h"
#include "history/history_writer.h"
#include "hotlist/hot_list_view.h"
#include "hotlist/source_fill.h"

namespace {

using namespace velmora;

constexpr int kRows = 50;

// A real list's titles: a dozen Chinese characters and a number.
SourceFill fill_of_50(int generation) {
    SourceFill fill;
    fill.refreshed = true;
    for (int i = 0; i < kRows; ++i) {
        HotRow row;
        row.rank = i;
        row.title = VELMORA_GBK("春节假期出游人次创新高城市公园免费开放") +
                    std::to_string(generation * 1000 + i);
        row.tag = i % 5;
        fill.rows.push_back(std::move(row));
    }
    return fill;
}

std::filesystem::path bench_file(const char* name) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("velmora_history_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    return file;
}

void apply(MemoryHotListView& list, AppState& state, const SourceFill& fill) {
    begin_source_fill(HotSource::weibo, list, state);
    apply_fill(list, state, HotSource::weibo, fill);
}

void BM_FillHistoryOff(benchmark::State& bench) {
    AppState state;
    MemoryHotListView list(state);
    const SourceFill fill = fill_of_50(0);
    for (auto _ : bench) {
        apply(list, state, fill);
        benchmark::DoNotOptimize(list.row_count());
    }
}
BENCHMARK(BM_FillHistoryOff);

// Timed: the list fill and the hand-over, as the main window does both.
// Untimed: waiting for the writer, so the queue never fills up.
void BM_FillHistoryOn(benchmark::State& bench) {
    AppState state;
    MemoryHotListView list(state);
    const SourceFill fill = fill_of_50(0);
    HistoryWriter writer(bench_file("ui_side.sqlite"), 30);
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        apply(list, state, fill);
        if (should_record_fill(fill))
            benchmark::DoNotOptimize(
                writer.record(fill_record_of(HotSource::weibo, fill, history_now())));
        const auto end = std::chrono::steady_clock::now();
        bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
        writer.flush(std::chrono::seconds(10));
    }
    bench.counters["written"] = static_cast<double>(writer.written());
}
BENCHMARK(BM_FillHistoryOn)->UseManualTime();

// The writer thread's transaction for one fill.
void BM_WriterTransaction(benchmark::State& bench) {
    const bool new_titles = bench.range(0) != 0;
    HistoryDatabase history;
    if (!history.open(bench_file(new_titles ? "new.sqlite" : "known.sqlite"),
                      HistoryOpen::create)) {
        bench.SkipWithError("cannot open the history file");
        return;
    }
    int generation = 0;
    const SourceFill known = fill_of_50(0);
    HistoryTime time = history_now() - kHistoryDay;
    for (auto _ : bench) {
        const SourceFill fill = new_titles ? fill_of_50(++generation) : known;
        const FillRecord record = fill_record_of(HotSource::weibo, fill, ++time);
        if (history.record_fill(record) != HistoryWrite::written) {
            bench.SkipWithError("a fill was not written");
            break;
        }
    }
}
BENCHMARK(BM_WriterTransaction)->Arg(0)->Arg(1)->ArgNames({"new_titles"});

}  // namespace

BENCHMARK_MAIN();
