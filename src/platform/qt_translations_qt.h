// Qt's own texts (standard dialogs, their buttons, context menus of edit
// boxes) in the program's language, Simplified Chinese, whatever the
// system's locale.
#pragma once

namespace velmora {

// Loads Qt's Simplified Chinese catalogue into the running application once.
// False when the catalogue is not installed: Qt's English texts stay.
bool install_qt_translations();

}  // namespace velmora
