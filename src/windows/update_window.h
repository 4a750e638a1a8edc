// The update window "发现新版本": both versions, the two automatic update
// paths and the manual download page, with the download's and the unpack's
// progress. Updates run on worker threads that post every change to this
// window's thread; they never touch a widget.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "net/endpoints.h"
#include "update/downloader.h"
#include "update/remote_config.h"

namespace velmora {

namespace ui {
class SkinButton;
class SkinLabel;
class SkinProgress;
}  // namespace ui

struct UpdateWindowOptions {
    Endpoints hosts;
    std::filesystem::path run_folder;
    // Where the window-created request reads 配置.ini; the run folder when
    // empty.
    std::filesystem::path overrides_folder;
    // Installed through a package manager, which brings the update: the two
    // automatic paths, which would replace files in the run folder, stay off
    // and the window says so; the manual page still opens.
    bool installed = false;
    std::string software_name = "Velmora";
    // Ask the service again when the window opens (the labels then show
    // the fresher reply).
    // The automatic buttons wait for that reply: an update installs what
    // the freshest configuration announces and signs.
    bool ask_service_again = true;
    // Size, speed and redirect bounds of the update's download.
    DownloadLimits download_limits;
    // Shows "下载失败" and returns when it is dismissed; default: a message
    // box that waits for the user.
    std::function<void(const QString& text)> message;
    // Ends the run once an update is over (the new program has been started
    // when there was one); default: the event loop ends with 0.
    std::function<void()> end_program;
};

// What an installed program's update window says instead of updating itself.
QString package_manager_update_text();

class UpdateWindow : public QWidget {
    Q_OBJECT

  public:
    UpdateWindow(const RemoteConfig& config, UpdateWindowOptions options,
                 QWidget* parent = nullptr);
    ~UpdateWindow() override;

    const RemoteConfig& config() const { return config_; }

  signals:
    // The user closed the window.
    void closed();
    // The window-created request came back and the labels show its values.
    void config_shown();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void show_config();
    void start_update(int button);
    void enable_automatic_buttons(bool enabled);

    RemoteConfig config_;
    UpdateWindowOptions options_;
    ui::SkinLabel* latest_ = nullptr;
    ui::SkinLabel* local_ = nullptr;
    ui::SkinLabel* status_ = nullptr;
    ui::SkinLabel* output_ = nullptr;
    ui::SkinProgress* bar_ = nullptr;
    ui::SkinButton* cloud_button_ = nullptr;
    ui::SkinButton* direct_button_ = nullptr;
    ui::SkinButton* manual_button_ = nullptr;
};

}  // namespace velmora
