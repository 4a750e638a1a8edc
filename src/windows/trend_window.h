// The trend window "趋势": the topics that entered any list lately and the
// rank-over-time chart of one topic across the four lists. The history is
// read on worker threads with connections of their own; the window only
// shows what they hand back, so a slow, missing or broken file never holds
// up or breaks the program. With history off nothing is opened at all.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_record.h"
#include "platform/worker_threads.h"
#include "windows/trend_reading.h"

namespace velmora {

class TrendChart;

namespace ui {
class SkinGroupBox;
class SkinImageButton;
class SkinLabel;
class SkinList;
class SkinWindowHost;
}  // namespace ui

struct TrendWindowOptions {
    // The list history; empty when history is switched off.
    std::filesystem::path history_file;
    // How far back the entered list looks.
    HistoryTime entered_span = 6 * kHistoryHour;
};

class TrendWindow : public QWidget {
    Q_OBJECT

  public:
    // Starts reading the entered list. Not shown yet.
    explicit TrendWindow(TrendWindowOptions options, QWidget* parent = nullptr,
                         Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint);
    ~TrendWindow() override;

    // Shows the chart of `title` (program text, as the list shows it); an
    // empty title shows none and asks for a choice.
    void show_topic(const std::string& title);
    const std::string& topic() const { return topic_; }
    // Reads the entered list and the chosen topic again.
    void reload();

    // What the last reading found of the history file.
    HistoryFileState history_state() const { return state_; }
    // The titles of the entered list, as its rows show them.
    const std::vector<EnteredTopic>& entered() const { return entered_; }
    TrendChart* chart() const { return chart_; }

  signals:
    // A reading of the entered list / of the chosen topic reached the window.
    void entered_loaded();
    void topic_loaded();
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_controls();
    void load_entered();
    void load_topic();
    void show_entered(HistoryReading reading);
    void show_trend(HistoryReading reading);
    void show_state(HistoryFileState state, const std::string& why);
    void on_selection(int row);

    TrendWindowOptions options_;
    std::string topic_;
    std::vector<EnteredTopic> entered_;
    HistoryFileState state_ = HistoryFileState::off;
    // Readings still on their way when a newer one was asked for are dropped.
    int entered_generation_ = 0;
    int topic_generation_ = 0;
    // Set when the window goes: readings waiting for a lock give up.
    CancelFlag cancel_ = make_cancel_flag();
    bool closed_ = false;

    ui::SkinWindowHost* skin_ = nullptr;
    ui::SkinLabel* topic_label_ = nullptr;
    ui::SkinImageButton* close_button_ = nullptr;
    ui::SkinGroupBox* entered_group_ = nullptr;
    ui::SkinList* list_ = nullptr;
    ui::SkinLabel* list_note_ = nullptr;
    TrendChart* chart_ = nullptr;
    QTimer reload_timer_{this};
};

}  // namespace velmora
