#include "ui/controls/backdrop.h"

#include <QWidget>

#include "ui/framework/control.h"

namespace orvik::ui {

QColor OpaqueBackdrop(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    auto* control = qobject_cast<CControlUI*>(w);
    if (!control) break;
    const uint32_t argb = control->GetBkColor();
    const uint32_t alpha = argb >> 24;
    if (alpha == 0xFF && control->GetBkImage().isEmpty()) return QColor::fromRgb(argb & 0xFFFFFF);
    if (alpha != 0 || !control->GetBkImage().isEmpty()) break;  // not a plain colour
  }
  return {};
}

}  // namespace orvik::ui
