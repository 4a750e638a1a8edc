#include "cli.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include "alerts/keyword_alerts.h"
#include "app/settings_file.h"
#include "cli_text.h"
#include "data/program_text.h"
#include "history_commands.h"
#include "hotlist/hot_sources.h"
#include "hotlist/item_actions.h"
#include "platform/local_time.h"
#include "platform/utf8_path.h"
#include "workbook/list_save.h"

namespace velmora {
namespace {

constexpr char kUsage[] =
    "usage: velmora-cli fetch weibo|baidu|toutiao|douyin [--json]\n"
    "       velmora-cli open weibo|baidu|toutiao|douyin ROW\n"
    "       velmora-cli save weibo|baidu|toutiao|douyin FOLDER\n"
    "       velmora-cli settings show [FILE]\n"
    "       velmora-cli settings set FIELD VALUE [FILE]\n"
    "       velmora-cli watch [--keywords TEXT] [--interval SECONDS] [--initial] [--json]\n"
    "       velmora-cli history weibo|baidu|toutiao|douyin [--since TIME] [--json]\n"
    "       velmora-cli trend TEXT [--exact] [--json]\n"
    "TIME: 2026-12-01, 2026-12-01T08:30, 2026-12-01T08:30:00+08:00 (or Z), or a span\n"
    "      back from now: 45s, 90m, 2h, 3d, 1w\n";

// The fields of the settings line in their stored order, how each reads and,
// for numbers, the values the settings window itself can produce.
enum class FieldKind { number, flag, text };
struct SettingsField {
    const char* name;
    FieldKind kind;
    int minimum = 0;
    int maximum = 0;
    bool zero_too = false;  // 0 (switched off) besides the range
};
// The longest timer periods, in seconds and minutes, that still fit a timer.
constexpr int kMaxRefreshSeconds = INT_MAX / 1000;
constexpr int kMaxSaveMinutes = INT_MAX / 60000;
constexpr SettingsField kSettingsFields[kSettingsFieldCount] = {
    {"current_source", FieldKind::number, 1, 4},
    {"auto_refresh", FieldKind::flag},
    // The window refuses an automatic refresh under 30 seconds.
    {"auto_refresh_seconds", FieldKind::number, 30, kMaxRefreshSeconds, true},
    {"keyword_watch", FieldKind::flag},
    {"keywords", FieldKind::text},
    {"window_alpha", FieldKind::number, 0, 255},
    {"reserved_flag", FieldKind::flag},
    {"dock_at_edge", FieldKind::flag},
    {"auto_save", FieldKind::flag},
    {"save_folder", FieldKind::text},
    {"auto_save_minutes", FieldKind::number, 1, kMaxSaveMinutes},
    {"always_on_top", FieldKind::flag},
    {"show_in_taskbar", FieldKind::flag},
};

// What a field accepts, as the refusal names it.
std::string accepted_values(const SettingsField& field) {
    switch (field.kind) {
        case FieldKind::flag:
            return "true or false";
        case FieldKind::number:
            return std::string(field.zero_too ? "0 or " : "") + std::to_string(field.minimum) +
                   " to " + std::to_string(field.maximum);
        case FieldKind::text:
            return "text without \"|\" that the GBK code page holds";
    }
    return {};
}

std::string rank_shown(const RowLook& row) {
    if (row.rank_mark) return *row.rank_mark == 0 ? "TOP" : std::to_string(*row.rank_mark);
    return row.rank_text;
}

std::string badge_shown(const RowLook& row) {
    return badge_text(row.state_tag);
}

struct FetchedList {
    AppState state;
    MemoryHotListView list{state};
};

// Fills `fetched` from the source as the window would; false with a message
// when there is nothing to show.
bool fetch_list(HotSource source, const CliContext& context, FetchedList& fetched,
                std::ostream& err, SourceFill* kept = nullptr) {
    const SettingsFileContent settings = read_settings_file(context.settings_file);
    fetched.state.keyword_watch = settings.record.keyword_watch;
    fetched.state.keywords = settings.record.keywords;
    fetched.state.current_source = source;

    const std::string name(source_name(source));
    const std::string reply = fetch_source(source, context.endpoints);
    if (reply.empty()) {
        err << "velmora-cli: no reply from " << name << "\n";
        return false;
    }
    fetched.list.begin_fill();
    SourceFill fill = parse_source(source, reply);
    apply_fill(fetched.list, fetched.state, source, fill);
    if (kept) *kept = std::move(fill);
    if (fetched.list.row_count() == 0) {
        err << "velmora-cli: the reply from " << name << " holds no list\n";
        return false;
    }
    return true;
}

void print_rows(const MemoryHotListView& list, bool as_json, std::ostream& out) {
    const std::vector<RowLook>& rows = list.rows();
    if (as_json) out << "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const RowLook& row = rows[i];
        const bool highlighted = row.title_color == kHighlightColor;
        const std::string title = utf8_from_gbk(row.title);
        if (as_json) {
            out << (i ? ",\n " : "\n ") << "{\"row\":" << i
                << ",\"rank\":" << json_string(rank_shown(row))
                << ",\"title\":" << json_string(title)
                << ",\"badge\":" << json_string(badge_shown(row))
                << ",\"highlighted\":" << (highlighted ? "true" : "false");
            if (!row.detail.empty())
                out << ",\"detail\":" << json_string(utf8_from_gbk(row.detail));
            out << "}";
        } else {
            out << i << "\t" << rank_shown(row) << "\t" << badge_shown(row) << "\t"
                << (highlighted ? "*" : "") << "\t" << terminal_text(title) << "\n";
        }
    }
    if (as_json) out << "\n]\n";
}

// The source a command names, or nothing with the reason told.
std::optional<HotSource> source_argument(const std::string& name, std::ostream& err) {
    const std::optional<HotSource> source = source_of_name(name);
    if (!source) err << "velmora-cli: unknown source \"" << name << "\"\n" << kUsage;
    return source;
}

int run_fetch(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
              std::ostream& err) {
    const bool as_json = args.size() == 3 && args[2] == "--json";
    if (args.size() != 2 && !as_json) {
        err << kUsage;
        return 2;
    }
    const std::optional<HotSource> source = source_argument(args[1], err);
    if (!source) return 2;
    FetchedList fetched;
    SourceFill fill;
    if (!fetch_list(*source, context, fetched, err, &fill)) return 1;
    print_rows(fetched.list, as_json, out);
    record_fetched_fill(context, *source, fill, err);
    return 0;
}

int run_open(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
             std::ostream& err) {
    if (args.size() != 3) {
        err << kUsage;
        return 2;
    }
    const std::optional<HotSource> source = source_of_name(args[1]);
    const std::string& row_text = args[2];
    const bool digits = !row_text.empty() && row_text.size() < 7 &&
                        row_text.find_first_not_of("0123456789") == std::string::npos;
    if (!source || !digits) {
        err << "velmora-cli: expected a source name and a row number\n" << kUsage;
        return 2;
    }
    FetchedList fetched;
    if (!fetch_list(*source, context, fetched, err)) return 1;
    const int row = std::stoi(row_text);
    if (row >= fetched.list.row_count()) {
        err << "velmora-cli: the list has " << fetched.list.row_count() << " rows (0 to "
            << fetched.list.row_count() - 1 << ")\n";
        return 1;
    }
    std::string address = item_address(fetched.state, fetched.list, row, context.endpoints);
    if (address.empty()) {
        err << "velmora-cli: row " << row << " opens nothing\n";
        return 1;
    }
    // The address comes from a title or a reply: shown as fetch shows titles.
    // A reply can make it megabytes long, so no more than two forms of it
    // are held at once.
    const std::string utf8 = utf8_from_gbk(address);
    std::string().swap(address);
    out << terminal_text(utf8) << "\n";
    return 0;
}

// Fetches the list and writes it as the periodic save would, into FOLDER.
int run_save(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
             std::ostream& err) {
    if (args.size() != 3) {
        err << kUsage;
        return 2;
    }
    const std::optional<HotSource> source = source_argument(args[1], err);
    if (!source) return 2;
    const std::string& folder = args[2];
    // The name is built as program text; a folder it cannot hold would
    // come back as a different path.
    const std::string folder_text = gbk_from_utf8(folder);
    const std::time_t seconds = std::time(nullptr);
    std::tm now{};
    local_time_of(seconds, now);
    const std::filesystem::path file = auto_save_path(folder_text, *source, now);
    if (file.empty()) {
        err << "velmora-cli: \"" << folder << "\" is no save folder\n";
        return 1;
    }
    std::error_code error;
    if (utf8_from_gbk(folder_text) != folder ||
        !std::filesystem::is_directory(path_from_utf8(folder), error)) {
        err << "velmora-cli: no folder at " << folder << "\n";
        return 1;
    }
    FetchedList fetched;
    if (!fetch_list(*source, context, fetched, err)) return 1;
    if (!save_list_to_workbook(file, list_snapshot(fetched.list))) {
        err << "velmora-cli: could not write " << utf8_of_path(file) << "\n";
        return 1;
    }
    out << utf8_of_path(file) << "\n";
    return 0;
}

// One piece of the stored line as a person reads it.
std::string field_shown(const SettingsField& field, const std::string& piece) {
    if (field.kind == FieldKind::flag) return piece == VELMORA_GBK("真") ? "true" : "false";
    return terminal_text(utf8_from_gbk(piece));
}

// The stored piece for a value typed in UTF-8; nothing when it does not fit.
std::optional<std::string> field_piece(const SettingsField& field, const std::string& value) {
    switch (field.kind) {
        case FieldKind::flag:
            if (value == "true") return VELMORA_GBK("真");
            if (value == "false") return VELMORA_GBK("假");
            return std::nullopt;
        case FieldKind::number: {
            const bool digits = !value.empty() && value.size() < 10 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits) return std::nullopt;
            const int number = std::stoi(value);
            const bool fits = (number >= field.minimum && number <= field.maximum) ||
                              (field.zero_too && number == 0);
            // Stored without leading zeros, as the window writes it.
            return fits ? std::optional<std::string>(std::to_string(number)) : std::nullopt;
        }
        case FieldKind::text: {
            const std::string text = gbk_from_utf8(value);
            return settings_text_is_storable(text) ? std::optional<std::string>(text)
                                                   : std::nullopt;
        }
    }
    return std::nullopt;
}

