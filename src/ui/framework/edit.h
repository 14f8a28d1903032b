// Text input: a single-line edit and a multi-line rich edit. Each wraps a Qt
// editor that fills the control's text rectangle; the control draws the
// background, border and images, the editor the text and caret.
//
// Notifications: "textchanged" after every change the user typed or pasted
// (never for SetText), "return" on Enter, "setfocus" and "killfocus" when
// the editor gains or loses the keyboard focus (a pop-up that takes the
// focus for a moment, such as a menu, does not count). When the focus goes
// or comes with the whole window (switching to another program, closing
// the window), "setfocus" / "killfocus" arrive from the event loop and only
// while the edit still exists.
#pragma once

#include <QRect>
#include <QString>
#include <optional>

#include "ui/framework/label.h"

class QLineEdit;
class QPlainTextEdit;

namespace orvik::ui {

// What an edit's inner editor last took over (colours, alignment, place),
// so that painting re-applies only what changed: applying a palette repaints
// the editor, and doing it on every paint would never stop.
struct EditorLook {
  uint32_t text = 0;
  uint32_t disabled = 0;
  int align = 0;
  QRect rect;
  bool operator==(const EditorLook&) const = default;
};

class CEditUI : public CLabelUI {
  Q_OBJECT
 public:
  explicit CEditUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  void SetText(const QString& text) override;
  QString GetText() const override;

  // Only the digits 0-9 can be typed or pasted.
  void SetNumberOnly(bool on);
  bool IsNumberOnly() const { return numberOnly_; }
  // The longest text the user can enter; text set from code is cut to it.
  void SetMaxChar(int count);
  int GetMaxChar() const;
  // Bounds for a number typed into the edit, applied when the edit loses
  // the focus or Enter is pressed (before "killfocus" / "return" are
  // raised): a number outside is replaced by the bound. An empty text or
  // one that is not a number stays as it is. Without a call there is no
  // bound.
  void SetMinValue(int value);
  int GetMinValue() const { return minValue_.value_or(0); }
  void SetMaxValue(int value);
  int GetMaxValue() const { return maxValue_.value_or(0); }
  void SetReadOnly(bool on);
  bool IsReadOnly() const;
  void SetPasswordMode(bool on);
  bool IsPasswordMode() const;
  // Grey hint shown while the edit is empty.
  void SetTipValue(const QString& tip);
  QString GetTipValue() const;

  // Selects characters start..end (end exclusive). end = -1 selects to the
  // end of the text; start = -1 removes the selection and puts the caret at
  // the end. Positions are clamped to the text.
  void SetSel(int start, int end);
  void SetSelAll() { SetSel(0, -1); }
  // Replaces the selection (or inserts at the caret); no "textchanged".
  void SetReplaceSel(const QString& text);

  QLineEdit* GetLineEdit() const { return edit_; }

  // Handles "numberonly", "maxchar", "minvalue", "maxvalue", "readonly",
  // "password", "tipvalue"; the rest goes to the label.
  void SetAttribute(const QString& name, const QString& value) override;
  void OnAssetsChanged() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void PaintText(QPainter& painter) override;

 private:
  // Replaces a number outside the bounds by the bound.
  void ApplyBounds();
  void ApplyLook();
  // What the inner editor last took over; painting re-applies only what
  // changed.
  EditorLook CurrentLook() const;
  EditorLook look_;
  void NotifyFocus(const QString& type, const QEvent* event);

  QLineEdit* edit_ = nullptr;
  bool numberOnly_ = false;
  std::optional<int> minValue_;
  std::optional<int> maxValue_;
};

// Multi-line text. With wantreturn (the default) Enter starts a new line;
// without it Enter raises "return" instead.
class CRichEditUI : public CLabelUI {
  Q_OBJECT
 public:
  explicit CRichEditUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  void SetText(const QString& text) override;
  QString GetText() const override;

  void SetReadOnly(bool on);
  bool IsReadOnly() const;
  // The longest text the user can enter (0 = no limit); typing or pasting
  // beyond it is cut back. Text set from code is cut to it too.
  void SetMaxChar(int count);
  int GetMaxChar() const { return maxChar_; }
  void SetWantReturn(bool on) { wantReturn_ = on; }
  bool IsWantReturn() const { return wantReturn_; }
  void SetTipValue(const QString& tip);
  QString GetTipValue() const;
  // As CEditUI::SetSel.
  void SetSel(int start, int end);

  QPlainTextEdit* GetTextEdit() const { return edit_; }

  // Handles "readonly", "maxchar", "wantreturn", "tipvalue", "vscrollbar";
  // the rest goes to the label.
  void SetAttribute(const QString& name, const QString& value) override;
  void OnAssetsChanged() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void PaintText(QPainter& painter) override;

 private:
  void OnContentsChanged();
  void ApplyLook();
  // What the inner editor last took over; painting re-applies only what
  // changed.
  EditorLook CurrentLook() const;
  EditorLook look_;
  void NotifyFocus(const QString& type, const QEvent* event);

  QPlainTextEdit* edit_ = nullptr;
  int maxChar_ = 0;
  bool wantReturn_ = true;
  bool settingText_ = false;
};

}  // namespace orvik::ui
