// The container of a device page's key buttons in which the user selects
// keys by dragging a rectangle over them.
//
//   idle --press on the panel--> pressed --move--> dragging --release--> idle
//                                  |                           (marks keys,
//                                  +--release--> idle           "click_select_end")
//                                  (plain click: marks stay as they were)
//
// A press on the separator band ("sepheight") resizes the panel instead;
// its release ends only that and marks nothing.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

#include "ui/framework/containers.h"

namespace orvik::ui {

class CSelectPanelUI : public CVerticalLayoutUI {
  Q_OBJECT
 public:
  explicit CSelectPanelUI(QWidget* parent = nullptr);
  ~CSelectPanelUI() override;
  QString GetClass() const override;  // "SelectPanel"

  bool IsPressed() const { return pressed_; }
  bool IsDragging() const { return dragging_; }
  // Spanned by the press point and the pointer, in panel coordinates,
  // edges as (left, top) - (right, bottom) with right and bottom exclusive.
  // Keeps the last drag's rectangle after the release.
  int SelLeft() const { return selLeft_; }
  int SelTop() const { return selTop_; }
  int SelRight() const { return selRight_; }
  int SelBottom() const { return selBottom_; }

  // "sepheight": a band of that height (96-DPI units) along the bottom edge
  // (a negative value: along the top edge) where a drag changes the panel's
  // height. The rest goes to the layout.
  void SetAttribute(const QString& name, const QString& value) override;

  // What the panel's paint event draws (its backdrop, colour, images, text
  // and border), in panel coordinates.
  void PaintPanel(QPainter& painter);

 protected:
  // Its keys are opaque, so the panel is painted only where they leave it
  // showing; over a plain backdrop it paints that too, so its ancestors stay
  // untouched.
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool InSeparator(const QPoint& pos) const;
  void MarkKeys();
  void ShowBand(bool show);

  bool pressed_ = false;
  bool dragging_ = false;
  QPoint anchor_;
  QPoint current_;
  int selLeft_ = 0;
  int selTop_ = 0;
  int selRight_ = 0;
  int selBottom_ = 0;

  int sepHeight_ = 0;
  bool sepDragging_ = false;  // the layout's own captured state
  int sepStartY_ = 0;         // global y at the press
  int sepStartHeight_ = 0;    // 96-DPI units

  QWidget* band_ = nullptr;  // the rubber band drawn while dragging
  QWidget* keys_ = nullptr;  // draws the keys over them

};

}  // namespace orvik::ui
