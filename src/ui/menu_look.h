// Pop-up menus in the skin: the dark surface, the skin's text and an
// accent-tinted highlight, whatever style the platform would pick.
#pragma once

class QMenu;

namespace velmora::ui {

void apply_menu_look(QMenu& menu);

}  // namespace velmora::ui
