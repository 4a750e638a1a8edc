// The one look of every message box the program shows: the skin's dark
// panel, its text colour and font, and buttons wide and tall enough to read.
#pragma once

class QMessageBox;

namespace velmora::ui {

void apply_message_box_look(QMessageBox& box);

}  // namespace velmora::ui
