#include "ui/framework/label.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/framework/attributes.h"

namespace orvik::ui {

QColor ColorOrDefault(uint32_t argb, const QColor& fallback) {
  if (argb == 0) return fallback;
  return QColor::fromRgba(argb);
}

CLabelUI::CLabelUI(QWidget* parent) : CControlUI(parent) {}

QString CLabelUI::GetClass() const {
  return QStringLiteral("Label");
}

void CLabelUI::SetTextPadding(const QMargins& padding) {
  textPadding_ = padding;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(uint32_t argb) {
  disabledTextColor_ = argb;
  Invalidate();
}

void CLabelUI::SetEndEllipsis(bool on) {
  endEllipsis_ = on;
  Invalidate();
}

void CLabelUI::SetShrinkToFit(bool on) {
  shrinkToFit_ = on;
  Invalidate();
}

void CLabelUI::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("textpadding")) {
    if (auto m = ParseMargins(value)) SetTextPadding(*m);
  } else if (name == QLatin1String("disabledtextcolor")) {
    if (auto c = ParseColor(value)) SetDisabledTextColor(*c);
  } else if (name == QLatin1String("endellipsis")) {
    SetEndEllipsis(ParseBool(value));
  } else if (name == QLatin1String("shrinktofit")) {
    SetShrinkToFit(ParseBool(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

QRect CLabelUI::TextRect() const {
  const QMargins pad(Scale(textPadding_.left()), Scale(textPadding_.top()),
                     Scale(textPadding_.right()), Scale(textPadding_.bottom()));
  return rect().marginsRemoved(pad);
}

uint32_t CLabelUI::NormalTextColor() const {
  if (!isEnabled()) {
    if (disabledTextColor_ != 0) return disabledTextColor_;
    QColor c = ColorOrDefault(textColor_, palette().color(QPalette::WindowText));
    c.setAlphaF(c.alphaF() * 0.45f);
    return c.rgba();
  }
  return textColor_;
}

int CLabelUI::TextFlags() const {
  return static_cast<int>(textAlign_) | (wordWrap_ ? Qt::TextWordWrap : 0);
}

namespace {

bool Fits(const QFont& font, const QRect& r, int flags, const QString& text) {
  const QRect need = QFontMetrics(font).boundingRect(r, flags, text);
  return need.width() <= r.width() && need.height() <= r.height();
}

}  // namespace

QFont CLabelUI::DrawnFont(const QString& text, const QRect& r, int flags) const {
  QFont font = GetControlFont();
  if (!shrinkToFit_ || text.isEmpty() || Fits(font, r, flags, text)) return font;
  // One step at a time (a pixel, or half a point) down to 60 %.
  const bool pixels = font.pixelSize() > 0;
  const qreal start = pixels ? font.pixelSize() : font.pointSizeF();
  const qreal step = pixels ? 1.0 : 0.5;
  const qreal smallest = start * 0.6;
  for (qreal size = start - step; size >= smallest && size > 0; size -= step) {
    if (pixels) {
      font.setPixelSize(static_cast<int>(size));
    } else {
      font.setPointSizeF(size);
    }
    if (Fits(font, r, flags, text)) break;
  }
  return font;
}

bool CLabelUI::TextFits() const {
  const QString text = GetText();
  const QRect r = TextRect();
  if (text.isEmpty()) return true;
  if (r.width() <= 0 || r.height() <= 0) return false;
  const int flags = TextFlags();
  return Fits(DrawnFont(text, r, flags), r, flags, text);
}

void CLabelUI::DrawLabelText(QPainter& painter, const QString& text, uint32_t argb) const {
  if (text.isEmpty()) return;
  const QRect r = TextRect();
  if (r.width() <= 0 || r.height() <= 0) return;
  painter.save();
  const int flags = TextFlags();
  const QFont font = DrawnFont(text, r, flags);
  painter.setFont(font);
  painter.setPen(ColorOrDefault(argb, palette().color(QPalette::WindowText)));
  QString shown = text;
  if (!wordWrap_ && endEllipsis_ && !text.contains(QLatin1Char('\n'))) {
    shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width());
  }
  painter.setClipRect(r);
  painter.drawText(r, flags, shown);
  painter.restore();
}

void CLabelUI::PaintText(QPainter& painter) {
  DrawLabelText(painter, GetText(), NormalTextColor());
}

CTextUI::CTextUI(QWidget* parent) : CLabelUI(parent) {
  textAlign_ = Qt::AlignLeft | Qt::AlignTop;
  wordWrap_ = true;
}

QString CTextUI::GetClass() const {
  return QStringLiteral("Text");
}

}  // namespace orvik::ui
