#include "ui/controls/redio_macro_button.h"

#include <QPainter>
#include <QTimer>

namespace orvik::ui {

CRedioMacroButtonUI::CRedioMacroButtonUI(QWidget* parent) : CButtonUI(parent) {
  // The button's own timer: it ticks the pulse without a notification to
  // the window, and dies with the button.
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &CRedioMacroButtonUI::OnPulseTimer);
}

QString CRedioMacroButtonUI::GetClass() const {
  return QStringLiteral("RedioMacroButton");
}

void CRedioMacroButtonUI::SetPulseImage(const QString& image) {
  pulseImage_ = image;
  update();
}

void CRedioMacroButtonUI::SetPulsing(bool pulsing) {
  pulsing_ = pulsing;
  if (pulsing_) {
    timer_->start(kPulseIntervalMs);
  } else {
    timer_->stop();
  }
}

void CRedioMacroButtonUI::OnPulseTimer() {
  timer_->stop();
  if (!pulseImage_.isEmpty()) {
    // Turning at the ends: at or below 80 the pulse starts rising from 80,
    // above 254 it starts falling from 255.
    pulseOpacity_ += rising_ ? 20 : -20;
    if (pulseOpacity_ <= 80) {
      pulseOpacity_ = 80;
      rising_ = true;
    } else if (pulseOpacity_ > 254) {
      pulseOpacity_ = 255;
      rising_ = false;
    }
    SetForeImage(PulseForeImage());
  }
  if (pulsing_) timer_->start(kPulseIntervalMs);
}

QString CRedioMacroButtonUI::PulseForeImage() const {
  return QStringLiteral("res='%1' fade='%2'").arg(pulseImage_).arg(pulseOpacity_);
}

void CRedioMacroButtonUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("redioimage")) {
    SetPulseImage(value);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void CRedioMacroButtonUI::PaintForeImage(QPainter& painter) {
  if (pulseImage_.isEmpty() || GetForeImage() != PulseForeImage()) {
    CButtonUI::PaintForeImage(painter);
    return;
  }
  painter.save();
  painter.setOpacity(pulseOpacity_ / 255.0);
  DrawImage(painter, pulseImage_, rect());
  painter.restore();
}

}  // namespace orvik::ui
