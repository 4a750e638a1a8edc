// 超级列表框EX: a custom-painted list of rows under columns. Cells hold a
// text and its colour; a column can carry picture elements that every row has
// and shows or hides on its own. Rows are appended one by one by the list
// fills, so an append costs no relayout: row tops are kept as running sums and
// only the visible rows are painted.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <vector>

#include "ui/skin_style.h"

class QVariantAnimation;

namespace velmora::ui {

class SkinList : public QAbstractScrollArea {
    Q_OBJECT

  public:
    static constexpr int kDefaultRowHeight = 30;
    static constexpr int kHeaderHeight = 30;

    // The list's focus notification codes, as the toolkit passes them.
    enum class Focus : int { lost = 0, gained = 1 };
    Q_ENUM(Focus)

    explicit SkinList(QWidget* parent = nullptr);
    ~SkinList() override;

    // Clamped to 0..255; applies to everything the list paints itself.
    void set_opacity(int value);
    int opacity() const { return opacity_; }
    // Panel behind the rows (ARGB; 0 paints none).
    void set_background_color(std::uint32_t argb);
    // Space kept free of rows at the bottom of the list (for labels laid
    // over it); the rows scroll above it.
    void set_bottom_margin(int pixels);
    std::uint32_t background_color() const { return background_; }

    // Columns. insert_column appends and returns the new column's index; a
    // width of 0 hides the column. header_color is the title's colour in the
    // header row.
    int insert_column(const QString& title, int width, Qt::Alignment alignment, const QFont& font,
                      std::uint32_t header_color);
    bool set_column_width(int column, int width);
    // -1 for a column that does not exist.
    int column_width(int column) const;
    int column_count() const { return static_cast<int>(columns_.size()); }
    QString column_title(int column) const;
    void set_header_visible(bool visible);
    bool header_visible() const { return header_visible_; }

    // Rows. insert_item puts a row before `position` (-1, or any position
    // outside the rows, appends) and returns its index; a height below 1 gives
    // the default. delete_item(-1) deletes every row; false for a row that
    // does not exist.
    int insert_item(int position = -1, int height = kDefaultRowHeight);
    bool delete_item(int row);
    int item_count() const { return static_cast<int>(rows_.size()); }

    // Cells; setters return false and getters give empty text or 0 for a cell
    // outside the rows and columns. A cell's colour defaults to the skin's
    // list text colour.
    bool set_item_title(int row, int column, const QString& title);
    QString item_title(int row, int column) const;
    bool set_item_font_color(int row, int column, std::uint32_t argb);
    std::uint32_t item_font_color(int row, int column) const;

    // Picture elements. insert_element adds one to a column (placed at
    // `rect_in_cell`, relative to each of its cells) and returns its index
    // within that column, -1 for a column that does not exist. Every row,
    // present and future, has the element, hidden until shown.
    int insert_element(int column, QRect rect_in_cell, const QIcon& picture);
    int element_count(int column) const;
    bool set_element_visible(int row, int column, int element, bool visible);
    bool element_visible(int row, int column, int element) const;

    void set_focus();

    // The row clicked last or moved to with the keys; -1 for none.
    int selected_row() const { return selected_; }
    void set_selected_row(int row);
    // The row under the pointer; -1 for none.
    int hovered_row() const { return hovered_; }
    // Row at a point of the viewport; -1 for none (also over the header).
    int row_at(QPoint viewport_point) const;
    // The whole text of the cell under the point when the cell shows it cut
    // short; empty otherwise. The list shows it as the cell's tooltip.
    QString cut_text_at(QPoint viewport_point) const;
    // Rectangle of a row in viewport coordinates (scrolled); empty for none.
    QRect row_rect(int row) const;
    void scroll_to_row(int row);

  signals:
    void pointer_entered();
    void pointer_left();
    // The pointer moved onto / off a row. Moving from row a to row b emits
    // row_left(a) then row_entered(b). Deleting the row under the pointer
    // counts as leaving it.
    void row_entered(int row);
    void row_left(int row);
    // Double-click on a row, or Enter on the selected row.
    void row_activated(int row);
    // The selected row changed (a click, the keys or set_selected_row); -1
    // for none.
    void selection_changed(int row);
    // A right click (or the menu key) on a row, which is selected first;
    // `global_position` is where a menu for it opens.
    void row_menu_requested(int row, QPoint global_position);
    void focus_notified(ui::SkinList::Focus change);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    struct Element {
        QRect rect;
        QIcon picture;
        // Drawn once per pixel density, not once per row.
        mutable QPixmap cached;
        mutable qreal cached_ratio = 0;
    };
    struct Column {
        QString title;
        int width = 0;
        Qt::Alignment alignment;
        QFont font;
        std::uint32_t header_color = 0;
        QFontMetrics metrics{QFont()};
        std::vector<Element> elements;
    };
    struct Cell {
        QString title;
        std::uint32_t color = skin::kListText;
        std::vector<bool> shown_elements;  // grows on demand; missing means hidden
    };
    struct Row {
        int height = kDefaultRowHeight;
        std::vector<Cell> cells;  // grows on demand up to the column count
    };

    const Cell* cell(int row, int column) const;
    Cell* cell_for_write(int row, int column);
    int header_height() const { return header_visible_ ? kHeaderHeight : 0; }
    int first_row_at(int content_y) const;
    void restack_from(int row);
    void update_scroll_range();
    void set_hovered(int row);
    void track_pointer(QPoint viewport_point);
    void smooth_scroll_to(int value);
    void move_selection(int delta);
    void paint_header(QPainter& painter);
    void paint_row(QPainter& painter, int row, const QRect& rect);
    // The thin scroll bar is painted over the rows' right edge and driven here
    // (the area's own scroll bar stays hidden and only holds the range).
    bool scrollable() const;
    QRectF bar_track() const;
    QRectF bar_handle() const;
    bool in_bar_zone(QPoint viewport_point) const;
    void paint_bar(QPainter& painter);

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    std::vector<int> row_top_;  // content y of every row's top edge
    int content_height_ = 0;
    bool header_visible_ = false;
    int opacity_ = 255;
    std::uint32_t background_;
    int selected_ = -1;
    int hovered_ = -1;
    bool pointer_inside_ = false;
    QPoint last_pointer_;
    bool bar_hovered_ = false;
    bool dragging_bar_ = false;
    qreal drag_offset_ = 0;
    QVariantAnimation* scroll_animation_;
    int scroll_target_ = 0;
};

}  // namespace velmora::ui
