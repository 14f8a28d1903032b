// Paints every key of one container in one pass. A device page lights its
// keys at 20 frames a second; painted as separate widgets, each key costs
// the window a paint event, a painter and its share of the dirty-region
// bookkeeping, more than drawing the key itself. The keys stay widgets for
// the mouse, the keyboard focus, tooltips and notifications, and paint
// nothing themselves while the painter draws them.
//
// The painter lies beneath the keys of its container, covers exactly the
// keys it draws (its mask) and is opaque there, so nothing beneath a key is
// painted for it. What invalidates a key (its state, text, colours) reaches
// the painter through the window as before, because the keys above it are
// transparent; a key's new light reaches it directly, without the window
// working out which widget covers what.
//
// It draws only keys over a plain, opaque background (see OpaqueBackdrop),
// and a key only while it stands where the mask was made for it: a key
// that moved, grew, was shown or was drawn from elsewhere (grab, render)
// paints itself until the mask is made again, at the next turn of the event
// loop.
#pragma once

#include <QColor>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <vector>

namespace orvik::ui {

class CDeviceKeyButtonUI;

class CDeviceKeyPainter : public QWidget {
  Q_OBJECT
 public:
  // The painter of the keys in container, made the first time it is asked
  // for; null for a null container.
  static CDeviceKeyPainter* For(QWidget* container);

  void AddKey(CDeviceKeyButtonUI* key);
  void RemoveKey(CDeviceKeyButtonUI* key);
  // Whether the painter draws key where it stands now.
  bool Draws(const CDeviceKeyButtonUI* key) const;
  // The key's look changed: its rectangle is painted in the next pass.
  // False (and nothing is marked) when the painter does not draw it.
  bool UpdateKey(const CDeviceKeyButtonUI* key);
  // Whether the painter drew key in its last pass and the key's own paint
  // of that pass has not come yet (then it has nothing left to paint).
  // Answers true once.
  bool TakePainted(CDeviceKeyButtonUI* key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit CDeviceKeyPainter(QWidget* container);
  struct Entry {
    CDeviceKeyButtonUI* key = nullptr;
    QRect rect;            // where the mask covers it
    bool covered = false;  // false: the key paints itself
    bool painted = false;  // drawn in the last pass, its own paint not yet come
  };
  Entry* Find(const CDeviceKeyButtonUI* key);
  const Entry* Find(const CDeviceKeyButtonUI* key) const;
  // The key no longer stands where the mask covers it: it leaves the mask
  // now and comes back when the mask is made again.
  void Release(Entry& entry);
  void ScheduleMask();
  void MakeMask();

  std::vector<Entry> keys_;
  QRegion mask_;
  QColor backdrop_;
  bool maskScheduled_ = false;
  // A key left the mask without leaving its place: until the mask is made
  // again, that place is painted in the backdrop's colour.
  bool vacated_ = false;
};

}  // namespace orvik::ui
