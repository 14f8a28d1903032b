#include "ui/controls/select_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/controls/backdrop.h"
#include "ui/controls/device_key_button.h"
#include "ui/framework/attributes.h"

namespace orvik::ui {

namespace {

// Drawn over the keys while the user drags: a thin frame with a light wash,
// so the keys under it stay readable. It never takes the mouse.
class RubberBand : public QWidget {
 public:
  explicit RubberBand(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
  }
  void SetBand(const QRect& band) {
    band_ = band;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (band_.isEmpty()) return;
    QPainter p(this);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor wash = accent;
    wash.setAlpha(48);
    p.fillRect(band_, wash);
    p.setPen(QPen(accent, 1, Qt::DashLine));
    p.drawRect(band_.adjusted(0, 0, -1, -1));
  }

 private:
  QRect band_;
};

}  // namespace

CSelectPanelUI::CSelectPanelUI(QWidget* parent) : CVerticalLayoutUI(parent) {
  band_ = new RubberBand(this);
}

QString CSelectPanelUI::GetClass() const {
  return QStringLiteral("SelectPanel");
}

void CSelectPanelUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("sepheight")) {
    sepHeight_ = ParseInt(value).value_or(0);
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

bool CSelectPanelUI::InSeparator(const QPoint& pos) const {
  if (sepHeight_ == 0) return false;
  const int band = Scale(std::abs(sepHeight_));
  return sepHeight_ > 0 ? pos.y() >= height() - band : pos.y() < band;
}

void CSelectPanelUI::mousePressEvent(QMouseEvent* event) {
  CVerticalLayoutUI::mousePressEvent(event);
  // Accepted whatever happens, so the press is not handed on to the page
  // behind and the rest of the gesture comes here.
  event->accept();
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  const QPoint pos = event->position().toPoint();
  if (InSeparator(pos)) {
    sepDragging_ = true;
    sepStartY_ = event->globalPosition().toPoint().y();
    sepStartHeight_ = GetFixedHeight() > 0 ? GetFixedHeight() : height() * 96 / Scale(96);
    return;
  }
  pressed_ = true;
  anchor_ = pos;
}

void CSelectPanelUI::mouseMoveEvent(QMouseEvent* event) {
  CVerticalLayoutUI::mouseMoveEvent(event);
  event->accept();
  if (sepDragging_) {
    // Along the bottom edge the panel grows as the pointer goes down; along
    // the top edge it grows as the pointer goes up.
    int delta = event->globalPosition().toPoint().y() - sepStartY_;
    if (sepHeight_ < 0) delta = -delta;
    SetFixedHeight(std::max(0, sepStartHeight_ + delta * 96 / Scale(96)));
    return;
  }
  if (pressed_) dragging_ = true;
  if (!dragging_) return;
  current_ = event->position().toPoint();
  selLeft_ = std::min(anchor_.x(), current_.x());
  selRight_ = std::max(anchor_.x(), current_.x());
  selTop_ = std::min(anchor_.y(), current_.y());
  selBottom_ = std::max(anchor_.y(), current_.y());
  static_cast<RubberBand*>(band_)->SetBand(QRect(QPoint(selLeft_, selTop_), QPoint(selRight_, selBottom_)));
  ShowBand(true);
  NeedUpdate();
}

void CSelectPanelUI::mouseReleaseEvent(QMouseEvent* event) {
  CVerticalLayoutUI::mouseReleaseEvent(event);
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  if (sepDragging_) {
    // The release of a separator drag belongs to the separator.
    sepDragging_ = false;
    pressed_ = false;
    dragging_ = false;
    return;
  }
  pressed_ = false;
  if (!dragging_) return;
  dragging_ = false;
  anchor_ = current_;
  ShowBand(false);
  MarkKeys();
  NeedUpdate();
  Notify(QStringLiteral("click_select_end"));
}

// A key is covered when its rectangle and the selection share an area (edges
// exclusive on the right and bottom, so a key merely touched by the edge of
// the rectangle is not selected).
void CSelectPanelUI::MarkKeys() {
  for (int i = 0; i < GetCount(); ++i) {
    auto* key = qobject_cast<CDeviceKeyButtonUI*>(GetItemAt(i));
    if (key == nullptr || key->GetClass() != QLatin1String("DeviceKeyButton")) continue;
    const QRect g = key->geometry();
    const int left = std::max(g.left(), selLeft_);
    const int right = std::min(g.left() + g.width(), selRight_);
    const int top = std::max(g.top(), selTop_);
    const int bottom = std::min(g.top() + g.height(), selBottom_);
    key->SetSelectionMark(left < right && top < bottom ? 1 : 0);
  }
}

void CSelectPanelUI::ShowBand(bool show) {
  if (show) {
    band_->setGeometry(rect());
    band_->raise();
    band_->show();
  } else {
    band_->hide();
  }
}

void CSelectPanelUI::paintEvent(QPaintEvent* event) {
  (void)event;
  // Painted as it is asked for: its keys are opaque, so the panel is only
  // painted where no key covers it, and a cached picture of the whole panel
  // would hold megabytes for it.
  QPainter p(this);
  const QColor backdrop = OpaqueBackdrop(this);
  setAttribute(Qt::WA_OpaquePaintEvent, backdrop.isValid());
  if (backdrop.isValid()) p.fillRect(rect(), backdrop);
  PaintBkColor(p);
  PaintBkImage(p);
  PaintStatusImage(p);
  PaintForeImage(p);
  PaintText(p);
  PaintBorder(p);
}

void CSelectPanelUI::resizeEvent(QResizeEvent* event) {
  CVerticalLayoutUI::resizeEvent(event);
  if (band_->isVisible()) band_->setGeometry(rect());
}

}  // namespace orvik::ui
