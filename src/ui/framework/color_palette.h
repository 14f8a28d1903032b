// A colour picker drawn in code: a plane of hue (left to right) and
// saturation (top to bottom) at the chosen brightness, and below it a bar
// of brightness for the chosen hue and saturation.
//
// "colorchanged" (wParam = the colour) is raised when the user lets go of
// the mouse at a colour other than the one picked up, and after every key
// step that changes the colour. SetSelectColor raises nothing.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

#include "ui/framework/control.h"

namespace orvik::ui {

class CColorPaletteUI : public CControlUI {
  Q_OBJECT
 public:
  explicit CColorPaletteUI(QWidget* parent = nullptr);
  QString GetClass() const override;

  // The chosen colour as 0xFFRRGGBB.
  uint32_t GetSelectColor() const { return 0xFF000000u | rgb_; }
  // Takes 0xRRGGBB or 0xAARRGGBB; the alpha is ignored. The colour given is
  // the colour read back, exactly.
  void SetSelectColor(uint32_t color);

  // Heights in 96-DPI units; a plane height of 0 gives the plane all the
  // room the bar leaves.
  void SetPalletHeight(int height);
  int GetPalletHeight() const { return palletHeight_; }
  void SetBarHeight(int height);
  int GetBarHeight() const { return barHeight_; }
  // An image for the marks on the plane and the bar (drawn centred on the
  // mark); a drawn ring without one.
  void SetThumbImage(const QString& image);
  QString GetThumbImage() const { return thumbImage_; }

  // Handles "palletheight", "barheight", "thumbimage"; the rest goes to the
  // base.
  void SetAttribute(const QString& name, const QString& value) override;

  // Where the parts lie in widget coordinates.
  QRect PlaneRect() const;
  QRect BarRect() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void PaintStatusImage(QPainter& painter) override;

 private:
  enum class Drag { None, Plane, Bar };
  void PickAt(const QPoint& pos);
  void SetHsv(double hue, double saturation, double value);
  void DrawMark(QPainter& painter, const QPoint& centre);

  double hue_ = 0.0;         // 0..360
  double saturation_ = 1.0;  // 0..1
  double value_ = 1.0;       // 0..1
  uint32_t rgb_ = 0xFF0000;
  int palletHeight_ = 0;
  int barHeight_ = 16;
  QString thumbImage_;
  Drag drag_ = Drag::None;
  uint32_t pressColor_ = 0;
  QImage plane_;  // cached plane for its size and brightness
  double planeValue_ = -1.0;
};

}  // namespace orvik::ui
