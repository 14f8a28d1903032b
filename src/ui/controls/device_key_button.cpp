#include "ui/controls/device_key_button.h"

#include "ui/controls/backdrop.h"

#include <QHash>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cstring>


namespace orvik::ui {

CDeviceKeyButtonUI::CDeviceKeyButtonUI(QWidget* parent) : CButtonUI(parent) {
  // A caption ("Num Enter", a macro's name) is made to fit its key.
  shrinkToFit_ = true;
}

QString CDeviceKeyButtonUI::GetClass() const {
  return QStringLiteral("DeviceKeyButton");
}

bool CDeviceKeyButtonUI::SetLight(uint32_t colour, uint32_t opacity, bool shown, bool repaint) {
  if (colour == lightColour_ && opacity == lightOpacity_ && shown == lightShown_) return false;
  lightColour_ = colour;
  lightOpacity_ = opacity;
  lightShown_ = shown;
  if (repaint) Invalidate();
  return true;
}

void CDeviceKeyButtonUI::SetLightImage(const QString& image) {
  lightImage_ = image;
  cacheValid_ = false;
  Invalidate();
}

void CDeviceKeyButtonUI::SetKeySetImage(const QString& image) {
  keySetImage_ = image;
  cacheValid_ = false;
  Invalidate();
}

void CDeviceKeyButtonUI::OnAssetsChanged() {
  cacheValid_ = false;
  CButtonUI::OnAssetsChanged();
}

void CDeviceKeyButtonUI::SetKeySetHidden(bool hidden) {
  if (hidden == keySetHidden_) return;
  keySetHidden_ = hidden;
  Invalidate();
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
  cacheValid_ = false;
}

void CDeviceKeyButtonUI::RebuildCache(const CacheKey& key) {
  cacheKey_ = key;
  cacheValid_ = true;
  // The corners of a rounded key show what lies beneath it.
  backdrop_ = OpaqueBackdrop(this);
  const QSize pixels = key.size * key.ratio;
  under_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  under_.setDevicePixelRatio(key.ratio);
  under_.fill(backdrop_.isValid() ? backdrop_ : QColor(Qt::transparent));
  {
    QPainter p(&under_);
    PaintBkColor(p);
    PaintBkImage(p);
    CButtonUI::PaintStatusImage(p);
  }
  // Over an opaque backdrop the key below its light is opaque too: without
  // an alpha channel it is copied to the window instead of blended.
  if (backdrop_.isValid()) under_ = under_.convertToFormat(QImage::Format_RGB32);
  // Keys of one size and look have the same cap: they share it lit.
  underHash_ = qHashBits(under_.constBits(), static_cast<size_t>(under_.sizeInBytes()),
                         static_cast<size_t>(under_.width()) << 32 | static_cast<size_t>(under_.height()));
  over_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  over_.setDevicePixelRatio(key.ratio);
  over_.fill(Qt::transparent);
  {
    QPainter p(&over_);
    if (key.mark) DrawImage(p, keySetImage_, rect());
    PaintForeImage(p);
    PaintText(p);
    PaintBorder(p);
  }
  // The keys' backdrop is opaque: nothing beneath a key is painted for it.
  setAttribute(Qt::WA_OpaquePaintEvent, backdrop_.isValid());
  lightMask_ = QImage();
  if (!lightImage_.isEmpty()) {
    // Every key of one size shares its light shape: a page of 126 keys holds
    // a handful of masks, not one each.
    static QHash<QString, QImage> masks;
    const QString id = QStringLiteral("%1\n%2x%3@%4")
                           .arg(lightImage_)
                           .arg(pixels.width())
                           .arg(pixels.height())
                           .arg(key.ratio);
    auto found = masks.constFind(id);
    if (found != masks.constEnd()) {
      lightMask_ = found.value();
    } else {
      QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
      mask.setDevicePixelRatio(key.ratio);
      mask.fill(Qt::transparent);
      QPainter p(&mask);
      if (DrawImage(p, lightImage_, rect())) {
        p.end();
        lightMask_ = mask;
        if (masks.size() > 64) masks.clear();
        masks.insert(id, mask);
      }
    }
  }
}

void CDeviceKeyButtonUI::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  PaintKey(painter, devicePixelRatioF());
}

void CDeviceKeyButtonUI::PaintKey(QPainter& painter, qreal pixelRatio) {
  const CacheKey key{size(),
                     pixelRatio,
                     GetButtonState(),
                     isEnabled(),
                     !keySetHidden_ && !keySetImage_.isEmpty(),
                     GetText(),
                     {GetBkColor(), GetBorderColor(), GetTextColor()}};
  if (!cacheValid_ || !(key == cacheKey_)) RebuildCache(key);
  if (const QImage* lit = LitCap()) {
    painter.drawImage(0, 0, *lit);
  } else {
    painter.drawImage(0, 0, under_);
    if (lightShown_) PaintLight(painter);
  }
  painter.drawImage(0, 0, over_);
}

