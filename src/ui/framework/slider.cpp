#include "ui/framework/slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "ui/framework/attributes.h"

namespace orvik::ui {

CSliderUI::CSliderUI(QWidget* parent) : CProgressUI(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

QString CSliderUI::GetClass() const {
  return QStringLiteral("Slider");
}

void CSliderUI::SetChangeStep(int step) {
  step_ = qMax(1, step);
}

void CSliderUI::SetThumbSize(const QSize& size) {
  thumbSize_ = size.expandedTo(QSize(1, 1));
  update();
}

void CSliderUI::SetThumbImage(const QString& image) {
  thumbImage_ = image;
  update();
}
void CSliderUI::SetThumbHotImage(const QString& image) {
  thumbHotImage_ = image;
  update();
}
void CSliderUI::SetThumbPushedImage(const QString& image) {
  thumbPushedImage_ = image;
  update();
}

void CSliderUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("step")) {
    if (auto n = ParseInt(value)) SetChangeStep(*n);
  } else if (name == QLatin1String("thumbsize")) {
    if (auto s = ParseSize(value)) SetThumbSize(*s);
  } else if (name == QLatin1String("thumbimage")) {
    SetThumbImage(value);
  } else if (name == QLatin1String("thumbhotimage")) {
    SetThumbHotImage(value);
  } else if (name == QLatin1String("thumbpushedimage")) {
    SetThumbPushedImage(value);
  } else {
    CProgressUI::SetAttribute(name, value);
  }
}

QSize CSliderUI::ScaledThumb() const {
  return QSize(qMax(1, Scale(thumbSize_.width())), qMax(1, Scale(thumbSize_.height())));
}

QRect CSliderUI::TrackRect() const {
  const QSize thumb = ScaledThumb();
  if (horizontal_) {
    const int half = thumb.width() / 2;
    return QRect(half, 0, qMax(0, width() - thumb.width()), height());
  }
  const int half = thumb.height() / 2;
  return QRect(0, half, width(), qMax(0, height() - thumb.height()));
}

QRect CSliderUI::GetThumbRect() const {
  const QSize thumb = ScaledThumb();
  const QRect track = TrackRect();
  const double f = Fraction();
  if (horizontal_) {
    const int cx = track.left() + static_cast<int>(std::lround(track.width() * f));
    return QRect(cx - thumb.width() / 2, (height() - thumb.height()) / 2, thumb.width(),
                 thumb.height());
  }
  // Vertical sliders grow upwards.
  const int cy = track.top() + track.height() - static_cast<int>(std::lround(track.height() * f));
  return QRect((width() - thumb.width()) / 2, cy - thumb.height() / 2, thumb.width(),
               thumb.height());
}

int CSliderUI::ValueAt(const QPoint& pos) const {
  const QRect track = TrackRect();
  const int span = horizontal_ ? track.width() : track.height();
  if (span <= 0 || max_ <= min_) return min_;
  double f = horizontal_ ? static_cast<double>(pos.x() - track.left()) / span
                         : static_cast<double>(track.top() + span - pos.y()) / span;
  f = qBound(0.0, f, 1.0);
  const long long v =
      static_cast<long long>(min_) + std::llround(f * (static_cast<double>(max_) - min_));
  return static_cast<int>(std::clamp<long long>(v, min_, max_));
}

void CSliderUI::DragTo(const QPoint& pos) {
  const QPoint centre =
      horizontal_ ? QPoint(pos.x() - grabOffset_, pos.y()) : QPoint(pos.x(), pos.y() - grabOffset_);
  const int v = ValueAt(centre);
  if (v == value_) return;
  SetValue(v);
  Notify(QStringLiteral("movevaluechanged"), static_cast<uintptr_t>(static_cast<intptr_t>(v)));
}

void CSliderUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    CProgressUI::mousePressEvent(event);
    return;
  }
  event->accept();
  const QPoint pos = event->position().toPoint();
  const QRect thumb = GetThumbRect();
  pressValue_ = value_;
  dragging_ = true;
  if (thumb.contains(pos)) {
    // Keep the thumb where it was grabbed instead of jumping to the pointer.
    grabOffset_ = horizontal_ ? pos.x() - thumb.center().x() : pos.y() - thumb.center().y();
  } else {
    grabOffset_ = 0;
    DragTo(pos);
  }
  update();
}

void CSliderUI::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    CProgressUI::mouseMoveEvent(event);
    return;
  }
  event->accept();
  DragTo(event->position().toPoint());
}

