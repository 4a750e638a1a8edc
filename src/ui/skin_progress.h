// A progress bar in the skin; its position is a percentage (0..100).
#pragma once

#include "ui/skin_control.h"

namespace velmora::ui {

class SkinProgress : public SkinControl {
    Q_OBJECT

  public:
    explicit SkinProgress(QWidget* parent = nullptr);

    // Clamped to 0..100.
    void set_position(int percent);
    int position() const { return position_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int position_ = 0;
};

}  // namespace velmora::ui
