#include "ui/framework/color_palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "ui/framework/attributes.h"

namespace orvik::ui {

namespace {
constexpr int kGap = 6;  // between plane and bar, 96-DPI units
}

CColorPaletteUI::CColorPaletteUI(QWidget* parent) : CControlUI(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
}

QString CColorPaletteUI::GetClass() const {
  return QStringLiteral("ColorPalette");
}

void CColorPaletteUI::SetSelectColor(uint32_t color) {
  rgb_ = color & 0xFFFFFFu;
  float h = 0;
  float s = 0;
  float v = 0;
  QColor::fromRgb(rgb_).getHsvF(&h, &s, &v);
  // Grey has no hue and black no saturation: keep the ones shown so the
  // marks do not jump for nothing.
  if (h >= 0) hue_ = static_cast<double>(h) * 360.0;
  if (v > 0) saturation_ = static_cast<double>(s);
  value_ = static_cast<double>(v);
  update();
}

void CColorPaletteUI::SetHsv(double hue, double saturation, double value) {
  hue_ = qBound(0.0, hue, 360.0);
  saturation_ = qBound(0.0, saturation, 1.0);
  value_ = qBound(0.0, value, 1.0);
  rgb_ = QColor::fromHsvF(static_cast<float>(std::fmod(hue_, 360.0) / 360.0),
                          static_cast<float>(saturation_), static_cast<float>(value_))
             .rgb() &
         0xFFFFFFu;
  update();
}

void CColorPaletteUI::SetPalletHeight(int height) {
  palletHeight_ = qMax(0, height);
  update();
}

void CColorPaletteUI::SetBarHeight(int height) {
  barHeight_ = qMax(0, height);
  update();
}

void CColorPaletteUI::SetThumbImage(const QString& image) {
  thumbImage_ = image;
  update();
}

void CColorPaletteUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("palletheight")) {
    if (auto n = ParseInt(value)) SetPalletHeight(*n);
  } else if (name == QLatin1String("barheight")) {
    if (auto n = ParseInt(value)) SetBarHeight(*n);
  } else if (name == QLatin1String("thumbimage")) {
    SetThumbImage(value);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

QRect CColorPaletteUI::PlaneRect() const {
  const int bar = Scale(barHeight_);
  const int gap = bar > 0 ? Scale(kGap) : 0;
  int h = palletHeight_ > 0 ? Scale(palletHeight_) : height() - bar - gap;
  h = qBound(0, h, height());
  return QRect(0, 0, width(), h);
}

QRect CColorPaletteUI::BarRect() const {
  const QRect plane = PlaneRect();
  const int bar = Scale(barHeight_);
  if (bar <= 0) return {};
  const int top = plane.bottom() + 1 + Scale(kGap);
  return QRect(0, top, width(), qMax(0, qMin(bar, height() - top)));
}

void CColorPaletteUI::PickAt(const QPoint& pos) {
  if (drag_ == Drag::Plane) {
    const QRect plane = PlaneRect();
    if (plane.width() < 2 || plane.height() < 2) return;
    const double x = qBound(0, pos.x() - plane.left(), plane.width() - 1);
    const double y = qBound(0, pos.y() - plane.top(), plane.height() - 1);
    SetHsv(x / (plane.width() - 1) * 360.0, 1.0 - y / (plane.height() - 1), value_);
  } else if (drag_ == Drag::Bar) {
    const QRect bar = BarRect();
    if (bar.width() < 2) return;
    const double x = qBound(0, pos.x() - bar.left(), bar.width() - 1);
    SetHsv(hue_, saturation_, x / (bar.width() - 1));
  }
}

void CColorPaletteUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    CControlUI::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  if (PlaneRect().contains(pos)) {
    drag_ = Drag::Plane;
  } else if (BarRect().contains(pos)) {
    drag_ = Drag::Bar;
  } else {
    CControlUI::mousePressEvent(event);
    return;
  }
  event->accept();
  pressColor_ = rgb_;
  PickAt(pos);
}