int run_settings(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
                 std::ostream& err) {
    const bool show = args.size() >= 2 && args[1] == "show" && args.size() <= 3;
    const bool set = args.size() >= 4 && args[1] == "set" && args.size() <= 5;
    if (!show && !set) {
        err << kUsage;
        return 2;
    }
    const size_t file_argument = show ? 2 : 4;
    const std::filesystem::path path =
        args.size() > file_argument ? path_from_utf8(args[file_argument]) : context.settings_file;
    const SettingsFileContent content = read_settings_file(path);
    if (content.state == SettingsFileState::missing && show) {
        err << "velmora-cli: no settings file at " << utf8_of_path(path) << "\n";
        return 1;
    }
    if (content.state == SettingsFileState::invalid) {
        err << "velmora-cli: " << utf8_of_path(path) << " is not a readable settings file\n";
        return 1;
    }
    std::vector<std::string> pieces = split_text(settings_record_to_text(content.record), "|");
    pieces.resize(kSettingsFieldCount);
    if (show) {
        for (int i = 0; i < kSettingsFieldCount; ++i)
            out << kSettingsFields[i].name << ": " << field_shown(kSettingsFields[i], pieces[i])
                << "\n";
        return 0;
    }
    const auto field = std::find_if(std::begin(kSettingsFields), std::end(kSettingsFields),
                                    [&](const SettingsField& f) { return args[2] == f.name; });
    if (field == std::end(kSettingsFields)) {
        err << "velmora-cli: no settings field \"" << args[2] << "\"\n";
        return 2;
    }
    const std::optional<std::string> piece = field_piece(*field, args[3]);
    if (!piece) {
        err << "velmora-cli: \"" << args[3] << "\" is not a value for " << field->name << " ("
            << accepted_values(*field) << ")\n";
        return 2;
    }
    pieces[static_cast<size_t>(field - std::begin(kSettingsFields))] = *piece;
    const std::optional<SettingsRecord> record = settings_record_from_text(join_texts(pieces, "|"));
    if (!record || !write_settings_file(path, *record)) {
        err << "velmora-cli: could not write " << utf8_of_path(path) << "\n";
        return 1;
    }
    return 0;
}

