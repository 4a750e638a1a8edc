// The one look of every message box the program shows: the skin's dark
// panel, its text colour and font, and buttons wide and tall enough to read.
#pragma once

#include <QMessageBox>

namespace velmora::ui {

// Also: no minimise or maximise button, and the buttons centred.
void apply_message_box_look(QMessageBox& box);

// A modal box in that look; the button pressed (QMessageBox::NoButton when
// it was closed otherwise).
QMessageBox::StandardButton show_message_box(QMessageBox::Icon icon, const QString& caption,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QWidget* owner = nullptr);

}  // namespace velmora::ui
