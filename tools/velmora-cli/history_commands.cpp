#include "history_commands.h"

#include <optional>

#include "app/feature_settings.h"
#include "cli_text.h"
#include "data/program_text.h"
#include "history/history_database.h"
#include "history/history_time.h"
#include "history/trend_queries.h"
#include "hotlist/hot_sources.h"

namespace velmora {
namespace {

constexpr char kHistoryUsage[] =
    "usage: velmora-cli history weibo|baidu|toutiao|douyin [--since TIME] [--json]\n"
    "       velmora-cli trend TEXT [--exact] [--json]\n"
    "TIME: 2026-12-01, 2026-12-01T08:30, 2026-12-01T08:30:00+08:00 (or Z), or a span\n"
    "      back from now: 45s, 90m, 2h, 3d, 1w\n";

// The options after the command word: flags, "--since TIME" and exactly one
// other argument.
struct HistoryArguments {
    std::string subject;
    bool json = false;
    bool exact = false;
    std::optional<std::string> since;
};

std::optional<HistoryArguments> arguments_of(const std::vector<std::string>& args, bool takes_since,
                                             bool takes_exact) {
    HistoryArguments parsed;
    bool have_subject = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            parsed.json = true;
        } else if (takes_exact && args[i] == "--exact") {
            parsed.exact = true;
        } else if (takes_since && args[i] == "--since" && i + 1 < args.size()) {
            parsed.since = args[++i];
        } else if (!have_subject) {
            parsed.subject = args[i];
            have_subject = true;
        } else {
            return std::nullopt;
        }
    }
    if (!have_subject) return std::nullopt;
    return parsed;
}

bool open_history(const CliContext& context, HistoryDatabase& history, std::ostream& err) {
    std::string why = "no list history file is known";
    if (!context.history_file.empty() &&
        history.open(context.history_file, HistoryOpen::existing, &why))
        return true;
    err << "velmora-cli: cannot read the list history " << context.history_file.string() << " ("
        << why << ")\n";
    return false;
}

std::string rank_text(int rank) {
    return rank == 0 ? "TOP" : std::to_string(rank);
}

std::string shown(const std::string& title) {
    return terminal_text(utf8_from_gbk(title));
}

std::string json_time(HistoryTime time) {
    return json_string(history_time_text(time));
}

}  // namespace

void record_fetched_fill(const CliContext& context, HotSource source, const SourceFill& fill,
                         std::ostream& err) {
    if (context.history_file.empty() || !should_record_fill(fill)) return;
    const FeatureSettings features = load_feature_settings(context.features_file);
    if (!features.history) return;
    HistoryDatabase history;
    std::string why;
    if (!history.open(context.history_file, HistoryOpen::create, &why)) {
        err << "velmora-cli: list history is off for this run (" << context.history_file.string()
            << ": " << why << ")\n";
        return;
    }
    const HistoryTime now = history_now();
    history.prune_before(now - features.history_days * kHistoryDay);
    if (history.record_fill(fill_record_of(source, fill, now), &why) != HistoryWrite::written)
        err << "velmora-cli: the fill was not recorded in the list history (" << why << ")\n";
}

