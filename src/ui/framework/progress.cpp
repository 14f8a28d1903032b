#include "ui/framework/progress.h"

#include <QPainter>

#include "ui/framework/attributes.h"

namespace orvik::ui {

CProgressUI::CProgressUI(QWidget* parent) : CLabelUI(parent) {
  textAlign_ = Qt::AlignHCenter | Qt::AlignVCenter;
}

QString CProgressUI::GetClass() const {
  return QStringLiteral("Progress");
}

void CProgressUI::SetHorizontal(bool horizontal) {
  horizontal_ = horizontal;
  update();
}

void CProgressUI::SetMinValue(int value) {
  min_ = value;
  if (max_ < min_) max_ = min_;
  SetValue(value_);
  update();
}

void CProgressUI::SetMaxValue(int value) {
  max_ = value;
  if (min_ > max_) min_ = max_;
  SetValue(value_);
  update();
}

void CProgressUI::SetValue(int value) {
  const int bounded = qBound(min_, value, max_);
  if (bounded == value_) return;
  value_ = bounded;
  update();
}

void CProgressUI::SetForeColor(uint32_t argb) {
  foreColor_ = argb;
  update();
}

void CProgressUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("hor")) {
    SetHorizontal(ParseBool(value, true));
  } else if (name == QLatin1String("min")) {
    if (auto n = ParseInt(value)) SetMinValue(*n);
  } else if (name == QLatin1String("max")) {
    if (auto n = ParseInt(value)) SetMaxValue(*n);
  } else if (name == QLatin1String("value")) {
    if (auto n = ParseInt(value)) SetValue(*n);
  } else if (name == QLatin1String("forecolor")) {
    SetForeColor(ParseColor(value).value_or(foreColor_));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

double CProgressUI::Fraction() const {
  if (max_ <= min_) return 0.0;
  return static_cast<double>(value_ - min_) / static_cast<double>(max_ - min_);
}

QRect CProgressUI::FilledRect(const QRect& track) const {
  const double f = Fraction();
  if (horizontal_) {
    const int w = static_cast<int>(track.width() * f + 0.5);
    return QRect(track.left(), track.top(), w, track.height());
  }
  const int h = static_cast<int>(track.height() * f + 0.5);
  return QRect(track.left(), track.bottom() + 1 - h, track.width(), h);
}

void CProgressUI::PaintStatusImage(QPainter& painter) {
  const QRect filled = FilledRect(rect());
  if (filled.isEmpty()) return;
  painter.save();
  painter.setClipRect(filled);
  // The image is laid over the whole bar and shows only where it is filled,
  // so a gradient keeps its place as the value changes.
  if (foreImage_.isEmpty() || !DrawImage(painter, foreImage_, rect())) {
    painter.fillRect(filled, ColorOrDefault(foreColor_, palette().color(QPalette::Highlight)));
  }
  painter.restore();
}

void CProgressUI::PaintForeImage(QPainter&) {}

}  // namespace orvik::ui