void CSliderUI::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) {
    CProgressUI::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  QPointer<CSliderUI> self(this);
  DragTo(event->position().toPoint());
  if (!self) return;
  dragging_ = false;
  update();
  if (value_ != pressValue_) {
    Notify(QStringLiteral("valuechanged"), static_cast<uintptr_t>(static_cast<intptr_t>(value_)));
  }
}

void CSliderUI::keyPressEvent(QKeyEvent* event) {
  if (!isEnabled() || dragging_) {
    CProgressUI::keyPressEvent(event);
    return;
  }
  long long target = value_;
  const int page = qMax(step_, (max_ - min_) / 10);
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      target -= step_;
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      target += step_;
      break;
    case Qt::Key_PageDown:
      target -= page;
      break;
    case Qt::Key_PageUp:
      target += page;
      break;
    case Qt::Key_Home:
      target = min_;
      break;
    case Qt::Key_End:
      target = max_;
      break;
    default:
      CProgressUI::keyPressEvent(event);
      return;
  }
  event->accept();
  const int v = static_cast<int>(std::clamp<long long>(target, min_, max_));
  if (v == value_) return;
  SetValue(v);
  Notify(QStringLiteral("valuechanged"), static_cast<uintptr_t>(static_cast<intptr_t>(v)));
}

void CSliderUI::enterEvent(QEnterEvent* event) {
  hot_ = true;
  update();
  CProgressUI::enterEvent(event);
}

void CSliderUI::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  CProgressUI::leaveEvent(event);
}

void CSliderUI::changeEvent(QEvent* event) {
  CProgressUI::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && !isEnabled() && dragging_) {
    // Disabled in the middle of a drag: the drag ends where it is, as if
    // released, so whoever follows the value sees where it stopped.
    dragging_ = false;
    update();
    if (value_ != pressValue_) {
      Notify(QStringLiteral("valuechanged"), static_cast<uintptr_t>(static_cast<intptr_t>(value_)));
    }
  }
}

void CSliderUI::PaintBkImage(QPainter& painter) {
  if (!bkImage_.isEmpty()) {
    CProgressUI::PaintBkImage(painter);
    return;
  }
  // No image: a groove along the middle.
  const QRect track = TrackRect();
  const int thick = qMax(2, Scale(4));
  QRect groove = horizontal_ ? QRect(track.left(), (height() - thick) / 2, track.width(), thick)
                             : QRect((width() - thick) / 2, track.top(), thick, track.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Mid));
  painter.drawRoundedRect(QRectF(groove), thick / 2.0, thick / 2.0);
  painter.restore();
}

void CSliderUI::PaintStatusImage(QPainter& painter) {
  const QRect thumb = GetThumbRect();
  // The filled part runs up to the thumb's centre. A skin that gives only a
  // track image and no fill keeps its track as it is.
  const QRect track = TrackRect();
  if (!foreImage_.isEmpty() || foreColor_ != 0 || bkImage_.isEmpty()) {
    painter.save();
    QRect filled = horizontal_
                       ? QRect(0, 0, thumb.center().x() + 1, height())
                       : QRect(0, thumb.center().y(), width(), height() - thumb.center().y());
    painter.setClipRect(filled);
    if (foreImage_.isEmpty() || !DrawImage(painter, foreImage_, rect())) {
      const int thick = qMax(2, Scale(4));
      QRect groove = horizontal_ ? QRect(track.left(), (height() - thick) / 2, track.width(), thick)
                                 : QRect((width() - thick) / 2, track.top(), thick, track.height());
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(Qt::NoPen);
      painter.setBrush(ColorOrDefault(foreColor_, palette().color(QPalette::Highlight)));
      painter.drawRoundedRect(QRectF(groove), thick / 2.0, thick / 2.0);
    }
    painter.restore();
  }
  const QString& image = dragging_ && !thumbPushedImage_.isEmpty() ? thumbPushedImage_
                         : hot_ && !thumbHotImage_.isEmpty()       ? thumbHotImage_
                                                                   : thumbImage_;
  if (!image.isEmpty() && DrawImage(painter, image, thumb)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QColor fill = isEnabled() ? palette().color(QPalette::Light) : palette().color(QPalette::Mid);
  if (dragging_ || hot_) fill = fill.lighter(115);
  painter.setBrush(fill);
  painter.setPen(QPen(palette().color(QPalette::Dark), 1));
  painter.drawEllipse(QRectF(thumb).adjusted(0.5, 0.5, -0.5, -0.5));
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Highlight), qMax(1, Scale(2))));
    painter.drawEllipse(QRectF(thumb).adjusted(-1.5, -1.5, 1.5, 1.5));
  }
  painter.restore();
}

}  // namespace orvik::ui
