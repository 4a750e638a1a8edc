/*
 * Runs the trend window: a list on the left of the titles that entered a list lately, and on the
 * right the rank chart of the chosen one. Every history reading runs on a worker through
 * read_off_ui_thread and comes back on the UI thread. There it is accepted only if its generation
 * number still matches the window's counter, so a newer request or a close makes older readings
 * drop silently. A shared cancel flag lets readings that wait on a lock give up, and a timer
 * re-reads both parts every minute while the window is open.
 */
#include "windows/trend_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <exception>
#include <memory>
#include <new>

#include "platform/desktop_qt.h"
#include "ui/skin_group_box.h"
#include "ui/skin_image_button.h"
#include "ui/skin_label.h"
#include "ui/skin_list.h"
#include "ui/skin_pictures.h"
#include "ui/skin_style.h"
#include "ui/skin_window_host.h"
#include "ui/text_bridge.h"
#include "ui/tip_box.h"
#include "windows/trend_chart_qt.h"

namespace velmora {
namespace {

// Column indices in the order build_controls inserts the list's columns.
constexpr int kTimeColumn = 0;
constexpr int kSourceColumn = 1;
constexpr int kTitleColumn = 2;
constexpr int kRowHeight = 28;
// The window reads the history again this often while it is open.
constexpr int kReloadMs = 60 * 1000;

// Creates a skinned label owned by `parent`, with its object name, place and text colour.
ui::SkinLabel* make_label(const char* name, const QString& text, QWidget* parent, QRect geometry,
                          std::uint32_t color = ui::skin::kText) {
    auto* label = new ui::SkinLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(geometry);
    label->set_text_color(color);
    return label;
}

// Runs `read` on a worker and hands its reading to `deliver` on the UI
// thread, unless the window is gone by then. A reading that fails with an
// exception (memory) arrives as an unusable file.
template <typename Read, typename Deliver>
void read_off_ui_thread(QPointer<TrendWindow> window, CancelFlag cancel, Read read,
                        Deliver deliver) {
    // The cancel flag goes to run_on_worker along with the job, and the job also captures its own
    // copy of the flag through `read`.
    run_on_worker(
        [window, read = std::move(read), deliver = std::move(deliver)] {
            // Held in a shared pointer so the worker job and the queued UI call share one reading,
            // which is moved out once on delivery.
            auto reading = std::make_shared<HistoryReading>();
            try {
                *reading = read();
            } catch (const std::exception& error) {
                *reading = HistoryReading();
                // The reading is reset first so a failed read carries no half-filled lists or
                // trend, only the broken state and the exception's text.
                reading->state = HistoryFileState::broken;
                reading->why = error.what();
            }
            // Queued to qApp, so `deliver` runs on the thread that owns the application object,
            // never on the worker.
            QMetaObject::invokeMethod(
                qApp,
                [window, reading, deliver] {
                    // The QPointer is null once the window has been destroyed, and the reading is
                    // then thrown away.
                    if (window) deliver(*window, std::move(*reading));
                },
                Qt::QueuedConnection);
        },
        std::move(cancel));
}

// Treats the moment as milliseconds since the epoch and shows only the local hour and minute.
QString time_of_day(HistoryTime time) {
    return QDateTime::fromMSecsSinceEpoch(time).toString(QStringLiteral("HH:mm"));
}

}  // namespace

TrendWindow::TrendWindow(TrendWindowOptions options, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), options_(std::move(options)) {
    setObjectName(QStringLiteral("趋势"));
    setWindowTitle(QStringLiteral("趋势"));
    setWindowIcon(ui::program_icon());
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(720, 460);
    move(80, 80);

    build_controls();
    // Must follow build_controls, which creates skin_.
    keep_rounded_shape(this, skin_->corner_radius());
    keep_dragged_by_background(this);
    reload_timer_.setObjectName(QStringLiteral("时钟_刷新"));
    connect(&reload_timer_, &QTimer::timeout, this, &TrendWindow::reload);

    // Sets an empty topic label; with history on, it also puts the "choose a topic" prompt in the
    // chart.
    show_topic(std::string());
    // With history off, show_state fills both the list note and the chart, and neither the first
    // reading nor the timer is started.
    if (options_.history_file.empty()) {
        // History off: nothing to read, now or later.
        show_state(HistoryFileState::off, std::string());
        return;
    }
    // The loading note stays up until show_entered or show_state replaces it.
    list_note_->set_text(QStringLiteral("正在读取历史记录…"));
    list_note_->show();
    load_entered();
    reload_timer_.start(kReloadMs);
}

TrendWindow::~TrendWindow() {
    // Readings still waiting on a lock give up; any that finish later are dropped by the QPointer
    // check.
    cancel_->store(true);
}

void TrendWindow::build_controls() {
    skin_ = new ui::SkinWindowHost(this);
    skin_->setObjectName(QStringLiteral("窗口EX1"));

    auto* title = make_label("标签EX_标题", QStringLiteral("趋势"), this, QRect(25, 17, 52, 26));
    QFont title_font = ui::skin_font(12);
    title_font.setBold(true);
    title->setFont(title_font);
    topic_label_ = make_label("标签EX_话题", QString(), this, QRect(84, 21, 580, 20));
    // The title strip's texts let a press through: the window is dragged by
    // the whole strip.
    title->set_clickable(false);
    topic_label_->set_clickable(false);

    close_button_ = new ui::SkinImageButton(this);
    close_button_->setObjectName(QStringLiteral("按钮EX_关闭"));
    close_button_->set_icon(ui::title_button_icon(ui::TitleButton::close));
    close_button_->set_clickable(true);
    close_button_->setGeometry(682, 18, 16, 16);
    connect(close_button_, &ui::SkinControl::clicked, this, [this] {
        ui::close_tip();
        close();
    });
    connect(close_button_, &ui::SkinControl::pointer_entered, this, [] {
        ui::pop_up_tip(QStringLiteral("关闭"), 0xFF2C2C2C, 0xFFFFFFFF, ui::skin_font(9), 0, 255,
                       3000);
    });
    connect(close_button_, &ui::SkinControl::pointer_left, this, [] { ui::close_tip(); });

    // Integer hours of the span, for example 90 minutes gives 1 and "最近1小时新上榜". A span under an
    // hour gets the title without a number.
    const int hours = static_cast<int>(options_.entered_span / kHistoryHour);
    const QString entered_title =
        hours >= 1 ? QStringLiteral("最近%1小时新上榜").arg(hours) : QStringLiteral("最近新上榜");
    entered_group_ = new ui::SkinGroupBox(entered_title, this);
    entered_group_->setObjectName(QStringLiteral("分组框EX_新上榜"));
    entered_group_->setGeometry(16, 52, 268, 392);
    list_ = new ui::SkinList(entered_group_);
    list_->setObjectName(QStringLiteral("超级列表框EX_新上榜"));
    list_->setGeometry(6, 30, 256, 354);
    list_->set_background_color(0);
    const QFont font = ui::skin_font(9);
    list_->insert_column(QStringLiteral("时间"), 42, Qt::AlignCenter, font, ui::skin::kTextMuted);
    list_->insert_column(QStringLiteral("来源"), 36, Qt::AlignCenter, font, ui::skin::kTextMuted);
    list_->insert_column(QStringLiteral("内容"), 172, Qt::AlignLeft | Qt::AlignVCenter, font,
                         ui::skin::kTextMuted);
    connect(list_, &ui::SkinList::selection_changed, this, &TrendWindow::on_selection);
    // Laid over the middle of the list and hidden until there is a state or an empty result to
    // report.
    list_note_ = make_label("标签EX_列表提示", QString(), entered_group_, QRect(6, 160, 256, 40),
                            ui::skin::kTextMuted);
    list_note_->set_alignment(Qt::AlignCenter);
    list_note_->hide();

    auto* chart_group = new ui::SkinGroupBox(QStringLiteral("排名走势"), this);
    chart_group->setObjectName(QStringLiteral("分组框EX_排名走势"));
    chart_group->setGeometry(296, 52, 408, 392);
    chart_ = new TrendChart(chart_group);
    chart_->setObjectName(QStringLiteral("趋势图"));
    chart_->setGeometry(10, 30, 390, 352);
}

// Switches the chart to `title` and starts its reading, or shows the prompt for an empty title.
void TrendWindow::show_topic(const std::string& title) {
    topic_ = title;
    topic_label_->set_text(ui::qstring_from_text(title));
    // With history off, the chart keeps the message show_state gave it.
    if (options_.history_file.empty()) return;
    if (title.empty()) {
        ++topic_generation_;  // a reading still on its way is for another topic
        chart_->set_message(QStringLiteral("在左侧选择一个话题"),
                            QStringLiteral("或在主窗口列表中右键一条热点，选择“趋势”"));
        return;
    }
    chart_->set_message(QStringLiteral("正在读取历史记录…"));
    load_topic();
}

// Called by the timer and after a reopen; it re-reads the entered list and, when a topic is
// chosen, its trend.
void TrendWindow::reload() {
    if (options_.history_file.empty()) return;
    load_entered();
    if (!topic_.empty()) load_topic();
}

void TrendWindow::load_entered() {
    // Captured by the delivery and compared again on the UI thread, so only the latest request's
    // reading is shown.
    const int generation = ++entered_generation_;
    const std::filesystem::path file = options_.history_file;
    // The window's start is fixed here, when the request is made, not when the worker runs.
    const HistoryTime since = history_now() - options_.entered_span;
    read_off_ui_thread(
        this, cancel_,
        [file, since, stop = cancel_] { return read_entered(file, since, stop.get()); },
        [generation](TrendWindow& window, HistoryReading reading) {
            if (generation == window.entered_generation_) window.show_entered(std::move(reading));
        });
}

void TrendWindow::load_topic() {
    // The title is copied now, so a later change of topic_ does not alter what this reading asks
    // for.
    const int generation = ++topic_generation_;
    const std::filesystem::path file = options_.history_file;
    read_off_ui_thread(
        this, cancel_,
        [file, title = topic_, stop = cancel_] { return read_topic(file, title, stop.get()); },
        [generation](TrendWindow& window, HistoryReading reading) {
            if (generation == window.topic_generation_) window.show_trend(std::move(reading));
        });
}

void TrendWindow::show_entered(HistoryReading reading) {
    // For a ready reading this only records the state; any other state puts its message in the
    // list note and the chart.
    show_state(reading.state, reading.why);
    // Keep the chosen row chosen across a reload when it is still listed.
    entered_ = std::move(reading.entered);
    // Rebuilding the rows and restoring the selection must not fire selection_changed, or
    // on_selection would start a topic reading.
    const QSignalBlocker quiet(list_);
    list_->delete_item(-1);
    int chosen = -1;
    for (const EnteredTopic& topic : entered_) {
        const int row = list_->insert_item(-1, kRowHeight);
        list_->set_item_title(row, kTimeColumn, time_of_day(topic.time));
        list_->set_item_font_color(row, kTimeColumn, ui::skin::kTextMuted);
        list_->set_item_title(row, kSourceColumn, trend_source_name(topic.source));
        list_->set_item_font_color(row, kSourceColumn,
                                   ui::argb_of_color(trend_source_color(topic.source)));
        list_->set_item_title(row, kTitleColumn, ui::qstring_from_text(topic.title));
        list_->set_item_font_color(row, kTitleColumn,
                                   topic.on_list_now ? ui::skin::kText : ui::skin::kTextMuted);
        // Titles are unique in entered_, so at most one row can match the chosen topic.
        if (chosen < 0 && !topic_.empty() && topic.title == topic_) chosen = row;
    }
    // When the topic is no longer listed, the selection is cleared while the chart keeps showing
    // it.
    list_->set_selected_row(chosen);
    // The empty-result note is shown only for a ready reading with no rows; otherwise it stays
    // hidden.
    if (reading.state == HistoryFileState::ready) {
        list_note_->set_text(QStringLiteral("这段时间没有新上榜的话题"));
        list_note_->setVisible(entered_.empty());
    }
    emit entered_loaded();
}

void TrendWindow::show_trend(HistoryReading reading) {
    if (reading.state == HistoryFileState::ready) {
        // A ready trend without sources shows the given text in place of the chart.
        chart_->set_trend(std::move(reading.trend), QStringLiteral("这个话题还没有上榜记录"));
    } else {
        // A failed topic reading also overwrites the list note and state_, not only the chart.
        show_state(reading.state, reading.why);
    }
    emit topic_loaded();
}

void TrendWindow::show_state(HistoryFileState state, const std::string& why) {
    state_ = state;
    switch (state) {
        case HistoryFileState::ready:
            // Returns before list_note_->show(), so for a ready state the caller decides whether
            // the note is visible.
            return;
        case HistoryFileState::off:
            list_note_->set_text(QStringLiteral("历史记录已关闭"));
            chart_->set_message(QStringLiteral("历史记录已关闭，没有可显示的趋势"),
                                QStringLiteral("在 features.ini 的 [history] 中设 enabled=1 "
                                               "后重新启动，列表每次刷新都会被记下"));
            break;
        case HistoryFileState::missing:
            list_note_->set_text(QStringLiteral("还没有历史记录"));
            chart_->set_message(QStringLiteral("还没有历史记录"),
                                QStringLiteral("列表每次刷新后都会记下排名，稍后再来看看"));
            break;
        case HistoryFileState::broken:
            list_note_->set_text(QStringLiteral("历史记录无法读取"));
            // The detail puts the store's reason on one line and the file's path on the next.
            chart_->set_message(
                QStringLiteral("历史记录文件无法读取（可能已损坏，或正被其它程序占用）"),
                ui::qstring_from_text(why) + QLatin1Char('\n') +
                    QString::fromStdString(options_.history_file.string()));
            break;
    }
    list_note_->show();
}

void TrendWindow::on_selection(int row) {
    // Ignores a cleared selection (a negative row) and any row outside entered_.
    if (row < 0 || static_cast<std::size_t>(row) >= entered_.size()) return;
    // Choosing the topic already shown starts no new reading.
    if (entered_[static_cast<std::size_t>(row)].title == topic_) return;
    show_topic(entered_[static_cast<std::size_t>(row)].title);
}

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show that follows closeEvent re-reads; the first show relies on the reading the
    // constructor started.
    if (!closed_) return;
    // Shown again after a close: read afresh.
    closed_ = false;
    if (options_.history_file.empty()) return;
    reload();
    reload_timer_.start(kReloadMs);
}

void TrendWindow::closeEvent(QCloseEvent* event) {
    // Readings on their way are no longer wanted; one waiting for a lock gives up.
    cancel_->store(true);
    cancel_ = make_cancel_flag();
    // Bumping both generations drops any reading that still arrives after the close, even one that
    // ignored the flag.
    ++entered_generation_;
    ++topic_generation_;
    closed_ = true;
    reload_timer_.stop();
    ui::close_tip();
    QWidget::closeEvent(event);
    emit closed();
}

}  // namespace velmora
