#include "ui/controls/hand_img_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/framework/paint_manager.h"

namespace orvik::ui {

namespace {
bool IsLeftInside(const QWidget* w, const QMouseEvent* event) {
  return event->button() == Qt::LeftButton && w->isEnabled() &&
         w->rect().contains(event->position().toPoint());
}
}  // namespace

// ---- CHandImgButtonUI ----

CHandImgButtonUI::CHandImgButtonUI(QWidget* parent) : CButtonUI(parent) {
  // The delete image follows the pointer even with no button held.
  setMouseTracking(true);
}

QString CHandImgButtonUI::GetClass() const {
  return QStringLiteral("HandImgButton");
}

void CHandImgButtonUI::SetHandImage(const QString& image) {
  handImage_ = image;
  update();
}

void CHandImgButtonUI::SetHideDelete(bool hide) {
  hideDelete_ = hide;
  update();
}

QRect CHandImgButtonUI::DeleteBox() const {
  return QRect(width() - Scale(30), height() - Scale(29), Scale(20), Scale(20));
}

void CHandImgButtonUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("handimage")) {
    SetHandImage(value);
  } else if (name == QLatin1String("deletenormalimage")) {
    deleteNormalImage_ = value;
    if (deleteImage_.isEmpty()) deleteImage_ = value;
    update();
  } else if (name == QLatin1String("deletehotimage")) {
    deleteHotImage_ = value;
    update();
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void CHandImgButtonUI::PaintStatusImage(QPainter& painter) {
  CButtonUI::PaintStatusImage(painter);
  // An absolute path (as the user picked it) or a skin-relative one: the
  // image drawing resolves both.
  if (!handImage_.isEmpty()) DrawImage(painter, handImage_, rect());
  if (IsHot() && !hideDelete_ && !deleteImage_.isEmpty()) DrawImage(painter, deleteImage_, DeleteBox());
}

void CHandImgButtonUI::enterEvent(QEnterEvent* event) {
  CButtonUI::enterEvent(event);
  Notify(QStringLiteral("msenter"));
}

void CHandImgButtonUI::leaveEvent(QEvent* event) {
  CButtonUI::leaveEvent(event);
  Notify(QStringLiteral("msleave"));
}

void CHandImgButtonUI::mousePressEvent(QMouseEvent* event) {
  if (!IsLeftInside(this, event)) {
    CButtonUI::mousePressEvent(event);
    return;
  }
  event->accept();
  SetState(UISTATE_PUSHED | UISTATE_CAPTURED, true);
}

void CHandImgButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click counts as a press, so its release clicks (or deletes).
  mousePressEvent(event);
}

void CHandImgButtonUI::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const QPoint pos = event->position().toPoint();
  const QString image = DeleteBox().contains(pos) ? deleteHotImage_ : deleteNormalImage_;
  if (image != deleteImage_) {
    deleteImage_ = image;
    update();
  }
  if ((state_ & UISTATE_CAPTURED) != 0) SetState(UISTATE_PUSHED, rect().contains(pos));
}

void CHandImgButtonUI::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || (state_ & UISTATE_CAPTURED) == 0) {
    CButtonUI::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  SetState(UISTATE_PUSHED | UISTATE_CAPTURED, false);
  const QPoint pos = event->position().toPoint();
  if (!hideDelete_ && DeleteBox().contains(pos)) {
    Notify(QStringLiteral("click_handdelete"));
  } else if (rect().contains(pos)) {
    Activate();
  }
}

// ---- CHandImgSelectButtonUI ----

CHandImgSelectButtonUI::CHandImgSelectButtonUI(QWidget* parent) : CButtonUI(parent) {}

QString CHandImgSelectButtonUI::GetClass() const {
  return QStringLiteral("HandImgSelectButton");
}

void CHandImgSelectButtonUI::SetHandImage(const QString& image) {
  handImage_ = image;
  Recompute();
}

void CHandImgSelectButtonUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("handimage")) {
    SetHandImage(value);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void CHandImgSelectButtonUI::SetManager(CPaintManagerUI* manager) {
  CButtonUI::SetManager(manager);
  if (!handImage_.isEmpty()) Recompute();
}

QSize CHandImgSelectButtonUI::ControlSize96() const {
  const int dpiUnit = std::max(1, Scale(96));
  return QSize(width() * 96 / dpiUnit, height() * 96 / dpiUnit);
}

// The picture's size is read in 96-DPI units, the units of a source
// rectangle. A picture that cannot be read has no size and is drawn whole
// (that is, not at all).
void CHandImgSelectButtonUI::Recompute() {
  imageSize_ = QSize();
  source_ = QRect();
  if (!handImage_.isEmpty() && manager_ != nullptr) {
    const QPixmap pm = manager_->GetImage(handImage_);
    if (!pm.isNull()) {
      const int dpiUnit = std::max(1, Scale(96));
      imageSize_ = QSize(pm.width() * 96 / dpiUnit, pm.height() * 96 / dpiUnit);
    }
  }
  const QSize control = ControlSize96();
  if (imageSize_.isValid() && control.isValid() &&
      (imageSize_.width() > control.width() || imageSize_.height() > control.height())) {
    source_ = QRect(0, 0, std::min(control.width(), imageSize_.width()),
                    std::min(control.height(), imageSize_.height()));
  }
  UpdateImageInUse();
}

void CHandImgSelectButtonUI::UpdateImageInUse() {
  if (source_.isNull()) {
    imageInUse_ = handImage_;
  } else {
    imageInUse_ = QStringLiteral("file='%1' ").arg(handImage_) +
                  QStringLiteral("source='%1,%2,%3,%4'")
                      .arg(source_.left())
                      .arg(source_.top())
                      .arg(source_.left() + source_.width())
                      .arg(source_.top() + source_.height());
  }
  update();
}

void CHandImgSelectButtonUI::PaintStatusImage(QPainter& painter) {
  CButtonUI::PaintStatusImage(painter);
  if (!imageInUse_.isEmpty()) DrawImage(painter, imageInUse_, rect());
}

void CHandImgSelectButtonUI::resizeEvent(QResizeEvent* event) {
  CButtonUI::resizeEvent(event);
  if (!handImage_.isEmpty()) Recompute();
}

void CHandImgSelectButtonUI::enterEvent(QEnterEvent* event) {
  CButtonUI::enterEvent(event);
  Notify(QStringLiteral("msenter"));
}

void CHandImgSelectButtonUI::leaveEvent(QEvent* event) {
  CButtonUI::leaveEvent(event);
  Notify(QStringLiteral("msleave"));
}

void CHandImgSelectButtonUI::mousePressEvent(QMouseEvent* event) {
  if (!IsLeftInside(this, event)) {
    CButtonUI::mousePressEvent(event);
    return;
  }
  event->accept();
  SetState(UISTATE_PUSHED | UISTATE_CAPTURED, true);
  lastPos_ = event->position().toPoint();
}

void CHandImgSelectButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
}

// The picture moves with the pointer: dragging left or up shows more of its
// right or bottom part, never beyond its edges.
void CHandImgSelectButtonUI::mouseMoveEvent(QMouseEvent* event) {
  if (!IsDragging()) {
    CButtonUI::mouseMoveEvent(event);
    return;
  }
  event->accept();
  const QPoint pos = event->position().toPoint();
  if (source_.isNull()) {
    lastPos_ = pos;
    return;
  }
  const int dpiUnit = std::max(1, Scale(96));
  const QPoint delta = (pos - lastPos_) * 96 / dpiUnit;
  // Whole 96-DPI steps only; the rest stays for the next move.
  lastPos_ += delta * dpiUnit / 96;
  const int maxLeft = imageSize_.width() - source_.width();
  const int maxTop = imageSize_.height() - source_.height();
  source_.moveTo(std::clamp(source_.left() - delta.x(), 0, std::max(0, maxLeft)),
                 std::clamp(source_.top() - delta.y(), 0, std::max(0, maxTop)));
  UpdateImageInUse();
}

void CHandImgSelectButtonUI::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !IsDragging()) {
    CButtonUI::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  SetState(UISTATE_PUSHED | UISTATE_CAPTURED, false);
}

}  // namespace orvik::ui