int run_history(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
                std::ostream& err) {
    const std::optional<HistoryArguments> parsed = arguments_of(args, true, false);
    if (!parsed) {
        err << kHistoryUsage;
        return 2;
    }
    const std::optional<HotSource> source = source_of_name(parsed->subject);
    if (!source) {
        err << "velmora-cli: unknown source \"" << parsed->subject << "\"\n" << kHistoryUsage;
        return 2;
    }
    HistoryTime since = 0;
    if (parsed->since) {
        const std::optional<HistoryTime> time = parse_history_time(*parsed->since, history_now());
        if (!time) {
            err << "velmora-cli: \"" << *parsed->since << "\" is no time\n" << kHistoryUsage;
            return 2;
        }
        since = *time;
    }
    HistoryDatabase history;
    if (!open_history(context, history, err)) return 1;
    const std::vector<RecordedFill> fills = recorded_fills(history, *source, since);
    if (parsed->json) {
        out << "[";
        for (size_t i = 0; i < fills.size(); ++i) {
            out << (i ? ",\n " : "\n ") << "{\"time\":" << json_time(fills[i].time)
                << ",\"rows\":[";
            const std::vector<HistoryRow>& rows = fills[i].rows;
            for (size_t r = 0; r < rows.size(); ++r) {
                out << (r ? "," : "") << "{\"rank\":" << rows[r].rank
                    << ",\"title\":" << json_string(utf8_from_gbk(rows[r].title))
                    << ",\"badge\":" << json_string(badge_text(rows[r].badge)) << "}";
            }
            out << "]}";
        }
        out << (fills.empty() ? "]\n" : "\n]\n");
        return 0;
    }
    for (const RecordedFill& fill : fills) {
        const std::string time = history_time_text(fill.time);
        for (const HistoryRow& row : fill.rows)
            out << time << "\t" << rank_text(row.rank) << "\t" << badge_text(row.badge) << "\t"
                << shown(row.title) << "\n";
    }
    return 0;
}

int run_trend(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
              std::ostream& err) {
    const std::optional<HistoryArguments> parsed = arguments_of(args, false, true);
    if (!parsed) {
        err << kHistoryUsage;
        return 2;
    }
    const std::string text = gbk_from_utf8(parsed->subject);
    if (utf8_from_gbk(text) != parsed->subject) {
        err << "velmora-cli: \"" << terminal_text(parsed->subject)
            << "\" holds characters no list title can hold\n";
        return 2;
    }
    HistoryDatabase history;
    if (!open_history(context, history, err)) return 1;
    const TopicTrend trend = topic_trend(history, {text, parsed->exact});
    if (parsed->json) {
        out << "{\"titles\":[";
        for (size_t i = 0; i < trend.titles.size(); ++i)
            out << (i ? "," : "") << json_string(utf8_from_gbk(trend.titles[i]));
        out << "],\n \"sources\":[";
        for (size_t i = 0; i < trend.sources.size(); ++i) {
            const SourceTrend& on = trend.sources[i];
            out << (i ? ",\n  " : "\n  ") << "{\"source\":" << json_string(source_name(on.source))
                << ",\"first_seen\":" << json_time(on.first_seen)
                << ",\"last_seen\":" << json_time(on.last_seen) << ",\"best_rank\":" << on.best_rank
                << ",\"seconds_on_list\":" << on.time_on_list / 1000 << ",\"stays\":" << on.stays
                << ",\"longest_stay_seconds\":" << on.longest_stay / 1000
                << ",\"on_list_now\":" << (on.on_list_now ? "true" : "false") << ",\"ranks\":[";
            for (size_t r = 0; r < on.ranks.size(); ++r)
                out << (r ? "," : "") << "{\"time\":" << json_time(on.ranks[r].time)
                    << ",\"rank\":" << on.ranks[r].rank << "}";
            out << "]}";
        }
        out << (trend.sources.empty() ? "]}\n" : "\n ]}\n");
        return 0;
    }
    if (trend.sources.empty()) {
        err << "velmora-cli: no recorded list holds \"" << terminal_text(parsed->subject) << "\"\n";
        return 0;
    }
    for (const SourceTrend& on : trend.sources) {
        out << source_name(on.source) << ": first seen " << history_time_text(on.first_seen)
            << ", last seen " << history_time_text(on.last_seen) << ", best rank "
            << rank_text(on.best_rank) << ", on the list " << history_span_text(on.time_on_list)
            << " in " << on.stays << (on.stays == 1 ? " stay" : " stays") << ", "
            << (on.on_list_now ? "still on the list" : "off the list") << "\n";
        for (const RankPoint& point : on.ranks)
            out << "\t" << history_time_text(point.time) << "\t" << rank_text(point.rank) << "\n";
    }
    out << "titles:\n";
    for (const std::string& title : trend.titles) out << "\t" << shown(title) << "\n";
    return 0;
}

}  // namespace velmora
