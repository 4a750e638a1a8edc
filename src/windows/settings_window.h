// The settings window: a small skinned window owned by the main window. Each
// control edits AppState and applies the change to the running program at
// once (timers, opacity, docking, topmost band, taskbar button); the settings
// file is written only when the main window closes.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace velmora {

class MainWindow;

namespace ui {
class SkinEdit;
class SkinGroupBox;
class SkinImageButton;
class SkinLabel;
class SkinSlider;
class SkinSwitch;
class SkinWindowHost;
}  // namespace ui

class SettingsWindow : public QWidget {
    Q_OBJECT

  public:
    // Receives the window's messages (text, caption "信息："). The default
    // shows a modal message box with one OK button and no owner.
    using MessageSink = std::function<void(const QString& text, const QString& caption)>;
    // Asks for a folder with `prompt`; an empty result means cancelled. The
    // default is the system folder dialog.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& prompt)>;

    // Fills the controls from the owner's AppState. Not shown yet.
    explicit SettingsWindow(MainWindow& owner);
    ~SettingsWindow() override;

    // Replace the message box and the folder dialog (tests record or answer
    // instead of blocking); an empty function restores the default.
    static void set_message_sink(MessageSink sink);
    static void set_folder_chooser(FolderChooser chooser);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_controls();
    void fill_from_state();
    void connect_controls();

    void on_auto_refresh_switch();
    void on_keyword_switch();
    void on_opacity(int position);
    void on_edge_hide_switch();
    void on_topmost_switch();
    void on_taskbar_switch();
    void on_save_interval(const QString& text);
    void on_choose_save_folder();
    void on_auto_save_switch();
    void on_alerts_switch();
    void on_close_button();
    void restore_owner_topmost();

    static void show_message(const QString& text);

    MainWindow& owner_;

    ui::SkinWindowHost* skin_ = nullptr;
    ui::SkinImageButton* close_button_ = nullptr;
    ui::SkinGroupBox* refresh_group_ = nullptr;
    ui::SkinEdit* refresh_seconds_ = nullptr;
    ui::SkinSwitch* refresh_switch_ = nullptr;
    ui::SkinGroupBox* keyword_group_ = nullptr;
    ui::SkinEdit* keywords_ = nullptr;
    ui::SkinSwitch* keyword_switch_ = nullptr;
    ui::SkinSlider* opacity_slider_ = nullptr;
    ui::SkinSwitch* edge_hide_switch_ = nullptr;
    ui::SkinSwitch* topmost_switch_ = nullptr;
    ui::SkinSwitch* taskbar_switch_ = nullptr;
    ui::SkinEdit* save_minutes_ = nullptr;
    ui::SkinEdit* save_folder_ = nullptr;
    ui::SkinSwitch* auto_save_switch_ = nullptr;
    ui::SkinSwitch* alerts_switch_ = nullptr;

    // Dragging by the background where the window system cannot do it.
};

}  // namespace velmora
