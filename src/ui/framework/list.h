// Lists: a vertical, scrolling column of rows of which one can be selected.
// A row is a list label element (one text) or a list container element (a
// row of child controls, e.g. labels and an edit). The drop-down list of a
// combo (combo.h) uses the same rows.
//
// Notifications of a list:
//   "itemselect"   sender the list; the user changed the selection (click or
//                  keys); wParam the new index, lParam the old one (-1: none)
//   "itemclick"    sender the row; the left button was released over it
//   "itemactivate" sender the row; double click, or Enter in the list
//   "menu"         sender the row; right click (the row is selected first);
//                  wParam / lParam the global x / y of the pointer
// SelectItem from code raises "itemselect" only when asked.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QString>
#include <cstdint>

#include "ui/framework/containers.h"
#include "ui/framework/label.h"

class QScrollArea;

namespace orvik::ui {

// The look of the rows, set on the list (or combo) with the "item..."
// attributes: itemfont, itemalign, itemtextpadding, itemheight,
// itemtextcolor, itembkcolor, itembkimage, itemselectedtextcolor,
// itemselectedbkcolor, itemselectedimage, itemhottextcolor, itemhotbkcolor,
// itemhotimage, itemdisabledtextcolor, itemdisabledbkcolor,
// itemdisabledimage, itemlinecolor. Colours of 0 fall back to the row's own
// colours, then to the palette.
struct TListInfoUI {
  int font = -1;
  bool hasAlign = false;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  QMargins textPadding{4, 0, 4, 0};
  int itemHeight = 24;  // rows without a height of their own, 96-DPI units
  uint32_t textColor = 0;
  uint32_t bkColor = 0;
  QString bkImage;
  uint32_t selectedTextColor = 0;
  uint32_t selectedBkColor = 0;
  QString selectedImage;
  uint32_t hotTextColor = 0;
  uint32_t hotBkColor = 0;
  QString hotImage;
  uint32_t disabledTextColor = 0;
  uint32_t disabledBkColor = 0;
  QString disabledImage;
  uint32_t lineColor = 0;
};

// Applies one "item..." attribute; false when the name is not one of them.
bool SetListInfoAttribute(TListInfoUI& info, const QString& name, const QString& value);

// What rows need of the control that holds them (a list or a combo). The
// row events are the user's.
class IListOwnerUI {
 public:
  virtual ~IListOwnerUI() = default;
  virtual const TListInfoUI& GetListInfo() const = 0;
  virtual int IndexOfItem(const CControlUI* item) const = 0;
  virtual int GetCurSel() const = 0;
  virtual void OnItemPress(CControlUI* item, Qt::MouseButton button) = 0;
  virtual void OnItemRelease(CControlUI* item) = 0;
  virtual void OnItemDoubleClick(CControlUI* item) = 0;
  virtual void OnItemHover(CControlUI* item, bool hot) = 0;
};

// The part every row shares: its owner, selected and hot state.
class IListItemUI {
 public:
  virtual ~IListItemUI() = default;
  // The list or combo the row sits in; nullptr outside one.
  virtual IListOwnerUI* GetOwner() const = 0;
  int GetIndex() const;
  bool IsSelected() const { return selected_; }
  bool IsHot() const { return hot_; }
  // State only: the owner keeps the selection; these repaint the row.
  virtual void SetSelectedState(bool selected) = 0;
  virtual void SetHotState(bool hot) = 0;

 protected:
  // The background colour and image for the row's state.
  struct Background {
    uint32_t color = 0;
    QString image;
  };
  Background ChooseBackground(const TListInfoUI& info, uint32_t ownBkColor, bool enabled,
                              const QPalette& palette) const;
  uint32_t ChooseTextColor(const TListInfoUI& info, uint32_t ownTextColor, bool enabled) const;

  bool selected_ = false;
  bool hot_ = false;
};

// The inner column of a list or drop-down that the rows are children of.
// It tells its owner when a row leaves (moved elsewhere or deleted), and
// asks it to lay the rows out when a row's size or visibility changes.
class CListBodyUI : public CContainerUI {
  Q_OBJECT
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual void LayoutRows() = 0;
    virtual void RowGone(QObject* row) = 0;
    virtual IListOwnerUI* Owner() = 0;
  };
  CListBodyUI(Host* host, QWidget* parent);
  void DetachHost() { host_ = nullptr; }
  IListOwnerUI* Owner() const { return host_ != nullptr ? host_->Owner() : nullptr; }
  void DoLayout() override;

 protected:
  bool event(QEvent* event) override;

 private:
  Host* host_;
};

