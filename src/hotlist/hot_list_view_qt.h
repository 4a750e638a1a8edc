// The main window's list as the list a fill writes to: four columns, the
// rank marks and badges as picture elements, rows of 30 pixels.
#pragma once

#include "app/app_state.h"
#include "hotlist/hot_list_view.h"

namespace velmora {
namespace ui {
class SkinList;
}

class SkinListHotListView : public HotListView {
  public:
    SkinListHotListView(ui::SkinList& list, AppState& state);

    // The columns "序号", "内容", "状态" and the hidden "内容", with their
    // picture elements. Called once, by the window's creation handler.
    void build_columns();

    void begin_fill() override;
    int append_row(const HotRow& row) override;
    void finish_fill() override;
    int row_count() const override;
    std::string cell_text(int row, int column) const override;
    std::optional<int> cell_picture(int row, int column) const override;

  private:
    ui::SkinList& list_;
    AppState& state_;
};

}  // namespace velmora
