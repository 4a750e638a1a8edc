#include "windows/agreement_window.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>

#include "app/first_run.h"
#include "platform/desktop_qt.h"
#include "ui/skin_style.h"

// The resources live in a static library: without an explicit reference the
// linker drops them from the program.
static void register_agreement_resources() {
    Q_INIT_RESOURCE(assets);
}

namespace velmora {
namespace {

const QString kCaption = QStringLiteral("Oskaro软件用户协议");

ReminderBox& reminder_box() {
    static ReminderBox box = timed_reminder();
    return box;
}

QString css_color(std::uint32_t argb) {
    return ui::color_of_argb(argb).name(QColor::HexArgb);
}

// Plain controls in the colours of the skinned windows, for this window only.
QString dark_style_sheet() {
    using namespace ui::skin;
    return QStringLiteral(
               "QDialog { background: %1; }"
               "QLabel { background: transparent; color: %2; }"
               "QPlainTextEdit { background: %3; color: %2; border: 1px solid %4;"
               " border-radius: 4px; padding: 2px; selection-background-color: %5; }"
               "QScrollBar:vertical { background: %3; width: 10px; margin: 0; }"
               "QScrollBar::handle:vertical { background: %6; border-radius: 4px;"
               " min-height: 24px; margin: 1px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
               " { background: transparent; }"
               "QCheckBox { background: transparent; color: %2; spacing: 6px; }"
               "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %4;"
               " border-radius: 3px; background: %3; }"
               "QCheckBox::indicator:checked { background: %7; border-color: %7; }"
               "QPushButton { background: %6; color: %2; border: none; border-radius: 4px; }"
               "QPushButton:hover { background: %4; }"
               "QPushButton:focus { outline: none; border: 1px solid %8; }"
               "QPushButton#按钮_同意 { background: %7; color: %9; }"
               "QPushButton#按钮_同意:hover { background: %10; }"
               "QPushButton#按钮_同意:pressed, QPushButton:pressed { background: %4; }")
        .arg(css_color(kPanelBottom), css_color(kText), css_color(kSurface),
             css_color(kSurfaceBorder), ui::color_of_argb(kAccent).darker(150).name(),
             css_color(kTrack), css_color(kAccent), css_color(kTextMuted),
             css_color(kTabActiveText))
        .arg(ui::color_of_argb(kAccent).lighter(115).name());
}

}  // namespace

ReminderBox timed_reminder(int timeout_ms) {
    return [timeout_ms](const QString& text, const QString& caption) {
        timed_message_box(text, caption, box_style(BoxButtons::ok), timeout_ms);
    };
}

ReminderBox set_reminder_box(ReminderBox box) {
    if (!box) box = timed_reminder();
    return std::exchange(reminder_box(), std::move(box));
}

QString agreement_text() {
    register_agreement_resources();
    QFile file(QStringLiteral(":/velmora/agreement.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

AgreementWindow::AgreementWindow(RegistryStore& store, std::string software_name, QWidget* parent)
    : QDialog(parent), store_(store), software_name_(std::move(software_name)) {
    setObjectName(QStringLiteral("用户协议"));
    setWindowTitle(kCaption);
    setModal(true);
    setFixedSize(375, 467);
    move(50, 50);
    setFont(ui::skin_font(9));
    setStyleSheet(dark_style_sheet());

    auto* title = new QLabel(kCaption, this);
    title->setObjectName(QStringLiteral("透明标签1"));
    title->setGeometry(96, 8, 176, 24);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(ui::skin_font(11));

    text_box_ = new QPlainTextEdit(this);
    text_box_->setObjectName(QStringLiteral("编辑框_用户协议"));
    text_box_->setGeometry(4, 38, 360, 328);
    text_box_->setReadOnly(true);
    text_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_box_->setFont(ui::skin_font(9));
    text_box_->setPlainText(agreement_text());

    read_box_ = new QCheckBox(QStringLiteral("已全部阅读完本协议"), this);
    read_box_->setObjectName(QStringLiteral("选择框_确认已阅读"));
    read_box_->setGeometry(117, 371, 135, 24);

    agree_button_ = new QPushButton(QStringLiteral("同意本协议"), this);
    agree_button_->setObjectName(QStringLiteral("按钮_同意"));
    agree_button_->setGeometry(81, 400, 80, 32);
    // Enter in the text box must not accept behind the user's back.
    agree_button_->setAutoDefault(false);

    decline_button_ = new QPushButton(QStringLiteral("不同意"), this);
    decline_button_->setObjectName(QStringLiteral("按钮_不同意"));
    decline_button_->setGeometry(209, 400, 80, 32);
    decline_button_->setAutoDefault(false);

    connect(agree_button_, &QPushButton::clicked, this, &AgreementWindow::accept_agreement);
    connect(decline_button_, &QPushButton::clicked, this, &QDialog::reject);
}

void AgreementWindow::accept_agreement() {
    if (!read_box_->isChecked()) {
        // A copy: the reminder may be replaced while it runs.
        const ReminderBox reminder = reminder_box();
        reminder(QStringLiteral("您未选择 已完成阅读"), QStringLiteral("提醒！"));
        return;
    }
    agreement_accepted_ = true;
    // A failed write is not reported: the user has accepted for this run, and
    // the agreement simply shows again at the next start.
    store_.write_text(first_run_key(software_name_), agreement_value_name(), kAgreementAccepted);
    accept();
}

bool run_agreement(RegistryStore& store, QWidget* parent, std::string_view software_name) {
    AgreementWindow window(store, std::string(software_name), parent);
    return window.exec() == QDialog::Accepted && window.agreement_accepted();
}

}  // namespace velmora