// A whole keyboard often shows one light: the cap of each size and look is
// lit once a frame, and every key of that cap draws it as it is. Only for
// opaque caps with a light image (the glow is drawn key by key).
const QImage* CDeviceKeyButtonUI::LitCap() {
  if (!lightShown_ || lightMask_.isNull() || under_.format() != QImage::Format_RGB32) return nullptr;
  const int level = static_cast<int>(std::min<uint32_t>(lightOpacity_, 255));
  struct Lit {
    QImage image;
    size_t under = 0;  // the cap's content
    qint64 mask = 0;   // the light image's cache key
    uint32_t colour = 0;
    int level = -1;
  };
  static QHash<size_t, Lit> lits;
  if (lits.size() > 64) lits.clear();
  const size_t id = underHash_ ^ (static_cast<size_t>(lightMask_.cacheKey()) * 0x9E3779B97F4A7C15ull);
  Lit& held = lits[id];
  if (held.under != underHash_ || held.mask != lightMask_.cacheKey() || held.colour != lightColour_ ||
      held.level != level || held.image.size() != under_.size()) {
    held.under = underHash_;
    held.mask = lightMask_.cacheKey();
    held.colour = lightColour_;
    held.level = level;
    held.image = under_.copy();
    QPainter p(&held.image);
    PaintLight(p);
  }
  return &held.image;
}

// The light reads as the key's LED shining through the cap: the light image
// keeps its shape (its alpha) and takes the LED colour, laid over the key at
// the LED level. Without a light image the key glows from its middle.
void CDeviceKeyButtonUI::PaintLight(QPainter& painter) {
  const int level = static_cast<int>(std::min<uint32_t>(lightOpacity_, 255));
  if (level == 0 || width() <= 0 || height() <= 0) return;
  if (!lightMask_.isNull()) {
    // The light image's shape in the LED colour at the LED level, in a
    // buffer per key size shared by all keys (they are painted one after
    // another on the UI thread, many of them at every frame).
    // Many keys often share a light (a whole keyboard in one colour): the
    // buffer keeps the light it holds, and the next key of the same shape,
    // colour and level draws it as it is.
    struct Tint {
      QImage image;
      qint64 mask = 0;  // the light image's cache key
      uint32_t colour = 0;
      int level = -1;
    };
    static QHash<quint64, Tint> tints;
    if (tints.size() > 64) tints.clear();
    const quint64 id = (static_cast<quint64>(lightMask_.width()) << 40) |
                       (static_cast<quint64>(lightMask_.height()) << 16) |
                       static_cast<quint64>(lightMask_.devicePixelRatio() * 100);
    Tint& held = tints[id];
    QImage& tint = held.image;
    if (tint.size() != lightMask_.size()) {
      tint = QImage(lightMask_.size(), QImage::Format_ARGB32_Premultiplied);
      tint.setDevicePixelRatio(lightMask_.devicePixelRatio());
      held.level = -1;
    }
    if (held.mask == lightMask_.cacheKey() && held.colour == lightColour_ && held.level == level) {
      painter.drawImage(0, 0, tint);
      return;
    }
    held.mask = lightMask_.cacheKey();
    held.colour = lightColour_;
    held.level = level;
    // Premultiplied: every channel scales with the mask's alpha and the
    // level. The mask has few alphas and the key many pixels: each alpha's
    // pixel is worked out once.
    const uint32_t red = lightColour_ & 0xFF;
    const uint32_t green = (lightColour_ >> 8) & 0xFF;
    const uint32_t blue = (lightColour_ >> 16) & 0xFF;
    uint32_t shade[256];
    for (uint32_t a = 0; a < 256; ++a) {
      const uint32_t alpha = (a * static_cast<uint32_t>(level) + 127) / 255;
      shade[a] = (alpha << 24) | (((red * alpha + 127) / 255) << 16) |
                 (((green * alpha + 127) / 255) << 8) | ((blue * alpha + 127) / 255);
    }
    const int maskWidth = lightMask_.width();
    const int maskHeight = lightMask_.height();
    for (int y = 0; y < maskHeight; ++y) {
      const auto* in = reinterpret_cast<const uint32_t*>(lightMask_.constScanLine(y));
      auto* out = reinterpret_cast<uint32_t*>(tint.scanLine(y));
      for (int x = 0; x < maskWidth; ++x) out[x] = shade[in[x] >> 24];
    }
    painter.drawImage(0, 0, tint);
    return;
  }

  // No light image (or one that cannot be drawn): the key glows from its
  // middle.
  const QRectF r = QRectF(rect()).adjusted(Scale(2), Scale(2), -Scale(2), -Scale(2));
  if (r.isEmpty()) return;
  const QColor led(static_cast<int>(lightColour_ & 0xFF), static_cast<int>((lightColour_ >> 8) & 0xFF),
                   static_cast<int>((lightColour_ >> 16) & 0xFF));
  QRadialGradient glow(r.center(), std::max(r.width(), r.height()) * 0.75);
  QColor edge = led;
  edge.setAlpha(110);
  glow.setColorAt(0.0, led);
  glow.setColorAt(0.55, led);
  glow.setColorAt(1.0, edge);
  painter.save();
  painter.setOpacity(level / 255.0);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawRoundedRect(r, Scale(3), Scale(3));
  painter.restore();
}

}  // namespace orvik::ui
