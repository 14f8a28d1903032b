#include "ui/controls/select_panel.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <vector>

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

// Draws all the panel's keys in one pass, lying over them. A page shows its
// keys' lights at 20 frames a second: one widget repainting the keys whose
// light changed costs a fraction of what a hundred keys repainting
// themselves cost the window. The keys stay beneath it for the mouse,
// their tooltips and their states; each change of a key's look repaints
// the key's part of this widget (it is the key's paint owner).
//
// It takes over only where it can be opaque: the keys' backdrop is a plain
// colour (so they are opaque) and the panel is opaque wherever they lie.
// Then nothing beneath it is painted when it is. Otherwise it stays hidden
// and the keys paint themselves.
class KeyPainter : public QWidget {
 public:
  KeyPainter(CSelectPanelUI* panel, QWidget* band) : QWidget(panel), panel_(panel), band_(band) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
    panel->installEventFilter(this);
    panel->SetPaintOwner(this);
  }
  ~KeyPainter() override {
    panel_->removeEventFilter(this);
    for (CDeviceKeyButtonUI* key : keys_) {
      if (key->GetPaintOwner() == this) key->SetPaintOwner(nullptr);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == panel_) {
      switch (event->type()) {
        case QEvent::ChildAdded:
          if (static_cast<QChildEvent*>(event)->child() != this) Schedule();
          break;
        case QEvent::ChildRemoved: {
          // A key being deleted leaves at once: no paint may reach it.
          QObject* child = static_cast<QChildEvent*>(event)->child();
          keys_.erase(std::remove(keys_.begin(), keys_.end(), child), keys_.end());
          if (auto* control = qobject_cast<CControlUI*>(child); control && control->GetPaintOwner() == this) {
            control->SetPaintOwner(nullptr);
          }
          Schedule();
          break;
        }
        case QEvent::Resize:
        case QEvent::Show:
          Schedule();
          break;
        default:
          break;
      }
      return false;
    }
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
        Schedule();
        break;
      default:
        break;
    }
    return false;
  }

  void paintEvent(QPaintEvent* event) override {
    const QRegion& dirty = event->region();
    QPainter p(this);
    // The keys are opaque: the panel shows only between them.
    const QRegion gaps = dirty - keysArea_;
    if (!gaps.isEmpty()) {
      p.save();
      p.setClipRegion(gaps);
      p.translate(-pos());
      panel_->PaintPanel(p);
      p.restore();
    }
    const qreal ratio = devicePixelRatioF();
    // Each key is drawn clipped to its rectangle: images drawn within one
    // rectangle are copied and blended a row at a time, where the many
    // rectangles of the area to paint would have them drawn span by span.
    for (CDeviceKeyButtonUI* key : keys_) {
      if (key->isHidden()) continue;
      const QRect r = key->geometry().translated(-pos());
      if (!dirty.intersects(r)) continue;
      p.setClipRect(r);
      p.translate(r.topLeft());
      key->PaintKey(p, ratio);
      p.translate(-r.topLeft());
    }
  }

 private:
  // Keys move, show and hide in batches (a layout places them all): the
  // painter follows once they are done.
  void Schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, [this] { Relayout(); }, Qt::QueuedConnection);
  }

  // Whether the panel's own look is opaque all over area (panel
  // coordinates): a rounded panel shows what lies beneath it at its corners.
  bool PanelOpaqueOver(const QRect& area) const {
    if (OpaqueBackdrop(panel_).isValid()) return true;
    const QSize round = panel_->GetBorderRound();
    if (round.isEmpty()) return true;
    const int corner = panel_->Scale(std::max(round.width(), round.height()) + panel_->GetBorderSize()) + 1;
    const QRect r = panel_->rect();
    const QRect corners[] = {
        QRect(r.left(), r.top(), corner, corner),
        QRect(r.right() - corner + 1, r.top(), corner, corner),
        QRect(r.left(), r.bottom() - corner + 1, corner, corner),
        QRect(r.right() - corner + 1, r.bottom() - corner + 1, corner, corner),
    };
    return std::none_of(std::begin(corners), std::end(corners),
                        [&](const QRect& c) { return c.intersects(area); });
  }

  void Relayout() {
    pending_ = false;
    keys_.clear();
    QRect bounds;
    for (QObject* child : panel_->children()) {
      auto* key = qobject_cast<CDeviceKeyButtonUI*>(child);
      if (!key) continue;
      keys_.push_back(key);
      key->installEventFilter(this);
      if (!key->isHidden()) bounds |= key->geometry();
    }
    bounds &= panel_->rect();
    bool active = !bounds.isEmpty() && OpaqueBackdrop(this).isValid() && PanelOpaqueOver(bounds);
    // Another control where the keys lie would be painted over.
    for (QObject* child : panel_->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!active || !widget || widget == this || widget == band_ || widget->isHidden()) continue;
      if (!qobject_cast<CDeviceKeyButtonUI*>(widget) && widget->geometry().intersects(bounds)) active = false;
    }
    for (CDeviceKeyButtonUI* key : keys_) key->SetPaintOwner(active ? this : nullptr);
    if (!active) {
      keysArea_ = QRegion();
      hide();
      return;
    }
    QRegion area;
    for (CDeviceKeyButtonUI* key : keys_) {
      if (!key->isHidden()) area += key->geometry().translated(-bounds.topLeft());
    }
    keysArea_ = area;
    setGeometry(bounds);
    raise();
    if (band_->isVisible()) band_->raise();
    show();
    update();
  }

  CSelectPanelUI* panel_;
  QWidget* band_;
  std::vector<CDeviceKeyButtonUI*> keys_;  // in the order they are drawn
  QRegion keysArea_;                       // where they lie, in own coordinates
  bool pending_ = false;
};

}  // namespace

CSelectPanelUI::CSelectPanelUI(QWidget* parent) : CVerticalLayoutUI(parent) {
  band_ = new RubberBand(this);
  keys_ = new KeyPainter(this, band_);
}

CSelectPanelUI::~CSelectPanelUI() {
  // Before the panel's control part goes: the painter lets go of the keys
  // and of the panel.
  SetPaintOwner(nullptr);
  delete keys_;
  keys_ = nullptr;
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
  setAttribute(Qt::WA_OpaquePaintEvent, OpaqueBackdrop(this).isValid());
  PaintPanel(p);
}

void CSelectPanelUI::PaintPanel(QPainter& p) {
  const QColor backdrop = OpaqueBackdrop(this);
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