// Lays rows out in a column inside a scroll area and keeps the selection.
// Shared by the list and the combo's drop-down.
class CListRows : public CListBodyUI::Host {
 public:
  // The scroll area becomes a child of areaParent (the owner, or its
  // pop-up).
  CListRows(CContainerUI* owner, IListOwnerUI* listOwner, std::vector<CControlUI*>& items,
            QWidget* areaParent);
  ~CListRows() override;
  CListRows(const CListRows&) = delete;
  CListRows& operator=(const CListRows&) = delete;

  QScrollArea* Area() const { return area_; }
  CListBodyUI* Body() const { return body_; }
  // Moves an item that the owner has just attached into the column; the
  // column is laid out at the next turn of the event loop.
  void Adopt(CControlUI* item);
  void LayoutRows() override;
  void RowGone(QObject* row) override;
  IListOwnerUI* Owner() override { return listOwner_; }
  // Total height of the visible rows with spacing and inset.
  int ContentHeight() const;
  void SetSpacing(int spacing96) { spacing_ = spacing96; }
  void SetInset(const QMargins& inset96) { inset_ = inset96; }
  void EnsureVisible(CControlUI* item);

  // The selection: a row pointer, so inserting and removing rows around it
  // keeps it.
  CControlUI* Selected() const { return selected_; }
  void SetSelected(CControlUI* item);
  // The owner's index of the selected row; -1 when none.
  int SelectedIndex() const;
  // Selects the owner's item at index (none for index < 0). False, with the
  // selection unchanged, when that item is missing, hidden, disabled or not
  // a list row.
  bool SelectAt(int index);
  // The next row from index in direction step (+1/-1) that can be selected
  // (visible and enabled), index itself included; -1 when none.
  int FindSelectable(int index, int step) const;

 private:
  CContainerUI* owner_;
  IListOwnerUI* listOwner_;
  std::vector<CControlUI*>& items_;
  QScrollArea* area_;
  CListBodyUI* body_;
  QObject* viewportWatcher_;
  QPointer<CControlUI> selected_;
  int spacing_ = 0;
  QMargins inset_;
  bool laying_ = false;
};

// A row with one text.
class CListLabelElementUI : public CLabelUI, public IListItemUI {
  Q_OBJECT
 public:
  explicit CListLabelElementUI(QWidget* parent = nullptr);
  QString GetClass() const override;
  IListOwnerUI* GetOwner() const override;
  void SetSelectedState(bool selected) override;
  void SetHotState(bool hot) override;
  // A change of text also repaints the combo that shows it.
  void SetText(const QString& text) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void PaintBkColor(QPainter& painter) override;
  void PaintText(QPainter& painter) override;
  void PaintBorder(QPainter& painter) override;
};

// A row of child controls laid out like a horizontal layout.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
  Q_OBJECT
 public:
  explicit CListContainerElementUI(QWidget* parent = nullptr);
  QString GetClass() const override;
  IListOwnerUI* GetOwner() const override;
  void SetSelectedState(bool selected) override;
  void SetHotState(bool hot) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void PaintBkColor(QPainter& painter) override;
  void PaintBorder(QPainter& painter) override;
};

class CListUI : public CContainerUI, public IListOwnerUI {
  Q_OBJECT
 public:
  explicit CListUI(QWidget* parent = nullptr);
  ~CListUI() override;
  QString GetClass() const override;

  // Rows are list label or container elements; other controls can be
  // added but are never selected.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;  // the selection is not moved
  bool RemoveAt(int index);
  void RemoveAll() override;

  int GetCurSel() const override;
  // index -1 clears the selection. False (nothing changes) for an index out
  // of range or a hidden or disabled row. notify raises "itemselect" when
  // the selection changed.
  bool SelectItem(int index, bool takeFocus = false, bool notify = false);
  // Scrolls so that the row is in view.
  void EnsureVisible(int index);
  // Vertical scroll position in pixels.
  int GetScrollPos() const;
  void SetScrollPos(int pos);

  const TListInfoUI& GetListInfo() const override { return info_; }
  TListInfoUI& ListInfo() { return info_; }
  int IndexOfItem(const CControlUI* item) const override;

  // Handles the "item..." attributes and "vscrollbar"; the rest goes to the
  // container.
  void SetAttribute(const QString& name, const QString& value) override;
  void DoLayout() override;

  void OnItemPress(CControlUI* item, Qt::MouseButton button) override;
  void OnItemRelease(CControlUI* item) override;
  void OnItemDoubleClick(CControlUI* item) override;
  void OnItemHover(CControlUI* item, bool hot) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Rows pass through the list on their way into the column; they are not
  // lost when they leave it for the column.
  void childEvent(QChildEvent* event) override;

 private:
  TListInfoUI info_;
  CListRows rows_;
};

}  // namespace orvik::ui
