#include "ui/framework/button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "ui/framework/attributes.h"
#include "ui/framework/paint_manager.h"

namespace orvik::ui {

CButtonUI::CButtonUI(QWidget* parent) : CLabelUI(parent) {
  textAlign_ = Qt::AlignHCenter | Qt::AlignVCenter;
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

QString CButtonUI::GetClass() const {
  return QStringLiteral("Button");
}

bool CButtonUI::Activate() {
  if (!isEnabled() || !IsVisible()) return false;
  QPointer<CButtonUI> self(this);
  Notify(QStringLiteral("click"));
  if (self) SelectBoundTab();
  return true;
}

void CButtonUI::SelectBoundTab() {
  if (bindTabLayoutName_.isEmpty() || bindTabIndex_ < 0 || manager_ == nullptr) return;
  (void)manager_->SelectTab(bindTabLayoutName_, bindTabIndex_);
}

void CButtonUI::SetNormalImage(const QString& image) {
  normalImage_ = image;
  Invalidate();
}
void CButtonUI::SetHotImage(const QString& image) {
  hotImage_ = image;
  Invalidate();
}
void CButtonUI::SetPushedImage(const QString& image) {
  pushedImage_ = image;
  Invalidate();
}
void CButtonUI::SetFocusedImage(const QString& image) {
  focusedImage_ = image;
  Invalidate();
}
void CButtonUI::SetDisabledImage(const QString& image) {
  disabledImage_ = image;
  Invalidate();
}
void CButtonUI::SetHotBkColor(uint32_t argb) {
  hotBkColor_ = argb;
  Invalidate();
}
void CButtonUI::SetPushedBkColor(uint32_t argb) {
  pushedBkColor_ = argb;
  Invalidate();
}
void CButtonUI::SetHotTextColor(uint32_t argb) {
  hotTextColor_ = argb;
  Invalidate();
}
void CButtonUI::SetPushedTextColor(uint32_t argb) {
  pushedTextColor_ = argb;
  Invalidate();
}
void CButtonUI::SetFocusedTextColor(uint32_t argb) {
  focusedTextColor_ = argb;
  Invalidate();
}

void CButtonUI::BindTabLayoutName(const QString& layoutName) {
  bindTabLayoutName_ = layoutName;
}
void CButtonUI::BindTabIndex(int index) {
  bindTabIndex_ = index;
}

void CButtonUI::SetAttribute(const QString& name, const QString& value) {
  auto color = [&value](uint32_t fallback) { return ParseColor(value).value_or(fallback); };
  if (name == QLatin1String("normalimage")) {
    SetNormalImage(value);
  } else if (name == QLatin1String("hotimage")) {
    SetHotImage(value);
  } else if (name == QLatin1String("pushedimage")) {
    SetPushedImage(value);
  } else if (name == QLatin1String("focusedimage")) {
    SetFocusedImage(value);
  } else if (name == QLatin1String("disabledimage")) {
    SetDisabledImage(value);
  } else if (name == QLatin1String("hotbkcolor")) {
    SetHotBkColor(color(hotBkColor_));
  } else if (name == QLatin1String("pushedbkcolor")) {
    SetPushedBkColor(color(pushedBkColor_));
  } else if (name == QLatin1String("hottextcolor")) {
    SetHotTextColor(color(hotTextColor_));
  } else if (name == QLatin1String("pushedtextcolor")) {
    SetPushedTextColor(color(pushedTextColor_));
  } else if (name == QLatin1String("focusedtextcolor")) {
    SetFocusedTextColor(color(focusedTextColor_));
  } else if (name == QLatin1String("bindtablayoutname")) {
    BindTabLayoutName(value.trimmed());
  } else if (name == QLatin1String("bindtabindex")) {
    BindTabIndex(ParseInt(value).value_or(-1));
  } else if (name == QLatin1String("cursor")) {
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("hand")) {
      setCursor(Qt::PointingHandCursor);
    } else if (v == QLatin1String("arrow")) {
      setCursor(Qt::ArrowCursor);
    } else {
      CLabelUI::SetAttribute(name, value);
    }
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CButtonUI::SetState(uint32_t flag, bool on) {
  const uint32_t before = state_;
  if (on) {
    state_ |= flag;
  } else {
    state_ &= ~flag;
  }
  if (state_ != before) Invalidate();
}

void CButtonUI::enterEvent(QEnterEvent* event) {
  if (isEnabled()) SetState(UISTATE_HOT, true);
  CLabelUI::enterEvent(event);
}

void CButtonUI::leaveEvent(QEvent* event) {
  SetState(UISTATE_HOT, false);
  CLabelUI::leaveEvent(event);
}

void CButtonUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    CLabelUI::mousePressEvent(event);
    return;
  }
  SetState(UISTATE_PUSHED | UISTATE_CAPTURED, true);
  event->accept();
}

void CButtonUI::mouseMoveEvent(QMouseEvent* event) {
  if ((state_ & UISTATE_CAPTURED) != 0) {
    // While the button is held, it looks pushed only with the pointer over it.
    SetState(UISTATE_PUSHED, rect().contains(event->position().toPoint()));
    event->accept();
    return;
  }
  CLabelUI::mouseMoveEvent(event);
}

void CButtonUI::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || (state_ & UISTATE_CAPTURED) == 0) {
    CLabelUI::mouseReleaseEvent(event);
    return;
  }
  SetState(UISTATE_PUSHED | UISTATE_CAPTURED, false);
  event->accept();
  if (rect().contains(event->position().toPoint())) Activate();
}

void CButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    CLabelUI::mouseDoubleClickEvent(event);
    return;
  }
  SetState(UISTATE_PUSHED | UISTATE_CAPTURED, true);
  event->accept();
  Notify(QStringLiteral("dbclick"));
}

void CButtonUI::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    event->accept();
    if (!event->isAutoRepeat()) Activate();
    return;
  }
  CLabelUI::keyPressEvent(event);
}

void CButtonUI::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                   event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason;
  SetState(UISTATE_FOCUSED, true);
  CLabelUI::focusInEvent(event);
}

void CButtonUI::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  SetState(UISTATE_FOCUSED, false);
  CLabelUI::focusOutEvent(event);
}

void CButtonUI::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    SetState(UISTATE_DISABLED, !isEnabled());
    if (!isEnabled()) SetState(UISTATE_HOT | UISTATE_PUSHED | UISTATE_CAPTURED, false);
  }
  CLabelUI::changeEvent(event);
}

void CButtonUI::FillShape(QPainter& painter, const QColor& color) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  const QSize round = borderRound_;
  if (round.width() > 0 || round.height() > 0) {
    painter.drawRoundedRect(QRectF(rect()), Scale(round.width()) / 2.0,
                            Scale(round.height()) / 2.0);
  } else {
    painter.drawRect(rect());
  }
  painter.restore();
}

void CButtonUI::PaintBkColor(QPainter& painter) {
  if (isEnabled() && (state_ & UISTATE_PUSHED) != 0 && pushedBkColor_ != 0) {
    FillShape(painter, QColor::fromRgba(pushedBkColor_));
  } else if (isEnabled() && (state_ & (UISTATE_HOT | UISTATE_PUSHED)) != 0 && hotBkColor_ != 0) {
    FillShape(painter, QColor::fromRgba(hotBkColor_));
  } else {
    CLabelUI::PaintBkColor(painter);
  }
}

bool CButtonUI::HasStatusImages() const {
  return !normalImage_.isEmpty() || !hotImage_.isEmpty() || !pushedImage_.isEmpty() ||
         !focusedImage_.isEmpty() || !disabledImage_.isEmpty();
}

void CButtonUI::PaintStatusImage(QPainter& painter) {
  if (!HasStatusImages()) {
    PaintDefaultShading(painter);
    return;
  }
  const QRect r = rect();
  if (!isEnabled() && !disabledImage_.isEmpty()) {
    if (DrawImage(painter, disabledImage_, r)) return;
  } else if (isEnabled() && (state_ & UISTATE_PUSHED) != 0 && !pushedImage_.isEmpty()) {
    if (DrawImage(painter, pushedImage_, r)) return;
  } else if (isEnabled() && (state_ & (UISTATE_HOT | UISTATE_PUSHED)) != 0 &&
             !hotImage_.isEmpty()) {
    if (DrawImage(painter, hotImage_, r)) return;
  } else if ((state_ & UISTATE_FOCUSED) != 0 && !focusedImage_.isEmpty()) {
    if (DrawImage(painter, focusedImage_, r)) return;
  }
  DrawImage(painter, normalImage_, r);
}

void CButtonUI::PaintDefaultShading(QPainter& painter) {
  if (isEnabled()) {
    // State colours of the skin replace the wash.
    if ((state_ & UISTATE_PUSHED) != 0 && pushedBkColor_ == 0) {
      FillShape(painter, QColor(0, 0, 0, 60));
    } else if ((state_ & (UISTATE_HOT | UISTATE_PUSHED)) != 0 && hotBkColor_ == 0) {
      FillShape(painter, QColor(255, 255, 255, 36));
    }
  }
  if ((state_ & UISTATE_FOCUSED) != 0 && keyboardFocus_) {
    painter.save();
    QColor frame = ColorOrDefault(textColor_, palette().color(QPalette::WindowText));
    frame.setAlpha(160);
    painter.setPen(QPen(frame, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    painter.restore();
  }
}

uint32_t CButtonUI::StateTextColor() const {
  if (!isEnabled()) return NormalTextColor();
  if ((state_ & UISTATE_PUSHED) != 0 && pushedTextColor_ != 0) return pushedTextColor_;
  if ((state_ & (UISTATE_HOT | UISTATE_PUSHED)) != 0 && hotTextColor_ != 0) return hotTextColor_;
  if ((state_ & UISTATE_FOCUSED) != 0 && focusedTextColor_ != 0) return focusedTextColor_;
  return textColor_;
}

void CButtonUI::PaintText(QPainter& painter) {
  DrawLabelText(painter, GetText(), StateTextColor());
}

}  // namespace orvik::ui
