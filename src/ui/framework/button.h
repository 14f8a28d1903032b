// Buttons: a label that can be pressed with the mouse or the keyboard and
// shows its state (hot, pushed, focused, disabled) with images, colours or a
// drawn shading.
#pragma once

#include <QString>
#include <cstdint>

#include "ui/framework/label.h"

namespace orvik::ui {

// State flags of buttons and the controls built on them (options, list
// rows, the program's own key buttons).
enum ControlState : uint32_t {
  UISTATE_FOCUSED = 0x01,
  UISTATE_SELECTED = 0x02,
  UISTATE_DISABLED = 0x04,
  UISTATE_HOT = 0x08,
  UISTATE_PUSHED = 0x10,
  UISTATE_CAPTURED = 0x40,
};

// Events: a left press inside makes it pushed; the release inside raises
// "click" (and selects the bound tab page). A double click raises "dbclick"
// and counts as a press, so its release clicks again. Space, Enter and
// Return click a focused button. Buttons take the focus on click and with
// Tab, so an edit loses the focus (and reports "killfocus") before a
// button's "click" is handled.
class CButtonUI : public CLabelUI {
  Q_OBJECT
 public:
  explicit CButtonUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  // What a click does: raises "click", then selects the bound tab page.
  // False (and nothing happens) while the button is disabled or hidden.
  virtual bool Activate();

  void SetNormalImage(const QString& image);
  QString GetNormalImage() const { return normalImage_; }
  void SetHotImage(const QString& image);
  QString GetHotImage() const { return hotImage_; }
  void SetPushedImage(const QString& image);
  QString GetPushedImage() const { return pushedImage_; }
  void SetFocusedImage(const QString& image);
  QString GetFocusedImage() const { return focusedImage_; }
  void SetDisabledImage(const QString& image);
  QString GetDisabledImage() const { return disabledImage_; }

  // State colours; 0 = use the normal one.
  void SetHotBkColor(uint32_t argb);
  uint32_t GetHotBkColor() const { return hotBkColor_; }
  void SetPushedBkColor(uint32_t argb);
  uint32_t GetPushedBkColor() const { return pushedBkColor_; }
  void SetHotTextColor(uint32_t argb);
  uint32_t GetHotTextColor() const { return hotTextColor_; }
  void SetPushedTextColor(uint32_t argb);
  uint32_t GetPushedTextColor() const { return pushedTextColor_; }
  void SetFocusedTextColor(uint32_t argb);
  uint32_t GetFocusedTextColor() const { return focusedTextColor_; }

  // A click selects page index of the tab layout with this name. An empty
  // name or a negative index binds nothing.
  void BindTabLayoutName(const QString& layoutName);
  QString GetBindTabLayoutName() const { return bindTabLayoutName_; }
  void BindTabIndex(int index);
  int GetBindTabLayoutIndex() const { return bindTabIndex_; }

  uint32_t GetButtonState() const { return state_; }
  bool IsHot() const { return (state_ & UISTATE_HOT) != 0; }
  bool IsPushed() const { return (state_ & UISTATE_PUSHED) != 0; }

  // Handles "normalimage", "hotimage", "pushedimage", "focusedimage",
  // "disabledimage", "hotbkcolor", "pushedbkcolor", "hottextcolor",
  // "pushedtextcolor", "focusedtextcolor", "bindtablayoutname",
  // "bindtabindex", "cursor"; the rest goes to the label.
  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

  void PaintBkColor(QPainter& painter) override;
  void PaintStatusImage(QPainter& painter) override;
  void PaintText(QPainter& painter) override;

  // The drawn look used when the button has no status image: a light or
  // dark wash over the background while hot or pushed, and a focus frame
  // after keyboard focus.
  void PaintDefaultShading(QPainter& painter);
  // The text colour for the current state.
  virtual uint32_t StateTextColor() const;
  bool HasStatusImages() const;
  // Draws a filled rectangle with the control's rounded corners.
  void FillShape(QPainter& painter, const QColor& color) const;
  void SetState(uint32_t flag, bool on);
  // Selects the bound tab page (after the "click" notification).
  void SelectBoundTab();

  uint32_t state_ = 0;
  bool keyboardFocus_ = false;
  QString normalImage_;
  QString hotImage_;
  QString pushedImage_;
  QString focusedImage_;
  QString disabledImage_;
  uint32_t hotBkColor_ = 0;
  uint32_t pushedBkColor_ = 0;
  uint32_t hotTextColor_ = 0;
  uint32_t pushedTextColor_ = 0;
  uint32_t focusedTextColor_ = 0;
  QString bindTabLayoutName_;
  int bindTabIndex_ = -1;
};

}  // namespace orvik::ui
