#include "ui/skin_pictures.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStringList>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "ui/skin_style.h"

// The resources live in a static library: without an explicit reference the
// linker drops them from the program.
static void register_skin_resources() {
    Q_INIT_RESOURCE(assets);
}

namespace velmora::ui {
namespace {

struct Picture {
    const char* file;
    int design_size;
    // Drawn in white over the SVG; 0 for none. The badge SVGs hold only the
    // disc because an SVG <text> would depend on fonts the renderer may lack.
    char16_t character;
};

constexpr std::array<Picture, 4> rank_pictures{{
    {"rank_top.svg", list_picture_size, 0},
    {"rank_1.svg", list_picture_size, 0},
    {"rank_2.svg", list_picture_size, 0},
    {"rank_3.svg", list_picture_size, 0},
}};

constexpr std::array<Picture, 5> tag_pictures{{
    {"badge_hot.svg", list_picture_size, u'热'},
    {"badge_new.svg", list_picture_size, u'新'},
    {"badge_jian.svg", list_picture_size, u'荐'},
    {"badge_fei.svg", list_picture_size, u'沸'},
    {"badge_boom.svg", list_picture_size, u'爆'},
}};

constexpr Picture settings_picture{"button_settings.svg", title_button_size, 0};
constexpr Picture minimise_picture{"button_minimise.svg", title_button_size, 0};
constexpr Picture close_picture{"button_close.svg", title_button_size, 0};
constexpr Picture grip_picture{"corner_grip.svg", list_picture_size, 0};
constexpr Picture program_picture{"velmora.svg", 64, 0};

// Share of the badge's edge that the character's ink may fill: it stays
// inside the square inscribed in the disc.
constexpr qreal character_share = 9.5 / 14.0;
// Extra outline around the character, in design pixels, so that it reads as
// bold even where the font has no bold face.
constexpr qreal character_outline = 0.35;
// Larger ratios would ask for absurd pixmap sizes.
constexpr qreal largest_pixel_ratio = 16;
constexpr qreal disabled_opacity = 0.4;

QString resource_path(const Picture& picture) {
    static const bool registered = (register_skin_resources(), true);
    (void)registered;
    return QStringLiteral(":/velmora/") + QLatin1String(picture.file);
}

// Outline of a character in the skin's CJK font, at an arbitrary large size;
// the caller scales it to fit.
QPainterPath character_path(char16_t character) {
    QFont font = skin_font(12);
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, QString(QChar(character)));
    return path;
}

void paint_character(QPainter& painter, char16_t character, const QRectF& target) {
    QPainterPath path = character_path(character);
    const QRectF ink = path.boundingRect();
    if (ink.isEmpty()) return;
    const qreal box = target.width() * character_share;
    const qreal scale = std::min(box / ink.width(), box / ink.height());
    QTransform to_target;
    to_target.translate(target.center().x(), target.center().y());
    to_target.scale(scale, scale);
    to_target.translate(-ink.center().x(), -ink.center().y());
    path = to_target.map(path);
    const qreal unit = target.width() / list_picture_size;
    painter.setPen(
        QPen(Qt::white, character_outline * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(path);
}

void paint_picture(QPainter& painter, const Picture& picture, const QRectF& target) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSvgRenderer renderer(resource_path(picture));
    renderer.render(&painter, target);
    if (picture.character != 0) paint_character(painter, picture.character, target);
}

// A square pixmap of `logical` × `logical` pixels at `ratio`, cached.
QPixmap render_pixmap(const Picture& picture, int logical, qreal ratio, QIcon::Mode mode) {
    if (logical <= 0 || !std::isfinite(ratio) || ratio <= 0 || ratio > largest_pixel_ratio) {
        return {};
    }
    const bool disabled = mode == QIcon::Disabled;
    const QString key = QStringLiteral("velmora/%1/%2@%3%4")
                            .arg(QLatin1String(picture.file))
                            .arg(logical)
                            .arg(ratio)
                            .arg(disabled ? QStringLiteral("/disabled") : QString());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const int device = std::max(1, qRound(logical * ratio));
    pixmap = QPixmap(device, device);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        if (disabled) painter.setOpacity(disabled_opacity);
        paint_picture(painter, picture, QRectF(0, 0, device, device));
    }
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Renders the vector picture afresh for every size and ratio an icon is asked
// for, so list cells, title buttons and the tray stay sharp on any screen.
class PictureEngine final : public QIconEngine {
  public:
    PictureEngine(const Picture& picture, QList<QSize> sizes)
        : picture_(picture), sizes_(std::move(sizes)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0) return;
        const QRectF target(rect.x() + (rect.width() - side) / 2.0,
                            rect.y() + (rect.height() - side) / 2.0, side, side);
        painter->save();
        if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * disabled_opacity);
        paint_picture(*painter, picture_, target);
        painter->restore();
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return side > 0 ? QSize(side, side) : QSize();
    }

    // `size` is in device pixels: QIcon multiplies by the ratio and marks the
    // result itself.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return render_pixmap(picture_, std::min(size.width(), size.height()), 1, mode);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return sizes_; }
    QString key() const override { return QStringLiteral("velmora-skin-picture"); }
    QIconEngine* clone() const override { return new PictureEngine(picture_, sizes_); }
    bool isNull() override { return false; }

  private:
    Picture picture_;
    QList<QSize> sizes_;
};

QIcon make_icon(const Picture& picture) {
    return QIcon(new PictureEngine(picture, {QSize(picture.design_size, picture.design_size)}));
}

template <std::size_t N>
std::optional<Picture> table_entry(const std::array<Picture, N>& table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

}  // namespace

QPixmap rank_mark_pixmap(int index, qreal device_pixel_ratio) {
    const auto picture = table_entry(rank_pictures, index);
    if (!picture) return {};
    return render_pixmap(*picture, list_picture_size, device_pixel_ratio, QIcon::Normal);
}

QPixmap state_tag_pixmap(int index, qreal device_pixel_ratio) {
    const auto picture = table_entry(tag_pictures, index);
    if (!picture) return {};
    return render_pixmap(*picture, list_picture_size, device_pixel_ratio, QIcon::Normal);
}

QIcon rank_mark_icon(int index) {
    const auto picture = table_entry(rank_pictures, index);
    return picture ? make_icon(*picture) : QIcon();
}

QIcon state_tag_icon(int index) {
    const auto picture = table_entry(tag_pictures, index);
    return picture ? make_icon(*picture) : QIcon();
}

QIcon title_button_icon(TitleButton which) {
    switch (which) {
        case TitleButton::settings:
            return make_icon(settings_picture);
        case TitleButton::minimise:
            return make_icon(minimise_picture);
        case TitleButton::close:
            return make_icon(close_picture);
    }
    return {};
}

QIcon corner_grip_icon() {
    return make_icon(grip_picture);
}

QIcon program_icon() {
    // The tray and window managers pick from the listed sizes. The X11
    // window icon carries every listed size, rendered when the window is
    // created: a 256-pixel one would cost more than all the others together
    // before the first paint, for no panel or switcher that uses it.
    QList<QSize> sizes;
    for (const int side : {16, 22, 24, 32, 48, 64, 128}) sizes.append(QSize(side, side));
    return QIcon(new PictureEngine(program_picture, sizes));
}

}  // namespace velmora::ui
