#include "ui/controls/device_key_button.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>


namespace orvik::ui {

CDeviceKeyButtonUI::CDeviceKeyButtonUI(QWidget* parent) : CButtonUI(parent) {}

QString CDeviceKeyButtonUI::GetClass() const {
  return QStringLiteral("DeviceKeyButton");
}

void CDeviceKeyButtonUI::SetLight(uint32_t colour, uint32_t opacity, bool shown) {
  if (colour == lightColour_ && opacity == lightOpacity_ && shown == lightShown_) return;
  lightColour_ = colour;
  lightOpacity_ = opacity;
  lightShown_ = shown;
  update();
}

void CDeviceKeyButtonUI::SetLightImage(const QString& image) {
  lightImage_ = image;
  update();
}

void CDeviceKeyButtonUI::SetKeySetImage(const QString& image) {
  keySetImage_ = image;
  update();
}

void CDeviceKeyButtonUI::SetKeySetHidden(bool hidden) {
  if (hidden == keySetHidden_) return;
  keySetHidden_ = hidden;
  update();
}

void CDeviceKeyButtonUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("lightimage")) {
    SetLightImage(value);
  } else if (name == QLatin1String("keysetimage")) {
    SetKeySetImage(value);
  } else if (name == QLatin1String("gmnametextcolor")) {
    // Skins still carry it from when keys showed a game-mode name; the key
    // draws no such name, so the colour has nothing to apply to.
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void CDeviceKeyButtonUI::PaintStatusImage(QPainter& painter) {
  CButtonUI::PaintStatusImage(painter);
  if (lightShown_) PaintLight(painter);
  if (!keySetHidden_ && !keySetImage_.isEmpty()) DrawImage(painter, keySetImage_, rect());
}

// The light reads as the key's LED shining through the cap: the light image
// keeps its shape (its alpha) and takes the LED colour, laid over the key at
// the LED level. Without a light image the key glows from its middle.
void CDeviceKeyButtonUI::PaintLight(QPainter& painter) {
  const int level = static_cast<int>(std::min<uint32_t>(lightOpacity_, 255));
  if (level == 0 || width() <= 0 || height() <= 0) return;
  const QColor led(static_cast<int>(lightColour_ & 0xFF), static_cast<int>((lightColour_ >> 8) & 0xFF),
                   static_cast<int>((lightColour_ >> 16) & 0xFF));

  QImage layer(size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  bool drawn = false;
  if (!lightImage_.isEmpty()) {
    QPainter lp(&layer);
    drawn = DrawImage(lp, lightImage_, rect());
    if (drawn) {
      lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
      lp.fillRect(layer.rect(), led);
    }
  }
  if (!drawn) {
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(Scale(2), Scale(2), -Scale(2), -Scale(2));
    if (r.isEmpty()) return;
    QRadialGradient glow(r.center(), std::max(r.width(), r.height()) * 0.75);
    QColor edge = led;
    edge.setAlpha(110);
    glow.setColorAt(0.0, led);
    glow.setColorAt(0.55, led);
    glow.setColorAt(1.0, edge);
    lp.setPen(Qt::NoPen);
    lp.setBrush(glow);
    lp.drawRoundedRect(r, Scale(3), Scale(3));
  }
  painter.save();
  painter.setOpacity(level / 255.0);
  painter.drawImage(0, 0, layer);
  painter.restore();
}

}  // namespace orvik::ui
