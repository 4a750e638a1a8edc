// The list a fill writes to. The main window's list implements it; the
// in-memory list below serves the command-line tool and the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "hotlist/hot_row.h"

namespace velmora {

class HotListView {
  public:
    virtual ~HotListView() = default;
    // Deletes every row.
    virtual void begin_fill() = 0;
    // Appends one row at the end; its 0-based index.
    virtual int append_row(const HotRow& row) = 0;
    // Records the refresh time.
    virtual void finish_fill() = 0;
    virtual int row_count() const = 0;
    // Text of a cell (columns 0..3); empty outside the list.
    virtual std::string cell_text(int row, int column) const = 0;
    // The picture a cell shows: the RankMark index in column 0, the StateTag
    // index in column 2; none for a cell without one or outside the list.
    virtual std::optional<int> cell_picture(int row, int column) const = 0;
};

// Rows as they would be shown, kept in memory. Reads the keyword settings of
// `state` for every row and writes its keyword pieces and refresh time.
class MemoryHotListView : public HotListView {
  public:
    explicit MemoryHotListView(AppState& state) : state_(state) {}
    void begin_fill() override;
    int append_row(const HotRow& row) override;
    void finish_fill() override;
    int row_count() const override;
    std::string cell_text(int row, int column) const override;
    std::optional<int> cell_picture(int row, int column) const override;

    const std::vector<RowLook>& rows() const { return rows_; }

  private:
    AppState& state_;
    std::vector<RowLook> rows_;
};

}  // namespace velmora
