#include "ui/controls/circle_progress.h"

#include <QPainter>
#include <algorithm>

namespace orvik::ui {

CCircleProgressUI::CCircleProgressUI(QWidget* parent) : CProgressUI(parent) {}

QString CCircleProgressUI::GetClass() const {
  return QStringLiteral("CircleProgress");
}

double CCircleProgressUI::SweepDegrees(int value, int minimum, int maximum) {
  if (maximum <= minimum) return 0.0;
  const double span = static_cast<double>(maximum) - minimum;
  return std::clamp((static_cast<double>(value) - minimum) / span * 360.0, 0.0, 360.0);
}

void CCircleProgressUI::PaintBkColor(QPainter& painter) {
  if ((bkColor_ >> 24) == 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(bkColor_));
  painter.drawEllipse(QRectF(rect()));
  painter.restore();
}

void CCircleProgressUI::PaintStatusImage(QPainter& painter) {
  const double sweep = SweepDegrees(value_, min_, max_);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (sweep > 0.0) {
    painter.setBrush(ColorOrDefault(foreColor_, palette().color(QPalette::Highlight)));
    // Qt counts angles counter-clockwise from three o'clock in 1/16 degree:
    // six o'clock is -90, and a clockwise sweep is negative.
    painter.drawPie(QRectF(rect()), -90 * 16, -static_cast<int>(sweep * 16.0 + 0.5));
  }
  const int inset = Scale(10);
  const QRectF hole = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  if (!hole.isEmpty()) {
    painter.setBrush(QColor::fromRgba(0xFFFFFFFFu));
    painter.drawEllipse(hole);
  }
  painter.restore();
}

// The fore image has no part in the ring.
void CCircleProgressUI::PaintForeImage(QPainter&) {}

}  // namespace orvik::ui
