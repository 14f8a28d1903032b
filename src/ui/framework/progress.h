// A progress bar: a value between a minimum and a maximum shown as the
// filled part of the control, horizontally from the left or vertically from
// the bottom.
#pragma once

#include <QString>

#include "ui/framework/label.h"

namespace orvik::ui {

// The value always lies within [minimum, maximum]; setting a bound moves
// the other bound and the value along when needed. Setting values from code
// raises no notification.
class CProgressUI : public CLabelUI {
  Q_OBJECT
 public:
  explicit CProgressUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  bool IsHorizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal);
  int GetMinValue() const { return min_; }
  void SetMinValue(int value);
  int GetMaxValue() const { return max_; }
  void SetMaxValue(int value);
  int GetValue() const { return value_; }
  virtual void SetValue(int value);

  // Colour of the filled part when there is no fore image; 0 = the
  // palette's highlight colour.
  void SetForeColor(uint32_t argb);
  uint32_t GetForeColor() const { return foreColor_; }

  // Handles "hor", "min", "max", "value", "forecolor"; "foreimage" is the
  // image of the filled part. The rest goes to the label.
  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  // The fore image (or colour) drawn over the filled part only.
  void PaintStatusImage(QPainter& painter) override;
  // The base fore image is the fill here, drawn by PaintStatusImage.
  void PaintForeImage(QPainter& painter) override;
  // The filled part of rect for the current value.
  QRect FilledRect(const QRect& track) const;
  // Position of the value within the range, 0..1.
  double Fraction() const;

  bool horizontal_ = true;
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  uint32_t foreColor_ = 0;
};

}  // namespace orvik::ui
