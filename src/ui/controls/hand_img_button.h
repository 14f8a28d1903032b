// Picture buttons: one shows a picture with a delete box in its corner
// (shown while the pointer is over it), the other shows a picture larger
// than itself that the user pans by dragging.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "ui/framework/button.h"

namespace orvik::ui {

class CHandImgButtonUI : public CButtonUI {
  Q_OBJECT
 public:
  explicit CHandImgButtonUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "HandImgButton"

  void SetHandImage(const QString& image);
  QString GetHandImage() const { return handImage_; }
  // The delete box is offered only while this is false (it starts true).
  void SetHideDelete(bool hide);
  bool IsHideDelete() const { return hideDelete_; }
  QString GetDeleteImageInUse() const { return deleteImage_; }
  // 20 x 20 in the bottom-right corner: its left edge 30 and its top 29
  // (DPI-scaled) pixels in from the right and bottom edges.
  QRect DeleteBox() const;

  // "handimage", "deletenormalimage", "deletehotimage"; the rest goes to
  // the button.
  void SetAttribute(const QString& name, const QString& value) override;

 protected:
  void PaintStatusImage(QPainter& painter) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString handImage_;
  QString deleteNormalImage_;
  QString deleteHotImage_;
  QString deleteImage_;
  bool hideDelete_ = true;
};

class CHandImgSelectButtonUI : public CButtonUI {
  Q_OBJECT
 public:
  explicit CHandImgSelectButtonUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "HandImgSelectButton"

  // Reads the picture's size and shows its top-left part when it is larger
  // than the button, the whole picture otherwise.
  void SetHandImage(const QString& image);
  QString GetHandImage() const { return handImage_; }
  QSize GetImageSize() const { return imageSize_; }  // 96-DPI units
  // The part of the picture shown, in 96-DPI units of the picture.
  QRect GetSourceRect() const { return source_; }
  QString GetImageInUse() const { return imageInUse_; }
  bool IsDragging() const { return (state_ & UISTATE_CAPTURED) != 0; }

  // "handimage"; the rest ("cursor" among them) goes to the button.
  void SetAttribute(const QString& name, const QString& value) override;
  // The picture is read once the button has a window (and its DPI).
  void SetManager(CPaintManagerUI* manager) override;

 protected:
  void PaintStatusImage(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Recompute();
  void UpdateImageInUse();
  QSize ControlSize96() const;

  QString handImage_;
  QSize imageSize_;
  QRect source_;
  QString imageInUse_;
  QPoint lastPos_;
};

}  // namespace orvik::ui
