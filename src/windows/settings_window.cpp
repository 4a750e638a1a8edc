#include "windows/settings_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <string>

#include "alerts/alert_watcher_qt.h"
#include "app/app_settings.h"
#include "app/feature_settings.h"
#include "app/settings_record.h"
#include "data/program_text.h"
#include "platform/desktop_qt.h"
#include "ui/message_box_look.h"
#include "ui/skin_edit.h"
#include "ui/skin_group_box.h"
#include "ui/skin_image_button.h"
#include "ui/skin_label.h"
#include "ui/skin_pictures.h"
#include "ui/skin_slider.h"
#include "ui/skin_style.h"
#include "ui/skin_switch.h"
#include "ui/skin_window_host.h"
#include "ui/text_bridge.h"
#include "ui/tip_box.h"
#include "windows/main_window.h"

namespace velmora {
namespace {

const QString kCaption = QStringLiteral("信息：");
const QString kKeywordPlaceholder = QStringLiteral("请输入关键词");
const QString kFolderPrompt = QStringLiteral("请选择保存目录");
const QString kKeywordTitle = QStringLiteral("关键词监控(多条关键词用中文逗号隔开)");
const QString kKeywordRunningTitle = QStringLiteral("关键词监控(运行中)");

// What the keyword box holds at most (a line edit's own cap). The box accepts
// more, so that longer text is refused as a whole instead of losing its end.
constexpr int kKeywordCharLimit = 32767;
constexpr int kKeywordBoxCapacity = 4 * kKeywordCharLimit;

// The save interval a timer can count: 35791 minutes is the last whole
// minute below 2^31 milliseconds.
constexpr int kSaveMinutesMin = 1;
constexpr int kSaveMinutesMax = 35791;

// Keywords with no piece between the commas would match every title.
bool has_keyword(const QString& text) {
    QString rest = text;
    rest.remove(QStringLiteral("，"));
    return !rest.isEmpty();
}

// A stored keyword text too long for the box loses its last pieces, never
// part of one: a cut piece would highlight rows it was not meant for.
QString keywords_for_box(const QString& keywords) {
    if (keywords.size() <= kKeywordCharLimit) return keywords;
    const qsizetype comma = keywords.lastIndexOf(QStringLiteral("，"), kKeywordCharLimit);
    return comma > 0 ? keywords.left(comma) : QString();
}

SettingsWindow::MessageSink& message_sink() {
    static SettingsWindow::MessageSink sink;
    return sink;
}

SettingsWindow::FolderChooser& folder_chooser() {
    static SettingsWindow::FolderChooser chooser;
    return chooser;
}

// The leading decimal number of a box's text, 0 when there is none.
int number_of(const QString& text) {
    return leading_integer(ui::text_from_qstring(text));
}

void start_or_stop(QTimer& timer, int period_ms) {
    if (period_ms > 0)
        timer.start(period_ms);
    else
        timer.stop();
}

ui::SkinLabel* make_label(const char* name, const char* text, QWidget* parent, QRect geometry,
                          std::uint32_t color = ui::skin::kText) {
    auto* label = new ui::SkinLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(geometry);
    label->set_text_color(color);
    return label;
}

ui::SkinGroupBox* make_group(const char* name, const char* title, QWidget* parent, QRect geometry) {
    auto* group = new ui::SkinGroupBox(QString::fromUtf8(title), parent);
    group->setObjectName(QString::fromUtf8(name));
    group->setGeometry(geometry);
    return group;
}

ui::SkinEdit* make_edit(const char* name, const char* text, QWidget* parent, QRect geometry) {
    auto* edit = new ui::SkinEdit(QString::fromUtf8(text), parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setGeometry(geometry);
    return edit;
}

ui::SkinSwitch* make_switch(const char* name, QWidget* parent, QPoint position) {
    auto* toggle = new ui::SkinSwitch(parent);
    toggle->setObjectName(QString::fromUtf8(name));
    toggle->setGeometry(QRect(position, QSize(56, 24)));
    return toggle;
}

// Flips a switch and says whether it is now on.
bool flip(ui::SkinSwitch* toggle) {
    toggle->set_state(1 - toggle->state());
    return toggle->state() == 1;
}

}  // namespace

SettingsWindow::SettingsWindow(MainWindow& owner)
    : QWidget(&owner, Qt::Tool | Qt::FramelessWindowHint), owner_(owner) {
    setObjectName(QStringLiteral("设置"));
    // No caption, so task switchers list nothing; assistive tools keep a name.
    setAccessibleName(QStringLiteral("设置"));
    setWindowIcon(ui::program_icon());
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(380, 401);
    // Beside the main window, and no taskbar entry of its own (the main
    // window has the program's).
    place_beside(this, &owner);
    owner.taskbar().delete_tab(this);

    build_controls();
    keep_rounded_shape(this, skin_->corner_radius());
    keep_dragged_by_background(this);
    fill_from_state();
    connect_controls();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::set_message_sink(MessageSink sink) {
    message_sink() = std::move(sink);
}

void SettingsWindow::set_folder_chooser(FolderChooser chooser) {
    folder_chooser() = std::move(chooser);
}

void SettingsWindow::show_message(const QString& text) {
    if (message_sink()) {
        message_sink()(text, kCaption);
        return;
    }
    // No owner: the box blocks the whole program until it is answered.
    QMessageBox box(QMessageBox::NoIcon, kCaption, text, QMessageBox::Ok);
    ui::apply_message_box_look(box);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void SettingsWindow::build_controls() {
    skin_ = new ui::SkinWindowHost(this);
    skin_->setObjectName(QStringLiteral("窗口EX1"));

    auto* title = make_label("标签EX2", "设置", this, QRect(25, 19, 47, 24));
    QFont title_font = ui::skin_font(12);
    title_font.setBold(true);
    title->setFont(title_font);
    // The title strip's texts let a press through: the window is dragged by
    // the whole strip.
    title->set_clickable(false);

    close_button_ = new ui::SkinImageButton(this);
    close_button_->setObjectName(QStringLiteral("按钮EX_关闭"));
    close_button_->set_icon(ui::title_button_icon(ui::TitleButton::close));
    close_button_->set_clickable(true);
    close_button_->setGeometry(340, 18, 16, 16);

    make_label("标签EX_内容7", "设置都会在关闭应用时保存", this, QRect(66, 28, 168, 14),
               ui::skin::kTextMuted)
        ->set_clickable(false);
    // The trend window, in the free space left of the close button.
    auto* trends =
        make_label("标签EX_趋势", "趋势", this, QRect(296, 17, 36, 20), ui::skin::kAccent);
    trends->set_alignment(Qt::AlignRight | Qt::AlignVCenter);
    trends->setCursor(Qt::PointingHandCursor);
    connect(trends, &ui::SkinControl::clicked, this, [this] { owner_.open_trend_window({}); });

    refresh_group_ = make_group("分组框EX2", "自动刷新", this, QRect(24, 52, 328, 64));
    make_label("标签EX_内容", "刷新间隔：", refresh_group_, QRect(13, 32, 84, 14));
    refresh_seconds_ = make_edit("编辑框EX1", "60", refresh_group_, QRect(98, 22, 134, 32));
    make_label("标签EX_内容1", "秒", refresh_group_, QRect(235, 32, 21, 14));
    refresh_switch_ = make_switch("滑动按钮EX1", refresh_group_, QPoint(262, 26));

    keyword_group_ = make_group("分组框EX3", "关键词监控(多条关键词用中文逗号隔开)", this,
                                QRect(23, 118, 328, 64));
    make_label("标签EX_内容3", "关键词：", keyword_group_, QRect(13, 32, 84, 14));
    keywords_ = make_edit("编辑框EX2", "请输入关键词", keyword_group_, QRect(98, 22, 152, 32));
    keywords_->line_edit()->setMaxLength(kKeywordBoxCapacity);
    keyword_switch_ = make_switch("滑动按钮EX2", keyword_group_, QPoint(262, 26));

    auto* general = make_group("分组框EX1", "通用配置(全屏使用其它应用时，建议关闭总在最前)", this,
                               QRect(23, 184, 328, 120));
    make_label("标签EX_内容2", "透明度设置：", general, QRect(13, 27, 84, 14));
    opacity_slider_ = new ui::SkinSlider(general);
    opacity_slider_->setObjectName(QStringLiteral("滑块条EX1"));
    opacity_slider_->setGeometry(92, 25, 216, 16);
    make_label("标签EX_内容4", "靠边隐藏：", general, QRect(13, 54, 84, 14));
    edge_hide_switch_ = make_switch("滑动按钮EX3", general, QPoint(89, 48));
    make_label("标签EX_内容5", "总在最前：", general, QRect(153, 54, 84, 14));
    topmost_switch_ = make_switch("滑动按钮EX5", general, QPoint(229, 48));
    make_label("标签EX_内容8", "任务栏显示：", general, QRect(12, 86, 84, 14));
    taskbar_switch_ = make_switch("滑动按钮EX6", general, QPoint(88, 80));
    // Keyword alerts take the free place beside the taskbar switch.
    make_label("标签EX_热点提醒", "热点提醒：", general, QRect(153, 86, 84, 14));
    alerts_switch_ = make_switch("滑动按钮EX_热点提醒", general, QPoint(229, 80));

    auto* saving =
        make_group("分组框EX4", "自动保存(日常使用不建议开启)", this, QRect(23, 305, 328, 70));
    save_minutes_ = make_edit("编辑框EX3", "10", saving, QRect(20, 25, 52, 32));
    make_label("标签EX_内容6", "分", saving, QRect(75, 34, 16, 14));
    save_folder_ = make_edit("编辑框EX4", "请选择保存目录", saving, QRect(98, 25, 152, 32));
    // The folder comes from the folder dialog only, so the box always shows
    // what the state holds; typing a path would pass the auto-save check
    // while the state kept the old folder.
    save_folder_->line_edit()->setReadOnly(true);
    save_folder_->setCursor(Qt::PointingHandCursor);
    auto_save_switch_ = make_switch("滑动按钮EX4", saving, QPoint(262, 29));
}

void SettingsWindow::fill_from_state() {
    const AppState& state = owner_.state();
    opacity_slider_->set_position(state.window_alpha * 100 / 255);

    edge_hide_switch_->set_state(state.dock_at_edge ? 1 : 0);
    topmost_switch_->set_state(state.always_on_top ? 1 : 0);
    taskbar_switch_->set_state(state.show_in_taskbar ? 1 : 0);
    const AlertWatcher* alerts = owner_.alert_watcher();
    alerts_switch_->set_state(alerts && alerts->enabled() ? 1 : 0);

    if (state.keyword_watch) {
        keyword_switch_->set_state(1);
        keywords_->set_text(keywords_for_box(ui::qstring_from_text(state.keywords)));
        keywords_->setEnabled(false);
        keyword_group_->set_title(kKeywordRunningTitle);
    }

    if (state.auto_refresh) {
        refresh_switch_->set_state(1);
        refresh_seconds_->set_text(QString::number(state.auto_refresh_seconds));
        refresh_seconds_->setEnabled(false);
    }

    const bool saving = state.auto_save;
    auto_save_switch_->set_state(saving ? 1 : 0);
    save_minutes_->setEnabled(!saving);
    save_folder_->setEnabled(!saving);
    save_folder_->set_text(ui::qstring_from_text(state.save_folder));
    save_minutes_->set_text(QString::number(state.auto_save_minutes));
}

void SettingsWindow::connect_controls() {
    connect(refresh_switch_, &ui::SkinControl::clicked, this,
            &SettingsWindow::on_auto_refresh_switch);
    connect(keyword_switch_, &ui::SkinControl::clicked, this, &SettingsWindow::on_keyword_switch);
    connect(keywords_, &ui::SkinControl::clicked, this, [this] { keywords_->set_text(QString()); });
    connect(opacity_slider_, &ui::SkinSlider::position_changed, this, &SettingsWindow::on_opacity);
    connect(edge_hide_switch_, &ui::SkinControl::clicked, this,
            &SettingsWindow::on_edge_hide_switch);
    connect(topmost_switch_, &ui::SkinControl::clicked, this, &SettingsWindow::on_topmost_switch);
    connect(taskbar_switch_, &ui::SkinControl::clicked, this, &SettingsWindow::on_taskbar_switch);
    connect(save_minutes_, &ui::SkinEdit::text_changed, this, &SettingsWindow::on_save_interval);
    connect(save_folder_, &ui::SkinControl::clicked, this, &SettingsWindow::on_choose_save_folder);
    connect(auto_save_switch_, &ui::SkinControl::clicked, this,
            &SettingsWindow::on_auto_save_switch);
    connect(alerts_switch_, &ui::SkinControl::clicked, this, &SettingsWindow::on_alerts_switch);
    connect(close_button_, &ui::SkinControl::clicked, this, &SettingsWindow::on_close_button);
    connect(close_button_, &ui::SkinControl::pointer_entered, this, [] {
        ui::pop_up_tip(QStringLiteral("关闭"), 0xFF2C2C2C, 0xFFFFFFFF, ui::skin_font(9), 0, 255,
                       3000);
    });
    connect(close_button_, &ui::SkinControl::pointer_left, this, [] { ui::close_tip(); });
}

void SettingsWindow::on_auto_refresh_switch() {
    AppState& state = owner_.state();
    if (flip(refresh_switch_)) {
        const int seconds = number_of(refresh_seconds_->text());
        if (seconds >= 30) {
            state.auto_refresh = true;
            refresh_seconds_->setEnabled(false);
            start_or_stop(owner_.refresh_timer(), refresh_period_ms(seconds));
            state.auto_refresh_seconds = seconds;
            return;
        }
        QPointer<SettingsWindow> alive(this);
        show_message(QStringLiteral("开启自动刷新不可小于30秒"));
        if (!alive) return;
        refresh_switch_->set_state(0);
    }
    state.auto_refresh = false;
    refresh_seconds_->setEnabled(true);
    owner_.refresh_timer().stop();
    state.auto_refresh_seconds = 0;
}

void SettingsWindow::on_keyword_switch() {
    // The checks guard switching on only: a watch started from a stored
    // file can always be switched off again.
    if (keyword_switch_->state() == 0) {
        if (keywords_->text() == kKeywordPlaceholder || !has_keyword(keywords_->text())) {
            show_message(QStringLiteral("请输入关键字在开启监控"));
            return;
        }
        if (!settings_text_is_storable(ui::text_from_qstring(keywords_->text()))) {
            show_message(QStringLiteral("关键词不能包含“|”，请修改后再开启"));
            return;
        }
        if (keywords_->text().size() > kKeywordCharLimit) {
            show_message(
                QStringLiteral("关键词过长（最多%1个字），请删减后再开启").arg(kKeywordCharLimit));
            return;
        }
    }
    AppState& state = owner_.state();
    if (flip(keyword_switch_)) {
        state.keyword_watch = true;
        keywords_->setEnabled(false);
        state.keywords = ui::text_from_qstring(keywords_->text());
        keyword_group_->set_title(kKeywordRunningTitle);
    } else {
        state.keyword_watch = false;
        keywords_->setEnabled(true);
        keyword_group_->set_title(kKeywordTitle);
    }
}

void SettingsWindow::on_opacity(int position) {
    const int alpha = position * 255 / 100;
    owner_.apply_opacity(alpha);
    owner_.state().window_alpha = alpha;
}

void SettingsWindow::on_edge_hide_switch() {
    const bool on = flip(edge_hide_switch_);
    owner_.state().dock_at_edge = on;
    // A window hidden in the tray docks again when it is brought back.
    start_or_stop(owner_.dock_timer(), owner_.isVisible() ? dock_period_ms(on) : 0);
}

void SettingsWindow::on_topmost_switch() {
    const bool on = flip(topmost_switch_);
    AppState& state = owner_.state();
    state.always_on_top = on;
    // The main window is shown as well, even from the tray.
    if (owner_.isHidden()) {
        owner_.show();
        start_or_stop(owner_.dock_timer(), dock_period_ms(state.dock_at_edge));
    }
    set_topmost(&owner_, on);
    // set_topmost also activates the window it lifts; this switch must not
    // take the focus away from the settings window.
    if (on) {
        raise();
        activateWindow();
    }
}

void SettingsWindow::on_taskbar_switch() {
    const bool on = flip(taskbar_switch_);
    owner_.state().show_in_taskbar = on;
    if (on)
        owner_.taskbar().add_tab(&owner_);
    else
        owner_.taskbar().delete_tab(&owner_);
}

void SettingsWindow::on_save_interval(const QString& text) {
    owner_.state().auto_save_minutes = number_of(text);
}

void SettingsWindow::on_choose_save_folder() {
    QPointer<SettingsWindow> alive(this);
    QString chosen;
    if (folder_chooser())
        chosen = folder_chooser()(this, kFolderPrompt);
    else
        chosen = QDir::toNativeSeparators(QFileDialog::getExistingDirectory(this, kFolderPrompt));
    if (!alive) return;
    const std::string folder = ui::text_from_qstring(chosen);
    // The stored line has no escape for "|", and program text is GBK: a path
    // that cannot be kept exactly would send later saves elsewhere.
    if (!settings_text_is_storable(folder) || ui::qstring_from_text(folder) != chosen) {
        show_message(QStringLiteral("保存目录不能包含“|”或无法保存的字符，请选择其它目录"));
        return;
    }
    save_folder_->set_text(chosen);
    owner_.state().save_folder = folder;
}

void SettingsWindow::on_auto_save_switch() {
    // As with the keywords, only switching on is checked.
    if (auto_save_switch_->state() == 0) {
        const QString folder = save_folder_->text();
        if (folder.isEmpty() || folder == kFolderPrompt) {
            show_message(QStringLiteral("请选择保存目录在开启！"));
            return;
        }
        // A period of 0 would show the switch on and never save.
        const int minutes = number_of(save_minutes_->text());
        if (minutes < kSaveMinutesMin || minutes > kSaveMinutesMax) {
            show_message(QStringLiteral("开启自动保存间隔须为%1到%2分钟")
                             .arg(kSaveMinutesMin)
                             .arg(kSaveMinutesMax));
            return;
        }
    }
    AppState& state = owner_.state();
    const bool on = flip(auto_save_switch_);
    state.auto_save = on;
    start_or_stop(owner_.save_timer(), save_period_ms(on, state.auto_save_minutes));
    save_minutes_->setEnabled(!on);
    save_folder_->setEnabled(!on);
}

void SettingsWindow::on_alerts_switch() {
    const bool on = flip(alerts_switch_);
    owner_.set_alerts_enabled(on);
    // The switch lives in the feature file, written at once: the settings
    // line written at exit has no field for it.
    const std::filesystem::path& file = owner_.options().features_file;
    if (file.empty()) return;
    FeatureSettings features = load_feature_settings(file);
    features.alerts = on;
    save_feature_settings(file, features);
}

void SettingsWindow::restore_owner_topmost() {
    if (topmost_switch_->state() == 1) set_topmost(&owner_, true);
}

void SettingsWindow::on_close_button() {
    ui::close_tip();
    restore_owner_topmost();
    close();
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Closed by the window system rather than the close button: the main
    // window gets its band back all the same. The main window closing this
    // window on its own way out needs nothing.
    if (event->spontaneous()) restore_owner_topmost();
    QWidget::closeEvent(event);
}

}  // namespace velmora