void CColorPaletteUI::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == Drag::None) {
    CControlUI::mouseMoveEvent(event);
    return;
  }
  event->accept();
  PickAt(event->position().toPoint());
}

void CColorPaletteUI::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || drag_ == Drag::None) {
    CControlUI::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  PickAt(event->position().toPoint());
  drag_ = Drag::None;
  if (rgb_ != pressColor_) Notify(QStringLiteral("colorchanged"), GetSelectColor());
}

void CColorPaletteUI::keyPressEvent(QKeyEvent* event) {
  if (!isEnabled() || drag_ != Drag::None) {
    CControlUI::keyPressEvent(event);
    return;
  }
  double h = hue_;
  double s = saturation_;
  double v = value_;
  switch (event->key()) {
    case Qt::Key_Left:
      h -= 2.0;
      break;
    case Qt::Key_Right:
      h += 2.0;
      break;
    case Qt::Key_Up:
      s += 0.02;
      break;
    case Qt::Key_Down:
      s -= 0.02;
      break;
    case Qt::Key_PageUp:
      v += 0.05;
      break;
    case Qt::Key_PageDown:
      v -= 0.05;
      break;
    default:
      CControlUI::keyPressEvent(event);
      return;
  }
  event->accept();
  const uint32_t before = rgb_;
  SetHsv(h, s, v);
  if (rgb_ != before) Notify(QStringLiteral("colorchanged"), GetSelectColor());
}

void CColorPaletteUI::DrawMark(QPainter& painter, const QPoint& centre) {
  if (!thumbImage_.isEmpty()) {
    const int side = Scale(12);
    if (DrawImage(painter, thumbImage_,
                  QRect(centre.x() - side / 2, centre.y() - side / 2, side, side))) {
      return;
    }
  }
  const double radius = Scale(5);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 3));
  painter.drawEllipse(QPointF(centre), radius, radius);
  painter.setPen(QPen(Qt::white, 1.5));
  painter.drawEllipse(QPointF(centre), radius, radius);
}

void CColorPaletteUI::PaintStatusImage(QPainter& painter) {
  const QRect plane = PlaneRect();
  const QRect bar = BarRect();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (plane.width() >= 2 && plane.height() >= 2) {
    if (plane_.size() != plane.size() || planeValue_ != value_) {
      plane_ = QImage(plane.size(), QImage::Format_RGB32);
      const float v = static_cast<float>(value_);
      for (int y = 0; y < plane.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(plane_.scanLine(y));
        const float s = 1.0f - static_cast<float>(y) / static_cast<float>(plane.height() - 1);
        for (int x = 0; x < plane.width(); ++x) {
          const float h = static_cast<float>(x) / static_cast<float>(plane.width() - 1);
          line[x] = QColor::fromHsvF(qMin(h, 0.9999f), s, v).rgb();
        }
      }
      planeValue_ = value_;
    }
    painter.drawImage(plane.topLeft(), plane_);
    const QPoint mark(
        plane.left() + static_cast<int>(std::lround(hue_ / 360.0 * (plane.width() - 1))),
        plane.top() + static_cast<int>(std::lround((1.0 - saturation_) * (plane.height() - 1))));
    painter.save();
    painter.setClipRect(plane);
    DrawMark(painter, mark);
    painter.restore();
  }
  if (bar.width() >= 2 && bar.height() > 0) {
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0.0, Qt::black);
    gradient.setColorAt(1.0, QColor::fromHsvF(static_cast<float>(std::fmod(hue_, 360.0) / 360.0),
                                              static_cast<float>(saturation_), 1.0f));
    painter.fillRect(bar, gradient);
    const QPoint mark(bar.left() + static_cast<int>(std::lround(value_ * (bar.width() - 1))),
                      bar.center().y());
    DrawMark(painter, mark);
  }
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  painter.restore();
}

}  // namespace orvik::ui
