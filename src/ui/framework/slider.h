// A slider: a progress bar with a thumb the user drags, clicks or moves
// with the keyboard.
//
// Notifications: "movevaluechanged" each time the value changes while the
// thumb is held; "valuechanged" when the thumb is released at a value other
// than the one it was picked up at, and after every keyboard step. A press
// on the track away from the thumb moves the thumb there and keeps dragging.
// SetValue from code raises nothing.
#pragma once

#include <QSize>
#include <QString>

#include "ui/framework/progress.h"

namespace orvik::ui {

class CSliderUI : public CProgressUI {
  Q_OBJECT
 public:
  explicit CSliderUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  // Keyboard step (arrow keys); at least 1.
  void SetChangeStep(int step);
  int GetChangeStep() const { return step_; }
  // Thumb size in 96-DPI units.
  void SetThumbSize(const QSize& size);
  QSize GetThumbSize() const { return thumbSize_; }
  void SetThumbImage(const QString& image);
  QString GetThumbImage() const { return thumbImage_; }
  void SetThumbHotImage(const QString& image);
  void SetThumbPushedImage(const QString& image);

  bool IsDragging() const { return dragging_; }
  // The thumb's rectangle in widget coordinates.
  QRect GetThumbRect() const;

  // Handles "step", "thumbsize", "thumbimage", "thumbhotimage",
  // "thumbpushedimage"; the rest goes to the progress bar.
  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

  void PaintBkImage(QPainter& painter) override;
  void PaintStatusImage(QPainter& painter) override;

 private:
  // The value for a pointer position along the track.
  int ValueAt(const QPoint& pos) const;
  // The span the thumb's centre travels along.
  QRect TrackRect() const;
  QSize ScaledThumb() const;
  // Moves while dragging; raises "movevaluechanged" when the value changed.
  void DragTo(const QPoint& pos);

  int step_ = 1;
  QSize thumbSize_{12, 12};
  QString thumbImage_;
  QString thumbHotImage_;
  QString thumbPushedImage_;
  bool dragging_ = false;
  bool hot_ = false;
  int pressValue_ = 0;
  int grabOffset_ = 0;
};

}  // namespace orvik::ui
