#include "ui/controls/device_key_painter.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>

#include "ui/controls/backdrop.h"
#include "ui/controls/device_key_button.h"

namespace orvik::ui {

CDeviceKeyPainter* CDeviceKeyPainter::For(QWidget* container) {
  if (container == nullptr) return nullptr;
  if (auto* painter =
          container->findChild<CDeviceKeyPainter*>(QString(), Qt::FindDirectChildrenOnly)) {
    return painter;
  }
  return new CDeviceKeyPainter(container);
}

CDeviceKeyPainter::CDeviceKeyPainter(QWidget* container) : QWidget(container) {
  // The keys above it take the mouse; the container the rest.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(container->rect());
  container->installEventFilter(this);
  lower();
  // Shown once its mask covers a key: an empty mask would be no mask.
  hide();
}

CDeviceKeyPainter::Entry* CDeviceKeyPainter::Find(const CDeviceKeyButtonUI* key) {
  auto it = std::find_if(keys_.begin(), keys_.end(), [key](const Entry& e) { return e.key == key; });
  return it == keys_.end() ? nullptr : &*it;
}

const CDeviceKeyPainter::Entry* CDeviceKeyPainter::Find(const CDeviceKeyButtonUI* key) const {
  auto it = std::find_if(keys_.begin(), keys_.end(), [key](const Entry& e) { return e.key == key; });
  return it == keys_.end() ? nullptr : &*it;
}

void CDeviceKeyPainter::AddKey(CDeviceKeyButtonUI* key) {
  if (key == nullptr || Find(key) != nullptr) return;
  keys_.push_back(Entry{key, QRect(), false, false});
  key->installEventFilter(this);
  ScheduleMask();
}

void CDeviceKeyPainter::RemoveKey(CDeviceKeyButtonUI* key) {
  auto it = std::find_if(keys_.begin(), keys_.end(), [key](const Entry& e) { return e.key == key; });
  if (it == keys_.end()) return;
  // The key may be on its way out with its container: the mask is made
  // again later, and until then its place is painted plain.
  const bool covered = it->covered;
  keys_.erase(it);
  key->removeEventFilter(this);
  if (covered) {
    vacated_ = true;
    ScheduleMask();
  }
}

bool CDeviceKeyPainter::Draws(const CDeviceKeyButtonUI* key) const {
  const Entry* entry = Find(key);
  return entry != nullptr && entry->covered && key->geometry() == entry->rect;
}

bool CDeviceKeyPainter::UpdateKey(const CDeviceKeyButtonUI* key) {
  if (!Draws(key)) return false;
  update(key->geometry());
  return true;
}

bool CDeviceKeyPainter::TakePainted(CDeviceKeyButtonUI* key) {
  Entry* entry = Find(key);
  if (entry == nullptr || !entry->painted) return false;
  entry->painted = false;
  return true;
}

bool CDeviceKeyPainter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent()) {
    if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
  const QEvent::Type type = event->type();
  if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show &&
      type != QEvent::Hide) {
    return false;
  }
  auto it = std::find_if(keys_.begin(), keys_.end(),
                         [watched](const Entry& e) { return e.key == watched; });
  if (it == keys_.end()) return false;
  // Shown or hidden with its container, a key stays where it is.
  const bool moved = it->key->isHidden() || it->key->geometry() != it->rect;
  if (it->covered && moved) Release(*it);
  if (!it->covered) ScheduleMask();
  return false;
}

void CDeviceKeyPainter::Release(Entry& entry) {
  if (!entry.covered) return;
  entry.covered = false;
  entry.painted = false;
  mask_ -= entry.rect;
  if (mask_.isEmpty()) {
    hide();
  } else {
    setMask(mask_);
  }
}

void CDeviceKeyPainter::ScheduleMask() {
  if (maskScheduled_) return;
  maskScheduled_ = true;
  QMetaObject::invokeMethod(this, [this] { MakeMask(); }, Qt::QueuedConnection);
}

void CDeviceKeyPainter::MakeMask() {
  maskScheduled_ = false;
  vacated_ = false;
  // The corners of a rounded key show the plain colour beneath it: only
  // then is the painter opaque wherever it draws a key.
  backdrop_ = keys_.empty() ? QColor() : OpaqueBackdrop(keys_.front().key);
  QRegion mask;
  for (Entry& e : keys_) {
    e.covered = backdrop_.isValid() && !e.key->isHidden() && !e.key->geometry().isEmpty();
    e.painted = false;
    e.rect = e.covered ? e.key->geometry() : QRect();
    mask += e.rect;
  }
  mask_ = mask;
  if (mask_.isEmpty()) {
    hide();
    return;
  }
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A key newly covered looks as it did when it painted itself: the window
  // repaints only what the mask gives up or the painter shows for the first
  // time.
  setMask(mask_);
  show();
}

void CDeviceKeyPainter::paintEvent(QPaintEvent* event) {
  for (Entry& e : keys_) e.painted = false;
  const QRegion& region = event->region();
  const QRect bounds = region.boundingRect();
  QPainter painter(this);
  bool gaps = vacated_;
  for (Entry& e : keys_) {
    if (!e.covered || !bounds.intersects(e.rect) || !region.intersects(e.rect)) continue;
    if (e.key->geometry() != e.rect) {
      gaps = true;
      continue;
    }
    painter.setTransform(QTransform::fromTranslate(e.rect.x(), e.rect.y()));
    painter.setClipRect(QRect(QPoint(0, 0), e.rect.size()));
    e.key->PaintKey(painter);
    e.painted = true;
  }
  if (!gaps) return;
  // Where a key left the mask without the mask following yet, the plain
  // colour beneath the keys, until the mask is made again.
  QRegion rest = mask_ & region;
  for (const Entry& e : keys_) {
    if (e.painted) rest -= e.rect;
  }
  if (rest.isEmpty()) return;
  painter.resetTransform();
  painter.setClipRegion(rest);
  painter.fillRect(bounds, backdrop_);
}

}  // namespace orvik::ui
