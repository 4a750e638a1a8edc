#include "ui/menu_look.h"

#include <QMenu>
#include <QString>

#include "ui/skin_style.h"

namespace velmora::ui {
namespace {

QString css(std::uint32_t argb) {
    return color_of_argb(argb).name(QColor::HexArgb);
}

}  // namespace

void apply_menu_look(QMenu& menu) {
    menu.setFont(skin_font(10));
    menu.setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2;"
                                      " padding: 4px 0; }"
                                      "QMenu::item { color: %3; padding: 5px 22px; }"
                                      "QMenu::item:selected { background: %4; color: %5; }"
                                      "QMenu::item:disabled { color: %6; }")
                           .arg(css(skin::kSurface), css(skin::kSurfaceBorder), css(skin::kText),
                                css(skin::kButtonHoverTint), css(skin::kAccent),
                                css(skin::kTextDisabled)));
}

}  // namespace velmora::ui
