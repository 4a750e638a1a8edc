// A push button in the skin: a rounded panel with centred text, tinted on
// hover and press, dimmed when disabled.
#pragma once

#include <QString>

#include "ui/skin_control.h"

namespace velmora::ui {

class SkinButton : public SkinControl {
    Q_OBJECT

  public:
    explicit SkinButton(const QString& text, QWidget* parent = nullptr);

    void set_text(const QString& text);
    QString text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

}  // namespace velmora::ui
