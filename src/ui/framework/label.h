// Text controls: a label (one block of text in its rectangle) and a text
// control (a label that wraps and starts at the top, for longer texts).
#pragma once

#include <QMargins>
#include <QString>

#include "ui/framework/control.h"

namespace orvik::ui {

class CLabelUI : public CControlUI {
  Q_OBJECT
 public:
  explicit CLabelUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  // Space between the control's edge and its text, 96-DPI units.
  void SetTextPadding(const QMargins& padding);
  QMargins GetTextPadding() const { return textPadding_; }
  // Colour of the text while the control is disabled; 0 = the normal text
  // colour, faded.
  void SetDisabledTextColor(uint32_t argb);
  uint32_t GetDisabledTextColor() const { return disabledTextColor_; }
  // A single line that does not fit ends in "..." instead of being cut.
  void SetEndEllipsis(bool on);
  bool IsEndEllipsis() const { return endEllipsis_; }
  // Text too large for the control is drawn in a smaller font, down to
  // 60 % of the control's own (smaller would not be read).
  void SetShrinkToFit(bool on);
  bool IsShrinkToFit() const { return shrinkToFit_; }
  // Whether the text, as it is drawn, fits the text rectangle.
  bool TextFits() const;

  // Handles "textpadding", "disabledtextcolor", "endellipsis" and
  // "shrinktofit";
  // the rest goes to the base.
  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  void PaintText(QPainter& painter) override;
  // Draws text in the control's text rectangle with its font, alignment and
  // wrapping. argb 0 stands for the widget palette's text colour.
  void DrawLabelText(QPainter& painter, const QString& text, uint32_t argb) const;
  // Where the text goes: the control less its text padding.
  virtual QRect TextRect() const;
  // The colour for the current enabled state, before hot/pushed variants.
  uint32_t NormalTextColor() const;
  // The font the text is drawn in, and the flags it is drawn with.
  QFont DrawnFont(const QString& text, const QRect& r, int flags) const;
  int TextFlags() const;

  QMargins textPadding_;
  uint32_t disabledTextColor_ = 0;
  bool endEllipsis_ = false;
  bool shrinkToFit_ = false;
};

// A label for paragraphs: wraps and is aligned to the top left unless the
// layout says otherwise.
class CTextUI : public CLabelUI {
  Q_OBJECT
 public:
  explicit CTextUI(QWidget* parent = nullptr);
  QString GetClass() const override;
};

// The colour of an ARGB value, or fallback for 0 ("not set").
QColor ColorOrDefault(uint32_t argb, const QColor& fallback);

}  // namespace orvik::ui
