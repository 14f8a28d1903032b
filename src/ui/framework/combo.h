// A drop-down list: a face showing the selected row's text, and a pop-up
// column of rows (list label elements, as in a list) to choose from.
//
// "itemselect" (sender the combo, wParam the new index, lParam the old one)
// is raised when the user chooses another row, with the mouse in the
// pop-up or with the arrow keys on the closed combo, and when removing the
// selected row makes the combo select a neighbour: the row that followed it,
// or the one before it when it was the last. Nothing is raised when no row
// is left to select, or for SelectItem from code unless asked.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>

#include "ui/framework/list.h"

namespace orvik::ui {

// Where a pop-up of the given size goes under (or, without room, over) an
// anchor, all in global coordinates, kept inside the available area.
QRect PlaceDropDown(const QRect& anchor, const QSize& size, const QRect& available);

class CComboUI : public CContainerUI, public IListOwnerUI {
  Q_OBJECT
 public:
  explicit CComboUI(QWidget* parent = nullptr);
  ~CComboUI() override;
  QString GetClass() const override;

  // The selected row's text, or the combo's own text with none selected.
  QString GetText() const override;

  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index);
  void RemoveAll() override;  // no notification; the selection is cleared

  int GetCurSel() const override;
  // index -1 clears the selection. False (nothing changes) for an index out
  // of range or a hidden or disabled row. notify raises "itemselect" when
  // the selection changed.
  bool SelectItem(int index, bool takeFocus = false, bool notify = false);

  bool ShowDropDown();  // false when there is no visible row
  void CloseDropDown();
  bool IsDropDownVisible() const;
  QWidget* GetDropDown() const { return popup_; }
  // Size of the pop-up in 96-DPI units; 0 = the combo's width and up to
  // 300 units of rows.
  void SetDropBoxSize(const QSize& size) { dropBoxSize_ = size; }
  QSize GetDropBoxSize() const { return dropBoxSize_; }

  void SetTextPadding(const QMargins& padding);
  QMargins GetTextPadding() const { return textPadding_; }
  void SetNormalImage(const QString& image);
  void SetHotImage(const QString& image);
  void SetPushedImage(const QString& image);
  void SetFocusedImage(const QString& image);
  void SetDisabledImage(const QString& image);
  void SetDisabledTextColor(uint32_t argb);

  const TListInfoUI& GetListInfo() const override { return info_; }
  TListInfoUI& ListInfo() { return info_; }
  int IndexOfItem(const CControlUI* item) const override;

  // Handles the "item..." attributes of lists, "dropboxsize", "dropbox"
  // (attributes of the pop-up: bkcolor, bordercolor, bordersize),
  // "textpadding", "normalimage", "hotimage", "pushedimage",
  // "focusedimage", "disabledimage", "disabledtextcolor"; the rest goes to
  // the container.
  void SetAttribute(const QString& name, const QString& value) override;
  void DoLayout() override;

  void OnItemPress(CControlUI* item, Qt::MouseButton button) override;
  void OnItemRelease(CControlUI* item) override;
  void OnItemDoubleClick(CControlUI* item) override;
  void OnItemHover(CControlUI* item, bool hot) override;

  // Keys while the pop-up is open (it forwards them here).
  void PopupKeyPress(QKeyEvent* event);
  // The pop-up closed, whatever closed it.
  void PopupHidden();

 protected:
  // Rows pass through the combo on their way into the pop-up; they are not
  // lost when they leave it for the pop-up.
  void childEvent(QChildEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void PaintStatusImage(QPainter& painter) override;
  void PaintText(QPainter& painter) override;

 private:
  void SetHotRow(CControlUI* row);
  void FitPopup();
  // Moves the selection by the user: step rows forward or back.
  void StepSelection(int step);

  TListInfoUI info_;
  QWidget* popup_;
  CListRows rows_;
  QPointer<CControlUI> hotRow_;
  QSize dropBoxSize_;
  QMargins textPadding_{6, 0, 6, 0};
  QString normalImage_;
  QString hotImage_;
  QString pushedImage_;
  QString focusedImage_;
  QString disabledImage_;
  uint32_t disabledTextColor_ = 0;
  bool hot_ = false;
};

}  // namespace orvik::ui