// The shortest and longest pause of "watch", in seconds: the window refuses
// to refresh more often than every 30 seconds, and a day is plenty.
constexpr int kMinWatchSeconds = 30;
constexpr int kMaxWatchSeconds = 86400;
constexpr int kDefaultWatchSeconds = 60;

// Fetches all four lists every interval and prints each topic that newly
// matches the keywords, one line (or one JSON object) per alert.
int run_watch(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
              std::ostream& err) {
    std::optional<std::string> keywords;
    std::optional<int> interval;
    bool as_json = false;
    bool initial = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            as_json = true;
        } else if (arg == "--initial") {
            initial = true;
        } else if (arg == "--keywords" && i + 1 < args.size()) {
            keywords = args[++i];
        } else if (arg == "--interval" && i + 1 < args.size()) {
            const std::string& value = args[++i];
            const bool digits = !value.empty() && value.size() < 7 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            const int seconds = digits ? std::stoi(value) : 0;
            if (seconds < kMinWatchSeconds || seconds > kMaxWatchSeconds) {
                err << "velmora-cli: the interval is " << kMinWatchSeconds << " to "
                    << kMaxWatchSeconds << " seconds\n";
                return 2;
            }
            interval = seconds;
        } else {
            err << kUsage;
            return 2;
        }
    }
    // Unless given, the keywords and the refresh period of the settings file.
    const SettingsFileContent settings = read_settings_file(context.settings_file);
    std::string watched;
    if (keywords) {
        watched = gbk_from_utf8(*keywords);
        if (keywords->empty() || utf8_from_gbk(watched) != *keywords) {
            err << "velmora-cli: the keywords must be text the GBK code page holds\n";
            return 2;
        }
    } else if (settings.record.keyword_watch) {
        watched = settings.record.keywords;
    } else {
        err << "velmora-cli: no keywords: give --keywords or switch keyword watch on\n";
        return 2;
    }
    if (!interval) {
        const int stored = settings.record.auto_refresh_seconds;
        interval =
            settings.record.auto_refresh && stored >= kMinWatchSeconds && stored <= kMaxWatchSeconds
                ? stored
                : kDefaultWatchSeconds;
    }

    KeywordAlertTracker tracker(initial);
    while (true) {
        for (HotSource source : kHotSources) {
            const std::string name(source_name(source));
            const std::string reply = fetch_source(source, context.endpoints);
            if (reply.empty()) err << "velmora-cli: no reply from " << name << "\n";
            for (const KeywordAlert& alert :
                 tracker.take_fill(source, parse_source(source, reply), watched)) {
                const std::string rank = alert.rank == 0 ? "TOP" : std::to_string(alert.rank);
                const std::string title = utf8_from_gbk(alert.title);
                if (as_json)
                    out << "{\"source\":" << json_string(name) << ",\"rank\":" << json_string(rank)
                        << ",\"title\":" << json_string(title) << "}\n";
                else
                    out << name << "\t" << rank << "\t" << terminal_text(title) << "\n";
            }
            // A script reading the lines sees each round as it ends.
            out.flush();
            err.flush();
        }
        const bool go_on =
            context.pause_between_rounds ? context.pause_between_rounds(*interval) : [&] {
                std::this_thread::sleep_for(std::chrono::seconds(*interval));
                return true;
            }();
        if (!go_on) return 0;
    }
}

}  // namespace

int run_cli(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
            std::ostream& err) {
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    if (args[0] == "fetch") return run_fetch(args, context, out, err);
    if (args[0] == "open") return run_open(args, context, out, err);
    if (args[0] == "save") return run_save(args, context, out, err);
    if (args[0] == "settings") return run_settings(args, context, out, err);
    if (args[0] == "watch") return run_watch(args, context, out, err);
    if (args[0] == "history") return run_history(args, context, out, err);
    if (args[0] == "trend") return run_trend(args, context, out, err);
    if (args[0] == "--help" || args[0] == "help") {
        out << kUsage;
        return 0;
    }
    err << "velmora-cli: unknown command \"" << args[0] << "\"\n" << kUsage;
    return 2;
}

}  // namespace velmora
